#include "records/input_copier.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/base64.hpp"
#include "platform/sha256.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

using tamsel::records::copyInputReference;
using tamsel::records::InputCopyError;
using tamsel::records::InputCopyOptions;
using tamsel::records::inputFileExtension;
using tamsel::records::Tolm;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::TempDir;
namespace fs = std::filesystem;
using Kind = InputCopyError::Kind;

namespace {

Tolm item(std::string dataRef, std::map<std::string, std::string> meta = {}) {
    return Tolm{tamsel::platform::Uuid::random(), Tolm::Kind::image, std::move(dataRef), std::nullopt,
                std::chrono::system_clock::now(), std::move(meta)};
}

}  // namespace

TEST(InputFileExtension, FromTheReferenceOrTheMimeType) {
    struct Case {
        Tolm tolm;
        const char* extension;
    };
    const Case cases[] = {
        {item("file:///tmp/photo.PNG"), "png"},
        {item("file:///tmp/clip.final.Mp4"), "mp4"},
        {item("/tmp/a.tar.gz"), "gz"},
        {item("http://localhost:4000/assets/x.webp?v=2"), "webp"},
        {item("file:///tmp/odd.j$p!g"), "j-p-g"},
        {item("file:///tmp/odd.%24%24"), ""},  // only separators: empty, not a fallback
        {item("data:image/png;base64,AAAA", {{"mime", "image/jpeg"}}), "jpg"},
        {item("data:image/png;base64,AAAA", {{"mime", "image/jpg"}}), "bin"},
        {item("data:image/png;base64,AAAA", {{"mime", "IMAGE/PNG"}}), "png"},
        {item("data:image/png;base64,AAAA"), "bin"},
        {item("file:///tmp/with space.png", {{"mime", "image/gif"}}), "gif"},  // no URL: falls back
        {item("shape:abc"), "bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tolm.dataRef);
        EXPECT_EQ(inputFileExtension(c.tolm), c.extension);
    }
}

class InputCopierTest : public ::testing::Test {
protected:
    TempDir workspace;
    InputCopyOptions options{.allowedSourceFolders = {workspace.path()}};

    std::expected<std::string, InputCopyError> copy(std::string_view reference, const char* name = "in_01_x.bin",
                                                    Tolm::Kind kind = Tolm::Kind::image) {
        fs::create_directories(workspace / "inputs");
        return copyInputReference(reference, kind, workspace / "inputs" / name, options);
    }
};

TEST_F(InputCopierTest, DataUrlsAreDecodedAndHashed) {
    const std::string bytes("\x89PNG\r\n\x1a\n\0\x01", 10);
    const auto digest = copy("data:image/png;base64," + tamsel::platform::base64Encode(bytes));
    ASSERT_TRUE(digest.has_value()) << digest.error().message();
    EXPECT_EQ(workspace.readFile("inputs/in_01_x.bin"), bytes);
    EXPECT_EQ(*digest, tamsel::platform::sha256Hex(bytes));
}

TEST_F(InputCopierTest, RefusedReferencesWriteNothing) {
    struct Case {
        std::string reference;
        Tolm::Kind kind;
        Kind error;
        std::string message;
    };
    const std::string longAudio = "data:audio/mpeg;base64," + std::string(100, 'A');
    const Case cases[] = {
        {"data:image/png;base64,AAAA\nAAAA", Tolm::Kind::image, Kind::invalidDataUrl, "Invalid data URL"},
        {"data:image/png,AAAA", Tolm::Kind::image, Kind::invalidDataUrl, "Invalid data URL"},
        {longAudio, Tolm::Kind::audio, Kind::unsupportedReference, "Unsupported ref: " + longAudio.substr(0, 60)},
        {"data:text/plain,hi", Tolm::Kind::shape, Kind::unsupportedReference, "Unsupported ref: data:text/plain,hi"},
        {"https://example.org/a.png", Tolm::Kind::image, Kind::unsupportedReference,
         "Unsupported ref: https://example.org/a.png"},
        {"file:///tmp/with space.png", Tolm::Kind::image, Kind::invalidFileUrl,
         "Invalid file URL: file:///tmp/with space.png"},
        // A media item whose reference is empty or unknown is not passed off as shape text.
        {"", Tolm::Kind::image, Kind::unsupportedReference, "Unsupported ref: "},
        {"shape:abc", Tolm::Kind::video, Kind::unsupportedReference, "Unsupported ref: shape:abc"},
        {"abc", Tolm::Kind::audio, Kind::unsupportedReference, "Unsupported ref: abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        const auto result = copy(c.reference, "out.bin", c.kind);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.error);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_FALSE(fs::exists(workspace / "inputs" / "out.bin"));
    }
    EXPECT_EQ((InputCopyError{Kind::invalidDataUrl, ""}.code()), 1);
    EXPECT_EQ((InputCopyError{Kind::unsupportedReference, ""}.code()), 2);
    EXPECT_EQ((InputCopyError{Kind::invalidFileUrl, ""}.code()), 3);
}

TEST_F(InputCopierTest, ShapeReferencesBecomeText) {
    for (const char* reference : {"shape:k3j4", "k3j4"}) {
        for (Tolm::Kind kind : {Tolm::Kind::shape, Tolm::Kind::composite}) {
            ASSERT_TRUE(copy(reference, "s.txt", kind).has_value());
            EXPECT_EQ(workspace.readFile("inputs/s.txt"), std::string("TLDraw shape reference: ") + reference);
        }
    }
}

TEST_F(InputCopierTest, FilesAreCopiedOnlyFromAllowedFoldersAndNeverOverAnExistingFile) {
    const fs::path source = workspace.writeFile("assets/photo of me.png", "image bytes");
    const auto copied =
        copy("file://" + std::string("") + (workspace / "assets/photo%20of%20me.png").string(), "a.png");
    ASSERT_TRUE(copied.has_value()) << copied.error().message();
    EXPECT_EQ(workspace.readFile("inputs/a.png"), "image bytes");
    EXPECT_EQ(*copied, tamsel::platform::sha256Hex(std::string("image bytes")));

    ASSERT_TRUE(copy(source.string(), "b.png").has_value());
    EXPECT_EQ(workspace.readFile("inputs/b.png"), "image bytes");

    workspace.writeFile("inputs/c.png", "old");
    const auto existing = copy(source.string(), "c.png");
    ASSERT_FALSE(existing.has_value());
    EXPECT_EQ(existing.error().kind, Kind::fileSystem);
    EXPECT_EQ(workspace.readFile("inputs/c.png"), "old");

    TempDir elsewhere;
    const fs::path secret = elsewhere.writeFile("id_rsa", "private key");
    fs::create_symlink(secret, workspace / "assets" / "link.png");
    for (const std::string& reference :
         {secret.string(), "file://" + secret.string(), (workspace / "assets" / "link.png").string(),
          (workspace / "assets" / ".." / ".." / secret.lexically_relative("/")).string()}) {
        SCOPED_TRACE(reference);
        const auto refused = copy(reference, "d.bin");
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, Kind::sourceNotAllowed);
        EXPECT_FALSE(fs::exists(workspace / "inputs" / "d.bin"));
    }
    const auto missing = copy((workspace / "assets" / "missing.png").string(), "e.bin");
    ASSERT_FALSE(missing.has_value());
}

// The canvas saves its media as "/assets/<name>": such a path names a file of the workspace's
// assets folder, never one of the machine's root.
TEST_F(InputCopierTest, WorkspaceAssetPathsAreCopiedFromTheAssetsFolderOnly) {
    options.assetsFolder = workspace / "assets";
    workspace.writeFile("assets/red square.png", "red pixels");
    const auto copied = copy("/assets/red%20square.png", "a.png");
    ASSERT_TRUE(copied.has_value()) << copied.error().message();
    EXPECT_EQ(workspace.readFile("inputs/a.png"), "red pixels");
    EXPECT_EQ(*copied, tamsel::platform::sha256Hex(std::string("red pixels")));

    TempDir elsewhere;
    fs::create_symlink(elsewhere.writeFile("id_rsa", "private key"), workspace / "assets" / "link.png");
    EXPECT_FALSE(copy("/assets/missing.png", "m.png").has_value());
    const std::pair<std::string, Kind> refused[] = {
        {"/assets/link.png", Kind::sourceNotAllowed},
        {"/assets/..%2F..%2Fetc%2Fpasswd", Kind::unsupportedReference},
        {"/assets/%2E%2E", Kind::unsupportedReference},
        {"/assets/processed/x.png", Kind::unsupportedReference},
    };
    for (const auto& [reference, kind] : refused) {
        SCOPED_TRACE(reference);
        const auto result = copy(reference, "r.png");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, kind);
        EXPECT_FALSE(fs::exists(workspace / "inputs" / "r.png"));
    }
}

