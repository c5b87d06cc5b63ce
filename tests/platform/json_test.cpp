/*
 * Checks JSON reading and writing against exact results: values, error kinds and full message
 * texts with their key paths. Reader tests share a fixture that parses one document and hands out
 * its top-level object, whose members are then read by C++ type. Parser tests give the same
 * malformed text to the key-sorting and the order-keeping parser, and both must refuse it. Writer
 * tests turn built values into compact or pretty text, and some tests feed parsed text straight
 * back to the writer, so a change to one half can fail tests of the other. Failures arrive as the
 * error side of std::expected.
 */
#include "platform/json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "platform/json_record.hpp"

namespace tamsel::platform {
namespace {

using namespace std::chrono;
using nlohmann::json;
using nlohmann::ordered_json;

// Drops the value type, so reads of different types can share one table of functions in the
// failure test. A successful read gives an empty optional, so a caller must know the read failed,
// or check, before using the arrow on the result.
template <class T>
std::optional<JsonError> errorOf(const std::expected<T, JsonError>& result) {
    if (result) {
        return std::nullopt;
    }
    // Returned as a copy, because the argument is usually a temporary that ends with the calling
    // expression.
    return result.error();
}

// Members are chosen to sit on the edges of the reading rules. "whole" and "exponent" are integers
// in value but not in spelling, "min" is the lowest 64-bit integer, and "big" is one more than the
// highest, 9223372036854775807. Several values are quoted again in expected messages, so an edit
// here needs the matching edit there.
constexpr std::string_view kDocument = R"({
  "id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
  "count": 3, "whole": 4.0, "exponent": 1e2, "fraction": 1.5,
  "min": -9223372036854775808, "big": 9223372036854775808, "huge": 1e300,
  "name": "n", "flag": true, "nothing": null,
  "ints": [1, 2, 3], "numbers": [1, 2.5],
  "nested": {"inner": {"value": "x"}, "items": [{"file": "inputs/a.png"}, {"size": 1}]},
  "when": "2025-03-01T09:30:00Z", "offsetWhen": "2025-03-01T10:30:00+01:00",
  "fractionalWhen": "2025-03-01T09:30:00.5Z", "farWhen": "9999-12-31T23:59:59Z",
  "unknown": {"anything": [true]}
})";

class JsonReaderTest : public testing::Test {
protected:
    // A fatal assertion here leaves SetUp early, and GoogleTest then skips the test body, so
    // root() is not reached with an empty root_.
    void SetUp() override {
        auto parsed = parseJson(kDocument);
        ASSERT_TRUE(parsed) << parsed.error().message();
        // Stored in the fixture before the object is taken, so that the object is read from the
        // member and not from a local that ends with SetUp.
        document_ = std::move(*parsed);
        auto object = JsonValue(document_).object();
        ASSERT_TRUE(object);
        root_.emplace(std::move(*object));
    }

    // Dereferences without a check and relies on SetUp having filled root_.
    const JsonObject& root() const { return *root_; }

private:
    // Declared before root_, so it is built first and destroyed last, and outlives the object
    // taken from it.
    json document_;
    std::optional<JsonObject> root_;
};

