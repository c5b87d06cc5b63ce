// The document the save keeps between saves: taken from the page's whole snapshot text, changed by
// the page's changes, and written back as the text the page's whole snapshot would be.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "canvas/model/canvas_records.hpp"
#include "records/asset_paths.hpp"
#include "workspace/local_asset_server.hpp"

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

// A shape record of `type` on `parent`, with `extra` members.
std::string shape(std::string_view id, std::string_view type, std::string_view parent = "page:a",
                  std::string_view extra = "") {
    return member(id, R"(,"typeName":"shape","type":")" + std::string(type) + R"(","parentId":")" +
                          std::string(parent) + "\"" + std::string(extra));
}

TEST(CanvasRecords, TakeOutOnlyShapesWhoseGoingChangesNoOtherRecord) {
    const std::string page = member("page:a", R"(,"typeName":"page")");
    const auto gone = shape("shape:gone", "spot");
    struct Case {
        std::string name;
        std::vector<std::string> others;  // beside the page and shape:gone, in order
        std::vector<std::string> takenOut;
    };
    const Case cases[] = {
        {"alone on its page", {shape("shape:other", "geo")}, {"shape:gone"}},
        {"several, in the records' order",
         {shape("shape:also", "spot"), shape("shape:other", "geo")},
         {"shape:gone", "shape:also"}},
        {"another type", {shape("shape:geo", "geo")}, {"shape:gone"}},
        {"a binding names it",
         {member("binding:1", R"(,"typeName":"binding","fromId":"shape:arrow","toId":"shape:gone")")},
         {}},
        {"a child names it as its parent", {shape("shape:child", "geo", "shape:gone")}, {}},
        {"a page's state names it", {member("instance_page_state:a", R"(,"selectedShapeIds":["shape:gone"])")}, {}},
        {"a longer id that begins with its own", {member("binding:1", R"(,"toId":"shape:gone2")")}, {"shape:gone"}},
        // An escaped letter could spell its id where a plain search does not see it.
        {"an escaped letter anywhere", {member("shape:t", R"(,"text":"\u0073hape:gone")")}, {}},
        {"an escaped control character", {member("shape:t", R"(,"text":"a\u0001b")")}, {"shape:gone"}},
    };
    for (const Case& c : cases) {
        std::string members = page + "," + gone;
        std::string left = page;
        for (const std::string& other : c.others) {
            members += "," + other;
            if (!other.starts_with("\"shape:also\"")) left += "," + other;
        }
        auto records = CanvasRecords::fromText(snapshot(members));
        ASSERT_TRUE(records) << c.name;
        const auto takenOut =
            records->takeOutLoneShapes("spot", [](const platform::JsonIndex::Value&) { return true; });
        EXPECT_EQ(takenOut, c.takenOut) << c.name;
        EXPECT_EQ(records->text(), snapshot(takenOut.empty() ? members : left)) << c.name;
    }

    // Only on a page (a group would go with its last child), and only what the chooser picks, which
    // gets each one's record.
    auto records =
        CanvasRecords::fromText(snapshot(page + "," + shape("shape:grouped", "spot", "shape:group") + "," +
                                         shape("shape:kept", "spot", "page:a", R"(,"props":{"keep":true})") + "," +
                                         shape("shape:picked", "spot", "page:a", R"(,"props":{"keep":false})")));
    ASSERT_TRUE(records);
    const auto picked = records->takeOutLoneShapes("spot", [](const platform::JsonIndex::Value& record) {
        const auto keep = record.find("props")->find("keep");
        return keep && !keep->boolean();
    });
    EXPECT_EQ(picked, std::vector<std::string>{"shape:picked"});
    EXPECT_EQ(records->size(), 3u);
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
        std::optional<std::string> schema = std::nullopt;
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
        {"a text that is no JSON", {}, {{"shape:1", R"("shape:1":{"id":)", false, std::nullopt}}, 3, std::nullopt},
        {"a text that is not UTF-8",
         {},
         {{"shape:1", "\"shape:1\":{\"t\":\"\xff\"}", false, std::nullopt}},
         3,
         std::nullopt},
        {"a text of another id", {}, {{"shape:1", member("shape:2"), false, std::nullopt}}, 3, std::nullopt},
        {"an added text of two records",
         {},
         {{"shape:9", member("shape:9") + "," + member("shape:8"), true, "shape:2"}},
         4,
         std::nullopt},
        {"a schema that is no JSON", {}, {}, 3, std::nullopt, R"({"schemaVersion":)"},
    };
    const std::string start = snapshot(member("page:a") + "," + member("shape:1") + "," + member("shape:2"));
    for (const Case& test : cases) {
        auto records = CanvasRecords::fromText(start);
        ASSERT_TRUE(records);
        const page::CanvasChanges changes{
            "e", 2, 0, test.schema.value_or(std::string(kChangedSchema)), test.count, test.removed, test.changed};
        EXPECT_EQ(records->apply(changes), test.expected.has_value()) << test.name;
        if (test.expected) {
            EXPECT_EQ(records->text(), *test.expected) << test.name;
        }
    }
}

