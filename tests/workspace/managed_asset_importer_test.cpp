/*
 * Imports pictures, videos and unusable paths into a temporary workspace and checks the stored
 * copy, the measured size, the error and the log. Sources are written to one temporary folder and
 * imported into the assets folder of another, which a running local server serves, so the URLs of
 * a drop can be fetched over HTTP and compared byte for byte with the source. Helpers at the top
 * make the media and list what an import left behind; the single-file failure tests expect that
 * folder to stay empty.
 */
#include "workspace/managed_asset_importer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/logger.hpp"
#include "support/temp_dir.hpp"
#include "support/test_video.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::workspace {
namespace {

namespace fs = std::filesystem;
using platform::LogCapture;
using platform::LogLevel;
using testing::TempDir;
using Kind = ManagedAssetImportError::Kind;

// The ASSERT macros return from this helper only, so the calling test carries on after a failure
// here, already marked as failed.
void writePng(const fs::path& file, int width, int height) {
    ASSERT_EQ(VIPS_INIT("tamsel-test"), 0);
    VipsImage* image = nullptr;
    ASSERT_EQ(vips_black(&image, width, height, nullptr), 0);
    ASSERT_EQ(vips_pngsave(image, file.c_str(), nullptr), 0);
    g_object_unref(image);
}

std::string fileContents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A missing folder gives an empty list, just as an empty one does, so leftovers can be checked
// before any import has succeeded. The names are sorted because directory_iterator promises no
// order.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

// A tenth of a second of 8-bit mono silence.
std::string silentWav() {
    // 800 samples at 8000 per second make the tenth of a second.
    const std::uint32_t samples = 800;
    std::string wav = "RIFF";
    // WAV numbers are little-endian, so the low byte goes first whatever the host order: 8000 is
    // 0x1F40 and is written as 40 1F 00 00.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&](std::uint16_t v) {
        for (int i = 0; i < 2; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of format chunk and 8 of data
    // chunk header make 36, plus 800 samples gives 836.
    u32(36 + samples);
    wav += "WAVEfmt ";
    // The format chunk is 16 bytes long: PCM, one channel, 8000 samples per second, 8000 bytes per
    // second, 1 byte per sample frame, 8 bits per sample. The byte rate has to equal rate times
    // frame size.
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    wav += "data";
    u32(samples);
    // 8-bit WAV samples are unsigned, so silence is the midpoint 0x80 and not zero.
    wav.append(samples, static_cast<char>(0x80));
    return wav;
}

// Matches upper-case hex digits only, so a stored name with a lower-case UUID fails the tests.
constexpr const char* kUuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";

// A stored name is the cleaned base, a hyphen, a fresh UUID, a dot and the cleaned extension. Each
// row gives the base and extension expected around the UUID.
TEST(ManagedAssetImporterNames, SanitisesTheBaseAndKeepsItServable) {
    struct Case {
        std::string displayName;
        std::string extension;
        std::string base;
        std::string storedExtension;
    };
    // Forbidden characters become one underscore each, and so does each invalid UTF-8 byte. Two
    // dots never stay side by side: "a..b...c" is read from the left and becomes "a._b._.c". A
    // base of nothing but white space falls back to "asset", a missing extension to "bin".
    const Case cases[] = {
        {"Holiday photo.png", "png", "Holiday photo", "png"},
        {"a:b/c\\d?.png", "png", "c\\d?", ""},  // the base is the last path component
        {"x:y\\z?w%v*u|t\"s<r>q.png", "png", "x_y_z_w_v_u_t_s_r_q", "png"},
        {"   .png", "png", "asset", "png"},
        {"  \t\n  ", "", "asset", "bin"},
        {"\xC2\xA0Shot\xE2\x80\xA8.png", "png", "Shot", "png"},  // Unicode white space too
        {"", "", "asset", "bin"},
        {"Shot.PNG", "PNG", "Shot", "png"},
        {"take #2.mov", "mov", "take _2", "mov"},
        {"a..b...c.png", "png", "a._b._.c", "png"},
        {"line\nbreak.png", "png", "line_break", "png"},
        {std::string("bad\xFF\xFEutf8.png"), "png", "bad__utf8", "png"},
        {"名前.jpg", "jpg", "名前", "jpg"},
        {"weird.p#g", "p#g", "weird", "p_g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.displayName);
        const auto name = ManagedAssetImporter::storedFileName(c.displayName, c.extension);
        // This row is checked by its prefix alone: "a:b/" is dropped as a folder, then the
        // backslash and the question mark in what remains turn into underscores.
        if (c.displayName == "a:b/c\\d?.png") {
            EXPECT_TRUE(name.starts_with("c_d_-")) << name;
            continue;
        }
        // The inner replace puts a backslash before each regex metacharacter in the base, so
        // "a._b" is matched as "a\._b" and its dot stands for a dot only. regex_match must cover
        // the whole name, so extra text at either end fails.
        EXPECT_TRUE(std::regex_match(
            name, std::regex(std::regex_replace(c.base, std::regex(R"([.\\?*+|^$()\[\]{}])"), R"(\$&)") + "-" + kUuid +
                             "\\." + c.storedExtension)))
            << name;
    }
    // The same input twice must give two names, which lets one file be imported repeatedly without
    // overwriting the earlier copy.
    EXPECT_NE(ManagedAssetImporter::storedFileName("a.png", "png"),
              ManagedAssetImporter::storedFileName("a.png", "png"));
}

// The importer is built on the server, so the server has to be declared before it. Members are
// destroyed in reverse order, so both are gone before the temporary folders are.
class ManagedAssetImporterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start(workspace.path()).has_value()); }