// Comparing a std::expected with a plain value is true only when it holds a value and that value
// is equal, so these lines check success and result together.
TEST_F(JsonReaderTest, ReadsRequiredMembersByType) {
    EXPECT_EQ(root().required<std::string>("name"), "n");
    EXPECT_EQ(root().required<bool>("flag"), true);
    EXPECT_EQ(root().required<std::int64_t>("count"), 3);
    // An integer read goes by value, not spelling: 4.0 gives 4 and 1e2 gives 100, while 1.5 is
    // refused in the failure table below.
    EXPECT_EQ(root().required<std::int64_t>("whole"), 4);
    EXPECT_EQ(root().required<std::int64_t>("exponent"), 100);
    EXPECT_EQ(root().required<std::int64_t>("min"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(root().required<double>("count"), 3.0);
    EXPECT_EQ(root().required<double>("fraction"), 1.5);
    EXPECT_EQ(root().required<std::vector<std::int64_t>>("ints"), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(root().required<std::vector<double>>("numbers"), (std::vector<double>{1.0, 2.5}));
    EXPECT_EQ(root().required<json>("unknown"), json::parse(R"({"anything": [true]})"));

    const auto id = root().required<Uuid>("id");
    ASSERT_TRUE(id);
    // The document spells the id in lower case; the text form comes back in upper case.
    EXPECT_EQ(id->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

    // Both spellings name one instant: 10:30 at offset +01:00 is 09:30 UTC.
    const system_clock::time_point expectedWhen = sys_days{2025y / 3 / 1} + 9h + 30min;
    EXPECT_EQ(root().required<system_clock::time_point>("when"), expectedWhen);
    EXPECT_EQ(root().required<system_clock::time_point>("offsetWhen"), expectedWhen);
}

// An optional read has two layers: the outer one says whether the read worked, the inner one
// whether the member was there. The outer value() throws on a failed read, so a failure can't pass
// for an absent member. A present member of the wrong type is still an error, as the "count" case
// in the failure table shows.
TEST_F(JsonReaderTest, OptionalMembersAreAbsentWhenMissingOrNull) {
    EXPECT_EQ(root().optional<std::string>("name").value(), std::optional<std::string>("n"));
    EXPECT_EQ(root().optional<std::string>("nothing").value(), std::nullopt);
    EXPECT_EQ(root().optional<std::string>("absent").value(), std::nullopt);
    EXPECT_FALSE(root().optionalMember("nothing"));
}

// The path grows with each step down, by a dot and the key for a member and by a zero-based index
// in brackets for a list item, so an error deep inside still names its place from the top.
TEST_F(JsonReaderTest, NestedValuesCarryTheirPath) {
    const auto nested = root().required<JsonObject>("nested");
    ASSERT_TRUE(nested);
    const auto inner = nested->required<JsonObject>("inner");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->required<std::string>("value"), "x");
    EXPECT_EQ(inner->path(), "nested.inner");

    const auto items = nested->required<std::vector<JsonObject>>("items");
    ASSERT_TRUE(items);
    // Fatal on purpose: the next lines index items 0 and 1, which would be out of bounds in a
    // shorter list.
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].required<std::string>("file"), "inputs/a.png");
    // The second item holds only "size", so asking it for "file" must fail under index 1.
    EXPECT_EQ(errorOf((*items)[1].required<std::string>("file"))->message(),
              "Missing value at \"nested.items[1].file\"");

    const auto member = root().member("name");
    ASSERT_TRUE(member);
    // The member itself is a well-formed string. invalid() lets the caller reject it for its own
    // reason and supplies the path.
    EXPECT_EQ(member->invalid("unknown provider \"n\"").message(), "Invalid value at \"name\": unknown provider \"n\"");
}

TEST_F(JsonReaderTest, FailuresNameTheKeyPathAndTheProblem) {
    struct Case {
        // The lambdas take their argument as auto&, which makes its type dependent; that is why
        // the calls need the template keyword before required and optional.
        std::function<std::optional<JsonError>(const JsonObject&)> read;
        JsonError::Kind kind;
        const char* message;
    };
    using Kind = JsonError::Kind;
    // Kinds are told apart by the first rule broken. 1.5 is in range but not whole, so it is
    // notIntegral; 1e300 is whole but too large, so it is outOfRange. A wrong type is reported by
    // type name, a bad number by its value. In a list the failing item is named: "numbers" is [1,
    // 2.5], so the path ends in [1].
    const Case cases[] = {
        {[](auto& o) { return errorOf(o.template required<std::string>("absent")); }, Kind::missing,
         R"(Missing value at "absent")"},
        {[](auto& o) { return errorOf(o.template required<std::string>("nothing")); }, Kind::missing,
         R"(Missing value at "nothing")"},
        {[](auto& o) { return errorOf(o.template required<std::string>("count")); }, Kind::wrongType,
         R"(Expected string at "count", found number)"},
        {[](auto& o) { return errorOf(o.template optional<std::string>("count")); }, Kind::wrongType,
         R"(Expected string at "count", found number)"},
        {[](auto& o) { return errorOf(o.template required<std::int64_t>("fraction")); }, Kind::notIntegral,
         R"(Expected integer at "fraction", found 1.5)"},
        {[](auto& o) { return errorOf(o.template required<std::int64_t>("big")); }, Kind::outOfRange,
         R"(Expected 64-bit integer at "big", found 9223372036854775808)"},
        {[](auto& o) { return errorOf(o.template required<std::int64_t>("huge")); }, Kind::outOfRange,
         R"(Expected 64-bit integer at "huge", found 1e+300)"},
        {[](auto& o) { return errorOf(o.template required<std::int64_t>("name")); }, Kind::wrongType,
         R"(Expected integer at "name", found string)"},
        {[](auto& o) { return errorOf(o.template required<double>("flag")); }, Kind::wrongType,
         R"(Expected number at "flag", found boolean)"},
        {[](auto& o) { return errorOf(o.template required<bool>("ints")); }, Kind::wrongType,
         R"(Expected boolean at "ints", found array)"},
        {[](auto& o) { return errorOf(o.template required<JsonObject>("ints")); }, Kind::wrongType,
         R"(Expected object at "ints", found array)"},
        {[](auto& o) { return errorOf(o.template required<std::vector<std::int64_t>>("numbers")); }, Kind::notIntegral,
         R"(Expected integer at "numbers[1]", found 2.5)"},
        {[](auto& o) { return errorOf(o.template required<Uuid>("name")); }, Kind::invalidValue,
         R"(Invalid value at "name": expected a UUID)"},
        {[](auto& o) { return errorOf(o.template required<system_clock::time_point>("fractionalWhen")); },
         Kind::invalidValue, R"(Invalid value at "fractionalWhen": expected an ISO 8601 date with whole seconds)"},
        {[](auto& o) { return errorOf(o.template required<system_clock::time_point>("farWhen")); }, Kind::invalidValue,
         R"(Invalid value at "farWhen": the date is outside the supported years)"},
    };
    for (const Case& c : cases) {
        const std::optional<JsonError> error = c.read(root());
        // Stops before the dereferences below when a read unexpectedly succeeds.
        ASSERT_TRUE(error) << "expected to fail: " << c.message;
        EXPECT_EQ(error->kind, c.kind) << c.message;
        EXPECT_EQ(error->message(), c.message);
    }
}

// The root has no key, so its message says "at the top level" where others quote a path.
TEST(JsonValueTest, TheDocumentItselfIsNamedTheTopLevel) {
    const json document = json::array();
    EXPECT_EQ(errorOf(JsonValue(document).object())->message(), "Expected object at the top level, found array");
}

TEST(ParseJsonTest, MalformedTextIsAnErrorNotACrash) {
    // Most entries break the grammar, including comments and single quotes, which JSON does not
    // have. 1e400 is well-formed but too large for a double, which is why a second message opening
    // is accepted below; its kind is still syntax.
    const std::string_view inputs[] = {
        "",        "{",   R"({"a": [1, 2)", "[1,]",     R"({"a":1} x)", "// c\n{}",
        "{'a':1}", "nul", "1e400",          "\"\xff\"", "[1 2]",        "\"a\x01\"",
    };
    for (const std::string_view input : inputs) {
        const auto parsed = parseJson(input);
        ASSERT_FALSE(parsed) << "accepted: " << input;
        EXPECT_EQ(parsed.error().kind, JsonError::Kind::syntax);
        EXPECT_TRUE(parsed.error().message().starts_with("Invalid JSON: parse error") ||
                    parsed.error().message().starts_with("Invalid JSON: number overflow"))
            << parsed.error().message();
        EXPECT_FALSE(parseOrderedJson(input)) << "accepted: " << input;
    }
    // The text has 11 characters, so column 12 is the place just past its end, where the closing
    // bracket was due.
    EXPECT_EQ(parseJson(R"({"a": [1, 2)").error().message(),
              "Invalid JSON: parse error at line 1, column 12: syntax error while parsing array - "
              "unexpected end of input; expected ']'");
}

TEST(ParseJsonTest, NestingDeeperThanTheLimitIsRefusedWhenReadAndWhenWritten) {
    const auto deepArrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The innermost 1 is a scalar and adds no level, so kMaximumJsonDepth objects around it are
    // still within the limit.
    const auto deepObjects = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += R"({"k":)";
        return text + "1" + std::string(depth, '}');
    };
    // Exactly at the limit, reading and writing must both succeed; one level more, in the next
    // loop, must fail.
    for (const std::string& allowed : {deepArrays(kMaximumJsonDepth), deepObjects(kMaximumJsonDepth)}) {
        const auto parsed = parseJson(allowed);
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(writeJson(*parsed), allowed);
        EXPECT_TRUE(parseOrderedJson(allowed));
    }
    // 100,000 levels used to take the process's memory; they are refused before any is built.
    for (const std::string& refused : {deepArrays(kMaximumJsonDepth + 1), deepObjects(kMaximumJsonDepth + 1),
                                       deepArrays(100000), deepObjects(100000)}) {
        const auto parsed = parseJson(refused);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message(), "Invalid JSON: nesting deeper than 512 levels");
        EXPECT_FALSE(parseOrderedJson(refused));
    }

    // Built in code because the parser would refuse such text, so this reaches the writer's own
    // depth check. The value is moved on each round, since a copy would duplicate all the levels
    // built so far.
    json deep = 1;
    for (int i = 0; i < 100000; ++i) deep = json::array({std::move(deep)});
    const auto written = writeJson(deep);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, JsonError::Kind::unwritable);
    // Only the ending is compared, because an unwritable message opens with the place of the
    // value.
    EXPECT_TRUE(written.error().message().ends_with("nesting deeper than 512 levels"));
}

