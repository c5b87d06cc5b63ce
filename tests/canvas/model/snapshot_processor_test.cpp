/*
 * Feeds snapshot texts to the canvas snapshot processor and compares the returned text, the list
 * of converted assets, the log and the files on disk. Inline data URLs go through a save function
 * that returns a file name, while loopback addresses are turned straight into "/assets/" paths;
 * audio shapes then take over their asset's source. When nothing needs changing the input text
 * comes back byte for byte, otherwise the whole document is written anew in indented form. Most
 * tests share a fixture with a temporary workspace, a fake asset store and a processor bound to
 * both. Log captures are set up before the call they observe.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "canvas/model/snapshot_processor.hpp"
#include "fixtures.hpp"
#include "platform/base64.hpp"
#include "platform/logger.hpp"
#include "support/temp_dir.hpp"
#include "workspace/assets.hpp"

namespace tamsel::canvas {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using platform::LogCapture;
using platform::LogLevel;

// The header up to and including the comma is 22 characters long. The test of escaped names cuts
// the string at that position to write the header differently.
const std::string kTinyPng =
    "data:image/"
    "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// Stands in for the workspace's asset store: the id with ":" as "_" plus the MIME type's
// extension, written once.
struct FakeAssetStore {
    // Created on the first save and not before, so a test can take the absence of this folder as
    // proof that nothing was stored.
    fs::path folder;
    // Counts files actually created. Finding an existing name does not raise it, which is how a
    // repeated save is told from a first one.
    int writes = 0;

    // The returned function holds a pointer to this object, so the store must stay in place and
    // outlive the processor that keeps the function.
    SaveAssetFunction function() {
        return [this](std::string_view filename, std::string_view dataURL) -> std::expected<std::string, std::string> {
            const auto comma = dataURL.find(',');
            const auto semicolon = dataURL.find(';');
            if (comma == std::string_view::npos || semicolon == std::string_view::npos) {
                return std::unexpected("malformed data URL");
            }
            // Skips the 5 characters of "data:". For "data:image/png;base64,..." the semicolon is
            // at 14, so 14 - 5 = 9 characters give "image/png".
            const std::string mime(dataURL.substr(5, semicolon - 5));
            const std::map<std::string, std::string> extensions = {
                {"image/png", "png"}, {"image/jpeg", "jpg"}, {"video/mp4", "mp4"}, {"audio/mpeg", "mp3"}};
            std::string name(filename);
            std::replace(name.begin(), name.end(), ':', '_');
            // "asset:inline" with "image/png" ends up as "asset_inline.png"; a MIME type outside
            // the table gets "bin".
            name += "." + (extensions.contains(mime) ? extensions.at(mime) : std::string("bin"));
            // Decoding comes before any file is touched, so bad base64 leaves nothing behind in
            // the folder.
            auto bytes = platform::base64DecodeToString(dataURL.substr(comma + 1));
            if (!bytes) {
                return std::unexpected("invalid base64");
            }
            if (name.find('/') != std::string::npos) {
                return name;  // a careless store; the sanitiser must refuse the name
            }
            // An existing file is kept whatever the new bytes are. That is enough for saving one
            // picture repeatedly, but the test of two pictures under one id needs the real asset
            // manager.
            if (!fs::exists(folder / name)) {
                fs::create_directories(folder);
                std::ofstream(folder / name, std::ios::binary) << *bytes;
                ++writes;
            }
            return name;
        };
    }
};

// Members are built in the order they are declared and destroyed in reverse. The store needs the
// workspace's path and the processor needs both, so the order must stay. Each test gets a fresh
// fixture, with an empty workspace and a write count of zero.
class SnapshotProcessorTest : public ::testing::Test {
protected:
    testing::TempDir workspace;
    FakeAssetStore store{workspace / "assets"};
    CanvasSnapshotProcessor processor{workspace.path(), store.function()};

    // For texts that must be accepted. A refusal is recorded as a failure and an empty result is
    // returned, so the test can go on without reading a missing value. Tests that expect a refusal
    // call the processor directly.
    CanvasSnapshotProcessor::Result process(const std::string& text) {
        auto result = processor.process(text);
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
        return result.value_or(CanvasSnapshotProcessor::Result{});
    }
};

// The JSON type sorts object keys, so a dump lists "asset:a" before "shape:s" whatever order a
// test writes them in.
Json snapshotWith(Json store) {
    return Json{{"schema", {{"schemaVersion", 2}}}, {"store", std::move(store)}};
}

// The extra members are merged into the props, not into the record, and replace a default of the
// same name.
Json asset(std::string type, Json src, Json extra = Json::object()) {
    Json props = {{"name", "x"}, {"src", std::move(src)}};
    props.update(extra);
    return {{"typeName", "asset"}, {"type", std::move(type)}, {"props", props}, {"meta", Json::object()}};
}

Json audioShape(Json props) {
    return {{"typeName", "shape"}, {"type", "audio"}, {"x", 0}, {"props", std::move(props)}};
}

TEST_F(SnapshotProcessorTest, RealSnapshotWithNothingToDoComesBackByteForByte) {
    const std::string text = readCanvasFixture("all-kinds.json");
    // Without this an empty fixture would be reported as a processing error rather than as missing
    // test data.
    ASSERT_FALSE(text.empty());
    const auto result = process(text);
    EXPECT_EQ(result.text, text);
    EXPECT_TRUE(result.convertedAssets.empty());
    EXPECT_FALSE(fs::exists(workspace / "assets"));
}

TEST_F(SnapshotProcessorTest, RealSnapshotWithInlineAndLoopbackMediaIsRewritten) {
    LogCapture capture;
    const std::string text = readCanvasFixture("inline-media.json");
    const auto result = process(text);

    // Keyed by asset id, so the checks don't depend on the order in which conversions are listed.
    std::map<std::string, CanvasSnapshotProcessor::ConvertedAsset> converted;
    for (const auto& c : result.convertedAssets) converted[c.assetId] = c;
    ASSERT_EQ(converted.size(), 2u);
    EXPECT_EQ(converted["asset:inline"],
              (CanvasSnapshotProcessor::ConvertedAsset{"asset:inline", kTinyPng, "/assets/asset_inline.png",
                                                       "asset_inline.png"}));
    // The path keeps "%20" while the file name is unescaped to "clip one.mp4". The query "?t=3"
    // and the fragment "#start" belong to neither.
    EXPECT_EQ(converted["asset:loopback"],
              (CanvasSnapshotProcessor::ConvertedAsset{"asset:loopback",
                                                       "http://localhost:52428/assets/clip%20one.mp4?t=3#start",
                                                       "/assets/clip%20one.mp4", "clip one.mp4"}));
    EXPECT_TRUE(
        capture.contains(LogLevel::info, "SnapshotProcessor – Converted asset asset:inline → asset_inline.png"));
    // Two assets are converted but one file is written: the loopback address already names a file
    // in the assets folder, so it never goes through the store.
    EXPECT_EQ(store.writes, 1);
    // A PNG file has these letters in bytes 1 to 3, after one leading byte, so this shows that
    // decoded bytes were written and not the base64 text.
    EXPECT_EQ(workspace.readFile("assets/asset_inline.png").substr(1, 3), "PNG");

    // Pretty-printed, slashes plain, and everything else carried over unchanged, in order.
    EXPECT_NE(result.text.find("\n  \"store\": {"), std::string::npos) << result.text.substr(0, 200);
    EXPECT_EQ(result.text.find("\\/"), std::string::npos);
    // The expected document is the input with just the two sources replaced, so any other value
    // that was lost or altered makes the comparison fail.
    Json expected = Json::parse(text);
    expected["store"]["asset:inline"]["props"]["src"] = "/assets/asset_inline.png";
    expected["store"]["asset:loopback"]["props"]["src"] = "/assets/clip%20one.mp4";
    EXPECT_EQ(Json::parse(result.text), expected);

    // Saving again: the file is found, not written again; the output is processed into itself.
    EXPECT_EQ(process(text).text, result.text);
    EXPECT_EQ(store.writes, 1);
    // The new sources are already asset paths, so a second pass finds nothing to convert and
    // returns its input. Otherwise each save would change the file again.
    const auto again = process(result.text);
    EXPECT_EQ(again.text, result.text);
    EXPECT_TRUE(again.convertedAssets.empty());
}

// A rewrite is written straight from the text; it must be what the document writer makes of the
// changed document, byte for byte.
TEST_F(SnapshotProcessorTest, RewriteIsTheDocumentWritersPrettyForm) {
    const std::string text = readCanvasFixture("inline-media.json");
    Json expected = Json::parse(text);
    expected["store"]["asset:inline"]["props"]["src"] = "/assets/asset_inline.png";
    expected["store"]["asset:loopback"]["props"]["src"] = "/assets/clip%20one.mp4";
    EXPECT_EQ(process(text).text, expected.dump(2));

    // No asset is converted here; the rewrite comes from the audio shape alone. Negative zero and
    // a small exponent are included because their spelling has to match the writer's too.
    const Json synced = snapshotWith({{"asset:a", asset("audio", "/assets/a.mp3")},
                                      {"shape:s", audioShape({{"assetId", "asset:a"}, {"w", -0.0}, {"h", 1e-7}})}});
    Json syncedExpected = synced;
    // The added member has to land in sorted position: "assetId", "h", "resolvedSrc", "w".
    // Appending it after "w" would give an equal document but different bytes.
    syncedExpected["store"]["shape:s"]["props"]["resolvedSrc"] = "/assets/a.mp3";
    EXPECT_EQ(process(synced.dump()).text, syncedExpected.dump(2));
}

TEST_F(SnapshotProcessorTest, RefusesTextThatIsNoSnapshot) {
    const std::string full = readCanvasFixture("all-kinds.json");
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // empty: any JSON reader error
    };
    // Encoding and root type have messages of their own, compared exactly. The rows without a
    // message are syntax errors, where the kind and the words "Invalid JSON" are fixed but not the
    // detail.
    const Case cases[] = {
        {"invalid UTF-8", "{\"store\":{\"a\":\"\xff\xfe\"}}", "Snapshot string is not valid UTF-8"},
        {"root array", "[1,2]", "Snapshot root is not a dictionary"},
        {"root string", "\"store\"", "Snapshot root is not a dictionary"},
        {"truncated", full.substr(0, full.size() - 10), ""},
        {"malformed", "{\"store\": {,}}", ""},
        {"trailing garbage", "{} {}", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        const auto result = processor.process(c.text);
        ASSERT_FALSE(result.has_value()) << c.name;
        if (c.message.empty()) {
            EXPECT_EQ(result.error().kind, CanvasSnapshotProcessor::ProcessingError::Kind::json) << c.name;
            EXPECT_NE(result.error().message().find("Invalid JSON"), std::string::npos) << result.error().message();
        } else {
            EXPECT_EQ(result.error().message(), c.message) << c.name;
        }
    }
    // A missing store, or one that is not an object, is no error for the processor: there is
    // nothing to convert, so the text passes through untouched.
    for (const std::string text : {R"({"schema":{}})", R"({"store":"x"})", R"({"store":[1]})"}) {
        const auto result = process(text);
        EXPECT_EQ(result.text, text);
        EXPECT_TRUE(result.convertedAssets.empty());
    }
}

TEST_F(SnapshotProcessorTest, LoopbackAddressesBecomeAssetPaths) {
    struct Case {
        std::string src;
        std::optional<std::string> newSrc;  // none: unchanged
    };
    // The host must match as a whole, so "localhost.example.org" is left alone, while the port may
    // vary or be absent. The name is unescaped and escaped again, which turns a raw space and
    // parentheses into "%20", "%28" and "%29". Names that leave the folder, or that unescape to
    // invalid UTF-8 like "%FF", keep their address. None of the files exists in the workspace, so
    // a conversion does not depend on finding one.
    const Case cases[] = {
        {"http://localhost:52428/assets/a.mp4", "/assets/a.mp4"},
        {"http://127.0.0.1:1/assets/a.mp4", "/assets/a.mp4"},
        {"https://localhost/assets/a.mp4", "/assets/a.mp4"},
        {"http://localhost:52428/assets/a%20b.mp4?x=1#t", "/assets/a%20b.mp4"},
        // The key of the server's run is no part of the file's name.
        {"http://localhost:52428/0123456789abcdef0123456789abcdef/assets/a%20b.mp4", "/assets/a%20b.mp4"},
        // The name stays escaped as one segment: a browser cuts a plain "#" or "?" off, and
        // reads a plain "%" as an escape.
        {"http://localhost:52428/assets/a%23b%3Fc.mp4", "/assets/a%23b%3Fc.mp4"},
        {"http://localhost:52428/assets/50%25%20off.mp4", "/assets/50%25%20off.mp4"},
        {"http://localhost:52428/assets/%C3%A9t%C3%A9.mp4", "/assets/%C3%A9t%C3%A9.mp4"},
        {"http://localhost:52428/assets/caf\xC3\xA9 (1).mp4", "/assets/caf%C3%A9%20%281%29.mp4"},
        {"http://localhost:52428/assets/../secret.mp4", std::nullopt},
        {"http://localhost.example.org/assets/a.mp4", std::nullopt},
        {"http://example.com/assets/a.mp4", std::nullopt},
        {"http://localhost:52428/other/a.mp4", std::nullopt},
        {"http://localhost:52428/assets/%FF.mp4", std::nullopt},
        {"/assets/missing.mp4", std::nullopt},
        {"https://cdn.example.com/x.png", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // The input is dumped without indentation while a rewrite is indented, so equal text also
        // proves that no rewrite took place.
        const std::string text = snapshotWith({{"asset:v", asset("video", c.src)}}).dump();
        const auto result = process(text);
        if (!c.newSrc) {
            EXPECT_EQ(result.text, text) << c.src;
            continue;
        }
        // Stops the test before the first element is read if nothing was converted.
        ASSERT_EQ(result.convertedAssets.size(), 1u) << c.src;
        EXPECT_EQ(result.convertedAssets[0].newSrc, *c.newSrc);
        EXPECT_EQ(Json::parse(result.text)["store"]["asset:v"]["props"]["src"], *c.newSrc);
    }
}

// Each record carries a data URL that could be stored, so what holds it back is the record itself:
// a placeholder flag, a type that is not handled, a missing type, or being a shape instead of an
// asset.
TEST_F(SnapshotProcessorTest, LeavesProtectedAndUnhandledAssetsInline) {
    Json noType = asset("image", kTinyPng);
    noType.erase("type");
    const std::string text =
        snapshotWith({
                         {"asset:p", asset("image", kTinyPng, {{"isPlaceholder", true}})},
                         {"asset:b", asset("bookmark", kTinyPng)},
                         {"asset:n", noType},
                         {"shape:s", {{"typeName", "shape"}, {"type", "image"}, {"props", {{"src", kTinyPng}}}}},
                     })
            .dump();
    EXPECT_EQ(process(text).text, text);
    EXPECT_EQ(store.writes, 0);

    // "isPlaceholder" protects only when it is the boolean true.
    const auto unprotected =
        process(snapshotWith({{"asset:p", asset("image", kTinyPng, {{"isPlaceholder", "true"}})}}).dump());
    EXPECT_EQ(unprotected.convertedAssets.size(), 1u);
}

TEST_F(SnapshotProcessorTest, AssetThatCannotBeStoredStaysInlineAndOthersGoOn) {
    LogCapture capture;
    // Two failures of different sorts surround one good asset. The first is refused by the store
    // for its base64; the second gets a name from the store, but one with a slash in it, which the
    // processor must turn down. Neither may stop the third from being converted.
    const std::string text = snapshotWith({
                                              {"asset:bad", asset("image", "data:image/png;base64,@@@")},
                                              {"asset:../../evil", asset("image", kTinyPng)},
                                              {"asset:good", asset("audio", "data:audio/mpeg;base64,AAAA")},
                                          })
                                 .dump();
    const auto result = process(text);
    // Failed assets are missing from the list as well as unchanged in the text, so the list can be
    // read as what really changed.
    ASSERT_EQ(result.convertedAssets.size(), 1u);
    EXPECT_EQ(result.convertedAssets[0].newSrc, "/assets/asset_good.mp3");
    const Json out = Json::parse(result.text);
    EXPECT_EQ(out["store"]["asset:bad"]["props"]["src"], "data:image/png;base64,@@@");
    EXPECT_EQ(out["store"]["asset:../../evil"]["props"]["src"], kTinyPng);
    EXPECT_TRUE(capture.contains(LogLevel::error, "Failed to convert data URL for asset:bad: invalid base64"));
    EXPECT_TRUE(capture.contains(LogLevel::error, "Failed to convert data URL for asset:../../evil"));
    EXPECT_FALSE(fs::exists(workspace.path().parent_path() / "evil.png"));
}

// The page names imported pictures by a short hash, so two canvases of one workspace can hold
// different pictures under one asset id; each must keep pointing at its own bytes.
TEST(SnapshotProcessorAssets, DifferentPicturesUnderOneIdKeepTheirOwnFiles) {
    testing::TempDir dir;
    const workspace::WorkspaceAssetManager assets(workspace::Workspace{dir.path()});
    // Adapts the manager's result to the save function's type: the file name on success, the
    // message as plain text on failure. It refers to the manager by reference, so the manager is
    // declared first and outlives the processor.
    const CanvasSnapshotProcessor processor(dir.path(), [&](std::string_view filename, std::string_view dataURL) {
        auto saved = assets.saveAsset(filename, dataURL);
        return saved ? std::expected<std::string, std::string>(saved->filename)
                     : std::unexpected(saved.error().message());
    });
    const std::string first = "data:image/png;base64," + platform::base64Encode(std::string_view("first picture"));
    const std::string second = "data:image/png;base64," + platform::base64Encode(std::string_view("second picture"));
    std::vector<std::string> sources;
    // The first picture comes back as the third save. It has to find its own file again by
    // content, even though the same id was used for other bytes in between.
    for (const auto& dataURL : {first, second, first}) {
        const auto result = processor.process(snapshotWith({{"asset:1", asset("image", dataURL)}}).dump());
        ASSERT_TRUE(result.has_value());
        sources.push_back(Json::parse(result->text)["store"]["asset:1"]["props"]["src"].get<std::string>());
    }
    EXPECT_EQ(sources[0], "/assets/asset_1.png");
    EXPECT_NE(sources[1], sources[0]);
    EXPECT_EQ(sources[2], sources[0]);
    // Dropping the leading slash turns "/assets/asset_1.png" into a path relative to the workspace
    // folder.
    EXPECT_EQ(dir.readFile(sources[0].substr(1)), "first picture");
    EXPECT_EQ(dir.readFile(sources[1].substr(1)), "second picture");
}

TEST_F(SnapshotProcessorTest, AudioShapesFollowTheirAssetSource) {
    struct Case {
        const char* name;
        Json store;
        std::optional<std::string> resolvedSrc;  // none: the text comes back unchanged
    };
    // The asset's source decides, and the shape's copy is added or replaced to match. In the
    // same-run row the shape must receive the converted path and not the loopback address the
    // asset started with. A missing asset, or an id or source that is not a string, leaves the
    // shape as it was.
    const Case cases[] = {
        {"missing resolvedSrc",
         {{"asset:a", asset("audio", "/assets/a.mp3")}, {"shape:s", audioShape({{"assetId", "asset:a"}})}},
         "/assets/a.mp3"},
        {"stale resolvedSrc",
         {{"asset:a", asset("audio", "/assets/a.mp3")},
          {"shape:s", audioShape({{"assetId", "asset:a"}, {"resolvedSrc", "/assets/old.mp3"}})}},
         "/assets/a.mp3"},
        {"asset converted in the same run",
         {{"shape:s", audioShape({{"assetId", "asset:a"}, {"resolvedSrc", "x"}})},
          {"asset:a", asset("audio", "http://127.0.0.1:9/assets/a.mp3")}},
         "/assets/a.mp3"},
        {"in step",
         {{"asset:a", asset("audio", "/assets/a.mp3")},
          {"shape:s", audioShape({{"assetId", "asset:a"}, {"resolvedSrc", "/assets/a.mp3"}})}},
         std::nullopt},
        {"asset missing", {{"shape:s", audioShape({{"assetId", "asset:gone"}})}}, std::nullopt},
        {"asset src not a string",
         {{"asset:a", asset("audio", 7)}, {"shape:s", audioShape({{"assetId", "asset:a"}})}},
         std::nullopt},
        {"assetId not a string",
         {{"asset:a", asset("audio", "/assets/a.mp3")}, {"shape:s", audioShape({{"assetId", 1}})}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Several rows expect the very same log line, so each gets its own capture; a shared one
        // would let an earlier row's message satisfy a later check.
        LogCapture capture;
        const std::string text = snapshotWith(c.store).dump();
        const auto result = process(text);
        if (!c.resolvedSrc) {
            EXPECT_EQ(result.text, text) << c.name;
            continue;
        }
        EXPECT_EQ(Json::parse(result.text)["store"]["shape:s"]["props"]["resolvedSrc"], *c.resolvedSrc) << c.name;
        EXPECT_TRUE(capture.contains(LogLevel::info,
                                     "SnapshotProcessor – Synced audio shape shape:s resolvedSrc to " + *c.resolvedSrc))
            << c.name;
    }

    // Only a sync: the text is rewritten, no asset is listed.
    const auto synced = process(snapshotWith(cases[0].store).dump());
    // A synced shape changes the text without adding to this list, so an empty list does not mean
    // that the text is unchanged.
    EXPECT_TRUE(synced.convertedAssets.empty());
    EXPECT_NE(synced.text, snapshotWith(cases[0].store).dump());
}

TEST_F(SnapshotProcessorTest, StoredAssetPathWithHostileNameIsLeftAlone) {
    // Only names of files inside the assets folder count; nothing is created or read elsewhere.
    workspace.writeFile("secret.png", "x");
    // "%2E%2E" is ".." in escaped form, so names have to be judged after unescaping. The last
    // source has no name at all. The file written above gives "../secret.png" a real target, so
    // the path is not left alone merely because nothing is there.
    for (const std::string src : {"/assets/..", "/assets/../secret.png", "/assets/%2E%2E", "/assets/"}) {
        const std::string text = snapshotWith({{"asset:x", asset("image", src)}}).dump();
        EXPECT_EQ(process(text).text, text) << src;
    }
}

}  // namespace
}  // namespace tamsel::canvas

namespace tamsel::canvas {
namespace {

// The quick check of a save must refuse exactly what the JSON reader refuses, and see escaped
// text the way the reader does.
TEST_F(SnapshotProcessorTest, QuickCheckReadsJsonStrictly) {
    // Besides plain syntax errors there are a raw tab inside a string, an overlong encoding of "/"
    // (C0 AF), a surrogate encoded as UTF-8 (ED A0 80) and 5000 nested arrays. The NUL row passes
    // its length, 20: 12 characters of valid JSON, the NUL and 7 more, since the bare literal
    // would end after the valid part.
    const std::string invalid[] = {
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
        std::string("{\"store\":{}}\0garbage", 20),
        std::string(R"({"store":{"x":)") + std::string(5000, '[') + std::string(5000, ']') + "}}",
    };
    for (const std::string& text : invalid) {
        const auto result = processor.process(text);
        ASSERT_FALSE(result.has_value()) << text;
        // The refusal must come from reading the text. Neither the complaint about the root's type
        // nor the one about size may stand in for it.
        EXPECT_NE(result.error().message(), "Snapshot root is not a dictionary") << text;
        EXPECT_EQ(result.error().message().find("4 GiB"), std::string::npos) << result.error().message();
    }
    // Accepted texts come back exactly as written, including spacing and the choice of escapes.
    // Half a surrogate pair passes when it is written as an escape, in contrast to the raw bytes
    // refused above.
    const std::string valid[] = {
        R"({"a":"\ud83d\ude00 \u00e9 \/ \" \\ \b\f\n\r\t","b":[-0.5e+3,0,1E2,true,false,null,{}],"c":{}})",
        "{\"a\":\"\xF0\x9F\x98\x80\"}",
        " {\"store\" : { } } \n",
        R"({"a":"\ud800"})",
        R"({"a":"\udc00x"})",
    };
    for (const std::string& text : valid) {
        EXPECT_EQ(process(text).text, text);
    }
}

// A snapshot nested 40,000 deep used to take gigabytes to write; it is refused when read.
TEST_F(SnapshotProcessorTest, RefusesNestingDeeperThanTheLimit) {
    // Builds 40,000 objects, each the value of "k" in the one around it, with the number 1
    // innermost. The braces balance, so depth is the only fault.
    std::string deep;
    for (int i = 0; i < 40000; ++i) deep += R"({"k":)";
    deep += "1" + std::string(40000, '}');
    // The deep member follows an image source that could be converted, so the reader meets the
    // picture first.
    const std::string text = R"({"store":{"asset:a":{"typeName":"asset","type":"image","props":{"src":")" + kTinyPng +
                             R"("},"deep":)" + deep + "}}}";
    const auto result = processor.process(text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Invalid JSON: nesting deeper than 512 levels");
    // Depth is checked before any asset is saved; otherwise the refused snapshot would leave a
    // file behind.
    EXPECT_EQ(store.writes, 0);
}

// Half an emoji, as the page writes it, survives a save that rewrites the snapshot.
TEST_F(SnapshotProcessorTest, LoneSurrogateEscapesSurviveARewrite) {
    const std::string text = R"({"store":{"asset:a":{"typeName":"asset","type":"image","props":{"src":")" + kTinyPng +
                             R"("}},"shape:t":{"typeName":"shape","props":{"text":"cut \ud83d"}}}})";
    const auto result = process(text);
    ASSERT_EQ(result.convertedAssets.size(), 1u);
    // Looks into the text itself because the JSON library's parser refuses a lone surrogate, so
    // the output can't be parsed for comparison.
    EXPECT_NE(result.text.find(R"("text": "cut \ud83d")"), std::string::npos) << result.text;
    EXPECT_EQ(process(result.text).text, result.text) << "saved again unchanged";
}

TEST_F(SnapshotProcessorTest, EscapedNamesAndSourcesCount) {
    const std::string text =
        R"({"store":{"asset:\u0061":{"t\u0079peName":"asset","type":"image","props":{"src":"data:image\/png;base64,)" +
        kTinyPng.substr(22) + R"("}}}})";
    const auto result = process(text);
    ASSERT_EQ(result.convertedAssets.size(), 1u);
    // The id is reported unescaped, and the file name is derived from that form.
    EXPECT_EQ(result.convertedAssets[0].assetId, "asset:a");
    EXPECT_EQ(result.convertedAssets[0].newSrc, "/assets/asset_a.png");
}

}  // namespace
}  // namespace tamsel::canvas
