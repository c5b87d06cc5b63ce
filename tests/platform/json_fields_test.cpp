/*
 * Reads a small record out of JSON through three kinds of view and checks that each gives the same
 * fields or the same error message. The two JsonRecordReader specializations list the fields once,
 * as templates over the view, and readJson reaches them for JsonValue, DocumentView and IndexView.
 * The outcome of a read is flattened to one line by describe, so a single table covers both
 * successes and failures. A second test starts the walk below a named top and checks the path that
 * the message gives.
 */
#include "platform/json_fields.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json_index.hpp"
#include "platform/json_view.hpp"

namespace tamsel::platform {
namespace {

struct Part {
    std::optional<std::string> text;
};

enum class Shade : std::uint8_t { light, dark };
// The argument only selects the overload by its type; its value is not used. Matching is exact, so
// "Dark" is reported as an unknown case.
constexpr auto enumCases(Shade) {
    return std::array{std::pair{Shade::light, std::string_view("light")},
                      std::pair{Shade::dark, std::string_view("dark")}};
}

// Only name is required. For the optional fields a null and an absent member look the same: both
// leave the optional empty.
struct Sheet {
    std::string name;
    std::optional<double> size;
    std::optional<std::int64_t> count;
    std::optional<bool> flag;
    std::optional<Shade> shade;
    std::optional<Part> part;
    std::optional<std::vector<Part>> parts;
};

}  // namespace

// Records read from every view through one decoder each.
template <>
struct JsonRecordReader<Part> {
    template <class View>
    static std::expected<Part, JsonError> read(const View& value) {
        Part part;
        // The field is filled through a reference into part before result takes part over, so
        // result has to stay last in the chain.
        return BasicJsonFields<View>(value).optional("text", part.text).result(std::move(part));
    }
};

// An explicit specialization must stand in a namespace that encloses its primary template, which
// is why the unnamed namespace is closed before these two and opened again after them.
template <>
struct JsonRecordReader<Sheet> {
    template <class View>
    static std::expected<Sheet, JsonError> read(const View& value) {
        Sheet sheet;
        // When several fields are wrong, the first failure is kept: with "size":"2" and "flag":1
        // the message names size and says nothing of flag.
        return BasicJsonFields<View>(value)
            .required("name", sheet.name)
            .optional("size", sheet.size)
            .optional("count", sheet.count)
            .optional("flag", sheet.flag)
            .optional("shade", sheet.shade)
            .optional("part", sheet.part)
            .optional("parts", sheet.parts)
            .result(std::move(sheet));
    }
};

namespace {

// What a read gave, as one line: the fields, or the error's message.
std::string describe(const std::expected<Sheet, JsonError>& read) {
    if (!read) return read.error().message();
    std::string text = read->name;
    // The cast makes 2.0 print as "2"; to_string of a double would give "2.000000".
    text += read->size ? " size " + std::to_string(static_cast<int>(*read->size)) : "";
    text += read->count ? " count " + std::to_string(*read->count) : "";
    // A false flag prints " no flag" and an absent one prints nothing, so the two cannot be
    // confused in the expected line.
    text += read->flag ? (*read->flag ? " flag" : " no flag") : "";
    text += read->shade ? " " + std::string(rawValue(*read->shade)) : "";
    text += read->part ? " part " + read->part->text.value_or("-") : "";
    // An empty list prints "[]" while an absent one adds nothing. Each element ends in a semicolon
    // and a missing text shows as "-", so [{"text":"x"},{}] becomes "[x;-;]".
    if (read->parts) {
        text += " [";
        for (const Part& part : *read->parts) text += part.text.value_or("-") + ";";
        text += "]";
    }
    return text;
}

// The document reader (JsonFields over JsonValue), the document view and the text's flat index
// are one reader: the same record, the same first failure, the same key path.
TEST(JsonFields, EveryViewReadsARecordAlike) {
    struct Case {
        const char* text;
        std::string expected;
    };
    // The count rows mark the edges of the integer rule: 1.0 and 1e2 have whole values and pass,
    // 1.5 does not, and 9223372036854775807 is the largest accepted, with one more refused.
    const Case cases[] = {
        {R"({"name":"a","size":2,"flag":false,"shade":"dark","parts":[{"text":"x"},{}],"other":[1]})",
         "a size 2 no flag dark [x;-;]"},
        {R"({"name":"a","size":null,"flag":null,"part":null,"parts":[]})", "a []"},
        {R"({"size":1})", "Missing value at \"name\""},
        {R"({"name":null})", "Missing value at \"name\""},
        {R"({"name":"a","name":"b"})", "b"},
        {R"({"name":"\ud83d!"})", "\uFFFD!"},
        {R"({"name":"a","size":"2","flag":1})", "Expected number at \"size\", found string"},
        {R"({"name":"a","shade":"Dark"})", "Invalid value at \"shade\": unknown case \"Dark\""},
        {R"({"name":"a","part":{"text":false}})", "Expected string at \"part.text\", found boolean"},
        {R"({"name":"a","part":[]})", "Expected object at \"part\", found array"},
        {R"({"name":"a","parts":[{"text":"x"},{"text":3}]})", "Expected string at \"parts[1].text\", found number"},
        {R"({"name":"a","parts":[{},"x"]})", "Expected object at \"parts[1]\", found string"},
        {R"({"name":"a","parts":{}})", "Expected array at \"parts\", found object"},
        {R"([1])", "Expected object at the top level, found array"},
        {R"({"name":"a","count":-12})", "a count -12"},
        {R"({"name":"a","count":1.0})", "a count 1"},
        {R"({"name":"a","count":1e2})", "a count 100"},
        {R"({"name":"a","count":9223372036854775807})", "a count 9223372036854775807"},
        {R"({"name":"a","count":1.5})", "Expected integer at \"count\", found 1.5"},
        {R"({"name":"a","count":9223372036854775808})",
         "Expected 64-bit integer at \"count\", found 9223372036854775808"},
        {R"({"name":"a","count":"1"})", "Expected integer at \"count\", found string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = parseJson(c.text);
        ASSERT_TRUE(document) << document.error().message();
        const auto index = JsonIndex::build(c.text);
        ASSERT_TRUE(index);

        // Every view is held to the written line and not to another view, so a mistake they all
        // shared would still show.
        EXPECT_EQ(describe(readJson<Sheet>(JsonValue(*document))), c.expected);
        EXPECT_EQ(describe(readJson<Sheet>(DocumentView(DocumentNode(*document), JsonPlace::top("")))), c.expected);
        EXPECT_EQ(describe(readJson<Sheet>(IndexView(IndexNode(index->root()), JsonPlace::top("")))), c.expected);
    }
}

// A walk that starts below the top names its paths from there, as a JsonValue given a path does.
TEST(JsonFields, PathsStartWhereTheWalkStarts) {
    const auto document = parseJson(R"({"parts":[{"text":1}]})");
    ASSERT_TRUE(document);
    // The place is only a label kept beside the node: the document has no "shapes" member, and
    // nothing looks for one.
    const JsonPlace top = JsonPlace::top("shapes");
    const JsonPlace shape = top.element(3);
    const auto message = [](const auto& read) { return read ? std::string("read") : read.error().message(); };

    // The text inside parts is wrong as well, but the missing name comes first in the reader's
    // chain and is what gets reported.
    EXPECT_EQ(message(readJson<Sheet>(JsonValue(*document, "shapes[3]"))), "Missing value at \"shapes[3].name\"");
    EXPECT_EQ(message(readJson<Sheet>(DocumentView(DocumentNode(*document), shape))),
              "Missing value at \"shapes[3].name\"");

    const JsonPlace parts = shape.member("parts");
    const JsonPlace first = parts.element(0);
    // Node and place are stepped down separately here, so both must go to the same element for the
    // path to be true.
    EXPECT_EQ(message(readJson<Part>(DocumentView(DocumentNode(document->at("parts")[0]), first))),
              "Expected string at \"shapes[3].parts[0].text\", found number");
}

}  // namespace
}  // namespace tamsel::platform