// The document reader's lexer takes a NUL byte for the end of the text.
TEST(ParseJsonTest, RefusesANulByteAnywhere) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {std::string("1\0x", 3),
         "Invalid JSON: parse error at line 1, column 2: a NUL byte cannot appear in JSON text"},
        {std::string("{\"a\":1}\0garbage", 15),
         "Invalid JSON: parse error at line 1, column 8: a NUL byte cannot appear in JSON text"},
        {std::string("{\n \"a\": \"\0\"}", 12),
         "Invalid JSON: parse error at line 2, column 8: a NUL byte cannot appear in JSON text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseJson(c.text).error().message(), c.message);
        EXPECT_FALSE(parseOrderedJson(c.text));
    }
}

// The page's JSON.stringify writes half an emoji as a lone surrogate escape and reads it back.
TEST(ParseJsonTest, LoneSurrogatesAreCarriedThroughAndReadAsReplacementCharacters) {
    // In a raw string the backslashes reach the parser as JSON escapes. "low" holds a low half
    // followed by a high half, the wrong order for a pair, so both count as lone; the last key
    // shows that names are covered too.
    const std::string text = R"({"text":"cut \ud83d","low":"\ude00\ud83dA","\udbff":1})";
    const auto parsed = parseOrderedJson(text);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(writeJson(*parsed), text) << "written back escape for escape";
    EXPECT_EQ(writeJson(*parsed, {.pretty = true}), R"({
  "text" : "cut \ud83d",
  "low" : "\ude00\ud83dA",
  "\udbff" : 1
})");

    const auto document = parseJson(R"({"text":"cut \ud83d","pair":"\ud83d\ude00","low":"\ude00\ud83d\u0041"})");
    ASSERT_TRUE(document);
    EXPECT_EQ(writeJson(*document), "{\"low\":\"\\ude00\\ud83dA\",\"pair\":\"\U0001F600\",\"text\":\"cut \\ud83d\"}");
    const auto object = JsonValue(*document).object();
    // Reading as std::string gives one U+FFFD for each lone half, hence two in "low". The escape
    // survives only when the document itself is written.
    EXPECT_EQ(object->required<std::string>("text"), "cut \uFFFD");
    EXPECT_EQ(object->required<std::string>("low"), "\uFFFD\uFFFDA");
    EXPECT_EQ(object->required<std::string>("pair"), "\U0001F600");

    // Another fault in the same text is the one reported, at its own position.
    EXPECT_EQ(parseJson(R"({"a":"\ud83d","b":tru})").error().message(),
              "Invalid JSON: parse error at line 1, column 22: syntax error while parsing value - invalid literal; "
              "last read: '\"b\":tru}'");
    // Raw surrogate bytes are no UTF-8, whatever the escapes may hold.
    EXPECT_FALSE(parseJson("{\"a\":\"\xED\xA0\xBD\"}"));
}

