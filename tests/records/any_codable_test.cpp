#include "records/any_codable.hpp"

#include <gtest/gtest.h>

#include "records/record_json.hpp"

namespace tamsel::records {
namespace {

using Type = nlohmann::json::value_t;

AnyCodable decode(std::string_view text) {
    auto document = platform::parseJson(text);
    EXPECT_TRUE(document) << text;
    auto value = AnyCodable::fromJson(platform::JsonValue(*document));
    EXPECT_TRUE(value);
    return *value;
}

TEST(AnyCodableTest, NumbersTakeTheKindATypedDecoderGives) {
    struct Case {
        const char* json;
        Type type;
        const char* written;
    };
    const Case cases[] = {
        {"null", Type::null, "null"},
        {"true", Type::boolean, "true"},
        {"2", Type::number_integer, "2"},
        {"-7", Type::number_integer, "-7"},
        {"2.5", Type::number_float, "2.5"},
        {"2.0", Type::number_integer, "2"},
        {"1e2", Type::number_integer, "100"},
        {"-0.0", Type::number_integer, "0"},
        {"-9223372036854775808", Type::number_integer, "-9223372036854775808"},
        {"9223372036854775807", Type::number_integer, "9223372036854775807"},
        {"9223372036854775808", Type::number_float, "9.223372036854776e+18"},
        {"18446744073709551615", Type::number_float, "1.8446744073709552e+19"},
        {"1e300", Type::number_float, "1e+300"},
        {"\"x\"", Type::string, "\"x\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const AnyCodable value = decode(c.json);
        EXPECT_EQ(value.value().type(), c.type);
        EXPECT_EQ(platform::writeJson(platform::jsonValueOf(value)), c.written);
    }
}

TEST(AnyCodableTest, ContainersAreWrappedAllTheWayDown) {
    const AnyCodable value = decode(R"([1, "a", null, {"b": [2.0, {"c": 3.5}]}])");
    ASSERT_TRUE(value.value().is_array());
    EXPECT_EQ(value.value()[0].type(), Type::number_integer);
    EXPECT_EQ(value.value()[1], "a");
    EXPECT_TRUE(value.value()[2].is_null());
    EXPECT_EQ(value.value()[3]["b"][0].type(), Type::number_integer);
    EXPECT_EQ(value.value()[3]["b"][1]["c"].type(), Type::number_float);
    EXPECT_EQ(platform::writeJson(platform::jsonValueOf(value)), R"([1,"a",null,{"b":[2,{"c":3.5}]}])");
}

TEST(AnyCodableTest, EqualityIsShallow) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"null", "null", true}, {"true", "true", true}, {"true", "false", false},
        {"3", "3", true},       {"3", "3.0", true},  // both decode as integers
        {"3", "3.5", false},    {"2.5", "2.5", true},   {"\"a\"", "\"a\"", true},
        {"\"1\"", "1", false},  {"true", "1", false},   {"null", "false", false},
        {"[1]", "[1]", false},  {"[]", "[]", false},    {"{}", "{}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(decode(c.a) == decode(c.b), c.equal);
    }
    EXPECT_EQ(AnyCodable(), decode("null"));
    EXPECT_EQ(AnyCodable(nlohmann::json(7u)), AnyCodable(nlohmann::json(7)));
}

TEST(AnyCodableTest, ValuesJsonCannotHoldAreRefused) {
    nlohmann::json holder = {{"ok", 1}, {"blob", nlohmann::json::binary({1, 2, 3})}};
    const AnyCodable value(holder);
    const auto encoded = value.encode();
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().kind, platform::JsonError::Kind::unwritable);
    EXPECT_EQ(encoded.error().path, "blob");
    EXPECT_EQ(encoded.error().detail, "AnyCodable cannot encode value of type binary");
    EXPECT_TRUE(AnyCodable(nlohmann::json{{"ok", {1, "x"}}}).encode());
}

// A manifest whose "request" nested 75,000 deep used to overflow the stack when it was copied.
TEST(AnyCodableTest, NestingDeeperThanTheLimitIsRefused) {
    const auto nested = [](int depth) {
        nlohmann::json value = 1;
        for (int i = 0; i < depth; ++i) {
            nlohmann::json next = nlohmann::json::object();
            next["k"] = std::move(value);
            value = std::move(next);
        }
        return value;
    };
    const nlohmann::json allowed = nested(platform::kMaximumJsonDepth);
    EXPECT_TRUE(AnyCodable::fromJson(platform::JsonValue(allowed)));

    const nlohmann::json deep = nested(75000);
    const auto decoded = AnyCodable::fromJson(platform::JsonValue(deep));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), "Invalid value at the top level: nesting deeper than 512 levels");

    // Built in memory, it is held without recursion and refused when encoded.
    nlohmann::json copy = nested(75000);
    const AnyCodable held(std::move(copy));
    const auto encoded = held.encode();
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().detail, "nesting deeper than 512 levels");
}

}  // namespace
}  // namespace tamsel::records