// Whether the save could find work in the records: inline media, an address of the loopback asset
// server it cannot make relative ahead, or a record its media rules look at. Known from the whole
// text, and kept as changes come. The file's text is always what the save's pass over the whole
// text would make of it.
TEST(CanvasRecords, KnowWhetherTheSaveCouldRewriteThem) {
    const std::string plain = R"("shape:1":{"id":"shape:1","typeName":"shape","type":"geo"})";
    const auto asset = [](std::string_view src) {
        return R"("asset:1":{"id":"asset:1","typeName":"asset","type":"image","props":{"src":")" + std::string(src) +
               R"("}})";
    };
    // The asset server's addresses carry a key of its run.
    const std::string key(records::kServedAssetKeyLength, 'a');
    const records::ServedAssetAddresses own("http://localhost", 4321, key);
    struct Case {
        const char* name;
        std::string text;
        bool rewritable;
    };
    const Case cases[] = {
        {"a shape", plain, false},
        {"an asset in the assets folder", asset("/assets/a.png"), false},
        {"an asset of another server", asset("https://example.com/a.png"), false},
        {"inline media", asset("data:image/png;base64,AAAA"), true},
        {"inline media, escaped", asset("\\u0064ata:image/png;base64,AAAA"), true},
        // Written relative as it comes: the save has nothing left to do.
        {"the loopback server", asset("http://localhost:4321/" + key + "/assets/a.png"), false},
        // Addresses the save's processing converts and reports, so the page gets this run's.
        {"the loopback server, without a key", asset("http://localhost:4321/assets/a.png"), true},
        {"the loopback server of another run", asset("http://localhost:4322/" + key + "/assets/a.png"), true},
        {"the loopback server by number", asset("http://127.0.0.1:4321/" + key + "/assets/a.png"), true},
        {"the loopback server by IPv6", asset("http://[::1]:4321/" + key + "/assets/a.png"), true},
        {"the loopback server, escaped", asset("http:\\/\\/localhost:4321\\/" + key + "\\/assets\\/a.png"), true},
        {"the loopback server outside the assets", asset("http://localhost:4321/" + key + "/other/a.png"), true},
        {"the loopback server in a text",
         R"("shape:4":{"id":"shape:4","typeName":"shape","text":"http://localhost:1/a"})", true},
        {"an audio shape", R"("shape:2":{"id":"shape:2","typeName":"shape","type":"audio","props":{}})", true},
        {"inline media in a text", R"("shape:3":{"id":"shape:3","typeName":"shape","text":"data:image/png"})", true},
    };
    const auto asTheSaveWrites = [&](const CanvasRecords& records) {
        return workspace::LocalAssetServer::makeAssetURLsRelative(records.text(), own);
    };
    for (const Case& test : cases) {
        const std::string id = test.text.substr(1, test.text.find('"', 1) - 1);
        const auto whole = CanvasRecords::fromText(snapshot(member("page:a") + "," + test.text), own);
        ASSERT_TRUE(whole) << test.name;
        EXPECT_EQ(whole->mayBeRewritten(), test.rewritable) << test.name;
        EXPECT_EQ(whole->fileText(), asTheSaveWrites(*whole)) << test.name;

        // Added, changed to a plain record, changed back and removed: each change counts.
        auto records = CanvasRecords::fromText(snapshot(member("page:a")), own);
        ASSERT_TRUE(records);
        const auto apply = [&](std::vector<std::string> removed, std::vector<page::ChangedRecord> changed,
                               std::int64_t count) {
            return records->apply({"e", 1, 0, std::string(kSchema), count, std::move(removed), std::move(changed)});
        };
        ASSERT_TRUE(apply({}, {{id, test.text, true, "page:a"}}, 2)) << test.name;
        EXPECT_EQ(records->mayBeRewritten(), test.rewritable) << test.name;
        EXPECT_EQ(records->fileText(), asTheSaveWrites(*records)) << test.name;
        ASSERT_TRUE(apply({}, {{id, member(id), false, std::nullopt}}, 2)) << test.name;
        EXPECT_FALSE(records->mayBeRewritten()) << test.name;
        EXPECT_EQ(records->fileText(), records->text()) << test.name;
        ASSERT_TRUE(apply({}, {{id, test.text, false, std::nullopt}}, 2)) << test.name;
        EXPECT_EQ(records->mayBeRewritten(), test.rewritable) << test.name;
        EXPECT_EQ(records->fileText(), asTheSaveWrites(*records)) << test.name;
        ASSERT_TRUE(apply({id}, {}, 1)) << test.name;
        EXPECT_FALSE(records->mayBeRewritten()) << test.name;
        EXPECT_EQ(records->fileText(), records->text()) << test.name;
    }
    // The page's text stays as the page gave it.
    const std::string address = "http://localhost:4321/" + key + "/assets/a.png";
    const auto served = CanvasRecords::fromText(snapshot(asset(address)), own);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->text(), snapshot(asset(address)));
    EXPECT_EQ(served->fileText(), snapshot(asset("/assets/a.png")));

    // The schema is written too.
    auto records = CanvasRecords::fromText(snapshot(plain, R"({"note":"data:image/png"})"));
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->mayBeRewritten());
    ASSERT_TRUE(records->apply({"e", 1, 0, std::string(kSchema), 1, {}, {}}));
    EXPECT_FALSE(records->mayBeRewritten());
}

}  // namespace
}  // namespace tamsel::canvas