// A FIFO named as an input, by its path, a file URL or the canvas's asset path, ends the copy at
// once with an error instead of waiting for a writer for ever, and leaves nothing in the job folder.
TEST_F(InputCopierTest, APipeAsAnInputIsRefusedAtOnce) {
    options.assetsFolder = workspace / "assets";
    fs::create_directories(workspace / "assets");
    const fs::path fifo = workspace / "assets" / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& reference : {fifo.string(), "file://" + fifo.string(), std::string("/assets/pipe.png")}) {
        SCOPED_TRACE(reference);
        auto copied = std::async(std::launch::async, [&] { return copy(reference, "p.png"); });
        const bool answered = copied.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!answered) {
            // Lets an open that waits for a writer through, so that the test ends.
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        }
        ASSERT_TRUE(answered) << "the copy waits on the pipe";
        const auto result = copied.get();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, Kind::fileSystem);
        EXPECT_THAT(result.error().message(), ::testing::HasSubstr("pipe.png"));
        EXPECT_TRUE(fs::is_empty(workspace / "inputs"));
    }
}

// Files of several copy pieces arrive whole with the hash of their bytes, whether the kernel
// copies them (one file system) or they go through the copier's buffer (another file system).
TEST_F(InputCopierTest, LargeFilesArriveWholeWithTheirHash) {
    std::string content((8 << 20) * 2 + (1 << 20) + 123, '\0');
    std::uint64_t state = 42;
    for (char& c : content) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        c = static_cast<char>(state >> 56);
    }
    const std::string expectedDigest = tamsel::platform::sha256Hex(content);
    std::optional<TempDir> other;
    std::vector<fs::path> sources{workspace / "assets" / "video.mp4"};
    struct stat here {
    }, there{};
    if (fs::is_directory("/dev/shm") && (other.emplace("/dev/shm/tamsel-test-"), true) &&
        ::stat(workspace.path().c_str(), &here) == 0 && ::stat(other->path().c_str(), &there) == 0 &&
        here.st_dev != there.st_dev) {
        sources.push_back(*other / "video.mp4");
        options.allowedSourceFolders.push_back(other->path());
    }
    int n = 0;
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source);
        fs::create_directories(source.parent_path());
        std::ofstream(source, std::ios::binary) << content;
        const std::string name = "in_0" + std::to_string(++n) + "_v.mp4";
        const auto digest = copy(source.string(), name.c_str(), Tolm::Kind::video);
        ASSERT_TRUE(digest.has_value()) << digest.error().message();
        EXPECT_EQ(*digest, expectedDigest);
        EXPECT_TRUE(workspace.readFile(fs::path("inputs") / name) == content);
    }
}

