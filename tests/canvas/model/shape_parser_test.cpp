/*
 * Checks how tldraw shapes are read from JSON. parseShapes turns shape records into typed shapes,
 * leaving out the bad ones with a log line; shapeRecords and placeholderShapes start from the text
 * of a whole snapshot. The tests compare the shapes kept and the messages logged, first on small
 * hand-made records, then on a snapshot from the fixtures. The last tests bound the nesting depth
 * and hold the text reader to the results of reading the parsed document.
 */
#include <gtest/gtest.h>

#include "canvas/model/shape_parser.hpp"
#include "fixtures.hpp"
#include "platform/json.hpp"
#include "platform/logger.hpp"

namespace tamsel::canvas {
namespace {

using nlohmann::json;
using platform::LogCapture;
using platform::LogLevel;

// x and y are unequal and not zero, so a reader that swapped or defaulted them would be noticed.
json shapeObject(std::string id, std::string type, json props = json::object()) {
    return {{"id", id}, {"type", type}, {"x", 1}, {"y", 2.5}, {"rotation", 0}, {"props", props}};
}

std::vector<std::string> ids(const std::vector<TldrawShape>& shapes) {
    std::vector<std::string> out;
    for (const auto& s : shapes) out.push_back(s.id);
    return out;
}

// Returns the messages of this one log category in the order they were written, and checks on the
// way that each was logged as an error.
std::vector<std::string> errorLines(const LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& r : capture.records("ShapeDataParser")) {
        EXPECT_EQ(r.level, LogLevel::error);
        out.push_back(r.message);
    }
    return out;
}

TEST(ShapeDataParser, LeavesOutBadShapesAndLogsEach) {
    json badX = shapeObject("b", "image");
    // Numeric text is not converted: "12" is a wrong type and costs the shape its place.
    badX["x"] = "12";
    json noRotation = shapeObject("r", "image");
    noRotation.erase("rotation");
    json noId = shapeObject("", "image");
    noId.erase("id");
    json stringProps = shapeObject("p", "image");
    // Props of the wrong type are reported with the same message as props that are absent, without
    // a type error.
    stringProps["props"] = "w=1";
    json noProps = shapeObject("q", "image");
    noProps.erase("props");

    struct Case {
        const char* name;
        // A list, not a json: one braced element would make a json that element itself under Clang.
        json::array_t input;
        std::vector<std::string> kept;
        std::vector<std::string> lines;
    };
    // A bad shape drops out alone: with b unreadable, a and c are kept in their order. An unknown
    // type such as frame is logged but still kept, so a log line does not imply a lost shape,
    // while a group is kept without a line.
    const Case cases[] = {
        {"empty", {}, {}, {}},
        {"string x",
         {shapeObject("a", "image"), badX, shapeObject("c", "text")},
         {"a", "c"},
         {"ShapeDataParser: Error decoding shape ID b: Expected number at \"x\", found string"}},
        {"no rotation",
         {noRotation},
         {},
         {"ShapeDataParser: Error decoding shape ID r: Missing value at \"rotation\""}},
        {"no id", {noId}, {}, {"ShapeDataParser: Error decoding a shape: Missing value at \"id\""}},
        {"props a string", {stringProps}, {}, {"ShapeDataParser: Missing 'props' dictionary for shape ID p"}},
        {"props missing", {noProps}, {}, {"ShapeDataParser: Missing 'props' dictionary for shape ID q"}},
        {"not an object",
         {json::array()},
         {},
         {"ShapeDataParser: Error decoding a shape: Expected object at the top level, found array"}},
        {"frame kept as generic",
         {shapeObject("f", "frame", {{"w", 800}})},
         {"f"},
         {"ShapeDataParser: Encountered an unhandled shape type: frame for shape ID f. Storing as GenericProps."}},
        {"group silent", {shapeObject("g", "group")}, {"g"}, {}},
        {"bad props type",
         {shapeObject("t", "text", {{"w", "80"}})},
         {},
         {"ShapeDataParser: Error decoding shape ID t: Expected number at \"props.w\", found string"}},
    };
    for (const Case& c : cases) {
        // Made inside the loop, so each case sees its own messages and not those of the cases
        // before it.
        LogCapture capture;
        EXPECT_EQ(ids(ShapeDataParser::parseShapes(c.input)), c.kept) << c.name;
        EXPECT_EQ(errorLines(capture), c.lines) << c.name;
    }
}

TEST(ShapeDataParser, ReadsFieldsMetaAndInnerShapes) {
    json group = shapeObject("g", "group", {{"anything", {1, "two"}}});
    group["isLocked"] = true;
    group["meta"] = {{"pageX", 300}, {"kivoDenProvider", "runway"}};
    // The image has a null width, which reads as unset and not as an error. The text has a width
    // of the wrong type, so it must be dropped from the group without taking the group or the
    // image with it.
    group["innerShapes"] = {shapeObject("i", "image", {{"w", nullptr}, {"h", 5}}),
                            shapeObject("t", "text", {{"w", "wide"}})};
    json text = shapeObject("x", "text", {{"plainText", "stale"}});
    // Meta that is not an object does not cost the shape its place: it is read as meta with
    // nothing in it.
    text["meta"] = "not an object";
    json emptyInner = shapeObject("e", "image");
    // An empty array and a value that is no array are told apart: the first gives an empty list of
    // inner shapes, the second gives none at all.
    emptyInner["innerShapes"] = json::array();
    json objectInner = shapeObject("o", "image");
    objectInner["innerShapes"] = json::object();

    LogCapture capture;
    const json input = {group, text, emptyInner, objectInner};
    const auto shapes = ShapeDataParser::parseShapes(input.get_ref<const json::array_t&>());
    ASSERT_EQ(ids(shapes), (std::vector<std::string>{"g", "x", "e", "o"}));

    const TldrawShape& g = shapes[0];
    EXPECT_EQ(g.x, 1.0);
    EXPECT_EQ(g.y, 2.5);
    EXPECT_EQ(g.isLocked, true);
    ASSERT_TRUE(g.meta);
    EXPECT_EQ(g.meta->pageX, 300.0);
    EXPECT_EQ(g.meta->providerIdentifier, "runway");
    ASSERT_NE(g.propsAs<GenericProps>(), nullptr);
    // The props of a group are kept as the raw JSON they came in, nested values included.
    EXPECT_EQ(g.propsAs<GenericProps>()->rawProps, (json{{"anything", {1, "two"}}}));
    ASSERT_TRUE(g.innerShapes);
    ASSERT_EQ(ids(*g.innerShapes), (std::vector<std::string>{"i"}));
    const auto* image = g.innerShapes->front().propsAs<ImageShapeProps>();
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->w);
    EXPECT_EQ(image->h, 5.0);
    // The single line belongs to the inner text with the bad width. The meta that is a string and
    // the innerShapes that is an object pass without a message.
    EXPECT_EQ(errorLines(capture).size(), 1u);

