#include "platform/json_record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json_fields.hpp"
#include "platform/json_index.hpp"
#include "platform/json_view.hpp"
#include "platform/uuid.hpp"

namespace tamsel::platform {
namespace {

enum class Tone : std::uint8_t { warm, cold };
constexpr auto enumCases(Tone) {
    return std::array{std::pair{Tone::warm, std::string_view("warm")}, std::pair{Tone::cold, std::string_view("cold")}};
}

struct Swatch {
    std::string name;
    std::optional<std::int64_t> count;
};

constexpr auto jsonFields(std::type_identity<Swatch>) {
    return std::tuple{field("name", &Swatch::name), field("count", &Swatch::count)};
}

// A name that an older spelling wins over.
struct Label {
    std::string name;
    std::optional<std::int64_t> count;
};

constexpr auto jsonFields(std::type_identity<Label>) {
    return std::tuple{field("name", &Label::name).readsFirst("label"), field("count", &Label::count)};
}

// One member of each rule a table can give.
struct Card {
    Uuid id;
    std::string title;
    std::optional<Tone> tone;
    std::vector<Swatch> swatches;
    std::optional<std::string> mimeType;
    std::vector<std::string> tags;
    std::map<std::string, double> sizes;
    std::chrono::system_clock::time_point made;
    std::pair<int, int> point{};
    std::optional<std::string> seenOnly;
};

constexpr auto jsonFields(std::type_identity<Card>) {
    return std::tuple{
        field("id", &Card::id),
        field("title", &Card::title),
        field("tone", &Card::tone),
        field("swatches", &Card::swatches),
        field("mimeType", &Card::mimeType).readsFirst("mime_type"),
        field("tags", &Card::tags),
        field("sizes", &Card::sizes),
        field("made", &Card::made),
        field("point", &Card::point)
            .readWith([](const auto& value) -> std::expected<std::pair<int, int>, JsonError> {
                auto list = readJson<std::vector<std::int64_t>>(value);
                if (!list) return std::unexpected(list.error());
                if (list->size() != 2) return std::unexpected(value.invalid("not a point"));
                return std::pair{static_cast<int>((*list)[0]), static_cast<int>((*list)[1])};
            })
            .writeWith([](const std::pair<int, int>& point) {
                return nlohmann::ordered_json{point.first, point.second};
            }),
        field("seenOnly", &Card::seenOnly).readOnly(),
    };
}

constexpr std::string_view kId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// What a read gave, as its record written back, or the error's message.
std::string described(const std::expected<Card, JsonError>& read) {
    if (!read) return read.error().message();
    return writeJson(jsonOf(*read)).value_or("unwritable");
}

// A table record reads and writes by its rules, and fails on the first bad member with its key path.
TEST(JsonRecord, TheTableReadsAndWritesEveryRule) {
    const std::string head = R"({"id":")" + std::string(kId) + R"(","made":"2024-05-01T10:00:00Z","point":[1,2],)";
    const std::string lists = R"("tags":[],"sizes":{},)";
    const std::string written = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"a",)";
    const std::string tail = R"("tags":[],"sizes":{},"made":"2024-05-01T10:00:00Z","point":[1,2]})";
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        // The read-only member not written, an empty optional left out, empty lists and maps kept.
        {head + lists + R"("title":"a","swatches":[],"seenOnly":"x"})", written + R"("swatches":[],)" + tail},
        // Every member given; key order on writing is the table's, not the text's.
        {head + R"("tags":["t"],"sizes":{"w":2.5},"tone":"cold",)"
                R"("swatches":[{"name":"s","count":2}],"mimeType":"image/png","title":"a"})",
         written + R"("tone":"cold","swatches":[{"name":"s","count":2}],"mimeType":"image\/png",)"
                   R"("tags":["t"],"sizes":{"w":2.5},"made":"2024-05-01T10:00:00Z","point":[1,2]})"},
        // The preferred spelling wins when both are present; a null one leaves the member's own key.
        {head + lists + R"("title":"a","swatches":[],"mimeType":"image/png","mime_type":"image/jpeg"})",
         written + R"("swatches":[],"mimeType":"image\/jpeg",)" + tail},
        {head + lists + R"("title":"a","swatches":[],"mimeType":"image/png","mime_type":null})",
         written + R"("swatches":[],"mimeType":"image\/png",)" + tail},
        // Null is absent: an optional stays empty, a required member fails.
        {head + lists + R"("title":"a","swatches":[],"tone":null})", written + R"("swatches":[],)" + tail},
        {head + lists + R"("title":null,"swatches":[]})", "Missing value at \"title\""},
        {head + lists + R"("swatches":[]})", "Missing value at \"title\""},
        {head + R"("title":"a","swatches":[]})", "Missing value at \"tags\""},
        {head + lists + R"("title":"a","swatches":[{"count":1}]})", "Missing value at \"swatches[0].name\""},
        {head + lists + R"("title":"a","swatches":[],"tone":"Warm"})",
         "Invalid value at \"tone\": unknown case \"Warm\""},
        {head + lists + R"("title":"a","swatches":[{"name":"s","count":"3"}]})",
         "Expected integer at \"swatches[0].count\", found string"},
        {R"({"id":"x","title":"a","swatches":[],"made":"2024-05-01T10:00:00Z","point":[1,2]})",
         "Invalid value at \"id\": expected a UUID"},
        {R"({"id":")" + std::string(kId) + R"(","title":"a","swatches":[],)" + lists +
             R"("made":"2024-05-01T10:00:00Z","point":[1]})",
         "Invalid value at \"point\": not a point"},
        {"[]", "Expected object at the top level, found array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = parseJson(c.text);
        ASSERT_TRUE(document) << document.error().message();
        EXPECT_EQ(described(readJson<Card>(JsonValue(*document))), c.expected);
    }
}

// The document and the text's flat index read a table record alike, the preferred spelling
// included.
TEST(JsonRecord, EveryViewReadsATableRecordAlike) {
    struct Case {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"name":"a","count":2})", R"({"name":"a","count":2})"},
        {R"({"label":"a","count":null})", R"({"name":"a"})"},
        {R"({"name":"a","label":"b"})", R"({"name":"b"})"},
        {R"({"count":1})", "Missing value at \"name\""},
        {R"({"name":"a","count":1.5})", "Expected integer at \"count\", found 1.5"},
    };
    const auto described = [](const std::expected<Label, JsonError>& read) {
        return read ? writeJson(jsonOf(*read)).value_or("unwritable") : read.error().message();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = parseJson(c.text);
        ASSERT_TRUE(document);
        const auto index = JsonIndex::build(c.text);
        ASSERT_TRUE(index);

        EXPECT_EQ(described(readJson<Label>(JsonValue(*document))), c.expected);
        EXPECT_EQ(described(readJson<Label>(DocumentView(DocumentNode(*document), JsonPlace::top("")))), c.expected);
        EXPECT_EQ(described(readJson<Label>(IndexView(IndexNode(index->root()), JsonPlace::top("")))), c.expected);
    }
}

