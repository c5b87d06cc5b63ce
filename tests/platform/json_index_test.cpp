/*
 * Holds JsonIndex, a flat index over a JSON text, to what the document reader does with the same
 * text: which texts are accepted, what values they hold, how members are found and how the text is
 * written out again. A shared collection of edge cases, fixtures and seeded random documents feeds
 * the broad comparisons, and smaller tests pin down edits, lone surrogates and member lookup.
 * Where reading past the end matters, the text is first copied up against an unreadable page. That
 * copy must outlive the index, whose values point into it.
 */
#include "platform/json_index.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "canvas/model/fixtures.hpp"

namespace tamsel::platform {
namespace {

using nlohmann::json;

// A copy of a text that ends where a readable page ends, with an unreadable page after it: a
// reader that looks one byte past the end faults at once, with or without a sanitizer.
class GuardedText {
public:
    explicit GuardedText(std::string_view text) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // Rounds the text up to whole pages and adds one for the guard. With 4096-byte pages, 10
        // bytes give 4096 + 4096 = 8192, the guard starts at 4096 and the text at 4086. An empty
        // text gets the guard page alone, so reading even its first byte faults.
        size_ = (text.size() + page - 1) / page * page + page;
        base_ = static_cast<char*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        char* guard = base_ + size_ - page;
        mprotect(guard, page, PROT_NONE);
        std::memcpy(guard - text.size(), text.data(), text.size());
        text_ = std::string_view(guard - text.size(), text.size());
    }
    // The destructor unmaps the pages, so a copy would unmap them a second time and leave the
    // other object's view dangling.
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    ~GuardedText() { munmap(base_, size_); }

    // Valid only while this object lives. No terminating zero follows the text, so a reader has to
    // go by the size.
    std::string_view text() const { return text_; }

private:
    char* base_ = nullptr;
    // Counts the guard page too, so that munmap releases the whole mapping.
    std::size_t size_ = 0;
    std::string_view text_;
};

// Wraps inner in depth containers, objects at even levels and arrays at odd ones, counted from the
// outside. The second loop closes them from the inside out: nested(2) is {"k":[1]}.
std::string nested(int depth, std::string_view inner = "1") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += i % 2 ? "[" : "{\"k\":";
    text += inner;
    for (int i = depth; i-- > 0;) text += i % 2 ? "]" : "}";
    return text;
}

