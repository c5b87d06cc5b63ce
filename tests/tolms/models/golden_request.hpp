#pragma once

// The request a catalogue model builds for one provider, held against a committed file: the
// endpoint it addresses and its body byte for byte, as HTTP::jsonBody sends it. Bodies are the
// providers' wire formats, so a changed byte is a changed request; the files are read, never
// derived from the code under test.
//
// TAMSEL_WRITE_GOLDEN=1 writes the files from the code instead (for a new model or a deliberate
// change: read every diff before committing it).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "tolms/core/http.hpp"
#include "tolms/models/model.hpp"

namespace tamsel::testing {

inline std::filesystem::path goldenRequestPath(std::string_view name) {
    return std::filesystem::path(TAMSEL_SOURCE_DIR) / "tests" / "fixtures" / "requests" / (std::string(name) + ".json");
}

// A request body held against its file under tests/fixtures/requests/ (`name` without ".json").
inline void expectGoldenBody(std::string_view body, std::string_view name) {
    const std::filesystem::path file = goldenRequestPath(name);
    const char* write = std::getenv("TAMSEL_WRITE_GOLDEN");
    if (write != nullptr && std::string_view(write) == "1") {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << body;
        return;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no golden request " << file.filename() << " (TAMSEL_WRITE_GOLDEN=1 writes it)";
    const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(body, golden);
}

// `name` is the file under tests/fixtures/requests/ (without ".json"): "<model id>.<provider>" for
// the main case of a pair, with a suffix for further cases ("veo-3.1.gemini.frames").
inline void expectGoldenRequest(const tolms::Model& model, tolms::ProviderType provider,
                                const tolms::InputBundle& input, const tolms::GenerationOptions& options,
                                std::string_view expectedEndpoint, std::string_view name) {
    SCOPED_TRACE(std::string(name));
    const auto* configurable = dynamic_cast<const tolms::ProviderConfigurableModel*>(&model);
    ASSERT_NE(configurable, nullptr) << "the model cannot be configured";
    const std::optional<tolms::ProviderModelConfig> config = configurable->providerConfig(provider);
    ASSERT_TRUE(config.has_value()) << "the model does not run on this provider";
    const tolms::AnyProviderRequest request = config->buildRequest(input, options);
    EXPECT_EQ(request.endpoint, expectedEndpoint);
    const auto encoded = tolms::HTTP::encodeJSON(request.body);
    ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
    expectGoldenBody(std::string(encoded->begin(), encoded->end()), name);
}

}  // namespace tamsel::testing
