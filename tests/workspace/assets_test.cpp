/*
 * Drives WorkspaceAssetManager::saveAsset with an id and a data URL against a temporary folder,
 * then checks both the returned result and what lies on disk. A success carries the file name and,
 * where the image could be measured, its pixel size; a failure carries an AssetError kind. The
 * file name comes from the id, the extension from the MIME type, and a digest of the bytes joins
 * the name once another picture holds it. Several tests save repeatedly into one folder, so the
 * order of their saves matters.
 */
#include "workspace/assets.hpp"
#include "support/test_image.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base64.hpp"
#include "platform/logger.hpp"
#include "platform/sha256.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::workspace {
namespace {

namespace fs = std::filesystem;
using platform::LogCapture;
using platform::LogLevel;
using tamsel::testing::TempDir;

using tamsel::testing::pngBytes;

// GoogleTest builds a new fixture for each test, so no test sees another's files. The folder is
// declared before the manager because the manager's path is made from it. Nothing here creates
// "ws", which lets a test check that a refused save left it absent.
struct Assets : ::testing::Test {
    TempDir dir;
    WorkspaceAssetManager manager{Workspace{dir / "ws"}};
};

TEST_F(Assets, ImageIsStoredUnderItsIdWithItsPixelSize) {
    const std::string png = pngBytes(3, 2);
    LogCapture log;
    const auto saved = manager.saveAsset("asset:abc", "data:image/png;base64," + platform::base64Encode(png));
    // The streamed message is evaluated only when the assertion fails, so error() is not asked of
    // a successful result.
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->filename, "asset_abc.png");
    EXPECT_EQ(saved->dimensions, (std::pair{3, 2}));
    EXPECT_EQ(dir.readFile("ws/assets/asset_abc.png"), png);
    EXPECT_TRUE(log.contains(LogLevel::info, "📐 Extracted image dimensions: 3.000000 x 2.000000"));
    EXPECT_TRUE(log.contains(LogLevel::info, "📝 Asset saved at: "));
}

