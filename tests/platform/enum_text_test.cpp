#include "platform/enum_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/json_fields.hpp"

namespace tamsel::platform {
namespace {

enum class Shade : std::uint8_t { light, dark };
constexpr auto enumCases(Shade) {
    return std::array{std::pair{Shade::light, std::string_view("light")},
                      std::pair{Shade::dark, std::string_view("dark")}};
}

// A class around its cases, as the media formats are; the table lists them out of declaration
// order, so that an array index stands in for the table nowhere.
class Codec {
public:
    enum Value : std::uint8_t { opus, flac, vorbis };

    constexpr Codec(Value value) : value_(value) {}      // NOLINT: reads like an enum case
    constexpr operator Value() const { return value_; }  // NOLINT

    friend constexpr auto enumCases(Value) {
        return std::array{std::pair{vorbis, std::string_view("vorbis")}, std::pair{opus, std::string_view("opus")},
                          std::pair{flac, std::string_view("flac")}};
    }

private:
    Value value_;
};

static_assert(TextEnum<Shade> && !TextEnumClass<Shade>);
static_assert(TextEnumClass<Codec> && !TextEnum<Codec>);
static_assert(TextEnum<Codec::Value>);
static_assert(!TextCases<int> && !TextCases<std::string_view>);

TEST(EnumText, AnEnumAndAClassAroundOneReadTheirTable) {
    static_assert(allCases<Shade>() == std::array{Shade::light, Shade::dark});
    static_assert(rawValue(Shade::dark) == "dark");
    static_assert(fromRawValue<Shade>("light") == Shade::light);

    constexpr std::array<Codec, 3> codecs = allCases<Codec>();
    static_assert(codecs[0] == Codec::vorbis && codecs[1] == Codec::opus && codecs[2] == Codec::flac);
    const std::pair<Codec, std::string_view> rows[] = {
        {Codec::vorbis, "vorbis"}, {Codec::opus, "opus"}, {Codec::flac, "flac"}};
    for (const auto& [codec, text] : rows) {
        EXPECT_EQ(rawValue(codec), text);
        EXPECT_EQ(rawValue(Codec::Value(codec)), text);
        const std::optional<Codec> parsed = fromRawValue<Codec>(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, codec);
    }
}

TEST(EnumText, ParsingIsExactAndUnknownValuesHaveNoText) {
    using namespace std::string_view_literals;
    for (const std::string_view text : {"Opus"sv, "opus "sv, ""sv, "OPUS"sv, "flac\0"sv}) {
        EXPECT_FALSE(fromRawValue<Codec>(text)) << text;
    }
    EXPECT_FALSE(fromRawValue<Shade>("Dark"));
    EXPECT_EQ(rawValue(Codec(static_cast<Codec::Value>(7))), "");
    EXPECT_EQ(rawValue(static_cast<Shade>(9)), "");
}

TEST(EnumText, JsonReadsAClassAroundAnEnumByItsText) {
    struct Case {
        nlohmann::json json;
        std::optional<Codec> codec;
        std::optional<JsonError::Kind> error;
    };
    const Case cases[] = {
        {"flac", Codec::flac, {}},
        {"Flac", {}, JsonError::Kind::invalidValue},
        {1, {}, JsonError::Kind::wrongType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.dump());
        const nlohmann::json document = {{"codec", c.json}};
        Codec codec = Codec::opus;
        const auto read = JsonFields(JsonValue(document)).required("codec", codec).result(codec);
        if (c.codec) {
            ASSERT_TRUE(read);
            EXPECT_EQ(*read, *c.codec);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().kind, *c.error);
            EXPECT_EQ(read.error().path, "codec");
        }
    }
}

}  // namespace
}  // namespace tamsel::platform