TEST_F(InputCopierTest, LoopbackAssetsAreDownloadedFromTheAssetServerOnly) {
    FakeHttpServer server;
    server.answer("GET", "/assets/pic.png", Answer::text(200, "picture", "image/png"));
    server.answer("GET", "/assets/gone.png", Answer::text(404, "not found"));
    const std::string key(32, 'c');
    server.answer("GET", "/" + key + "/assets/keyed.png", Answer::text(200, "keyed picture", "image/png"));
    options.assetServerPort = static_cast<std::uint16_t>(server.port());
    const std::string base = "http://localhost:" + std::to_string(server.port());

    const auto fetched = copy(base + "/assets/pic.png", "p.png");
    ASSERT_TRUE(fetched.has_value()) << fetched.error().message();
    EXPECT_EQ(workspace.readFile("inputs/p.png"), "picture");
    EXPECT_EQ(*fetched, tamsel::platform::sha256Hex(std::string("picture")));
    // The address the page has carries the server's key.
    const auto keyed = copy(base + "/" + key + "/assets/keyed.png", "k.png");
    ASSERT_TRUE(keyed.has_value()) << keyed.error().message();
    EXPECT_EQ(workspace.readFile("inputs/k.png"), "keyed picture");

    const auto notFound = copy(base + "/assets/gone.png", "g.png");
    ASSERT_FALSE(notFound.has_value());
    EXPECT_EQ(notFound.error().kind, Kind::download);
    EXPECT_FALSE(fs::exists(workspace / "inputs" / "g.png"));
    EXPECT_EQ(std::distance(fs::directory_iterator(workspace / "inputs"), fs::directory_iterator{}), 2);

    for (const std::string& reference :
         std::vector<std::string>{"http://localhost.example.org/assets/pic.png", "http://localhost:1/assets/pic.png",
                                  base + "/secrets/pic.png", base + "/secrets/assets/pic.png",
                                  "http://localhost/assets/pic.png", "http://localhost:99999999/assets/x"}) {
        SCOPED_TRACE(reference);
        const auto refused = copy(reference, "r.png");
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, Kind::unsupportedReference);
    }
    EXPECT_EQ(server.requestCount(), 3u);
}