// The same text goes through both parsers: one keeps b before a and d before c, the other sorts
// both levels.
TEST(ParseJsonTest, OrderedParsingKeepsDocumentOrder) {
    constexpr std::string_view text = R"({"b":1,"a":{"d":2,"c":3}})";
    EXPECT_EQ(writeJson(*parseOrderedJson(text)), text);
    EXPECT_EQ(writeJson(*parseJson(text)), R"({"a":{"c":3,"d":2},"b":1})");
}

// Shared by the pretty, sorted and compact tests, so a change here changes all their expected
// texts. It holds a slash to escape, a whole number stored as a double, empty containers, and keys
// out of alphabetical order.
ordered_json sampleRecord() {
    ordered_json record;
    record["name"] = "inputs/a.png";
    record["count"] = 3;
    record["ratio"] = 0.5;
    record["whole"] = 30.0;
    record["list"] = ordered_json::array({1, "x"});
    record["empty"] = ordered_json::array();
    // The library turns a braced list into an object when each element is a pair that starts with
    // a string; otherwise it becomes an array.
    record["nested"] = {{"zeta", nullptr}, {"alpha", true}};
    record["none"] = ordered_json::object();
    return record;
}

TEST(WriteJsonTest, PrettyKeepsFieldOrder) {
    const auto written = writeJson(sampleRecord(), {.pretty = true});
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, R"({
  "name" : "inputs\/a.png",
  "count" : 3,
  "ratio" : 0.5,
  "whole" : 30,
  "list" : [
    1,
    "x"
  ],
  "empty" : [],
  "nested" : {
    "zeta" : null,
    "alpha" : true
  },
  "none" : {}
})");
    // "whole" was stored as 30.0 but is read back from 30 as an integer. The records still match
    // because the library compares numbers by value across number types.
    EXPECT_EQ(parseOrderedJson(*written), sampleRecord());
}