    // Lies inside the folder the server was started on, which is why imported files can be fetched
    // under /assets/.
    fs::path assets() const { return workspace / "assets"; }

    TempDir workspace;
    TempDir outside;
    LocalAssetServer server{{}};
    ManagedAssetImporter importer{server};
};

// The stored name is cleaned and its extension lowered, while displayName keeps the colon and the
// capitals. Equal bytes show that the picture is not re-encoded, and the source must survive
// because an import copies rather than moves.
TEST_F(ManagedAssetImporterTest, CopiesAndMeasuresAnImage) {
    const auto source = outside / "Holiday: photo.PNG";
    writePng(source, 20, 10);
    const auto asset = importer.importFile(source, "Holiday: photo.PNG", assets(), false);
    ASSERT_TRUE(asset.has_value()) << asset.error().message();
    EXPECT_TRUE(std::regex_match(asset->filename, std::regex(std::string("Holiday_ photo-") + kUuid + "\\.png")));
    EXPECT_EQ(asset->displayName, "Holiday: photo.PNG");
    EXPECT_EQ((PixelSize{asset->width, asset->height}), (PixelSize{20, 10}));
    EXPECT_EQ(asset->mimeType, "image/png");
    EXPECT_FALSE(asset->isVideo);
    EXPECT_EQ(asset->originalLocationPath, source.string());
    EXPECT_EQ(fileContents(assets() / asset->filename), fileContents(source));
    EXPECT_TRUE(fs::exists(source));
}

