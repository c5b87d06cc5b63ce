#pragma once

// Helpers shared by the records tests: golden files under tests/fixtures/records and round trips.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "records/record_json.hpp"

namespace tamsel::records::testing {

inline std::filesystem::path fixturePath(std::string_view name) {
    return std::filesystem::path(TAMSEL_SOURCE_DIR) / "tests" / "fixtures" / "records" / name;
}

// The file's text without the final line break that editors add.
inline std::string readFixture(std::string_view name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    while (!content.empty() && content.back() == '\n') {
        content.pop_back();
    }
    return content;
}

inline const platform::JsonStyle kPrettyFieldOrder{.pretty = true, .sortedKeys = false, .escapeSlashes = true};

template <class T>
std::string encodeText(const T& record, platform::JsonStyle style = kPrettyFieldOrder) {
    auto text = platform::writeJson(platform::jsonValueOf<nlohmann::ordered_json>(record), style);
    EXPECT_TRUE(text) << text.error().message();
    return text ? *text : std::string();
}

template <class T>
std::optional<platform::JsonError> decodeError(std::string_view text) {
    auto decoded = decodeJsonText<T>(text);
    if (decoded) {
        return std::nullopt;
    }
    return decoded.error();
}

// Decoding the golden file and encoding the result again gives the file byte for byte.
template <class T>
T expectGoldenRoundTrip(std::string_view fixture, platform::JsonStyle style = kPrettyFieldOrder) {
    const std::string golden = readFixture(fixture);
    auto decoded = decodeJsonText<T>(golden);
    EXPECT_TRUE(decoded) << fixture << ": " << decoded.error().message();
    if (!decoded) {
        return T{};
    }
    EXPECT_EQ(encodeText(*decoded, style), golden) << fixture;
    return *decoded;
}

}  // namespace tamsel::records::testing