// Sorting overrides the insertion order of ordered_json, inside nested objects as well. Byte order
// puts capitals first, so "B" (0x42) comes before "count" (0x63).
TEST(WriteJsonTest, PrettySortedOrdersEveryLevelByBytes) {
    ordered_json record = sampleRecord();
    record["B"] = 1;
    record["\xc3\xa9"] = 2;  // é sorts after every ASCII name
    const auto written = writeJson(record, {.pretty = true, .sortedKeys = true, .escapeSlashes = false});
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, R"({
  "B" : 1,
  "count" : 3,
  "empty" : [],
  "list" : [
    1,
    "x"
  ],
  "name" : "inputs/a.png",
  "nested" : {
    "alpha" : true,
    "zeta" : null
  },
  "none" : {},
  "ratio" : 0.5,
  "whole" : 30,
  "é" : 2
})");
}

TEST(WriteJsonTest, CompactHasNoWhiteSpace) {
    EXPECT_EQ(writeJson(sampleRecord()), R"({"name":"inputs\/a.png","count":3,"ratio":0.5,"whole":30,"list":[1,"x"],)"
                                         R"("empty":[],"nested":{"zeta":null,"alpha":true},"none":{}})");
    // Slashes are escaped unless this option turns it off.
    EXPECT_EQ(writeJson(json{{"path", "a/b"}, {"url", "https://x/y"}}, {.escapeSlashes = false}),
              R"({"path":"a/b","url":"https://x/y"})");
    EXPECT_EQ(writeJson(json("top level")), R"("top level")");
}

TEST(WriteJsonTest, EscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string text;
        const char* written;
    };
    // Control characters below 0x20 use a short escape where one exists and four lower-case hex
    // digits otherwise; 0x7f and multi-byte characters stay raw. The third text needs its length
    // given, as it starts with a NUL.
    const Case cases[] = {
        {"quote \" backslash \\", R"("quote \" backslash \\")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
        {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},  // U+2028 stays raw, as the platform writes it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writeJson(json(c.text)), c.written);
    }
}

TEST(WriteJsonTest, NumbersUseThePlatformEncoderForm) {
    struct Case {
        // The C++ type of the initializer decides how the number is stored, so 30.0 tests the
        // double path and -1 the integer path.
        json value;
        const char* written;
    };
    // A whole double loses its fraction part, negative zero keeps its sign, and exponent form
    // appears at 1e16 but not yet at 2^53. The 64-bit extremes must be written as integers: the
    // unsigned maximum, 2^64 - 1, has no exact double.
    const Case cases[] = {
        {30.0, "30"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {12.5, "12.5"},
        {1e16, "1e+16"},
        {0.00001, "1e-05"},
        {0x1p53, "9007199254740992"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {-1, "-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writeJson(c.value), c.written);
    }
}

TEST(WriteJsonTest, RefusesValuesWithoutAJsonForm) {
    struct Case {
        ordered_json value;
        const char* message;
    };
    // The path leads to the exact culprit, through lists and objects alike. When the key itself is
    // the bad text, the path quotes its raw bytes, so that message is not valid UTF-8 either.
    const Case cases[] = {
        {{{"a", {1, std::nan("")}}}, R"(Cannot write the value at "a[1]": the number nan has no JSON form)"},
        {{{"a", {{"b", -std::numeric_limits<double>::infinity()}}}},
         R"(Cannot write the value at "a.b": the number -inf has no JSON form)"},
        {{{"name", "bad \xff byte"}}, R"(Cannot write the value at "name": the text is not valid UTF-8)"},
        {{{"\xc0\xaf", 1}}, "Cannot write the value at \"\xc0\xaf\": the text is not valid UTF-8"},
        {ordered_json::binary({1, 2}), "Cannot write the value at the top level: binary data has no JSON form"},
    };
    for (const Case& c : cases) {
        const auto written = writeJson(c.value, {.pretty = true});
        ASSERT_FALSE(written) << c.message;
        EXPECT_EQ(written.error().kind, JsonError::Kind::unwritable);
        EXPECT_EQ(written.error().message(), c.message);
    }
}

}  // namespace
}  // namespace tamsel::platform
