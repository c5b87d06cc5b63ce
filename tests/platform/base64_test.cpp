#include "platform/base64.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tamsel::platform {
namespace {

std::vector<std::byte> bytesOf(std::string_view text) {
    const auto* begin = reinterpret_cast<const std::byte*>(text.data());
    return std::vector<std::byte>(begin, begin + text.size());
}

TEST(Base64Test, MatchesTheRfcVectorsBothWays) {
    struct Case {
        const char* plain;
        const char* encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"},
        {"\xfb\xff", "+/8="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64Encode(std::string_view(c.plain)), c.encoded);
        EXPECT_EQ(base64Encode(bytesOf(c.plain)), c.encoded);
        EXPECT_EQ(base64DecodeToString(c.encoded), c.plain);
        EXPECT_EQ(base64Decode(c.encoded), bytesOf(c.plain));
    }
}

TEST(Base64Test, RoundTripsEveryByteAcrossLargeInputs) {
    // Longer than the encoder's internal chunk, with a length that is not a multiple of three.
    std::vector<std::byte> data((std::size_t{3} << 20) + 7);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = std::byte(static_cast<unsigned char>(i * 7 + i / 256));
    }
    const std::string encoded = base64Encode(data);
    EXPECT_EQ(encoded.size(), (data.size() + 2) / 3 * 4);
    EXPECT_TRUE(encoded.ends_with("="));
    EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(base64Decode(encoded), data);
}

TEST(Base64Test, StrictDecodingRefusesEveryDeviation) {
    const std::string texts[] = {
        "Zg=",  // length not a multiple of four
        "Zg",
        "Zm9vY",
        "Zm9v=",
        "Zm9v\n",  // white space of any kind
        "Zm9 v",
        " Zm9v",
        "Zg==\r\n",
        "Zm9v\nYmFy",
        "Zg===",  // too much padding
        "Z===",
        "====",
        "Zg==Zg==",  // padding before the end
        "Zm=v",
        "Zm9-",  // URL-safe alphabet
        "Zm9_",
        "Zm\xc3\xa9",  // non-ASCII
        std::string("Zm9\0", 4),
        "data:image/png;base64,iVBO",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(base64Decode(text), std::nullopt) << text;
        EXPECT_EQ(base64DecodeToString(text), std::nullopt) << text;
    }
}

TEST(Base64Test, UnusedLowBitsInTheLastGroupAreIgnored) {
    EXPECT_EQ(base64DecodeToString("Zh=="), "f");
    EXPECT_EQ(base64DecodeToString("Zm9="), "fo");
}

TEST(Base64Test, IgnoringUnknownCharactersSkipsThemBeforeTheStrictChecks) {
    struct Case {
        const char* text;
        std::optional<std::string> plain;
    };
    const Case cases[] = {
        {"Zm9v\nYmFy", "foobar"}, {" Zm9v YmE= ", "fooba"},     {"Zm9\r\nvYg==", "foob"},
        {"Z*m-8_=", "fo"},        {"Zm9vY", std::nullopt},       // still five alphabet characters
        {"Zg=\n", std::nullopt},  {"Zg==\nZg==", std::nullopt},  // still padding in the middle
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64DecodeToString(c.text, Base64Decoding::ignoreUnknownCharacters), c.plain) << c.text;
    }
}

}  // namespace
}  // namespace tamsel::platform