TEST_F(Assets, ExtensionsAndDimensionsByType) {
    // The bytes open like a JPEG but hold no frame header, so there is no size to read; the asset
    // must be saved all the same.
    const std::string jpegLike = platform::base64Encode(std::string("\xff\xd8\xff\xe0 not really", 15));
    struct Case {
        const char* id;
        std::string dataURL;
        const char* filename;
        bool hasDimensions;
    };
    // An unknown MIME type falls back to .bin, every colon in an id becomes an underscore, and
    // line breaks inside the base64 are skipped. The last case decodes to the bare 8-byte PNG
    // signature, which has no dimensions.
    const Case cases[] = {
        {"a", "data:image/jpeg;base64," + jpegLike, "a.jpg", false},
        {"b", "data:video/mp4;base64,AAAAGGZ0eXBtcDQy", "b.mp4", false},
        {"c", "data:application/x-nothing-known;base64,QUJD", "c.bin", false},
        {"d:e:f", "data:image/png;base64," + platform::base64Encode(pngBytes(1, 1)), "d_e_f.png", true},
        {"g", "data:image/png;base64,iVBO\nRw0K\r\nGgo=", "g.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto saved = manager.saveAsset(c.id, c.dataURL);
        ASSERT_TRUE(saved) << saved.error().message();
        EXPECT_EQ(saved->filename, c.filename);
        EXPECT_EQ(saved->dimensions.has_value(), c.hasDimensions);
        EXPECT_TRUE(fs::exists(dir / "ws" / "assets" / c.filename));
    }
    EXPECT_EQ(dir.readFile("ws/assets/g.png"), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(Assets, BadInputIsRefusedBeforeTheDiskIsTouched) {
    struct Case {
        const char* id;
        const char* dataURL;
        AssetError::Kind kind;
    };
    // The "data:" prefix is matched case-sensitively and a comma is required. A URL without the
    // base64 marker counts as failed decoding, not as a malformed URL.
    const Case cases[] = {
        {"a", "image/png;base64,QUJD", AssetError::Kind::invalidDataURL},
        {"a", "data:image/png;base64", AssetError::Kind::invalidDataURL},
        {"a", "DATA:image/png;base64,QUJD", AssetError::Kind::invalidDataURL},
        {"a", "data:text/plain,hello", AssetError::Kind::base64DecodingFailed},
        {"..", "data:image/png;base64,QUJD", AssetError::Kind::invalidFileName},
        {"", "data:image/png;base64,QUJD", AssetError::Kind::invalidFileName},
        {"x/..", "data:image/png;base64,QUJD", AssetError::Kind::invalidFileName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.dataURL);
        const auto saved = manager.saveAsset(c.id, c.dataURL);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, c.kind);
        // The cases share one folder, so a directory left by any of them would also fail those
        // after it.
        EXPECT_FALSE(fs::exists(dir / "ws"));
    }
    EXPECT_EQ((AssetError{AssetError::Kind::invalidDataURL, {}}.message()), "Invalid data URL format");
    EXPECT_EQ((AssetError{AssetError::Kind::base64DecodingFailed, {}}.message()), "Failed to decode base64 data");
    EXPECT_EQ((AssetError{AssetError::Kind::unsupportedMimeType, "x/y"}.message()), "Unsupported MIME type: x/y");
}

TEST_F(Assets, PathsInIdsStayInsideTheAssetsFolder) {
    // Only the last path component names the file. Joined unchanged to ws/assets, this id would
    // climb two levels and land at escape.png beside ws, which is checked below.
    const auto saved = manager.saveAsset("../../escape", "data:image/png;base64,QUJD");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->filename, "escape.png");
    EXPECT_TRUE(fs::exists(dir / "ws" / "assets" / "escape.png"));
    EXPECT_FALSE(fs::exists(dir / "escape.png"));
}

TEST_F(Assets, AnExistingFileIsNeverOverwrittenNorTakenForOtherBytes) {
    ASSERT_TRUE(manager.saveAsset("asset:1", "data:image/png;base64,QUJD"));
    {
        // Capturing starts after the first save, whose own "saved" line would otherwise break the
        // check that the repeat writes nothing.
        LogCapture log;
        const auto same = manager.saveAsset("asset:1", "data:image/png;base64,QUJD");
        ASSERT_TRUE(same);
        EXPECT_EQ(same->filename, "asset_1.png");
        EXPECT_TRUE(log.contains(LogLevel::info, "Asset already exists at asset_1.png, skipping write"));
        EXPECT_FALSE(log.contains(LogLevel::info, "📝 Asset saved at: "));
    }

    // Another picture under the same id: the first keeps its bytes, the second gets its own file.
    const std::string digest = platform::sha256Hex(std::string_view("XYZ")).substr(0, 16);
    const auto other = manager.saveAsset("asset:1", "data:image/png;base64,WFla");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->filename, "asset_1-" + digest + ".png");
    EXPECT_EQ(dir.readFile("ws/assets/asset_1.png"), "ABC");
    EXPECT_EQ(dir.readFile("ws/assets/" + other->filename), "XYZ");

    // Saved again, it is found under that name; nothing more is written.
    const auto again = manager.saveAsset("asset:1", "data:image/png;base64,WFla");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->filename, other->filename);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "ws" / "assets"), fs::directory_iterator()), 2);

    // A third picture whose digest name is taken by other bytes goes one further.
    dir.writeFile("ws/assets/asset_2.png", "first");
    // Both the plain name and the digest name are occupied by different bytes, so the numbering
    // starts at -2.
    const std::string thirdDigest = platform::sha256Hex(std::string_view("ABC")).substr(0, 16);
    dir.writeFile("ws/assets/asset_2-" + thirdDigest + ".png", "squatter");
    const auto third = manager.saveAsset("asset:2", "data:image/png;base64,QUJD");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->filename, "asset_2-" + thirdDigest + "-2.png");
    EXPECT_EQ(dir.readFile("ws/assets/" + third->filename), "ABC");
    EXPECT_EQ(dir.readFile("ws/assets/asset_2-" + thirdDigest + ".png"), "squatter");
}

TEST_F(Assets, FolderFailureIsReported) {
    // A plain file at the folder's path makes the folder impossible to create; the failure comes
    // back as a result and the file keeps its content.
    dir.writeFile("ws/assets", "a file where the folder belongs");
    const auto saved = manager.saveAsset("a", "data:image/png;base64,QUJD");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, AssetError::Kind::fileSystem);
    EXPECT_EQ(dir.readFile("ws/assets"), "a file where the folder belongs");
}

}  // namespace
}  // namespace tamsel::workspace
