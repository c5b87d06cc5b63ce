#include "platform/json_index.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace tamsel::platform {
namespace {

using nlohmann::json;

std::string canvasFixture(const std::string& name) {
    std::ifstream in(std::string(TAMSEL_SOURCE_DIR) + "/tests/fixtures/canvas/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Texts at the edges of what the document reader accepts.
const std::vector<std::string>& edgeTexts() {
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
            // refused
            R"({"a":"\ud800"})",
            R"({"a":"\udc00x"})",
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
        std::string deep;
        for (int i = 0; i < 3000; ++i) deep += i % 2 ? "[" : "{\"k\":";
        deep += "1";
        for (int i = 3000; i-- > 0;) deep += i % 2 ? "]" : "}";
        t.push_back(deep);
        return t;
    }();
    return texts;
}

// A document of the shapes the canvas page writes, with random numbers, names and text.
std::string randomDocument(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(-1e6, 1e6);
    auto word = [&] {
        static const std::string pieces[] = {"shape", ":", "é", "\\n", "\\u00e9", "/", "\\/", "x", "\\\"", "😀", "a b"};
        std::string w;
        for (int i = 0, n = static_cast<int>(random() % 5) + 1; i < n; ++i) w += pieces[random() % std::size(pieces)];
        return w;
    };
    std::string text = "{\"store\":{";
    for (int i = 0; i < 200; ++i) {
        if (i > 0) text += ",";
        text += "\"" + word() + std::to_string(i) + "\":{\"x\":" + json(coordinate(random)).dump() +
                ",\"y\":" + std::to_string(static_cast<int>(random() % 2000) - 1000) + ",\"" + word() + "\":[" +
                json(coordinate(random) * 1e-9).dump() + ",true,null,\"" + word() +
                "\"],\"props\":{\"w\":" + std::to_string(random() % 500) + ".5,\"" + word() + "\":{}}}";
    }
    return text + "},\"schema\":{\"schemaVersion\":2}}";
}

std::vector<std::string> allTexts() {
    std::vector<std::string> texts = edgeTexts();
    texts.push_back(canvasFixture("all-kinds.json"));
    texts.push_back(canvasFixture("inline-media.json"));
    for (unsigned seed = 1; seed <= 5; ++seed) texts.push_back(randomDocument(seed));
    return texts;
}

TEST(JsonIndexTest, AcceptsExactlyWhatTheDocumentReaderAcceptsAndHoldsTheSameValues) {
    for (const std::string& text : allTexts()) {
        const auto parsed = parseJson(text);
        const auto index = JsonIndex::build(text);
        ASSERT_EQ(index.has_value(), parsed.has_value()) << text.substr(0, 200);
        if (!parsed) continue;
        // dump() tells integers, unsigned integers and doubles apart.
        EXPECT_EQ(index->root().toJson().dump(), parsed->dump()) << text.substr(0, 200);
    }
}

TEST(JsonIndexTest, PrettyTextIsTheDocumentWriterOutput) {
    for (const std::string& text : allTexts()) {
        const auto parsed = parseJson(text);
        if (!parsed) continue;
        const auto pretty = JsonIndex::build(text)->prettyText();
        ASSERT_TRUE(pretty) << pretty.error().message();
        EXPECT_EQ(*pretty, parsed->dump(2)) << text.substr(0, 200);
    }
}

TEST(JsonIndexTest, StringEditsReplaceOrAddMembers) {
    const std::string text = R"({"z":{"src":"old","src":"older","n":1},"a":{},"m":{"b":2},"list":[{"k":"v"}]})";
    const auto index = JsonIndex::build(text);
    ASSERT_TRUE(index);
    const auto root = index->root();
    const std::uint32_t z = root.find("z")->id();
    const std::uint32_t a = root.find("a")->id();
    const std::uint32_t m = root.find("m")->id();
    const std::uint32_t element = root.find("list")->id() + 1;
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
    EXPECT_FALSE(root.find("typ"));
    EXPECT_FALSE(root.find("id")->find("x")) << "only objects have members";

    const auto e = root.find("e");
    EXPECT_TRUE(e->escaped());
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
    EXPECT_EQ(numbers[2], 18446744073709551615.0);
    EXPECT_EQ(numbers[3], -12.0);
    EXPECT_EQ(root.find("n")->size(), 4u);

    std::vector<std::string> names;
    for (const auto& member : root.namedMembers()) names.push_back(member.name + "=" + member.value.toJson().dump());
    EXPECT_EQ(names, (std::vector<std::string>{"e=\"a/b\"", "id=\"second\"", "n=[0,1.5,18446744073709551615,-12]",
                                               "s=\"plain\"", "type=\"image\""}));
}

}  // namespace
}  // namespace tamsel::platform