    // The flag is unset when the record has no isLocked.
    EXPECT_FALSE(shapes[1].isLocked);
    ASSERT_TRUE(shapes[1].meta);
    EXPECT_FALSE(shapes[1].meta->pageX);
    EXPECT_FALSE(shapes[1].propsAs<TextShapeProps>()->plainText) << "plain text comes from rich text only";
    ASSERT_TRUE(shapes[2].innerShapes);
    EXPECT_TRUE(shapes[2].innerShapes->empty());
    EXPECT_FALSE(shapes[3].innerShapes);
}

TEST(ShapeDataParser, ReadsEveryShapeOfARealSnapshot) {
    LogCapture capture;
    // The records are kept in a variable so that their number can be compared with the shapes
    // parsed from them; equal sizes mean that none was left out.
    const std::vector<json> records = ShapeDataParser::shapeRecords(readCanvasFixture("all-kinds.json"));
    const auto shapes = ShapeDataParser::parseShapes(records);
    ASSERT_EQ(shapes.size(), records.size());
    ASSERT_FALSE(shapes.empty());

    std::map<std::string, const TldrawShape*> byId;
    // The map holds pointers into shapes, so that vector must neither change nor go away while
    // byId is in use. Looking up with at makes a missing id throw instead of adding a null
    // pointer.
    for (const auto& s : shapes) byId[s.id] = &s;

    const TldrawShape& image = *byId.at("shape:image");
    ASSERT_NE(image.propsAs<ImageShapeProps>(), nullptr);
    EXPECT_EQ(image.propsAs<ImageShapeProps>()->assetId, "asset:photo");
    EXPECT_EQ(image.x, 10.25);
    EXPECT_EQ(image.meta->pageX, 310.5);
    EXPECT_EQ(image.meta->kivoDenInteractionId, "6F9619FF-8B86-D011-B42D-00CF4FC964FF");
    EXPECT_EQ(image.meta->kivoOriginalLocationPath, "/home/someone/Pictures/photo.png");

    const auto* cropped = byId.at("shape:cropped")->propsAs<ImageShapeProps>();
    ASSERT_NE(cropped, nullptr);
    ASSERT_TRUE(cropped->crop);
    EXPECT_EQ(cropped->crop->topLeft.x, 0.1);
    EXPECT_EQ(cropped->crop->bottomRight.y, 0.8);
    EXPECT_EQ(cropped->crop->isCircle, false);
    EXPECT_EQ(cropped->flipX, true);
    // An exact comparison of doubles: the quarter turn in radians has to survive reading without
    // any rounding.
    EXPECT_EQ(byId.at("shape:cropped")->rotation, 1.5707963267948966);

    const TldrawShape& text = *byId.at("shape:text");
    EXPECT_EQ(text.isLocked, true);
    // The plain text is derived from the rich text, with the paragraphs separated by line breaks.
    // The geo, arrow and note shapes below get theirs the same way.
    EXPECT_EQ(text.propsAs<TextShapeProps>()->plainText, "Hello\n\nWorld again");
    EXPECT_EQ(text.propsAs<TextShapeProps>()->color, "blue");
    EXPECT_EQ(byId.at("shape:geo")->propsAs<GeoShapeProps>()->plainText, "Label");
    EXPECT_EQ(byId.at("shape:geo")->propsAs<GeoShapeProps>()->geo, "x-box");
    EXPECT_EQ(byId.at("shape:arrow")->propsAs<ArrowShapeProps>()->plainText, "to there");
    EXPECT_EQ(byId.at("shape:arrow")->propsAs<ArrowShapeProps>()->bend, 20.0);
    EXPECT_EQ(byId.at("shape:note")->propsAs<NoteShapeProps>()->plainText, "A note\nwith two lines");
    EXPECT_EQ(byId.at("shape:draw")->propsAs<DrawShapeProps>()->size, "l");
    EXPECT_EQ(byId.at("shape:video")->propsAs<VideoShapeProps>()->w, 480.0);
    // A group is stored as generic props like the unknown types, but it is missing from the
    // expected log lines below.
    EXPECT_NE(byId.at("shape:group")->propsAs<GenericProps>(), nullptr);
    const auto* frame = byId.at("shape:frame")->propsAs<GenericProps>();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->rawProps->at("name"), "Frame one");

    // Shape types the model has no props type for are logged once each; nothing fails.
    std::vector<std::string> lines = errorLines(capture);
    // Sorted so that the expectation does not depend on the order of the shapes in the snapshot.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ShapeDataParser: Encountered an unhandled shape type: bookmark for shape ID shape:bookmark. "
                         "Storing as GenericProps.",
                         "ShapeDataParser: Encountered an unhandled shape type: embed for shape ID shape:embed. "
                         "Storing as GenericProps.",
                         "ShapeDataParser: Encountered an unhandled shape type: frame for shape ID shape:frame. "
                         "Storing as GenericProps.",
                         "ShapeDataParser: Encountered an unhandled shape type: line for shape ID shape:line. Storing "
                         "as GenericProps.",
                     }));
}

