#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"

namespace tamsel::replay::testing {

// Decodes one JSON text as T.
template <class T>
std::expected<T, platform::JsonError> decode(std::string_view text) {
    auto document = platform::parseJson(text);
    if (!document) {
        return std::unexpected(document.error());
    }
    return T::fromJson(platform::JsonValue(*document));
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

}  // namespace tamsel::replay::testing