// Texts at the edges of what the document reader accepts.
const std::vector<std::string>& edgeTexts() {
    // Built once, on the first call. The accepted and refused groups below are only for the
    // reader: no test looks at them, and the verdict expected for a text comes from parseJson.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t = {
            // accepted
            R"({"a":"\ud83d\ude00 \u00e9 \/ \" \\ \b\f\n\r\t \u0001 \u007f","b":[-0.5e+3,0,1E2,true,false,null,{}],"c":{}})",
            "{\"a\":\"\xF0\x9F\x98\x80\"}",
            " {\"store\" : { } } \n",
            "\xEF\xBB\xBF{\"bom\":1}",
            "[-0, 0, -0.0, 1.0, 1e-7, 1e-400, 4e-320, 2.5e-4, 1e21, 1e17, 12345678.123456789, 0.1]",
            "[123456789012345678, 1234567890123456789, 18446744073709551615, 18446744073709551616,"
            " -9223372036854775808, -9223372036854775809, 123456789012345678901]",
            R"({"b":1,"a":2,"b":3,"\u0061":4,"A":5,"é":6,"z":{"y":[],"x":{}}})",
            R"("top")",
            "7",
            "true",
            "null",
            "[]",
            "{}",
            R"({"a\u0000b":"x\u0000y"})",
            // lone surrogates, as the page's JSON.stringify writes them
            R"({"a":"\ud800"})",
            R"({"a":"\udc00x"})",
            R"({"a\uDBFF":"\ude00\ud83d","b":"\ud83d\u0041\ud83d\\","c":"\ud83d\ude00\udc00"})",
            "\xEF\xBB\xBF\r\n\"\\ud83d\" ",
            // refused
            "{\"a\":\"tab\there\"}",
            R"({"a":01})",
            R"({"a":1.})",
            R"({"a":-})",
            R"({"a":1e})",
            R"({"a":[1,]})",
            R"({"a":tru})",
            R"({"a" 1})",
            R"({"a":"\x"})",
            R"({"a":"\u12G4"})",
            R"({"store":{"x":{}},})",
            "{\"a\":\"\xC0\xAF\"}",
            "{\"a\":\"\xED\xA0\x80\"}",
            "{\"a\":1}\x01",
            "{} {}",
            "",
            "   ",
            "\xEF\xBB\xBF",
            "\xEF\xBB\xBF \n\t",
            std::string("1\0x", 3),
            std::string("{\"a\":1}\0garbage", 15),
            std::string("{\"a\":1}\0", 8),
            std::string("[1,\0 2]", 7),
            std::string("\0", 1),
            R"({"a":"\ud83d\x"})",
            R"({"a":"\ud83"})",
            "{\"a\":\"\\ud83d\",}",
            "[1e400]",
            "[-1e400]",
            "{\"a\":\"\xff\"}",
            "\xEF\xBB{}",
            "[1,2",
            "{\"a\":1",
            "{\"a\"",
            "[\"abc",
            "{1:2}",
            "[01]",
            "[+1]",
            "[.5]",
            "[NaN]",
        };
        // 400 digits overflow a double; 300 do not.
        t.push_back("[" + std::string(400, '9') + "]");
        t.push_back("[" + std::string(300, '9') + "]");
        // The nesting limit, in arrays, objects and both.
        t.push_back(nested(kMaximumJsonDepth));
        // One level past the limit, where both readers must change their verdict together.
        t.push_back(nested(kMaximumJsonDepth + 1));
        // The empty array is a container of its own, so this too is one level past the limit,
        // though nothing lies inside the innermost one.
        t.push_back(nested(kMaximumJsonDepth, "[]"));
        t.push_back(std::string(kMaximumJsonDepth, '[') + std::string(kMaximumJsonDepth, ']'));
        t.push_back(std::string(kMaximumJsonDepth + 1, '[') + std::string(kMaximumJsonDepth + 1, ']'));
        // So many levels could exhaust the stack of a reader that recursed once for each without a
        // limit.
        t.push_back(nested(100000));
        // Plain runs with a byte that ends them at each place of an eight-byte word, then more plain
        // bytes or the end of the text: accepted ones (escapes, UTF-8, the closing quote) and refused
        // ones (control bytes, a truncated or invalid sequence, a string left open).
        const std::string_view breakers[] = {"\\n",  "\\u00e9", "\\\"", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                             "\"",   "\x1F",    "\x7F", "\t",       std::string_view("\0", 1),
                                             "\xC3", "\xFF"};
        for (const std::string_view breaker : breakers) {
            // Seventeen offsets put the breaker at every place of two eight-byte words and at the
            // start of a third. The plain tail runs from 0 to 8 bytes: at 10 there are ten A, the
            // breaker and one z.
            for (std::size_t at = 0; at < 17; ++at) {
                const std::string run = std::string(at, 'A') + std::string(breaker);
                t.push_back("[\"" + run + std::string(at % 9, 'z') + "\"]");
                // Here the text stops right after the breaker. With the quote as breaker that is a
                // complete string; with the others the string stays open at the very end of the
                // text.
                t.push_back("\"" + run);
            }
        }
        return t;
    }();
    return texts;
}

// A document of the shapes the canvas page writes, with random numbers, names and text.
std::string randomDocument(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(-1e6, 1e6);
    // The pieces are spelled as they stand in JSON source, escapes included, so any run of one to
    // five of them can go between quotes unchanged.
    auto word = [&] {
        static const std::string pieces[] = {"shape", ":", "é", "\\n", "\\u00e9", "/", "\\/", "x", "\\\"", "😀", "a b"};
        std::string w;
        for (int i = 0, n = static_cast<int>(random() % 5) + 1; i < n; ++i) w += pieces[random() % std::size(pieces)];
        return w;
    };
    std::string text = "{\"store\":{";
    for (int i = 0; i < 200; ++i) {
        if (i > 0) text += ",";
        // No piece decodes to a digit, so the number at the end keeps the 200 outer names
        // distinct. The inner random name may come out as "x" and repeat the coordinate's name,
        // which brings duplicate members into the comparison.
        text += "\"" + word() + std::to_string(i) + "\":{\"x\":" + json(coordinate(random)).dump() +
                ",\"y\":" + std::to_string(static_cast<int>(random() % 2000) - 1000) + ",\"" + word() + "\":[" +
                json(coordinate(random) * 1e-9).dump() + ",true,null,\"" + word() +
                "\"],\"props\":{\"w\":" + std::to_string(random() % 500) + ".5,\"" + word() + "\":{}}}";
    }
    return text + "},\"schema\":{\"schemaVersion\":2}}";
}

