// The document the save keeps between saves: taken from the page's whole snapshot text, changed by
// the page's changes, and written back as the text the page's whole snapshot would be.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "canvas/model/canvas_records.hpp"

namespace tamsel::canvas {
namespace {

constexpr std::string_view kSchema = R"({"schemaVersion":2,"sequences":{"com.tldraw.shape":4}})";

std::string snapshot(std::string_view members, std::string_view schema = kSchema) {
    return R"({"store":{)" + std::string(members) + R"(},"schema":)" + std::string(schema) + "}";
}

std::string member(std::string_view id, std::string_view extra = "") {
    return "\"" + std::string(id) + R"(":{"id":")" + std::string(id) + "\"" + std::string(extra) + "}";
}

page::ChangedRecord added(std::string_view id, std::optional<std::string> after) {
    return {std::string(id), member(id, R"(,"new":true)"), true, std::move(after)};
}

page::ChangedRecord updated(std::string_view id) {
    return {std::string(id), member(id, R"(,"x":5)"), false, std::nullopt};
}

TEST(CanvasRecords, TakesOnlyTheCompactTextItWritesBackByteForByte) {
    const std::string kept[] = {
        snapshot(member("page:a") + "," + member("shape:1") + "," + member("document:document")),
        snapshot(""),
        // Escapes and text beyond ASCII stay as the page wrote them.
        snapshot(R"("shape:\"q\"":{"t":"\u0001 é 😀 },\"schema\":"})"),
    };
    for (const std::string& text : kept) {
        const auto records = CanvasRecords::fromText(text);
        ASSERT_TRUE(records) << text;
        EXPECT_EQ(records->text(), text);
    }
    const std::string refused[] = {
        R"({"store": {}, "schema": {}})",
        R"({"schema":{},"store":{}})",
        snapshot(member("shape:1") + "," + member("shape:1")),
        R"({"store":{},"schema":{},"x":1})",
        R"({"store":[],"schema":{}})",
        R"({"store":{"a":1},"schema":{}} )",
        R"({"store":{"a":1},"schema":)",
        "",
        "not json",
    };
    for (const std::string& text : refused) EXPECT_FALSE(CanvasRecords::fromText(text)) << text;
}

TEST(CanvasRecords, ChangesGiveTheTextOfTheChangedDocument) {
    const std::string start = snapshot(member("page:a") + "," + member("shape:1") + "," + member("shape:2"));
    struct Case {
        const char* name;
        std::vector<std::string> removed;
        std::vector<page::ChangedRecord> changed;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing", {}, {}, start},
        {"an update stays in place",
         {},
         {updated("shape:1")},
         snapshot(member("page:a") + "," + member("shape:1", R"(,"x":5)") + "," + member("shape:2"))},
        {"a removal", {"shape:1"}, {}, snapshot(member("page:a") + "," + member("shape:2"))},
        {"added first, in the middle and after another added",
         {},
         {added("shape:0", std::nullopt), added("shape:9", "shape:1"), added("shape:10", "shape:9")},
         snapshot(member("shape:0", R"(,"new":true)") + "," + member("page:a") + "," + member("shape:1") + "," +
                  member("shape:9", R"(,"new":true)") + "," + member("shape:10", R"(,"new":true)") + "," +
                  member("shape:2"))},
        {"removed, then added again elsewhere",
         {"shape:1"},
         {added("shape:1", "shape:2")},
         snapshot(member("page:a") + "," + member("shape:2") + "," + member("shape:1", R"(,"new":true)"))},
        {"everything removed", {"page:a", "shape:1", "shape:2"}, {}, snapshot("")},
    };
    for (const Case& test : cases) {
        auto records = CanvasRecords::fromText(start);
        ASSERT_TRUE(records);
        const std::int64_t count = static_cast<std::int64_t>(records->size() - test.removed.size()) +
                                   std::ranges::count_if(test.changed, &page::ChangedRecord::added);
        const page::CanvasChanges changes{"e", 2, 0, R"({"schemaVersion":3})", count, test.removed, test.changed};
        EXPECT_TRUE(records->apply(changes)) << test.name;
        std::string expected = test.expected;
        expected.replace(expected.rfind(kSchema), kSchema.size(), R"({"schemaVersion":3})");
        EXPECT_EQ(records->text(), expected) << test.name;
    }
}

TEST(CanvasRecords, ChangesThatDoNotFitWhatIsHeldAreRefused) {
    const std::string start = snapshot(member("page:a") + "," + member("shape:1"));
    struct Case {
        const char* name;
        std::vector<std::string> removed;
        std::vector<page::ChangedRecord> changed;
        std::int64_t count;
    };
    const Case cases[] = {
        {"an unknown id removed", {"shape:7"}, {}, 1},
        {"an unknown id updated", {}, {updated("shape:7")}, 2},
        {"added after an unknown id", {}, {added("shape:7", "shape:8")}, 3},
        {"an id held added again", {}, {added("shape:1", "page:a")}, 3},
        {"a count that differs", {}, {updated("shape:1")}, 3},
        {"a negative count", {}, {}, -1},
    };
    for (const Case& test : cases) {
        auto records = CanvasRecords::fromText(start);
        ASSERT_TRUE(records);
        EXPECT_FALSE(records->apply({"e", 2, 0, std::string(kSchema), test.count, test.removed, test.changed}))
            << test.name;
    }
}

}  // namespace
}  // namespace tamsel::canvas
