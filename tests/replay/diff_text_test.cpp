#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay/diff_text.hpp"
#include "replay/records_diff.hpp"
#include "replay_test_support.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::replay {
namespace {

using testing::decode;

// Each carried as its text, the result reads back as the diff the text holds.
TEST(DiffTextTest, ReadsBackAsTheDiffTheTextHolds) {
    const std::vector<std::string> texts = {
        R"({})",
        R"({"added":null,"updated":null,"removed":null,"other":[1,2]})",
        R"({"added":{"shape:a":{"x":1.5,"y":-2,"big":1e300,"e":1E2,"ok":true,"no":null,"list":[[],{}],"meta":{}}}})",
        R"({"updated":{"shape:a":[{"x":1},{"x":2},{"x":3}]},"removed":{"page:p":{"name":"P \"1\" \\ é"}}})",
        // Equal ids: the last counts. Ids in any order come out ordered.
        R"({"added":{"b":{"v":1},"a":{"v":2},"b":{"v":3}}})",
        // Whitespace between tokens, line breaks too: no line break may reach the log line.
        "{ \"added\" : {\n \"shape:a\" : { \"x\" : 1 ,\r\n \"t\" : [ 1 , { } ] } } }",
        // Brackets and quotes inside texts; containers of every kind inside records; members the
        // diff does not have, around and between its own, and its own given twice.
        R"({"x":{"added":1},"added":{"a":{"s":"}]\"{[","n":[{"x":[]},[],"]"]}},"y":[["{"]],"added":{"b":{}}})",
        // Escaped names and texts, lone surrogates as JSON.stringify writes them.
        R"({"added":{"shape:\u0041\"q":{"text":"\ud83d cut","slash":"a\/b","ctl":"\u0001\n"}}})",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto encoded = encodeRecordsDiff(text);
        ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
        EXPECT_EQ(encoded->json.find_first_of("\r\n"), std::string::npos);
        const auto expected = decode<TLDrawRecordsDiff>(text);
        const auto read = decode<TLDrawRecordsDiff>(encoded->json);
        ASSERT_TRUE(read.has_value()) << encoded->json;
        EXPECT_EQ(*read, *expected);
        std::vector<std::string> ids;
        for (const auto& [id, record] : expected->added) ids.push_back(id);
        for (const auto& [id, pair] : expected->updated) ids.push_back(id);
        for (const auto& [id, record] : expected->removed) ids.push_back(id);
        EXPECT_EQ(encoded->recordIds, ids);
    }
}

TEST(DiffTextTest, CarriesUntouchedRecordsAsTheirOwnText) {
    const std::string record = R"({"x":1.50,"props":{"e":1E2,"text":"\u00e9"}})";
    const auto encoded = encodeRecordsDiff(R"({"added":{"shape:a":)" + record + "}}");
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(encoded->json, R"({"added":{"shape:a":)" + record + R"(},"updated":{},"removed":{}})");
}

TEST(DiffTextTest, RefusesWhatTheDiffDecoderRefuses) {
    std::string deep = R"({"added":{"a":{"v":)";
    for (int i = 0; i < platform::kMaximumJsonDepth; ++i) deep += '[';
    const std::vector<std::string> texts = {
        "",
        "[]",
        R"({"added":[]})",
        R"({"added":{"a":"text"}})",
        R"({"updated":{"a":[{"x":1}]}})",
        R"({"updated":{"a":[{"x":1},2]}})",
        "{\"added\":{\"a\":{\"t\":\"\xff\xfe\"}}}",
        std::string(R"({"added":{"a":{"t":1}}})") + '\0',
        deep,
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_FALSE(encodeRecordsDiff(text).has_value());
    }
    // Deep, yet a level short of what a log line, which wraps the diff once more, may hold.
    std::string deepest = R"({"added":{"a":{"v":)";
    std::string closing;
    for (int i = 4; i < platform::kMaximumJsonDepth; ++i) {
        deepest += '[';
        closing += ']';
    }
    EXPECT_TRUE(encodeRecordsDiff(deepest + closing + "}}}").has_value());
    deepest += '[';
    EXPECT_FALSE(encodeRecordsDiff(deepest + closing + "]}}}").has_value());
}

TEST(DiffTextTest, SanitizesOnlyTheRecordsThatNeedIt) {
    const ::tamsel::testing::TempDir workspace;
    const auto assets = workspace / "assets";
    const CanvasReplayDiffSanitizer sanitizer(assets, [](std::string_view name, std::string_view) {
        return std::expected<std::string, std::string>(std::string(name) + ".png");
    });
    const std::string plain = R"({"typeName":"shape","x":1})";
    const std::vector<std::pair<std::string, std::string>> records = {
        {R"({"typeName":"asset","type":"image","props":{"src":"http://127.0.0.1:4321/assets/a.png"}})",
         R"("src":"/assets/a.png")"},
        {R"({"typeName":"asset","type":"image","props":{"src":"DATA:image/png;base64,AAAA"}})",
         R"("src":"/assets/b.png")"},
        {R"({"typeName":"shape","props":{"url":"file://)" + assets.string() + R"(/b.png"}})",
         R"("url":"/assets/b.png")"},
        {R"({"typeName":"shape","props":{"url":"http:\/\/localhost:1\/assets\/c.png"}})", R"("url":"/assets/c.png")"},
        {R"({"typeName":"asset","type":"image","props":{"src":"http://localhost:1/0123456789abcdef0123456789abcdef/assets/d.png"}})",
         R"("src":"/assets/d.png")"},
    };
    for (const auto& [record, expected] : records) {
        SCOPED_TRACE(record);
        const auto encoded = encodeRecordsDiff(R"({"added":{"a":)" + plain + R"(,"b":)" + record + "}}", &sanitizer);
        ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
        EXPECT_NE(encoded->json.find(R"("a":)" + plain), std::string::npos) << encoded->json;
        EXPECT_NE(encoded->json.find(expected), std::string::npos) << encoded->json;
    }
}

}  // namespace
}  // namespace tamsel::replay