std::vector<std::string> allTexts() {
    std::vector<std::string> texts = edgeTexts();
    texts.push_back(readCanvasFixture("all-kinds.json"));
    texts.push_back(readCanvasFixture("inline-media.json"));
    for (unsigned seed = 1; seed <= 5; ++seed) texts.push_back(randomDocument(seed));
    return texts;
}

// nlohmann's dump() refuses lone surrogates; U+FFFD stands in for them here.
std::string dumped(const json& value, int indent = -1) {
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

// Each text is read from a copy that ends at an unreadable page, so a read past the end fails the
// test (it used to, for a text that is empty after a byte-order mark).
TEST(JsonIndexTest, AcceptsExactlyWhatTheDocumentReaderAcceptsAndHoldsTheSameValues) {
    for (const std::string& text : allTexts()) {
        const GuardedText guarded(text);
        const auto parsed = parseJson(guarded.text());
        const auto index = JsonIndex::build(guarded.text());
        // Has to be an assertion, because the lines below dereference the index whenever the
        // document parsed.
        ASSERT_EQ(index.has_value(), parsed.has_value()) << text.substr(0, 200);
        EXPECT_EQ(parseOrderedJson(guarded.text()).has_value(), parsed.has_value()) << text.substr(0, 200);
        if (!parsed) continue;
        // Equality compares strings byte for byte; dump() tells integers, unsigned integers and
        // doubles apart.
        EXPECT_EQ(index->root().toDocument(), *parsed) << text.substr(0, 200);
        EXPECT_EQ(dumped(index->root().toDocument()), dumped(*parsed)) << text.substr(0, 200);
        // A plain json object sorts its members by name, so the comparisons above cannot see their
        // order. The ordered document keeps the order of the text and compares it too.
        EXPECT_EQ(index->root().toDocument<nlohmann::ordered_json>(), *parseOrderedJson(text)) << text.substr(0, 200);
    }
}

TEST(JsonIndexTest, PrettyTextIsTheDocumentWriterOutput) {
    for (const std::string& text : allTexts()) {
        const auto parsed = parseJson(text);
        if (!parsed) continue;
        std::string expected;
        try {
            expected = parsed->dump(2);
        } catch (const json::type_error&) {
            continue;  // lone surrogates, which dump() refuses: see the next test
        }
        const auto pretty = JsonIndex::build(text)->prettyText();
        ASSERT_TRUE(pretty) << pretty.error().message();
        EXPECT_EQ(*pretty, expected) << text.substr(0, 200);
    }
}

// A text cut inside an emoji keeps its half surrogate through a rewrite, escape for escape.
TEST(JsonIndexTest, PrettyTextWritesLoneSurrogatesBackAsEscapes) {
    const std::string text = R"({"b":"x\ud83d","a\udc00":["\ude00\ud83d\ude00","\ud83d\n"],"c":{}})";
    const auto index = JsonIndex::build(text);
    ASSERT_TRUE(index);
    // A lone surrogate is held in the three-byte form that UTF-8 would give its number: D83D
    // becomes ED A0 BD. Strict UTF-8 forbids these bytes, so they cannot be mistaken for an
    // ordinary character.
    EXPECT_EQ(index->root().find("b")->string(), "x\xED\xA0\xBD");
    const std::uint32_t c = index->root().find("c")->id();
    const auto pretty = index->prettyText({{c, "s", "\xED\xA0\xBD!"}});
    ASSERT_TRUE(pretty) << pretty.error().message();
    EXPECT_EQ(*pretty,
              "{\n"
              "  \"a\\udc00\": [\n"
              "    \"\\ude00\xF0\x9F\x98\x80\",\n"
              "    \"\\ud83d\\n\"\n"
              "  ],\n"
              "  \"b\": \"x\\ud83d\",\n"
              "  \"c\": {\n"
              "    \"s\": \"\\ud83d!\"\n"
              "  }\n"
              "}");
    // Writing must settle after one pass: the output, read and written again, gives the same text.
    const auto reread = JsonIndex::build(*pretty);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->prettyText(), pretty);
}

