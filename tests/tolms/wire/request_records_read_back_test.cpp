#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/atomic_file.hpp"
#include "tolms/core/http.hpp"
#include "tolms/wire/freepik_image_requests.hpp"
#include "tolms/wire/freepik_video_requests.hpp"
#include "tolms/wire/openai_requests.hpp"

namespace tolms {
namespace {

// The body decoded as T and written again.
template <class T>
std::string roundTrip(const std::string& body) {
    auto decoded = HTTP::decodeJSON<T>(body);
    if (!decoded) return "not decoded: " + decoded.error().message();
    auto encoded = HTTP::encodeJSON(*decoded);
    return encoded ? std::string(encoded->begin(), encoded->end()) : "not encoded";
}

// Every committed Freepik body and OpenAI chat and video body reads back into its record and
// writes the same bytes again.
TEST(RequestRecordsTest, CommittedBodiesReadBackByteForByte) {
    const std::map<std::string, std::function<std::string(const std::string&)>> recordOf = {
        {"flux-2-pro.freepik", roundTrip<FreepikFlux2ProRequest>},
        {"flux-2-turbo.freepik", roundTrip<FreepikFlux2TurboRequest>},
        {"flux-2-klein.freepik", roundTrip<FreepikFlux2KleinRequest>},
        {"flux-kontext-pro.freepik", roundTrip<FreepikFluxKontextProRequest>},
        {"seedream.freepik", roundTrip<FreepikSeedreamRequest>},
        {"seedance-1.5-pro.freepik", roundTrip<FreepikSeedanceVideoRequest>},
        {"kling-3.0.freepik", roundTrip<FreepikKlingVideoRequest>},
        {"kling-3.0-pro.freepik", roundTrip<FreepikKlingVideoRequest>},
        {"wan-2.6.freepik", roundTrip<FreepikWanVideoRequest>},
        {"gpt-4o.openai", roundTrip<OpenAIGPTRequest>},
        {"gpt-4o-mini.openai", roundTrip<OpenAIGPTRequest>},
        {"sora-2.openai", roundTrip<OpenAISoraRequest>},
        {"sora-2-pro.openai", roundTrip<OpenAISoraRequest>},
    };
    std::size_t read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TAMSEL_SOURCE_DIR) / "tests" /
                                                                 "fixtures" / "requests")) {
        const std::string name = entry.path().filename().string();
        std::size_t marker = name.find(".freepik");
        if (marker == std::string::npos) marker = name.find(".openai");
        if (marker == std::string::npos || name.starts_with("gpt-image")) continue;
        const auto found = recordOf.find(name.substr(0, name.find('.', marker + 1)));
        ASSERT_NE(found, recordOf.end()) << name;
        const std::string body = tamsel::platform::readFile(entry.path()).value_or("");
        EXPECT_EQ(found->second(body), body) << name;
        ++read;
    }
    EXPECT_GE(read, recordOf.size()) << "every record above has a committed body";
}

TEST(RequestRecordsTest, DecodingTakesOnlyTheRecordsOwnShapes) {
    // Only the prompt is required; null is absent; unknown keys are ignored.
    EXPECT_EQ(roundTrip<FreepikFlux2TurboRequest>(R"({"seed":null,"extra":[1],"prompt":"p"})"), R"({"prompt":"p"})");
    EXPECT_EQ(roundTrip<FreepikKlingVideoRequest>(R"({"prompt":"p","duration":"5"})"),
              R"({"prompt":"p","duration":"5"})");
    EXPECT_TRUE(roundTrip<FreepikSeedreamRequest>(R"({"seed":1})").starts_with("not decoded"));
    // Kling's duration is text, Seedance's a number; an aspect ratio is one of the listed names.
    EXPECT_TRUE(roundTrip<FreepikKlingVideoRequest>(R"({"prompt":"p","duration":5})").starts_with("not decoded"));
    EXPECT_TRUE(roundTrip<FreepikSeedanceVideoRequest>(R"({"prompt":"p","duration":"5"})").starts_with("not decoded"));
    EXPECT_TRUE(
        roundTrip<FreepikSeedreamRequest>(R"({"prompt":"p","aspect_ratio":"16:9"})").starts_with("not decoded"));
    EXPECT_TRUE(
        roundTrip<FreepikFlux2TurboRequest>(R"({"prompt":"p","image_size":{"width":1}})").starts_with("not decoded"));
}

}  // namespace
}  // namespace tolms
