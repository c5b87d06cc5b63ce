// The editor's store snapshot as the native side reads it: which records it knows, what breaks the
// whole snapshot, what never does, and texts that are no snapshot at all.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "canvas/model/fixtures.hpp"
#include "canvas/model/store_snapshot.hpp"

namespace tamsel::canvas {
namespace {

using nlohmann::json;
using Item = Snapshot::StoreItem;
using Asset = Item::Asset;

// A complete shape record that reads without error. Cases below copy it and change or remove one
// member, so a failure can only come from that member. It mixes 10.5 with whole numbers such as
// -3, since coordinates may arrive in either form.
const json kShape = {{"id", "shape:a"},
                     {"typeName", "shape"},
                     {"type", "geo"},
                     {"parentId", "page:a"},
                     {"x", 10.5},
                     {"y", -3},
                     {"rotation", 0},
                     {"index", "a1"},
                     {"opacity", 1},
                     {"isLocked", false},
                     {"meta", json::object()},
                     {"props", {{"w", 100}, {"h", 50}, {"geo", "rectangle"}}}};
// The null mimeType and the absent fileSize are deliberate: the first test expects both to read as
// an empty optional. Video and audio assets are made from this record by changing its type alone.
const json kImage = {{"id", "asset:i"},
                     {"typeName", "asset"},
                     {"type", "image"},
                     {"meta", json::object()},
                     {"props",
                      {{"src", "/assets/a.png"},
                       {"w", 640},
                       {"h", 480},
                       {"name", "a.png"},
                       {"isAnimated", false},
                       {"mimeType", nullptr}}}};
// The time stamp is far above 2147483647, so reading it back unchanged shows that the field holds
// more than 32 bits.
const json kPointer = {
    {"id", "pointer:pointer"}, {"typeName", "pointer"}, {"x", 1}, {"y", 2}, {"lastActivityTimestamp", 1733913600123LL},
    {"meta", json::object()}};
const json kInstance = {{"id", "instance:instance"},
                        {"typeName", "instance"},
                        {"currentPageId", "page:a"},
                        {"screenBounds", {{"x", 0}, {"y", 0}, {"w", 1440}, {"h", 900}}},
                        {"meta", json::object()}};
// Braces around a single string make a JSON list of one element. Two strings in the same place
// would also be a list, but a list of name and value pairs would turn into an object.
const json kPageState = {{"id", "instance_page_state:page:a"},
                         {"typeName", "instance_page_state"},
                         {"pageId", "page:a"},
                         {"selectedShapeIds", json::array()},
                         {"hoveredShapeId", nullptr},
                         {"erasingShapeIds", json::array()},
                         {"hintingShapeIds", {"shape:a"}},
                         {"meta", json::object()}};

json page(const std::string& id) {
    return {{"id", id}, {"typeName", "page"}, {"name", "Page"}, {"index", "a1"}, {"meta", json::object()}};
}

// Wraps a store in the smallest schema the tests need. The store is taken as it is, so a caller
// can pass broken records, and a case that fails complains about the store and not about the
// schema.
json snapshotWith(const json& store) {
    return {{"schema", {{"schemaVersion", 2}, {"sequences", {{"com.tldraw.shape", 4}}}}}, {"store", store}};
}

// One record put into a snapshot of its own, keyed "r".
json with(json record, const std::string& member, json value) {
    // The record is a copy, so the shared constants keep their values. The member is replaced if
    // it is there and added if not, and calls can be nested to change several members.
    record[member] = std::move(value);
    return record;
}

// Builds a store with every kind these tests name, sends it through text as the editor would, and
// checks both the counts and the typed value behind each key.
TEST(StoreSnapshot, ReadsTheKnownRecordsAndCountsPagesShapesAndAssets) {
    // Two entries are there to be left unread: "binding" is an unknown kind, and "Shape" differs
    // from the known "shape" by its capital letter. Neither has an id or meta, which a known kind
    // could not go without in the case of meta.
    json store = {
        {"document:document",
         {{"id", "document:document"},
          {"typeName", "document"},
          {"name", ""},
          {"gridSize", 10},
          {"meta", json::object()}}},
        {"camera:c",
         {{"id", "camera:c"}, {"typeName", "camera"}, {"x", 0}, {"y", 0}, {"z", 1.5}, {"meta", json::object()}}},
        {"pointer:pointer", kPointer},
        {"instance:instance", kInstance},
        {"instance_page_state:page:a", kPageState},
        {"binding:1", {{"typeName", "binding"}, {"fromId", 7}}},
        {"shape:upper", {{"typeName", "Shape"}}},
        {"page:a", page("page:a")},
        {"page:b", page("page:b")}};
    // Each id is set to the key it is stored under, since the copied record would otherwise say
    // "shape:a" seven times.
    for (int i = 0; i < 7; ++i) store["shape:" + std::to_string(i)] = with(kShape, "id", "shape:" + std::to_string(i));
    store["asset:i"] = kImage;
    // The props are still those of the image. The type alone decides that they are read as video
    // props.
    store["asset:v"] = with(with(kImage, "type", "video"), "id", "asset:v");
    store["asset:b"] = {{"id", "asset:b"},
                        {"typeName", "asset"},
                        {"type", "bookmark"},
                        {"meta", json::object()},
                        {"props", {{"title", "t"}, {"description", "d"}, {"image", ""}, {"favicon", ""}}}};

    // The result holds either a snapshot or an error. The text after << is built only when the
    // check fails, so error() is not called on a good snapshot.
    const auto snapshot = Snapshot::decode(snapshotWith(store).dump());
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    EXPECT_EQ(snapshot->schema.schemaVersion, 2);
    EXPECT_EQ(snapshot->schema.sequences.at("com.tldraw.shape"), 4);
    // Seven shapes, not eight: "shape:upper" has a key that looks like a shape's, but its typeName
    // is not one. The three assets are the image, the video and the bookmark.
    EXPECT_EQ(snapshot->counts(), (Snapshot::Counts{.pages = 2, .shapes = 7, .assets = 3}));

    const auto& shape = std::get<Shape>(snapshot->store.at("shape:3").value);
    EXPECT_EQ(shape.id, "shape:3");
    EXPECT_EQ(shape.parentId, "page:a");
    EXPECT_EQ(shape.x, 10.5);
    EXPECT_EQ(shape.props, kShape["props"]) << "props are kept whole";

    const auto& image = std::get<Asset>(snapshot->store.at("asset:i").value);
    const auto& imageProps = std::get<Asset::ImageProps>(image.props);
    EXPECT_EQ(imageProps.src, "/assets/a.png");
    // A null member and a member that is not there at all give the same empty optional.
    EXPECT_EQ(imageProps.mimeType, std::nullopt);
    EXPECT_EQ(imageProps.fileSize, std::nullopt);
    EXPECT_TRUE(std::holds_alternative<Asset::VideoProps>(std::get<Asset>(snapshot->store.at("asset:v").value).props));
    EXPECT_TRUE(
        std::holds_alternative<Asset::BookmarkProps>(std::get<Asset>(snapshot->store.at("asset:b").value).props));

    EXPECT_EQ(std::get<Item::Pointer>(snapshot->store.at("pointer:pointer").value).lastActivityTimestamp,
              1733913600123LL);
    EXPECT_EQ(std::get<Item::Instance>(snapshot->store.at("instance:instance").value).screenBounds.w, 1440);
    const auto& state = std::get<Item::InstancePageState>(snapshot->store.at("instance_page_state:page:a").value);
    EXPECT_EQ(state.hoveredShapeId, std::nullopt);
    EXPECT_TRUE(state.selectedShapeIds.empty());
    EXPECT_EQ(state.hintingShapeIds, std::vector<std::string>{"shape:a"});
    // A record of an unknown kind stays in the store under its key and keeps its typeName exactly
    // as written, capital letter included.
    EXPECT_EQ(std::get<Item::NotSupported>(snapshot->store.at("binding:1").value).typeName, "binding");
    EXPECT_EQ(std::get<Item::NotSupported>(snapshot->store.at("shape:upper").value).typeName, "Shape");
    EXPECT_EQ(std::get<Item::Camera>(snapshot->store.at("camera:c").value).z, 1.5);
    EXPECT_EQ(std::get<Item::Document>(snapshot->store.at("document:document").value).gridSize, 10);
}

TEST(StoreSnapshot, ReadsASnapshotTheEditorWrote) {
    // The loop comes first because a failed ASSERT ends the test with the fixture's name and the
    // message. The value() call further down would throw on a failed decode instead.
    for (const char* name : {"all-kinds.json", "inline-media.json"}) {
        const auto snapshot = Snapshot::decode(readCanvasFixture(name));
        ASSERT_TRUE(snapshot) << name << ": " << snapshot.error().message();
        EXPECT_GT(snapshot->counts().shapes, 0u) << name;
    }
    const auto allKinds = Snapshot::decode(readCanvasFixture("all-kinds.json")).value();
    EXPECT_EQ(allKinds.counts(), (Snapshot::Counts{.pages = 1, .shapes = 17, .assets = 4}));
    EXPECT_EQ(std::get<Item::NotSupported>(allKinds.store.at("user:tamsel").value).typeName, "user");
}

// Every case is stored under the key "r", so the path in a complaint starts with store.r and goes
// on to the member at fault.
TEST(StoreSnapshot, UnknownKindsNeverFailAndABrokenKnownRecordFailsTheWholeSnapshot) {
    struct Case {
        std::string name;
        json record;
        std::string complaint;  // empty: reads
    };
    // An unknown asset type needs no props, while a known type does. The change of type to "audio"
    // is what makes this record readable once its props are gone.
    json noProps = with(kImage, "type", "audio");
    noProps.erase("props");
    json noMeta = kShape;
    noMeta.erase("meta");
    json noTypeName = kShape;
    noTypeName.erase("typeName");
    // Pairs of cases mark the borders. Screen bounds read as whole numbers: 1440 passes and 1440.5
    // fails. The time stamp 4102444800000 passes, while 1e19 is above 9223372036854775807, the
    // largest signed 64-bit number. A list element is named by its index, so the number 1 in
    // erasingShapeIds is reported as erasingShapeIds[0].
    const Case cases[] = {
        {"an unknown kind, whatever it holds", {{"typeName", "binding"}, {"props", 5}}, ""},
        {"an asset of an unknown kind without props", noProps, ""},
        {"an asset of an unknown kind with odd props", with(with(kImage, "type", "audio"), "props", "x"), ""},
        {"a millisecond time stamp", with(kPointer, "lastActivityTimestamp", 4102444800000LL), ""},
        {"integral screen bounds", kInstance, ""},
        {"a record without typeName", noTypeName, "store.r.typeName"},
        {"a typeName that is no text", with(kShape, "typeName", 3), "store.r.typeName"},
        {"a record that is no object", 7, "store.r"},
        {"an image whose w is null", with(kImage, "props", with(kImage["props"], "w", nullptr)), "store.r.props.w"},
        {"an image without props", with(kImage, "props", nullptr), "store.r.props"},
        {"a bookmark whose title is null",
         {{"id", "asset:b"},
          {"typeName", "asset"},
          {"type", "bookmark"},
          {"meta", json::object()},
          {"props", {{"title", nullptr}, {"description", "d"}, {"image", ""}, {"favicon", ""}}}},
         "store.r.props.title"},
        {"fractional screen bounds", with(kInstance, "screenBounds", {{"x", 0}, {"y", 0}, {"w", 1440.5}, {"h", 900}}),
         "store.r.screenBounds.w"},
        {"a time stamp beyond 64 bits", with(kPointer, "lastActivityTimestamp", 1e19), "lastActivityTimestamp"},
        {"a shape without meta", noMeta, "store.r.meta"},
        {"a shape whose meta is no object", with(kShape, "meta", json::array()), "store.r.meta"},
        {"a shape whose x is text", with(kShape, "x", "1"), "store.r.x"},
        {"a page state whose list holds a number", with(kPageState, "erasingShapeIds", {1}), "erasingShapeIds[0]"},
    };
    // One bad record is enough to lose the whole snapshot, and the error kind is the same in each
    // failing case. Only the message tells them apart, so a part of it is searched for.
    for (const auto& c : cases) {
        const auto snapshot = Snapshot::decode(snapshotWith({{"r", c.record}}).dump());
        if (c.complaint.empty()) {
            EXPECT_TRUE(snapshot) << c.name << ": " << snapshot.error().message();
            continue;
        }
        ASSERT_FALSE(snapshot) << c.name;
        EXPECT_EQ(snapshot.error().kind(), SnapshotFileError::Kind::failedToDecodeSnapshot) << c.name;
        EXPECT_NE(snapshot.error().message().find(c.complaint), std::string::npos)
            << c.name << ": " << snapshot.error().message();
    }
    // The asset is still read as an asset. Only its props fall back to the unsupported form, which
    // keeps the type "audio".
    const auto noAudioProps = Snapshot::decode(snapshotWith({{"r", noProps}}).dump()).value();
    EXPECT_EQ(std::get<Asset::NotSupported>(std::get<Asset>(noAudioProps.store.at("r").value).props).type, "audio");
}

TEST(StoreSnapshot, TextsThatAreNoSnapshotGiveAClearError) {
    struct Case {
        std::string name;
        std::string text;
        std::string complaint;
    };
    // The 600 nested lists stand where a shape's meta belongs, which would be an error of its own.
    // The expected complaint is "Invalid JSON", so the depth has to be refused before any record
    // is looked at.
    const std::string deepMeta =
        R"({"schema":{"schemaVersion":2,"sequences":{}},"store":{"r":{"typeName":"shape","meta":)" +
        std::string(600, '[') + std::string(600, ']') + "}}}";
    // The truncated text ends after 60 characters, inside the schema and just after the name
    // com.tldraw.shape. The NUL case passes its length of 14, because a string made from the bare
    // literal would stop at the NUL after 10 characters. The byte 0xff cannot occur in UTF-8, and
    // 1e999 is beyond the largest double, about 1.8e308.
    const Case cases[] = {
        {"the empty text of a new collection", "", "Failed to decode snapshot: "},
        {"the empty-collection marker", R"({"kivoDenEmptyCollection":true})", "\"schema\""},
        {"no schema", R"({"store":{}})", "\"schema\""},
        {"a schema version that is no integer", R"({"schema":{"schemaVersion":2.5,"sequences":{}},"store":{}})",
         "schema.schemaVersion"},
        {"sequences that are no integers", R"({"schema":{"schemaVersion":2,"sequences":{"a":"1"}},"store":{}})",
         "schema.sequences.a"},
        {"no store", R"({"schema":{"schemaVersion":2,"sequences":{}}})", "\"store\""},
        {"a store that is a list", R"({"schema":{"schemaVersion":2,"sequences":{}},"store":[]})", "store"},
        {"no object", "[]", "object"},
        {"a truncated text", snapshotWith({{"r", kShape}}).dump().substr(0, 60), "Invalid JSON"},
        {"nesting deeper than the readers go", deepMeta, "Invalid JSON"},
        {"a NUL byte", std::string("{\"schema\":\0{}}", 14), "Invalid JSON"},
        {"invalid UTF-8", "{\"schema\":\"\xff\"}", "Invalid JSON"},
        {"a number beyond a double", R"({"schema":{"schemaVersion":1e999,"sequences":{}},"store":{}})", "Invalid JSON"},
    };
    for (const auto& c : cases) {
        const auto snapshot = Snapshot::decode(c.text);
        ASSERT_FALSE(snapshot) << c.name;
        EXPECT_EQ(snapshot.error().kind(), SnapshotFileError::Kind::failedToDecodeSnapshot) << c.name;
        EXPECT_NE(snapshot.error().message().find(c.complaint), std::string::npos)
            << c.name << ": " << snapshot.error().message();
    }
    // The counterpart to the failures above: a store without records is a valid snapshot as long
    // as the schema and the store are both there.
    const auto empty = Snapshot::decode(R"({"schema":{"schemaVersion":2,"sequences":{}},"store":{}})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->store.empty());
    EXPECT_EQ(empty->counts(), Snapshot::Counts{});
}

}  // namespace
}  // namespace tamsel::canvas