TEST(JsonIndexTest, StringEditsReplaceOrAddMembers) {
    const std::string text = R"({"z":{"src":"old","src":"older","n":1},"a":{},"m":{"b":2},"list":[{"k":"v"}]})";
    const auto index = JsonIndex::build(text);
    ASSERT_TRUE(index);
    const auto root = index->root();
    const std::uint32_t z = root.find("z")->id();
    const std::uint32_t a = root.find("a")->id();
    const std::uint32_t m = root.find("m")->id();
    // Relies on an array's first element having the id right after the array's own.
    const std::uint32_t element = root.find("list")->id() + 1;
    // Each edit names an object by id, then a member and its new string. The five cover a name
    // that occurs twice and must come out once, an empty object, a new member sorting before the
    // existing one, another sorting after it, and an object inside an array.
    const auto pretty = index->prettyText({{z, "src", "/assets/a b.png"},
                                           {a, "resolvedSrc", "x\"\n"},
                                           {m, "a", "first"},
                                           {m, "c", "last"},
                                           {element, "k", "w"}});
    ASSERT_TRUE(pretty);

    json expected = json::parse(text);
    expected["z"]["src"] = "/assets/a b.png";
    expected["a"]["resolvedSrc"] = "x\"\n";
    expected["m"]["a"] = "first";
    expected["m"]["c"] = "last";
    expected["list"][0]["k"] = "w";
    EXPECT_EQ(*pretty, expected.dump(2));

    // The byte FF occurs in no UTF-8 text and is no surrogate form either, so the whole write is
    // refused instead of putting a replacement character in its place.
    const auto bad = index->prettyText({{z, "src", "\xff"}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, JsonError::Kind::unwritable);
}

TEST(JsonIndexTest, ReadsMembersAsTheDocumentDoes) {
    const std::string text =
        R"({"id":"first","t\u0079pe":"image","id":"second","n":[-0,1.5,18446744073709551615,-12],"e":"a\/b","s":"plain"})";
    const auto index = JsonIndex::build(text);
    ASSERT_TRUE(index);
    const auto root = index->root();

    EXPECT_EQ(root.find("id")->string(), "second") << "the last of equal names";
    ASSERT_TRUE(root.find("type"));
    EXPECT_EQ(root.find("type")->string(), "image");
    // A name that is only the beginning of a member's name must not match.
    EXPECT_FALSE(root.find("typ"));
    EXPECT_FALSE(root.find("id")->find("x")) << "only objects have members";

    const auto e = root.find("e");
    EXPECT_TRUE(e->escaped());
    // raw gives the characters between the quotes as written, while equals compares the decoded
    // string; the escaped slash tells the two apart.
    EXPECT_EQ(e->raw(), "a\\/b");
    EXPECT_TRUE(e->equals("a/b"));
    EXPECT_FALSE(e->equals("a\\/b"));
    EXPECT_TRUE(root.find("s")->equals("plain"));
    EXPECT_FALSE(root.find("s")->equals("plai"));

    std::vector<double> numbers;
    root.find("n")->forEachElement([&](const JsonIndex::Value& v) { numbers.push_back(v.number()); });
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_FALSE(std::signbit(numbers[0])) << "-0 is the integer 0";
    EXPECT_EQ(numbers[1], 1.5);
    // A double cannot hold this integer exactly, and both sides round to 18446744073709551616. The
    // dump below shows that the document still keeps the exact value.
    EXPECT_EQ(numbers[2], 18446744073709551615.0);
    EXPECT_EQ(numbers[3], -12.0);
    EXPECT_EQ(root.find("n")->size(), 4u);

    std::vector<std::string> names;
    // namedMembers goes by decoded name in sorted order and gives a repeated name once, with its
    // last value; hence a single id, holding "second".
    for (const auto& member : root.namedMembers())
        names.push_back(member.name + "=" + member.value.toDocument().dump());
    EXPECT_EQ(names, (std::vector<std::string>{"e=\"a/b\"", "id=\"second\"", "n=[0,1.5,18446744073709551615,-12]",
                                               "s=\"plain\"", "type=\"image\""}));
}

// Every value of a text, walked depth first.
void forEachValue(const JsonIndex::Value& value, const std::function<void(const JsonIndex::Value&)>& visit) {
    // The value itself comes before its contents. Both walks are called whatever the kind of
    // value, so this relies on each passing over kinds it does not fit. Member names are not
    // visited. The recursion goes one call deeper per level, which the nesting limit of accepted
    // texts bounds.
    visit(value);
    value.forEachMember([&](const JsonIndex::Value&, const JsonIndex::Value& member) { forEachValue(member, visit); });
    value.forEachElement([&](const JsonIndex::Value& element) { forEachValue(element, visit); });
}

TEST(JsonIndexTest, SourceIsTheValueAsWritten) {
    struct Case {
        std::string text;
        std::string member;  // of the root; empty: the root itself
        std::string source;
    };
    // Spaces around a value are left out, spaces inside a container are kept, and a string's
    // source includes its quotes and escapes. A number keeps its spelling, so -1.5e+3 is not
    // rewritten.
    const Case cases[] = {
        {R"({"a" : [ 1 , {} , [ ] ] , "b":"x\"y"})", "a", "[ 1 , {} , [ ] ]"},
        {R"({"a" : [ 1 , {} , [ ] ] , "b":"x\"y"})", "b", R"("x\"y")"},
        {"{\n  \"k\": {\n    \"x\": [\n      true\n    ]\n  }\n}", "k", "{\n    \"x\": [\n      true\n    ]\n  }"},
        {" {\"store\" : { } } \n", "", "{\"store\" : { } }"},
        {" {\"store\" : { } } \n", "store", "{ }"},
        {"\xEF\xBB\xBF{\"n\":-1.5e+3}", "n", "-1.5e+3"},
        {R"({"n":null,"f":false})", "f", "false"},
    };
    for (const auto& c : cases) {
        const GuardedText text(c.text);
        const auto index = JsonIndex::build(text.text());
        ASSERT_TRUE(index) << c.text;
        const auto value = c.member.empty() ? index->root() : *index->root().find(c.member);
        EXPECT_EQ(value.source(), c.source) << c.text;
    }

    // Every value of every text the index takes, each read again from its own text, in compact and
    // pretty form, reading no byte past the end.
    std::vector<std::string> texts = {readCanvasFixture("all-kinds.json")};
    // The same document with line breaks and indentation, so that sources with white space between
    // their tokens are covered on a large text as well.
    texts.push_back(parseJson(texts.front())->dump(2));
    for (const auto& text : edgeTexts()) texts.push_back(text);
    for (const auto& text : texts) {
        const GuardedText guarded(text);
        const auto index = JsonIndex::build(guarded.text());
        // Refused texts have no values to walk; that the refusals themselves are right is checked
        // by the first test.
        if (!index) continue;
        forEachValue(index->root(), [&](const JsonIndex::Value& value) {
            const std::string_view source = value.source();
            // Inside the lambda a failed assertion leaves only this visit, and the walk goes on to
            // the next value.
            ASSERT_FALSE(source.empty());
            // The source has to be a complete JSON text of its own. If it does not parse, value()
            // throws and the test fails.
            EXPECT_EQ(parseJson(source).value(), value.toDocument()) << source;
            // Together with the next check this shows that the source is a view into the text the
            // index was built from and not a copy, and that it ends no later than that text.
            EXPECT_GE(source.data(), guarded.text().data());
            EXPECT_LE(source.data() + source.size(), guarded.text().data() + guarded.text().size());
        });
    }
}

}  // namespace
}  // namespace tamsel::platform
