/*
 * Tests the conversion of canvas shapes and of saved input files into Tolm items, which carry a
 * kind, a dataRef and a flat map of text metadata. Shapes mostly start as raw JSON and go through
 * ShapeDataParser before makeTolm, so the parser is covered as well. The tests for input files
 * write real files to a temporary directory, since makeTolm puts their content into dataRef. For
 * media the two paths differ: a shape's dataRef is its resolved source as given, while a file's is
 * a base64 data URL.
 */
#include <gtest/gtest.h>

#include "canvas/model/shape_decoding.hpp"
#include "canvas/model/shape_parser.hpp"
#include "canvas/model/shape_tolm.hpp"
#include "decoded.hpp"
#include "fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::canvas {
namespace {

using nlohmann::json;
using records::Tolm;

// Wraps the props in a full record and parses it, so a test states only what it needs. The default
// x of 10.25 shows up as "10.25" in the metadata unless meta carries a pageX.
TldrawShape parsed(json props, std::string type, json meta = nullptr, double x = 10.25, double rotation = 0) {
    const json object = {{"id", "shape:s"},      {"type", type},   {"x", x},      {"y", 20},
                         {"rotation", rotation}, {"props", props}, {"meta", meta}};
    auto shapes = ShapeDataParser::parseShapes(std::span(&object, 1));
    EXPECT_EQ(shapes.size(), 1u);
    // The size check above does not stop the function, and front() on an empty list is undefined,
    // hence the fallback.
    return shapes.empty() ? TldrawShape{} : shapes.front();
}

json rich(const char* text) {
    return {{"type", "doc"}, {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}};
}

TEST(FormatMetadataNumber, FixedPointWithoutTrailingZeros) {
    // Values are rounded to six decimals and then lose their trailing zeros: 2.0000004 becomes
    // 2.000000 and then "2", and 1e-9 ends as "0". Zeros before the decimal point must stay, as in
    // "1920".
    const std::pair<double, const char*> cases[] = {
        {1920, "1920"},          {0.5, "0.5"}, {2.0000004, "2"},
        {1.0 / 3.0, "0.333333"}, {0, "0"},     {1.5707963267948966, "1.570796"},
        {-12.25, "-12.25"},      {1e-9, "0"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(formatMetadataNumber(value), text) << value;
    }
}

TEST(ShapeTolm, TextShapes) {
    TldrawShape text = parsed({{"richText", rich("Hello")}, {"font", "serif"}, {"w", 80}}, "text");
    const Tolm item = makeTolm(text);
    EXPECT_EQ(item.kind, Tolm::Kind::text);
    EXPECT_EQ(item.dataRef, "Hello");
    EXPECT_FALSE(item.createdBy);
    // The whole map is compared, so an extra key fails too. The width appears under both
    // "canvasWidth" and "w", the height is left out because the props have none, and the missing
    // color is still written as an empty string.
    EXPECT_EQ(item.meta, (records::StringMap{{"shapeId", "shape:s"},
                                             {"shapeType", "text"},
                                             {"x", "10.25"},
                                             {"y", "20"},
                                             {"rotation", "0"},
                                             {"canvasWidth", "80"},
                                             {"w", "80"},
                                             {"font", "serif"},
                                             {"color", ""}}));

    // A present but empty plain text wins over the rich text.
    TextShapeProps props;
    props.plainText = "";
    props.richText = decoded<RichTextDocument>(rich("ignored")).value();
    TldrawShape empty;
    empty.type = "text";
    empty.props = props;
    // Empty text does not count as content, yet dataRef stays empty instead of falling back to
    // "ignored".
    EXPECT_FALSE(textContent(empty));
    EXPECT_EQ(makeTolm(empty).dataRef, "");
}

TEST(ShapeTolm, GeoArrowDrawAndGroupShapes) {
    // A label decides what a geo shape becomes: without one it is a shape item whose dataRef is
    // the shape id, with one it is a text item whose dataRef is the label.
    const Tolm plainGeo = makeTolm(parsed({{"w", 100}, {"h", 50}}, "geo"));
    EXPECT_EQ(plainGeo.kind, Tolm::Kind::shape);
    EXPECT_EQ(plainGeo.dataRef, "shape:s");
    EXPECT_EQ(plainGeo.meta.at("label"), "");
    EXPECT_EQ(plainGeo.meta.at("shapeType"), "geo");
    EXPECT_EQ(plainGeo.meta.at("canvasHeight"), "50");

    const Tolm labelled = makeTolm(parsed({{"richText", rich("Label")}}, "geo"));
    EXPECT_EQ(labelled.kind, Tolm::Kind::text);
    EXPECT_EQ(labelled.dataRef, "Label");
    EXPECT_EQ(labelled.meta.at("label"), "Label");

    const Tolm draw = makeTolm(parsed({{"color", "red"}}, "draw"));
    EXPECT_EQ(draw.kind, Tolm::Kind::shape);
    EXPECT_EQ(draw.meta.at("color"), "red");
    // A style missing from the props is written as an empty string, so at() finds the key.
    EXPECT_EQ(draw.meta.at("size"), "");

    const Tolm group = makeTolm(parsed(json::object(), "group"));
    EXPECT_EQ(group.kind, Tolm::Kind::shape);
    EXPECT_EQ(group.dataRef, "shape:s");
    EXPECT_EQ(group.meta.at("shapeType"), "group");
}

TEST(ShapeTolm, MediaShapes) {
    const TldrawShape image =
        parsed({{"w", 640},
                {"h", 480},
                {"assetId", "asset:a"},
                {"assetMimeType", "image/png"},
                {"mimeType", "image/jpeg"},
                {"name", "photo.png"},
                {"flipX", true},
                {"crop", {{"topLeft", {{"x", 0.1}, {"y", 0}}}, {"bottomRight", {{"x", 1}, {"y", 0.75}}}}}},
               "image", {{"pageX", 310.5}, {"kivoOriginalLocationPath", "/p/photo.png"}}, 10.25, 1.5707963267948966);
    const Tolm item = makeTolm(image);
    EXPECT_EQ(item.kind, Tolm::Kind::image);
    EXPECT_EQ(item.dataRef, "");
    // pageX from the meta replaces the shape's own x of 10.25, while y has no page value here and
    // stays at 20.
    EXPECT_EQ(item.meta.at("x"), "310.5");
    EXPECT_EQ(item.meta.at("y"), "20");
    EXPECT_EQ(item.meta.at("rotation"), "1.570796");
    EXPECT_EQ(item.meta.at("assetMimeType"), "image/png");
    // assetMimeType goes before mimeType, so "image/jpeg" is not used.
    EXPECT_EQ(item.meta.at("mime"), "image/png");
    EXPECT_EQ(item.meta.at("filename"), "photo.png");
    EXPECT_EQ(item.meta.at("flipX"), "true");
    EXPECT_EQ(item.meta.at("kivoOriginalLocationPath"), "/p/photo.png");
    EXPECT_EQ(item.meta.at("cropTopLeftX"), "0.1");
    EXPECT_EQ(item.meta.at("cropBottomRightY"), "0.75");
    // Flags that the props do not state get no key at all, unlike the empty strings written for
    // missing styles.
    EXPECT_FALSE(item.meta.contains("cropIsCircle"));
    EXPECT_FALSE(item.meta.contains("flipY"));

    // An empty assetMimeType still hides mimeType: the search does not move on to it, and the
    // empty result is left out of the map.
    const Tolm emptyMime = makeTolm(parsed({{"assetMimeType", ""}, {"mimeType", "image/jpeg"}}, "image"));
    EXPECT_FALSE(emptyMime.meta.contains("mime"));
    EXPECT_FALSE(emptyMime.meta.contains("assetMimeType"));

    const Tolm video =
        makeTolm(parsed({{"resolvedSrc", "/assets/v.mp4"}, {"mimeType", "video/mp4"}, {"playing", false}}, "video"));
    EXPECT_EQ(video.kind, Tolm::Kind::video);
    EXPECT_EQ(video.dataRef, "/assets/v.mp4");
    EXPECT_EQ(video.meta.at("mime"), "video/mp4");
    EXPECT_EQ(video.meta.at("playing"), "false");

    const Tolm audio = makeTolm(parsed({{"resolvedSrc", "/assets/a.mp3"}, {"name", "a.mp3"}}, "audio"));
    EXPECT_EQ(audio.kind, Tolm::Kind::audio);
    EXPECT_EQ(audio.meta.at("filename"), "a.mp3");
}

TEST(ShapeTolm, AMediumsSourceInTheWorkspaceNamesItsStoredFile) {
    struct Case {
        const char* type;
        json props;
        std::optional<std::string> stored;
    };
    // The stored name is the last path part with its escapes decoded and the query dropped:
    // "red%20square.png" gives "red square.png" and "a.png?v=2" gives "a.png". A part of 32 hex
    // digits may stand before "assets" in a local URL, whereas "/tmp" may not. A name given in the
    // props wins over the one in the source. Names that yield nothing include "%2E%2E", which
    // decodes to "..", one with "%2F", which decodes to a slash, and one with "%zz", which is no
    // valid escape.
    const Case cases[] = {
        {"image", {{"resolvedSrc", "http://localhost:52428/assets/red%20square.png"}}, "red square.png"},
        {"image", {{"resolvedSrc", "http://127.0.0.1:52428/assets/a.png?v=2"}}, "a.png"},
        {"image", {{"resolvedSrc", "http://localhost:52428/0123456789abcdef0123456789abcdef/assets/b.png"}}, "b.png"},
        {"video", {{"resolvedSrc", "/assets/clip%23one.mp4"}}, "clip#one.mp4"},
        {"image", {{"resolvedSrc", "/assets/other.png"}, {"kivoStoredFilename", "kept.png"}}, "kept.png"},
        // Sources outside the workspace's assets, and names that would leave the folder.
        {"image", {{"resolvedSrc", "data:image/png;base64,AAAA"}}, std::nullopt},
        {"image", {{"resolvedSrc", "https://example.org/assets/x.png"}}, std::nullopt},
        {"image", {{"resolvedSrc", "http://localhost:52428/assets/processed/x.png"}}, std::nullopt},
        {"image", {{"resolvedSrc", "/assets/..%2F..%2Fetc%2Fpasswd"}}, std::nullopt},
        {"image", {{"resolvedSrc", "/assets/%2E%2E"}}, std::nullopt},
        {"image", {{"resolvedSrc", "/assets/bad%zz.png"}}, std::nullopt},
        {"video", {{"resolvedSrc", "/tmp/assets/x.mp4"}}, std::nullopt},
        {"image", json::object(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.props.dump());
        const Tolm item = makeTolm(parsed(c.props, c.type));
        // The source is passed on unchanged whether or not a stored name is found.
        EXPECT_EQ(item.dataRef, c.props.value("resolvedSrc", ""));
        const auto stored = item.meta.find("kivoStoredFilename");
        EXPECT_EQ(stored == item.meta.end() ? std::nullopt : std::optional(stored->second), c.stored);
    }
}

TEST(ShapeTolm, EveryShapeOfARealSnapshotConverts) {
    const auto records = ShapeDataParser::shapeRecords(readCanvasFixture("all-kinds.json"));
    for (const TldrawShape& shape : ShapeDataParser::parseShapes(records)) {
        const Tolm item = makeTolm(shape);
        EXPECT_EQ(item.meta.at("shapeId"), shape.id);
        if (shape.id == "shape:note") {
            EXPECT_EQ(item.kind, Tolm::Kind::text);
            EXPECT_EQ(item.dataRef, "A note\nwith two lines");
            EXPECT_EQ(item.meta.at("color"), "yellow");
        }
        if (shape.id == "shape:cropped") {
            EXPECT_EQ(item.meta.at("cropIsCircle"), "false");
            EXPECT_EQ(item.meta.at("cropTopLeftY"), "0.2");
        }
    }
}

TEST(PackInputTolm, InlinesTheSavedFile) {
    testing::TempDir job;
    job.writeFile("inputs/clip.MOV", "movie");
    job.writeFile("inputs/clip.mp4", "movie");
    job.writeFile("inputs/prompt.txt", "a cat");

    const Tolm mov = makeTolm(PackInputFile{job / "inputs/clip.MOV", "video", "shape:v", "asset:v", "clip.MOV"});
    EXPECT_EQ(mov.kind, Tolm::Kind::video);
    // The upper-case extension is recognised as QuickTime, and "bW92aWU=" is base64 for the five
    // bytes of "movie".
    EXPECT_EQ(mov.dataRef, "data:video/quicktime;base64,bW92aWU=");
    // Items made from files carry a createdBy, while the parsed shape in TextShapes has none.
    EXPECT_TRUE(mov.createdBy);
    EXPECT_EQ(mov.meta.at("assetFilename"), "clip.MOV");
    EXPECT_EQ(mov.meta.at("kivoStoredFilename"), "clip.MOV");
    EXPECT_EQ(mov.meta.at("filename"), "clip.MOV");
    EXPECT_TRUE(mov.meta.at("fileURL").starts_with("file:///")) << mov.meta.at("fileURL");
    EXPECT_TRUE(mov.meta.contains("mime"));

    const Tolm mp4 = makeTolm(PackInputFile{job / "inputs/clip.mp4", "video", "shape:v", {}, {}});
    EXPECT_TRUE(mp4.dataRef.starts_with("data:video/mp4;base64,"));
    // An empty asset id leaves the key out rather than writing an empty value.
    EXPECT_FALSE(mp4.meta.contains("assetId"));

    const Tolm text = makeTolm(PackInputFile{job / "inputs/prompt.txt", "text", "shape:t", {}, {}});
    EXPECT_EQ(text.kind, Tolm::Kind::text);
    EXPECT_EQ(text.dataRef, "a cat");
    EXPECT_FALSE(text.meta.contains("mime"));

    const Tolm missingText = makeTolm(PackInputFile{job / "inputs/gone.txt", "text", "shape:t", {}, {}});
    // A text file that does not exist still gives an item, with an empty dataRef.
    EXPECT_EQ(missingText.dataRef, "");
    EXPECT_FALSE(missingText.meta.contains("mime"));

    const Tolm missingAudio = makeTolm(PackInputFile{job / "inputs/gone.mp3", "audio", "shape:a", {}, {}});
    EXPECT_EQ(missingAudio.kind, Tolm::Kind::audio);
    EXPECT_EQ(missingAudio.dataRef, "");
    // The type is present even though there is no file, so it does not depend on reading one.
    EXPECT_TRUE(missingAudio.meta.contains("mime"));
}

TEST(PackInputTolm, TypesComeFromTheApplicationsExtensionTable) {
    testing::TempDir job;
    struct Case {
        const char* file;
        const char* kind;
        Tolm::Kind itemKind;
        const char* dataPrefix;  // the data URL up to the payload
        const char* mime;        // the "mime" meta key
    };
    // The item kind follows the given kind, not the extension: "blob.xyz" passed as "image" stays
    // an image, although its type falls to application/octet-stream. "video-reference" ends up as
    // the same item kind as "video".
    const Case cases[] = {
        {"photo.PNG", "image", Tolm::Kind::image, "data:image/png;base64,", "image/png"},
        {"photo.heic", "image", Tolm::Kind::image, "data:unsupported/image-heic;base64,", "unsupported/image-heic"},
        {"song.aac", "audio", Tolm::Kind::audio, "data:audio/mp4;base64,", "audio/mp4"},
        {"blob.xyz", "image", Tolm::Kind::image, "data:application/octet-stream;base64,", "application/octet-stream"},
        // A video's data URL names a movie type; its "mime" key still comes from the table.
        {"clip.mp4", "video", Tolm::Kind::video, "data:video/mp4;base64,", "application/octet-stream"},
        {"clip.mov", "video-reference", Tolm::Kind::video, "data:video/quicktime;base64,", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        job.writeFile(c.file, "bytes");
        const Tolm item = makeTolm(PackInputFile{job / c.file, c.kind, "shape:x", {}, {}});
        EXPECT_EQ(item.kind, c.itemKind);
        EXPECT_EQ(item.dataRef, std::string(c.dataPrefix) + "Ynl0ZXM=");
        EXPECT_EQ(item.meta.at("mime"), c.mime);
    }

    // Text that is not UTF-8 cannot be read as a prompt.
    job.writeFile("latin1.txt", "caf\xE9");
    // In UTF-8 the byte E9 opens a sequence of three bytes, but the text ends there, so the result
    // is the same empty dataRef as for a missing file.
    EXPECT_EQ(makeTolm(PackInputFile{job / "latin1.txt", "text", "shape:t", {}, {}}).dataRef, "");

    records::RuckPack::Input input;
    // Uses the photo.PNG that the loop above wrote, so this part must come after it. A pack input
    // gives the same data URL as the plain file did.
    input.file = job / "photo.PNG";
    input.kind = "image";
    input.shapeId = "shape:p";
    input.assetId = "asset:p";
    input.assetFilename = "asset_p.png";
    const Tolm fromPack = makeTolm(input);
    EXPECT_EQ(fromPack.dataRef, "data:image/png;base64,Ynl0ZXM=");
    EXPECT_EQ(fromPack.meta.at("shapeId"), "shape:p");
    EXPECT_EQ(fromPack.meta.at("assetId"), "asset:p");
    EXPECT_EQ(fromPack.meta.at("kivoStoredFilename"), "asset_p.png");
}

}  // namespace
}  // namespace tamsel::canvas