// Text from outside fails with an error, never a crash or a wrapped number, on the document and
// on the flat index where it takes the text: nesting past the limit, numbers out of range, bytes that are not UTF-8 and
// raw control bytes. An escaped NUL is text like any other.
TEST(JsonRecord, HostileTextFailsAlikeOnEveryView) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"name":"a","count":)" + std::string(kMaximumJsonDepth + 1, '[') + std::string(kMaximumJsonDepth + 1, ']') +
             "}",
         "Invalid JSON: nesting deeper than 512 levels"},
        {R"({"name":"a","count":9223372036854775808})",
         R"(Expected 64-bit integer at "count", found 9223372036854775808)"},
        {R"({"name":"a","count":-1e400})", "Invalid JSON: number overflow parsing '-1e400'"},
        {R"({"name":"a","count":1e30})", R"(Expected 64-bit integer at "count", found 1e+30)"},
        {"{\"name\":\"a\xff\"}",
         "Invalid JSON: parse error at line 1, column 11: syntax error while parsing value - invalid string: "
         "ill-formed UTF-8 byte; last read: '\"a\xff'"},
        {"{\"name\":\"a\0b\"}"s,
         "Invalid JSON: parse error at line 1, column 11: a NUL byte cannot appear in JSON text"},
        {R"({"name":"a\u0000b"})", R"({"name":"a\u0000b"})"},
    };
    const auto described = [](const std::expected<Swatch, JsonError>& read) {
        return read ? writeJson(jsonOf(*read)).value_or("unwritable") : read.error().message();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(described(decodeJsonText<Swatch>(c.text)), c.expected);
        // A text the index refuses is left to the document reader.
        if (const auto index = JsonIndex::build(c.text)) {
            EXPECT_EQ(described(readJson<Swatch>(IndexView(IndexNode(index->root()), JsonPlace::top("")))), c.expected);
        }
    }
}

// A header whose members sit in the object of every record that begins with it.
struct Stamp {
    std::int64_t seq = 0;
    std::optional<std::string> by;
};

constexpr auto jsonFields(std::type_identity<Stamp>) {
    return std::tuple{field("seq", &Stamp::seq), field("by", &Stamp::by)};
}