TEST(ShapeDataParser, FindsPlaceholdersOfARealSnapshot) {
    // The other shapes are not read, so the kinds the reader does not know are not logged at each load.
    LogCapture capture;
    auto found = ShapeDataParser::placeholderShapes(readCanvasFixture("all-kinds.json"));
    EXPECT_TRUE(capture.records().empty());
    // Sorted by id, because found[0] below has to be the first placeholder whatever order the
    // snapshot has.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    ASSERT_EQ(ids(found), (std::vector<std::string>{"shape:placeholder1", "shape:placeholder2"}));
    const auto* props = found[0].propsAs<RovazPlaceholderProps>();
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->interactionId, "D1B3C0E2-7C1A-4B8E-9F00-000000000001");
    EXPECT_EQ(props->statusMessage, "Generating\u2026");
    EXPECT_EQ(props->provider, "runway");
    EXPECT_EQ(props->elapsedTime, "0");
    EXPECT_EQ(found[0].meta->isPlaceholder, true);
}

TEST(ShapeDataParser, PlaceholdersOfUnusableSnapshotsAreNone) {
    // A width is all that the props hold, so the other placeholder fields are optional.
    const json placeholderRecord = {
        {"typeName", "shape"}, {"id", "shape:p"},    {"type", "rovaz-placeholder"}, {"x", 0}, {"y", 0},
        {"rotation", 0},       {"props", {{"w", 1}}}};
    json second = placeholderRecord;
    second["id"] = "shape:q";
    const json store = {{"store",
                         {{"shape:p", placeholderRecord},
                          {"shape:q", second},
                          {"shape:t",
                           {{"typeName", "shape"},
                            {"id", "shape:t"},
                            {"type", "text"},
                            {"x", 0},
                            {"y", 0},
                            {"rotation", 0},
                            {"props", json::object()}}},
                          {"page:page", {{"typeName", "page"}, {"id", "page:page"}}},
                          {"camera:c", {{"typeName", "camera"}, {"x", 0}}}}}};
    // The store has two placeholders beside a text shape, a page and a camera. The last two have
    // no shape type, so the selection must cope with records that are not shapes.
    EXPECT_EQ(ShapeDataParser::placeholderShapes(store.dump()).size(), 2u);

    const std::string full = readCanvasFixture("all-kinds.json");
    for (const std::string& text :
         {std::string("[1,2]"), std::string(R"({"schema":{}})"), std::string(R"({"store":"x"})"),
          std::string("not json"), full.substr(0, full.size() / 2), std::string("")}) {
        LogCapture capture;
        EXPECT_TRUE(ShapeDataParser::placeholderShapes(text).empty()) << text.substr(0, 40);
        // An unusable snapshot is not reported under any log category; the empty list is the one
        // sign of it.
        EXPECT_TRUE(capture.records().empty());
    }
}