TEST_F(ManagedAssetImporterTest, MeasuresVideosAfterTheirRotation) {
    struct Case {
        std::string name;
        int rotation;
        PixelSize size;
        std::string mimeType;
    };
    // A quarter turn swaps the sides, so 64 by 48 is reported as 48 by 64; a half turn leaves them
    // as they are.
    const Case cases[] = {
        {"landscape.mp4", 0, {64, 48}, "video/mp4"},
        {"portrait.mov", 90, {48, 64}, "video/quicktime"},
        {"upside down.mov", 180, {64, 48}, "video/quicktime"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = outside / c.name;
        tamsel::testing::writeTestVideo(
            source, {.width = 64, .height = 48, .frameCount = 5, .displayRotationDegrees = c.rotation});
        // The last argument is false here, yet the asset must come back as a video: the importer
        // finds that out without the caller's hint.
        const auto asset = importer.importFile(source, c.name, assets(), false);
        ASSERT_TRUE(asset.has_value()) << asset.error().message();
        EXPECT_TRUE(asset->isVideo);
        EXPECT_EQ(asset->mimeType, c.mimeType);
        EXPECT_EQ((PixelSize{asset->width, asset->height}), c.size);
    }
}

TEST_F(ManagedAssetImporterTest, ReportsFilesThatAreNoMediaAndKeepsNoCopy) {
    struct Case {
        std::string name;
        std::string content;
        bool isVideo;
        Kind kind;
        std::string message;
    };
    // broken.mp4 fails with the media kind although its flag is false, so it is treated as a video
    // and not as an unreadable image.
    const Case cases[] = {
        {"notes.txt", "just text", false, Kind::cannotReadImageDimensions, "Cannot read image dimensions from file"},
        {"fake.png", "not a png", false, Kind::cannotReadImageDimensions, "Cannot read image dimensions from file"},
        {"broken.mp4", "not a movie", false, Kind::media, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = outside.writeFile(c.name, c.content);
        const auto asset = importer.importFile(source, c.name, assets(), c.isVideo);
        ASSERT_FALSE(asset.has_value());
        EXPECT_EQ(asset.error().kind(), c.kind);
        // Where a row names no message the wording is left open, and the error must merely say
        // something.
        if (!c.message.empty()) {
            EXPECT_EQ(asset.error().message(), c.message);
        } else {
            EXPECT_FALSE(asset.error().message().empty());
        }
        EXPECT_THAT(filesIn(assets()), ::testing::IsEmpty());
    }

    // A picked file marked as video without a video track: a still picture, and a sound file.
    const auto picture = outside / "still.png";
    writePng(picture, 4, 4);
    const auto sound = outside.writeFile("sound.wav", silentWav());
    for (const auto& source : {picture, sound}) {
        SCOPED_TRACE(source.filename().string());
        // The true flag is what makes the still picture fail; a PNG imported with false is
        // accepted as an image. The sound file is valid media but has no picture track, so both
        // end in the same message.
        const auto forcedVideo = importer.importFile(source, source.filename().string(), assets(), true);
        ASSERT_FALSE(forcedVideo.has_value());
        EXPECT_EQ(forcedVideo.error().message(), "No video track found in media file");
        EXPECT_THAT(filesIn(assets()), ::testing::IsEmpty());
    }
}

TEST_F(ManagedAssetImporterTest, LeavesNothingBehindWhenTheSourceIsGone) {
    const auto asset = importer.importFile(outside / "vanished.png", "vanished.png", assets(), false);
    ASSERT_FALSE(asset.has_value());
    EXPECT_EQ(asset.error().kind(), Kind::fileSystem);
    EXPECT_THAT(asset.error().message(), ::testing::HasSubstr("vanished.png"));
    EXPECT_TRUE(filesIn(assets()).empty());

    // A folder with a picture's extension exists but cannot be imported, so existence alone must
    // not be enough.
    fs::create_directories(outside / "folder.png");
    EXPECT_FALSE(importer.importFile(outside / "folder.png", "folder.png", assets(), false).has_value());
    EXPECT_TRUE(filesIn(assets()).empty());
}

// What a drop may name besides a file of media: the import answers at once, reads nothing it cannot
// measure and leaves nothing of it in the folder the asset server serves.
TEST_F(ManagedAssetImporterTest, RefusesWhatIsNoRegularFileAndKeepsNothingOfIt) {
    const auto fifo = outside / "pipe.png";
    // Nothing opens the pipe for writing, so a plain blocking open for reading would never return.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto secret = outside.writeFile("passwd", "root:x:0:0:root:/root:/bin/bash\n");
    fs::create_symlink(secret, outside / "passwd.png");
    fs::create_symlink("/dev/null", outside / "null.png");
    struct Case {
        fs::path source;
        Kind kind;
        std::string message;
    };
    // Links are followed before the file type is judged. null.png leads to a device and is refused
    // as no regular file; passwd.png leads to a regular text file, gets past that check and fails
    // only when it is measured, so no copy of its text may remain.
    const Case cases[] = {
        {fifo, Kind::fileSystem, "Cannot copy pipe.png: not a regular file"},
        {outside / "null.png", Kind::fileSystem, "Cannot copy null.png: not a regular file"},
        {outside / "passwd.png", Kind::cannotReadImageDimensions, "Cannot read image dimensions from file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.filename().string());
        // The import runs on its own thread so that a hang shows up as a timeout rather than
        // stopping the whole test run.
        auto imported = std::async(std::launch::async, [&] {
            return importer.importFile(c.source, c.source.filename().string(), assets(), false);
        });
        const bool answered = imported.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        // The future of std::async waits for its task when it is destroyed. Without this release,
        // the failing assertion below would return from the test and then block on the stuck
        // import.
        if (!answered) {
            // Lets an open that waits for a writer through, so that the test ends.
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        }
        ASSERT_TRUE(answered) << "the import waits on what it reads";
        const auto asset = imported.get();
        ASSERT_FALSE(asset.has_value());
        EXPECT_EQ(asset.error().kind(), c.kind);
        EXPECT_EQ(asset.error().message(), c.message);
        EXPECT_THAT(filesIn(assets()), ::testing::IsEmpty());
    }

    // A link to a picture is the picture.
    writePng(outside / "real.png", 5, 4);
    fs::create_symlink(outside / "real.png", outside / "linked.png");
    const auto linked = importer.importFile(outside / "linked.png", "linked.png", assets(), false);
    ASSERT_TRUE(linked.has_value()) << linked.error().message();
    EXPECT_EQ((PixelSize{linked->width, linked->height}), (PixelSize{5, 4}));
    // The copy holds the bytes of the link's target, so the stored asset does not depend on the
    // link.
    EXPECT_EQ(fileContents(assets() / linked->filename), fileContents(outside / "real.png"));
}

TEST_F(ManagedAssetImporterTest, ImportsUnknownTypesAsImagesAndNamelessFilesAsBin) {
    const auto weird = outside / "picture.weird";
    // vips_pngsave writes PNG whatever the file is called, so the name says nothing here and the
    // expected image/png can come only from the content.
    writePng(weird, 3, 2);
    const auto asset = importer.importFile(weird, "picture.weird", assets(), false);
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->mimeType, "image/png");
    EXPECT_TRUE(asset->filename.ends_with(".weird"));

    const auto bare = outside / "noextension";
    writePng(bare, 3, 2);
    const auto nameless = importer.importFile(bare, "noextension", assets(), false);
    ASSERT_TRUE(nameless.has_value());
    EXPECT_TRUE(nameless->filename.ends_with(".bin"));
    EXPECT_EQ(nameless->mimeType, "image/png");
}

TEST_F(ManagedAssetImporterTest, DropsReturnServableURLsInOrderAndLeaveOutFailures) {
    // The name mixes characters with a meaning in URLs, a double dot, a space and a non-ASCII
    // letter, to show that the returned URL still leads to the file.
    const auto hostile = outside / "a#b..c%d? ü.png";
    writePng(hostile, 8, 6);
    const auto text = outside.writeFile("readme.txt", "text");
    const auto video = outside / "clip.mp4";
    tamsel::testing::writeTestVideo(video, {.frameCount = 3});

    LogCapture logs;
    // Four paths go in and three infos come out: the text file is logged and skipped, the others
    // keep their order. The picture dropped twice is stored twice, so entries 0 and 2 have
    // different URLs.
    const auto infos = importer.importDroppedFiles({hostile, text, video, hostile}, assets());
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].name, "a#b..c%d? ü.png");
    EXPECT_EQ(infos[1].name, "clip.mp4");
    EXPECT_TRUE(infos[1].isVideo);
    EXPECT_NE(infos[0].url, infos[2].url);
    EXPECT_TRUE(logs.contains(LogLevel::error,
                              "Failed to import dropped file readme.txt: Cannot read image dimensions from file"));
    EXPECT_FALSE(logs.contains(LogLevel::error, "no importable media"));

    httplib::Client client("127.0.0.1", server.port());
    // With the client's own encoding off, the path is sent as the importer wrote it, so a
    // character left unescaped would show up as a failed request.
    client.set_url_encode(false);
    for (const auto& info : infos) {
        SCOPED_TRACE(info.url);
        const auto prefix = fmt::format("http://localhost:{}", server.port());
        ASSERT_TRUE(info.url.starts_with(server.addresses().base() + "/assets/"));
        // Cutting off scheme, host and port leaves the path that the client needs.
        const auto answer = client.Get(info.url.substr(prefix.size()));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, fileContents(info.name == "clip.mp4" ? video : hostile));
    }

    const auto json = platform::jsonOf(infos[0]);
    // Comparing dumps of ordered JSON checks the order of the keys as well as their values.
    EXPECT_EQ(json.dump(), nlohmann::ordered_json({{"url", infos[0].url},
                                                   {"name", "a#b..c%d? ü.png"},
                                                   {"width", 8},
                                                   {"height", 6},
                                                   {"mimeType", "image/png"},
                                                   {"isVideo", false},
                                                   {"originalLocationPath", hostile.string()}})
                               .dump());
    // An info without a source path leaves the key out instead of writing an empty value.
    EXPECT_FALSE(platform::jsonOf(ManagedAssetInfo{}).contains("originalLocationPath"));
}

// An empty drop is not an error and logs nothing. A drop in which each file fails logs one error
// for the file and then a closing one for the drop.
TEST_F(ManagedAssetImporterTest, ReportsADropWithNothingImportable) {
    LogCapture logs;
    EXPECT_TRUE(importer.importDroppedFiles({}, assets()).empty());
    EXPECT_TRUE(logs.records().empty());

    const auto text = outside.writeFile("only.txt", "text");
    EXPECT_TRUE(importer.importDroppedFiles({text}, assets()).empty());
    EXPECT_TRUE(logs.contains(LogLevel::error, "Failed to import dropped file only.txt"));
    EXPECT_TRUE(logs.contains(LogLevel::error, "Drop interception completed with no importable media files"));
}

}  // namespace
}  // namespace tamsel::workspace
