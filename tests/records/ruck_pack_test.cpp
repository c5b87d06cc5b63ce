#include "records/ruck_pack.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base64.hpp"
#include "platform/logger.hpp"
#include "platform/percent_encoding.hpp"
#include "platform/sha256.hpp"
#include "platform/unicode.hpp"
#include "support/temp_dir.hpp"

using tamsel::platform::LogCapture;
using tamsel::platform::LogLevel;
using tamsel::platform::Uuid;
using tamsel::records::digestText;
using tamsel::records::Ruck;
using tamsel::records::RuckPack;
using tamsel::records::RuckPackError;
using tamsel::records::Tolm;
using tamsel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

Tolm makeTolm(Tolm::Kind kind, std::string dataRef, std::map<std::string, std::string> meta = {}) {
    return Tolm{Uuid::random(), kind, std::move(dataRef), std::nullopt, std::chrono::system_clock::now(),
                std::move(meta)};
}

Ruck makeRuck() {
    Ruck ruck;
    ruck.id = Uuid::random();
    ruck.interactionId = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    ruck.provider = Ruck::Provider::openAI;
    return ruck;
}

const std::string kPngBytes("\x89PNG\r\n\x1a\nrest", 12);

// The input with the bytes the pack keeps of it.
RuckPack::Input kept(RuckPack::Input input, std::string bytes) {
    input.content.bytes = std::make_shared<const std::string>(std::move(bytes));
    return input;
}

}  // namespace

TEST(RuckPack, BuildsTheJobFolderWithNumberedHashedInputs) {
    TempDir workspace;
    LogCapture logs;
    const std::vector<Tolm> items{
        makeTolm(Tolm::Kind::text, "A", {{"shapeId", "shape:Xy9kQ2"}}),
        makeTolm(Tolm::Kind::image, "data:image/png;base64," + tamsel::platform::base64Encode(kPngBytes),
                 {{"shapeId", "shape:pp"}, {"mime", "image/png"}, {"assetId", "asset:1"}, {"filename", "b.png"}}),
        makeTolm(Tolm::Kind::text, "B", {{"shapeId", "::::::"}}),
        makeTolm(Tolm::Kind::shape, "shape:draw1"),
    };
    const auto pack = RuckPack::build(makeRuck(), items, workspace.path(), {});
    ASSERT_TRUE(pack.has_value()) << pack.error().message();

    const fs::path dir = workspace / "interactions" / "RUCK_E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    EXPECT_EQ(pack->dir, dir);
    EXPECT_EQ(pack->assetsDirectory, workspace / "assets");
    EXPECT_EQ(pack->processedAssetsDirectory, workspace / "assets" / "processed");
    EXPECT_FALSE(fs::exists(workspace / "assets"));
    EXPECT_EQ(pack->prompt, "A\n B");
    const std::string shapeOfLast = items[3].id.text();
    EXPECT_EQ(pack->shapeIDs, (std::vector<std::string>{"shape:Xy9kQ2", "shape:pp", "::::::", shapeOfLast}));

    ASSERT_EQ(pack->inputs.size(), 4u);
    const std::string textDigest = digestText(tamsel::platform::sha256Hex(std::string("A")));
    EXPECT_EQ(pack->inputs[0], kept({dir / "inputs" / "in_01_shape.txt", "text", "shape:Xy9kQ2", std::nullopt,
                                     std::nullopt, items[0].id, textDigest, textDigest},
                                    "A"));
    EXPECT_EQ(pack->inputs[1], kept({dir / "inputs" / "in_02_shape.png", "image", "shape:pp", "asset:1", "b.png",
                                     items[1].id, digestText(tamsel::platform::sha256Hex(kPngBytes)), std::nullopt},
                                    kPngBytes));
    EXPECT_EQ(pack->inputs[2].file, dir / "inputs" / "in_03_.txt");
    EXPECT_EQ(pack->inputs[3].file,
              dir / "inputs" / ("in_04_" + tamsel::platform::lowercased(shapeOfLast.substr(0, 6)) + ".bin"));
    EXPECT_THAT(pack->inputs[1].sha256, ::testing::StartsWith("SHA256 digest: "));
    EXPECT_EQ(workspace.readFile(pack->inputs[1].file.lexically_relative(workspace.path())), kPngBytes);
    EXPECT_EQ(workspace.readFile(pack->inputs[3].file.lexically_relative(workspace.path())),
              "TLDraw shape reference: shape:draw1");
    EXPECT_TRUE(logs.contains(LogLevel::info, "📦 Pack built E621E1F8-C36C-495A-93FC-0C247A3E6E5F  inputs=4"));
    EXPECT_TRUE(logs.contains(LogLevel::debug, "[TXT] saved in_01_shape.txt"));
    EXPECT_TRUE(logs.contains(LogLevel::debug, "[BIN] copied in_02_shape.png"));
}

