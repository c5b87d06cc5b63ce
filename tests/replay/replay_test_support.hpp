#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <zstd.h>

#include <cstdio>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "replay/json_line_sink.hpp"

namespace tamsel::replay::testing {

// Decodes one JSON text as T.
template <class T>
std::expected<T, platform::JsonError> decode(std::string_view text) {
    auto document = platform::parseJson(text);
    if (!document) {
        return std::unexpected(document.error());
    }
    return platform::readJson<T>(platform::JsonValue(*document));
}

template <class Json>
std::string compact(const Json& json) {
    auto text = platform::writeJson(json, platform::JsonStyle{.escapeSlashes = false});
    return text ? *text : "<unwritable: " + text.error().message() + ">";
}

struct CommandOutput {
    std::string output;  // standard output
    int exitCode = -1;
};

// Runs a shell command and collects its standard output.
inline CommandOutput runCommand(const std::string& command) {
    CommandOutput result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, read);
    }
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The complete lines of a text (a last line without its line break is left out).
inline std::vector<std::string> completeLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// What a Zstandard stream decodes to, up to where it is cut short or broken.
inline std::string decodeUpToTheCut(const std::string& compressed) {
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    std::string decoded;
    std::vector<char> buffer(ZSTD_DStreamOutSize());
    ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
    while (true) {
        ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
        const std::size_t result = ZSTD_decompressStream(context.get(), &out, &in);
        if (ZSTD_isError(result)) return decoded;
        decoded.append(buffer.data(), out.pos);
        if (out.pos == 0 && in.pos == in.size) return decoded;
    }
}

// Keeps the lines it is given and fails while `failing` is set.
class MemorySink final : public JSONLineSink {
public:
    SinkResult writeLine(std::string_view json) override {
        if (failing) return std::unexpected(SinkFailure{JSONLineSinkError::fileWriteFailed});
        lines.emplace_back(json);
        return {};
    }
    SinkResult close() override { return {}; }
    std::vector<std::string> lines;
    bool failing = false;
};

}  // namespace tamsel::replay::testing
