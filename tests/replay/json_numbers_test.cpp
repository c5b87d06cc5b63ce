/*
 * Feeds small JSON texts to the integer readers and checks the error each one gives: its kind, the
 * type it says it expected and the path to the value. failureOf turns a reader of any result type
 * into a plain function from text to optional error, so one table can hold them all.
 */
#include "replay/json_numbers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.hpp"

namespace tamsel::replay {
namespace {

using platform::JsonError;
using Kind = JsonError::Kind;

template <auto Reader>
std::optional<JsonError> failureOf(std::string_view text) {
    const auto document = platform::parseJson(text);
    // Text that does not parse marks the test as failed. Returning nothing alone would look like a
    // successful read to the checks at the end.
    if (!document) {
        ADD_FAILURE() << document.error().message();
        return std::nullopt;
    }
    auto read = Reader(platform::JsonValue(*document));
    if (read) {
        return std::nullopt;
    }
    return read.error();
}

// A number that does not fit is refused with the width the record declares, also where the
// 64-bit reader underneath refused it first; other refusals keep that reader's own words.
TEST(JsonNumbersTest, ARefusedNumberNamesWhatTheRecordAskedFor) {
    struct Case {
        std::string_view text;
        std::optional<JsonError> (*read)(std::string_view);
        Kind kind;
        std::string_view expected;
        std::string_view path;
    };
    constexpr auto int32 = &failureOf<&readInt32>;
    constexpr auto int32List = &failureOf<&readInt32List>;
    constexpr auto uint64 = &failureOf<&readUInt64>;
    // The bounds are crossed by one: 2^31 for 32 bits and 2^64 for unsigned 64 bits. 2^63 no
    // longer fits a signed 64-bit integer either, yet the error must still name 32 bits. Paths
    // count from zero, so "[1]" is the second element.
    const Case cases[] = {
        {"2147483648", int32, Kind::outOfRange, "32-bit integer", ""},
        {"-2147483649", int32, Kind::outOfRange, "32-bit integer", ""},
        {"9223372036854775808", int32, Kind::outOfRange, "32-bit integer", ""},
        {"-1e30", int32, Kind::outOfRange, "32-bit integer", ""},
        {"1.5", int32, Kind::notIntegral, "integer", ""},
        {R"("7")", int32, Kind::wrongType, "integer", ""},
        {"[1, 2147483648]", int32List, Kind::outOfRange, "32-bit integer", "[1]"},
        {"[1, 1e30]", int32List, Kind::outOfRange, "32-bit integer", "[1]"},
        {"[0, null]", int32List, Kind::wrongType, "integer", "[1]"},
        {R"({"a": 1})", int32List, Kind::wrongType, "array", ""},
        {"-1", uint64, Kind::outOfRange, "unsigned 64-bit integer", ""},
        {"18446744073709551616", uint64, Kind::outOfRange, "unsigned 64-bit integer", ""},
        {"2.5", uint64, Kind::notIntegral, "integer", ""},
        {"true", uint64, Kind::wrongType, "integer", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto error = c.read(c.text);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message();
        EXPECT_EQ(error->expected, c.expected) << error->message();
        EXPECT_EQ(error->path, c.path) << error->message();
    }
    // No error means that the value was read: the limits themselves belong to the range.
    EXPECT_FALSE(int32("-2147483648"));
    EXPECT_FALSE(int32List("[2147483647, 0, -2147483648]"));
    EXPECT_FALSE(uint64("18446744073709551615"));
}

}  // namespace
}  // namespace tamsel::replay