// Groups nested `levels` deep, each holding the next under "innerShapes", as JSON text.
std::string nestedGroupsText(int levels) {
    // Each level opens an object and the array in it, so one level of groups costs two levels of
    // JSON nesting.
    const std::string head = R"({"id":"shape:g","type":"group","x":0,"y":0,"rotation":0,"props":{},"innerShapes":[)";
    std::string text;
    for (int i = 0; i < levels; ++i) text += head;
    // The innermost shape is a text, so the result holds levels + 1 shapes, and with 0 levels it
    // is this text alone.
    text += R"({"id":"shape:t","type":"text","x":0,"y":0,"rotation":0,"props":{}})";
    for (int i = 0; i < levels; ++i) text += "]}";
    return text;
}

// Follows the first inner shape down, which is enough for the chains built here. A shape without
// inner shapes, or with an empty list, has depth 1.
int shapeDepth(const TldrawShape& shape) {
    int depth = 1;
    for (const TldrawShape* s = &shape; s->innerShapes && !s->innerShapes->empty(); s = &s->innerShapes->front())
        ++depth;
    return depth;
}

// Nesting used to be followed without a bound, and 2,200 levels of groups overflowed the stack.
TEST(ShapeDataParser, NestingIsBounded) {
    // A collection file of 2,200 levels is refused as a whole when read.
    const std::string snapshot =
        R"({"store":{"shape:g":)" + nestedGroupsText(2200).insert(1, R"("typeName":"shape",)") + R"(},"schema":{}})";
    // The 2,200 levels make over 4,400 levels of JSON, and both readers give nothing rather than
    // the upper part of the tree.
    EXPECT_TRUE(ShapeDataParser::placeholderShapes(snapshot).empty());
    EXPECT_TRUE(ShapeDataParser::shapeRecords(snapshot).empty());

    // Within the readers' limit, every level is read.
    const auto allowed = platform::parseJson(nestedGroupsText(200));
    ASSERT_TRUE(allowed) << allowed.error().message();
    // parseShapes takes a run of records, so the one parsed value is passed as a span of length 1.
    const auto shapes = ShapeDataParser::parseShapes(std::span(&*allowed, 1));
    ASSERT_EQ(shapes.size(), 1u);
    // 200 groups and the text inside the last one.
    EXPECT_EQ(shapeDepth(shapes[0]), 201);

    // A document built in memory can nest deeper; the parser stops at the same bound and says so.
    json deep = json::parse(nestedGroupsText(0));
    // Builds from the inside out: the text is wrapped first by g0 and last by g2499, which ends up
    // outermost.
    for (int i = 0; i < 2500; ++i) {
        json group = shapeObject("shape:g" + std::to_string(i), "group");
        json inner = json::array();
        // Moved, not copied, because a copy in each round would duplicate the whole nest built so
        // far. The array is made explicitly and filled with push_back so that it stays an array of
        // one.
        inner.push_back(std::move(deep));
        group["innerShapes"] = std::move(inner);
        deep = std::move(group);
    }
    LogCapture capture;
    const auto bounded = ShapeDataParser::parseShapes(std::span(&deep, 1));
    ASSERT_EQ(bounded.size(), 1u);
    // Half the JSON limit, because each shape level uses two levels of JSON. The shapes above the
    // bound are kept.
    EXPECT_EQ(shapeDepth(bounded[0]), platform::kMaximumJsonDepth / 2);
    // The outermost shape is g2499, so the 256th level is 2499 - 255 = 2244. That is the last
    // shape kept, and the single message names it as the one whose inner shapes are left out.
    EXPECT_EQ(errorLines(capture), std::vector<std::string>{"ShapeDataParser: Shapes nested deeper than 256 levels "
                                                            "under shape ID shape:g2244 are left out"});
}