struct Note {
    std::string before;
    Stamp stamp;
    std::string text;
};

constexpr auto jsonFields(std::type_identity<Note>) {
    return std::tuple{field("before", &Note::before), inlineFields(&Note::stamp), field("text", &Note::text)};
}

// An inlined member is read from the record's own object and written in its place, by its own
// table's rules; it has no key of its own.
TEST(JsonRecord, AnInlinedMemberReadsAndWritesInTheEnclosingObject) {
    struct Case {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"text":"t","by":"me","seq":3,"before":"b"})", R"({"before":"b","seq":3,"by":"me","text":"t"})"},
        {R"({"before":"b","seq":3,"text":"t","stamp":{"seq":4}})", R"({"before":"b","seq":3,"text":"t"})"},
        {R"({"before":"b","stamp":{"seq":4},"text":"t"})", "Missing value at \"seq\""},
        {R"({"before":"b","seq":"3","text":"t"})", "Expected integer at \"seq\", found string"},
        {R"({"seq":3,"text":"t"})", "Missing value at \"before\""},
        {R"({"before":"b","seq":3})", "Missing value at \"text\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = decodeJsonText<Note>(c.text);
        EXPECT_EQ(read ? writeJson(jsonOf(*read)).value_or("unwritable") : read.error().message(), c.expected);
    }
}

// One text or a list of records, written as the variant it holds.
struct Mark {
    std::variant<std::string, std::vector<Swatch>> value;
    friend const auto& jsonForm(const Mark& mark) { return mark.value; }
};

// A record whose form writes a member its table leaves out.
struct Shelf {
    std::string name;
    std::int64_t hidden = 0;
    friend constexpr auto jsonFields(std::type_identity<Shelf>) { return std::tuple{field("name", &Shelf::name)}; }
    friend nlohmann::ordered_json jsonForm(const Shelf& shelf) {
        nlohmann::ordered_json json = jsonOf(shelf);
        json["hidden"] = shelf.hidden;
        return json;
    }
};

// A form that can fail: an odd count is refused.
struct Even {
    std::int64_t count = 0;
    friend std::expected<nlohmann::ordered_json, JsonError> jsonForm(const Even& even) {
        if (even.count % 2 != 0) return std::unexpected(JsonError{JsonError::Kind::unwritable, "count", {}, "odd"});
        return nlohmann::ordered_json(even.count);
    }
};

// Every value is written by its type: records by their tables inside lists, maps and variants, a
// form ahead of a table, std::monostate as null.
TEST(JsonRecord, AValueIsWrittenByItsTypeAndAFormComesFirst) {
    using Held = std::variant<std::monostate, std::int64_t, Tone, Uuid>;
    const auto written = [](const auto& value) { return writeJson(jsonValueOf(value)).value_or("unwritable"); };
    const std::pair<std::string, std::string> cases[] = {
        {written(std::vector<Swatch>{{"a", 1}, {"b", std::nullopt}}), R"([{"name":"a","count":1},{"name":"b"}])"},
        {written(Mark{"x"}), R"("x")"},
        {written(std::vector<Mark>{{"x"}, {std::vector<Swatch>{{"s", 2}}}}), R"(["x",[{"name":"s","count":2}]])"},
        {written(std::map<std::string, Held>{
             {"a", std::monostate{}}, {"b", std::int64_t{3}}, {"c", Tone::cold}, {"d", *Uuid::parse(kId)}}),
         R"({"a":null,"b":3,"c":"cold","d":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"},
        {written(std::optional<Mark>()), "null"},
        {written(Shelf{"n", 2}), R"({"name":"n","hidden":2})"},
        {writeJson(jsonOf(Shelf{"n", 2})).value_or("unwritable"), R"({"name":"n"})"},
        {written(std::monostate{}), "null"},
    };
    for (const auto& [actual, expected] : cases) {
        EXPECT_EQ(actual, expected);
    }
    EXPECT_TRUE(decodeJsonText<Swatch>(R"({"name":"c"})"));
}

// A form that can fail gives its failure, and the value when it does not.
TEST(JsonRecord, AFormThatCanFailIsWrittenOnItsOwn) {
    const std::expected<nlohmann::ordered_json, JsonError> even = jsonValueOf(Even{4});
    ASSERT_TRUE(even);
    EXPECT_EQ(*even, nlohmann::ordered_json(4));
    const std::expected<nlohmann::ordered_json, JsonError> odd = jsonValueOf(Even{3});
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().path, "count");
    EXPECT_EQ(odd.error().kind, JsonError::Kind::unwritable);
}

}  // namespace
}  // namespace tamsel::platform
