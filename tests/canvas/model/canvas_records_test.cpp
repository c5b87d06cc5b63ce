// The document the save keeps between saves: taken from the page's whole snapshot text, changed by
// the page's changes, and written back as the text the page's whole snapshot would be.

#include <gtest/gtest.h>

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

// Each case as the page answers a take: what it removed, then what it added or changed, and how
// many records its document holds after them; the text the held records then write, or nothing
// when the changes do not fit what is held.
TEST(CanvasRecords, ChangesGiveTheTextOfTheChangedDocumentOrAreRefusedWhenTheyDoNotFit) {
    constexpr std::string_view kChangedSchema = R"({"schemaVersion":3})";
    const auto changedSnapshot = [&](std::string_view members) { return snapshot(members, kChangedSchema); };
    struct Case {
        const char* name;
        std::vector<std::string> removed;
        std::vector<page::ChangedRecord> changed;
        std::int64_t count;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"nothing", {}, {}, 3, changedSnapshot(member("page:a") + "," + member("shape:1") + "," + member("shape:2"))},
        {"an update stays in place",
         {},
         {updated("shape:1")},
         3,
         changedSnapshot(member("page:a") + "," + member("shape:1", R"(,"x":5)") + "," + member("shape:2"))},
        {"a removal", {"shape:1"}, {}, 2, changedSnapshot(member("page:a") + "," + member("shape:2"))},
        {"added first, in the middle and after another added",
         {},
         {added("shape:0", std::nullopt), added("shape:9", "shape:1"), added("shape:10", "shape:9")},
         6,
         changedSnapshot(member("shape:0", R"(,"new":true)") + "," + member("page:a") + "," + member("shape:1") + "," +
                         member("shape:9", R"(,"new":true)") + "," + member("shape:10", R"(,"new":true)") + "," +
                         member("shape:2"))},
        {"removed, then added again elsewhere",
         {"shape:1"},
         {added("shape:1", "shape:2")},
         3,
         changedSnapshot(member("page:a") + "," + member("shape:2") + "," + member("shape:1", R"(,"new":true)"))},
        {"everything removed", {"page:a", "shape:1", "shape:2"}, {}, 0, changedSnapshot("")},
        {"an unknown id removed", {"shape:7"}, {}, 2, std::nullopt},
        {"an unknown id updated", {}, {updated("shape:7")}, 3, std::nullopt},
        {"added after an unknown id", {}, {added("shape:7", "shape:8")}, 4, std::nullopt},
        {"an id held added again", {}, {added("shape:1", "page:a")}, 4, std::nullopt},
        {"a count that differs", {}, {updated("shape:1")}, 4, std::nullopt},
        {"a negative count", {}, {}, -1, std::nullopt},
    };
    const std::string start = snapshot(member("page:a") + "," + member("shape:1") + "," + member("shape:2"));
    for (const Case& test : cases) {
        auto records = CanvasRecords::fromText(start);
        ASSERT_TRUE(records);
        const page::CanvasChanges changes{"e",          2,           0, std::string(kChangedSchema), test.count,
                                          test.removed, test.changed};
        EXPECT_EQ(records->apply(changes), test.expected.has_value()) << test.name;
        if (test.expected) {
            EXPECT_EQ(records->text(), *test.expected) << test.name;
        }
    }
}

}  // namespace
}  // namespace tamsel::canvas