// Text is quoted and an unset value is a bare dash, so an empty string and a missing one do not
// compare equal.
std::string describe(const std::optional<std::string>& v) {
    return v ? "\"" + *v + "\"" : "-";
}
// std::to_string writes six decimals, so two readings that differ by less than that would look the
// same here.
std::string describe(const std::optional<double>& v) {
    return v ? std::to_string(*v) : "-";
}
std::string describe(const std::optional<bool>& v) {
    return v ? (*v ? "true" : "false") : "-";
}

// What a placeholder shape holds, as text, for comparing two ways of reading it.
std::string describe(const TldrawShape& shape) {
    std::string text = shape.id + " " + shape.type + " " + std::to_string(shape.x) + "," + std::to_string(shape.y) +
                       " r" + std::to_string(shape.rotation) + " locked " + describe(shape.isLocked);
    if (const auto* p = shape.propsAs<RovazPlaceholderProps>()) {
        text += " w " + describe(p->w) + " h " + describe(p->h) + " id " + describe(p->interactionId) + " status " +
                describe(p->statusMessage) + " error " + describe(p->isError) + " retry " + describe(p->isRetryable) +
                " provider " + describe(p->provider) + " elapsed " + describe(p->elapsedTime);
    } else if (const auto* g = shape.propsAs<GenericProps>()) {
        text += " generic " + (g->rawProps ? g->rawProps->dump() : std::string("-"));
    } else {
        // Other kinds of props show just which alternative of the variant they are; their contents
        // are not compared.
        text += " props #" + std::to_string(shape.props.index());
    }
    if (shape.meta) {
        const TldrawShapeMeta& m = *shape.meta;
        text += " meta " + describe(m.kivoDenInteractionId) + describe(m.isPlaceholder) + describe(m.placeholderSized) +
                describe(m.providerIdentifier) + describe(m.isSource) + describe(m.pageX) + describe(m.pageY) +
                describe(m.collectionSlug);
    }
    if (shape.innerShapes) {
        text += " inner [";
        // Calls itself for the inner shapes, so a difference at any depth shows up in the text of
        // the outer shape.
        for (const TldrawShape& inner : *shape.innerShapes) text += describe(inner) + ";";
        text += "]";
    }
    return text;
}