TEST(RuckPack, EmptyJobsAndRefusedJobs) {
    TempDir workspace;
    LogCapture logs;
    const auto empty = RuckPack::build(makeRuck(), {}, workspace.path(), {});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(fs::is_directory(empty->dir / "inputs"));
    EXPECT_TRUE(empty->inputs.empty());
    EXPECT_EQ(empty->prompt, "");
    EXPECT_TRUE(logs.contains(LogLevel::info, "inputs=0"));

    Ruck withoutId = makeRuck();
    withoutId.interactionId.reset();
    const auto refused = RuckPack::build(withoutId, {}, workspace.path() / "other", {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, RuckPackError::Kind::missingInteractionId);
    EXPECT_FALSE(fs::exists(workspace / "other"));

    // A failing input ends the build; what was written before stays.
    const auto failed = RuckPack::build(
        makeRuck(), {makeTolm(Tolm::Kind::text, "kept"), makeTolm(Tolm::Kind::image, "https://example.org/x.png")},
        workspace.path(), {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, RuckPackError::Kind::copy);
    EXPECT_EQ(failed.error().copyError->code(), 2);
}

TEST(RuckPack, MediaNamedByTheirWorkspacePathComeFromTheWorkspacesAssets) {
    TempDir workspace;
    workspace.writeFile("assets/red square.png", kPngBytes);
    const std::vector<Tolm> items{makeTolm(Tolm::Kind::image, "/assets/red%20square.png", {{"shapeId", "shape:pp"}})};
    const auto pack = RuckPack::build(makeRuck(), items, workspace.path(), {});
    ASSERT_TRUE(pack.has_value()) << pack.error().message();
    ASSERT_EQ(pack->inputs.size(), 1u);
    EXPECT_EQ(pack->inputs[0].file.filename(), "in_01_shape.png");
    EXPECT_EQ(workspace.readFile(pack->inputs[0].file.lexically_relative(workspace.path())), kPngBytes);
}

TEST(RuckPack, InputBaseNames) {
    EXPECT_EQ(RuckPack::inputBaseName(1, "shape:abcdef"), "in_01_shape");
    EXPECT_EQ(RuckPack::inputBaseName(9, "E621E1F8-C36C"), "in_09_e621e1");
    EXPECT_EQ(RuckPack::inputBaseName(100, "ab:c-d"), "in_100_ab-c-d");
    EXPECT_EQ(RuckPack::inputBaseName(2, "::::::x"), "in_02_");
    EXPECT_EQ(RuckPack::inputBaseName(3, "Äb_ü"), "in_03_äb_ü");
}

TEST(RuckPack, FileExtensionsAndAssetNames) {
    for (const auto& [mime, extension] : std::vector<std::pair<std::string, std::string>>{{"IMAGE/JPEG", ".jpg"},
                                                                                          {"image/jpg", ".jpg"},
                                                                                          {"text/plain", ".txt"},
                                                                                          {"image/png", ".png"},
                                                                                          {"image/webp", ".webp"},
                                                                                          {"video/mp4", ".mp4"},
                                                                                          {"image/gif", ".bin"},
                                                                                          {"audio/mpeg", ".bin"},
                                                                                          {"", ".bin"}}) {
        EXPECT_EQ(RuckPack::fileExtension(mime), extension) << mime;
    }
    struct Case {
        Tolm tolm;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {makeTolm(Tolm::Kind::image, "", {{"fileURL", "file:///tmp/a.png"}, {"filename", "b.png"}}), "a.png"},
        {makeTolm(Tolm::Kind::image, "", {{"fileURL", "not a url"}, {"filename", "b.png"}}), "b.png"},
        {makeTolm(Tolm::Kind::image, "", {{"filename", "b.png"}}), "b.png"},
        {makeTolm(Tolm::Kind::image, "http://localhost:8123/assets/c%20d.png"), "c d.png"},
        {makeTolm(Tolm::Kind::image, "file:///tmp/e.mov"), "e.mov"},
        {makeTolm(Tolm::Kind::image, "data:image/png;base64,AAAA"), std::nullopt},
        // The scheme and the host are read in any case, as a browser reads them.
        {makeTolm(Tolm::Kind::image, "HTTP://localhost/assets/c.png"), "c.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tolm.dataRef);
        EXPECT_EQ(RuckPack::assetFilename(c.tolm), c.name);
    }
}

TEST(RuckPack, InputsTurnBackIntoItems) {
    TempDir workspace;
    const fs::path text = workspace.writeFile("in_01_a.txt", "hello");
    const fs::path image = workspace.writeFile("in_02_b.png", kPngBytes);
    const fs::path movie = workspace.writeFile("in_03_c.MOV", "movie");
    const std::vector<RuckPack::Input> inputs{
        {text, "text", "shape:a", std::nullopt, std::nullopt, Uuid::random(), "?", std::nullopt},
        {image, "image", "shape:b", "asset:b", "b.png", Uuid::random(), "?", std::nullopt},
        {movie, "video", "shape:c", std::nullopt, std::nullopt, Uuid::random(), "?", std::nullopt},
        {workspace / "gone.png", "image", "shape:d", std::nullopt, std::nullopt, Uuid::random(), "?", std::nullopt},
    };
    const auto items = RuckPack::inputTolms(inputs);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].kind, Tolm::Kind::text);
    EXPECT_EQ(items[0].dataRef, "hello");
    EXPECT_EQ(items[1].kind, Tolm::Kind::image);
    // A media item names its file; its bytes are read by whoever sends them.
    EXPECT_EQ(items[1].dataRef, "file://" + tamsel::platform::percentEncodePath(image.string()));
    EXPECT_EQ(items[1].meta.at("fileURL"), items[1].dataRef);
    EXPECT_EQ(items[1].meta.at("assetFilename"), "b.png");
    EXPECT_EQ(items[1].meta.at("kivoStoredFilename"), "b.png");
    EXPECT_EQ(items[1].meta.at("assetId"), "asset:b");
    EXPECT_EQ(items[1].meta.at("filename"), "in_02_b.png");
    EXPECT_EQ(items[2].kind, Tolm::Kind::video);
    EXPECT_EQ(items[2].dataRef, "file://" + tamsel::platform::percentEncodePath(movie.string()));
    EXPECT_EQ(items[2].meta.at("mime"), "video/quicktime");
    EXPECT_EQ(items[3].dataRef, "");
    EXPECT_NE(items[1].id, inputs[1].tolmId);
}

TEST(RuckPack, ItemsNameTheFilesWhoseBytesThePackKeptAndVideosOnlyWhileTheyExist) {
    TempDir workspace;
    const fs::path movie = workspace.writeFile("clip.mp4", "movie");
    const std::vector<Tolm> items{
        makeTolm(Tolm::Kind::text, "a kite"),
        makeTolm(Tolm::Kind::image, "data:image/png;base64," + tamsel::platform::base64Encode(kPngBytes),
                 {{"mime", "image/png"}}),
        makeTolm(Tolm::Kind::video, "file://" + movie.string()),
    };
    const auto pack = RuckPack::build(makeRuck(), items, workspace.path(), {});
    ASSERT_TRUE(pack.has_value()) << pack.error().message();
    // A video is not held in memory: it stays on disk until a flow reads it.
    EXPECT_EQ(pack->inputs[2].content.bytes, nullptr);
    for (const RuckPack::Input& input : pack->inputs) fs::remove(input.file);

    const auto made = RuckPack::inputTolms(pack->inputs);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].dataRef, "a kite");
    EXPECT_EQ(made[1].dataRef, made[1].meta.at("fileURL")) << "the pack still holds its bytes";
    EXPECT_EQ(made[2].dataRef, "");
}

TEST(RuckPack, OutputsFolder) {
    TempDir workspace;
    const auto pack = RuckPack::build(makeRuck(), {}, workspace.path(), {});
    ASSERT_TRUE(pack.has_value());
    const auto outputs = pack->createOutputsDirectory();
    ASSERT_TRUE(outputs.has_value());
    EXPECT_EQ(*outputs, pack->dir / "outputs");
    EXPECT_TRUE(fs::is_directory(*outputs));
    EXPECT_TRUE(pack->createOutputsDirectory().has_value());
}