// Snapshots are read from their text without building a document; what comes out (placeholders and
// log lines, in order) must be what reading the parsed placeholder records gives.
TEST(ShapeDataParser, SnapshotRecordsReadAsParsedRecordsDo) {
    const std::string base = R"("typeName":"shape","x":1,"y":-2.5,"rotation":0.25,)";
    // Writes one store entry as raw text instead of through a JSON library, since the cases need
    // duplicate keys and escaped names that a library would normalise away.
    auto record = [&](const std::string& id, const std::string& type, const std::string& rest) {
        return "\"" + id + "\":{" + base + R"("id":")" + id + R"(","type":")" + type + "\"," + rest + "}";
    };
    // The records cover values of unexpected types, duplicate keys where the later one counts (p3,
    // p9 and the two d1 entries), names and values written with escapes (p9, e1), bad inner shapes
    // (p7) and shapes of other kinds with faulty contents. Those last must yield neither a result
    // nor a message, as they are no placeholders.
    const std::vector<std::string> records = {
        record(
            "shape:p1", "rovaz-placeholder",
            R"("isLocked":true,"props":{"w":200,"h":1e2,"interactionId":"A","statusMessage":"G\u00e9n\n\/",)"
            R"("isError":false,"provider":"runway","elapsedTime":12.5},)"
            R"("meta":{"isPlaceholder":1,"placeholderSized":0,"pageX":3,"kivoDenProvider":"r","collectionSlug":null})"),
        record("shape:p2", "rovaz-placeholder", R"("props":{"w":"wide"})"),
        record("shape:p3", "rovaz-placeholder",
               R"("props":{"w":"bad","w":3,"elapsedTime":"5s","isRetryable":null},"meta":[1])"),
        R"("shape:p4":{"typeName":"shape","id":"shape:p4","type":"rovaz-placeholder","x":"1","y":0,"rotation":0,"props":{}})",
        R"("shape:p5":{"typeName":"shape","id":"shape:p5","type":"rovaz-placeholder","x":1,"y":0,"props":{}})",
        record("shape:p6", "rovaz-placeholder", R"("props":null)"),
        record(
            "shape:p7", "rovaz-placeholder",
            R"("props":{},"innerShapes":[{"id":"i1","type":"image","x":0,"y":0,"rotation":0,"props":{"w":5}},)"
            R"({"id":"i2","type":"text","x":0,"y":0,"rotation":0,"props":{"w":"x"}},{"id":"i3","type":"frame","x":0,"y":0,"rotation":0,"props":{"n":-0}}])"),
        record("shape:p8", "rovaz-placeholder", R"("props":{},"innerShapes":{})"),
        record("shape:p9", "rovaz-placeholder",
               R"("isLocked":null,"props":{"w":1},"props":{"h":2},"\u0074ype":"rovaz-placeholder")"),
        record(
            "shape:t1", "text",
            R"("props":{"richText":{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"text","text":7}]}]}})"),
        record("shape:i1", "image", R"("props":{"crop":{"topLeft":{"x":0,"y":0}}})"),
        record("shape:i2", "image", R"("props":{"crop":{"topLeft":{"x":0,"y":0},"bottomRight":{"x":"1","y":1}}})"),
        record("shape:f1", "frame", R"("props":{"w":800,"name":"F\u00e9"})"),
        record("shape:g1", "group", R"("props":{})"),
        R"("shape:n1":{"typeName":"shape","id":5,"type":"geo","x":1,"y":0,"rotation":0,"props":{}})",
        R"("shape:e1":{"typeName":"sh\u0061pe","id":"shape:e1","type":"rovaz-placeholder","x":1,"y":0,"rotation":0,"props":{}})",
        record("shape:d1", "rovaz-placeholder", R"("props":{"provider":"first"})"),
        record("shape:d1", "rovaz-placeholder", R"("props":{"provider":"second"})"),
        R"("page:page":{"typeName":"page","id":"page:page"})",
        R"("shape:x":[1,2])",
    };
    std::string text = R"({"schema":{"schemaVersion":2},"store":{)";
    for (std::size_t i = 0; i < records.size(); ++i) text += (i ? "," : "") + records[i];
    text += "}}";

    std::vector<std::string> fromText, fromRecords, linesFromText, linesFromRecords;
    {
        // Each way of reading has its own capture in its own block, so the messages of one cannot
        // end up in the list of the other.
        LogCapture capture;
        for (const auto& shape : ShapeDataParser::placeholderShapes(text)) fromText.push_back(describe(shape));
        for (const auto& r : capture.records("ShapeDataParser")) linesFromText.push_back(r.message);
    }
    {
        LogCapture capture;
        // The parsed object keeps the last of two equal keys and iterates in key order, so d1
        // comes first here although it is written near the end. The text reader has to return the
        // same order.
        const json document = json::parse(text);
        std::vector<json> shapeRecords;
        for (const auto& [id, r] : document["store"].items()) {
            // The test for an object comes first because value throws on other types, and shape:x
            // is an array.
            if (r.is_object() && r.value("typeName", "") == "shape") shapeRecords.push_back(r);
        }
        // Called inside the second capture, so a message logged by shapeRecords itself would upset
        // the comparison of the lines.
        EXPECT_EQ(ShapeDataParser::shapeRecords(text), shapeRecords);
        // Only the placeholder records are read.
        std::vector<json> placeholderRecords;
        for (const json& r : shapeRecords) {
            // operator[] on a const JSON object requires the key to exist, so contains has to be
            // tested first.
            if (r.contains("type") && r["type"] == "rovaz-placeholder") placeholderRecords.push_back(r);
        }
        for (const auto& shape : ShapeDataParser::parseShapes(placeholderRecords)) {
            fromRecords.push_back(describe(shape));
        }
        for (const auto& r : capture.records("ShapeDataParser")) linesFromRecords.push_back(r.message);
    }
    EXPECT_EQ(fromText, fromRecords);
    EXPECT_EQ(linesFromText, linesFromRecords);
    // The seven are d1, e1, p1, p3, p7, p8 and p9. The fixed number keeps the comparison above
    // from passing with two lists that are equally empty.
    EXPECT_EQ(fromText.size(), 7u);
    // One line each for p2, p4, p5 and p6, which are dropped, and two from inside p7: the text
    // with the bad width and the frame stored as generic.
    EXPECT_EQ(linesFromText.size(), 6u);
}

}  // namespace
}  // namespace tamsel::canvas
