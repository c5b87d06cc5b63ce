/*
 * Tests how a reference picture is found, scaled to an exact frame and cached on disk.
 * loadReference takes the bytes from a file, a stored asset or a data URL and records their
 * digest; render draws them with a fit or fill policy on a background; normalize does the same but
 * keeps the drawing under a name hashed from the source and the settings, so a repeated call finds
 * it again. The fixtures put the cache and the workspace into a temporary folder. Most tests build
 * their input with reference(), which goes through loadReference itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <vips/vips8>

#include "generation/preprocessing/reference_image_normalizer.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/percent_encoding.hpp"
#include "platform/sha256.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"
#include "tolms/core/image_processing.hpp"

namespace tamsel::generation {
namespace {

namespace fs = std::filesystem;
using Normalizer = ReferenceImageNormalizer;
using Background = Normalizer::BackgroundMode;
using Policy = Normalizer::FitPolicy;
using records::Tolm;

constexpr tamsel::testing::Rgba kRed{255, 0, 0};

// An opaque red picture of the given size, encoded in `format` (PNG pictures come from pngBytes).
std::string redImage(int width, int height, tolms::ImageFormat format) {
    // Four bytes per pixel, red, green, blue and alpha, so a 4 × 4 picture fills 64 bytes.
    tolms::RgbaImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) {
        image.pixels.insert(image.pixels.end(), {255, 0, 0, 255});
    }
    auto encoded = tolms::ImageProcessing::encode(image, format);
    EXPECT_TRUE(encoded.has_value());
    // A failed encoding is already recorded by the check above; the empty string merely lets the
    // caller run on.
    return encoded.value_or("");
}

// An image item without data or metadata. Until a test adds a source, loadReference refuses it as
// unsupported.
Tolm imageTolm() {
    Tolm tolm;
    tolm.kind = Tolm::Kind::image;
    return tolm;
}

// Loads the bytes the way a real item is loaded, so that data, digest and the other fields agree
// with each other. The data URL carries the picture, so no workspace is needed.
Normalizer::ReferenceImage reference(std::string bytes) {
    Tolm tolm = imageTolm();
    tolm.dataRef = platform::makeDataURL("image/png", bytes);
    auto loaded = Normalizer::loadReference(tolm, std::nullopt);
    EXPECT_TRUE(loaded.has_value());
    return loaded.value_or(Normalizer::ReferenceImage{});
}

std::vector<double> pixelAt(const vips::VImage& image, int x, int y) {
    return image.getpoint(x, y);
}

// Compares as many bands as expected has: missing bands fail, extra ones are ignored. With the
// default tolerance a band that should be 0 may read 6 but not 7, which leaves room for JPEG and
// scaling errors.
bool near(const std::vector<double>& pixel, std::vector<double> expected, double tolerance = 6.0) {
    for (std::size_t band = 0; band < expected.size(); ++band) {
        if (band >= pixel.size() || std::abs(pixel[band] - expected[band]) > tolerance) {
            return false;
        }
    }
    return true;
}

TEST(ReferenceImageNormalizerTest, DrawsFitWithBandsAndFillCroppedOnEachBackground) {
    // A 2:1 picture for a 16:9 frame, so the policies must differ. The scales are 1280/1000 = 1.28
    // and 720/500 = 1.44; fit takes the smaller and gets 1280 × 640, fill the larger and gets 1440
    // × 720.
    const auto source = reference(tamsel::testing::pngBytes(1000, 500, kRed));
    struct Case {
        Policy policy;
        Background background;
        // Left empty for fill, where the picture covers the whole frame and no background shows.
        std::vector<double> backgroundPixel;  // RGB(A) of an uncovered pixel
        // Transparency needs an alpha band, so that background gives four bands and the opaque
        // ones three.
        int bands;
    };
    const Case cases[] = {
        {Policy::fit, Background::transparent, {0, 0, 0, 0}, 4},
        {Policy::fit, Background::black, {0, 0, 0}, 3},
        {Policy::fit, Background::white, {255, 255, 255}, 3},
        {Policy::fill, Background::transparent, {}, 4},
        {Policy::fill, Background::white, {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(platform::rawValue(c.policy)) + " " + std::string(platform::rawValue(c.background)));
        const auto drawn = Normalizer::render(source, c.policy, c.background, 1280, 720);
        ASSERT_TRUE(drawn.has_value());
        // libvips reads from this buffer without copying it, so drawn must outlive image.
        const auto image = vips::VImage::new_from_buffer(drawn->bytes.data(), drawn->bytes.size(), "");
        ASSERT_EQ(image.width(), 1280);
        ASSERT_EQ(image.height(), 720);
        ASSERT_EQ(image.bands(), c.bands);
        const std::vector<double> red =
            c.bands == 4 ? std::vector<double>{255, 0, 0, 255} : std::vector<double>{255, 0, 0};
        EXPECT_TRUE(near(pixelAt(image, 640, 360), red));
        if (c.policy == Policy::fit) {
            // 1280 × 640 centred: 40-pixel bands above and below.
            for (const int y : {0, 38, 681, 719}) {
                // The picture covers rows 40 to 679. Rows 38 and 681 lie just outside it and stop
                // short of the seam, where scaling and JPEG compression may blend the colours.
                EXPECT_TRUE(near(pixelAt(image, 640, y), c.backgroundPixel)) << "y " << y;
            }
            for (const int y : {42, 677}) {
                EXPECT_TRUE(near(pixelAt(image, 640, y), red)) << "y " << y;
            }
        } else {
            // 1440 × 720 with 80 pixels cut on each side: red up to every edge.
            for (const auto& [x, y] : {std::pair{0, 0}, {1279, 0}, {0, 719}, {1279, 719}}) {
                // The corners are the first place where the background would show if the scaled
                // picture were too small or placed off centre.
                EXPECT_TRUE(near(pixelAt(image, x, y), red)) << x << "," << y;
            }
        }
    }
}

TEST(ReferenceImageNormalizerTest, FillCutsTheSameAmountFromOppositeSides) {
    // Left half blue, right half green, 1000 × 500; fill into 500 × 500 keeps the middle 500
    // columns: 250 blue then 250 green, so the seam lands in the middle.
    tolms::RgbaImage image{1000, 500, {}};
    // Pixels are appended row by row from the top left, the order in which y and x run here.
    for (int y = 0; y < 500; ++y) {
        for (int x = 0; x < 1000; ++x) {
            // The list type is spelled out because a bare brace list cannot be an operand of the
            // conditional operator.
            image.pixels.insert(image.pixels.end(), x < 500 ? std::initializer_list<std::uint8_t>{0, 0, 255, 255}
                                                            : std::initializer_list<std::uint8_t>{0, 255, 0, 255});
        }
    }
    const auto source = reference(tolms::ImageProcessing::encode(image, tolms::ImageFormat::png).value());
    // The scale is max(500/1000, 500/500) = 1, so nothing is resampled and the test sees the
    // cropping alone: 250 columns go on each side.
    const auto drawn = Normalizer::render(source, Policy::fill, Background::transparent, 500, 500);
    ASSERT_TRUE(drawn.has_value());
    const auto out = vips::VImage::new_from_buffer(drawn->bytes.data(), drawn->bytes.size(), "");
    // Blue should end at column 249 and green begin at 250. Sampling 247 and 252 allows for a
    // small blur, yet a crop that is off by three columns either way fails.
    EXPECT_TRUE(near(pixelAt(out, 247, 250), {0, 0, 255, 255}));
    EXPECT_TRUE(near(pixelAt(out, 252, 250), {0, 255, 0, 255}));
}

// Gives each test an empty temporary folder and a 40 × 20 red source. The cache path is only named
// here, not created, so normalize has to make the folder itself, and tests can check whether it
// did.
class NormalizeTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    fs::path cache = dir / "assets" / "processed";
    Normalizer::ReferenceImage source = reference(tamsel::testing::pngBytes(40, 20, kRed));
};

TEST_F(NormalizeTest, BackgroundChoosesTheFormatAndTheFileIsWrittenAlone) {
    struct Case {
        Background background;
        std::string mime;
        std::string extension;
        // The first bytes of the written file, which show the real format independently of its
        // extension and the reported type.
        std::string magic;
    };
    for (const auto& c : {Case{Background::transparent, "image/png", ".png", "\x89PNG"},
                          Case{Background::black, "image/jpeg", ".jpg", "\xFF\xD8\xFF"},
                          Case{Background::white, "image/jpeg", ".jpg", "\xFF\xD8\xFF"}}) {
        const auto result = Normalizer::normalize(source, Policy::fit, c.background, cache, 64, 48);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->mimeType, c.mime);
        EXPECT_EQ(result->fileURL.extension(), c.extension);
        EXPECT_EQ(result->fileURL.parent_path(), cache);
        EXPECT_EQ(result->fileURL.filename().string(), "video-ref-" + result->cacheKey + c.extension);
        const std::string written = dir.readFile(result->fileURL);
        EXPECT_TRUE(written.starts_with(c.magic));
        // The digest covers the file as stored, not the source picture or the undrawn pixels.
        EXPECT_EQ(result->normalizedSha256, platform::sha256Hex(written));
        // The background is part of the key, so the three rounds share a folder and still never
        // find each other's drawing.
        EXPECT_FALSE(result->cacheHit);
    }
    // Nothing but the three results: no temporary is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 3);
}

TEST_F(NormalizeTest, SecondCallIsACacheHitOnTheSameFile) {
    const auto first = Normalizer::normalize(source, Policy::fill, Background::black, cache, 100, 50);
    ASSERT_TRUE(first.has_value());
    // The same arguments give the same key and hence the same path, where the first call left its
    // file.
    const auto second = Normalizer::normalize(source, Policy::fill, Background::black, cache, 100, 50);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(first->cacheHit);
    EXPECT_TRUE(second->cacheHit);
    EXPECT_EQ(second->fileURL, first->fileURL);
    EXPECT_EQ(second->cacheKey, first->cacheKey);
    EXPECT_EQ(second->normalizedSha256, first->normalizedSha256);
    // This digest describes the input bytes; normalizedSha256 describes the drawing. The two must
    // not be mixed up when comparing results.
    EXPECT_EQ(second->sourceSha256, source.sha256);
}

TEST_F(NormalizeTest, CacheKeyHashesTheSourceSizePolicyAndBackground) {
    const auto result = Normalizer::normalize(source, Policy::fill, Background::transparent, cache, 1280, 720);
    ASSERT_TRUE(result.has_value());
    // The exact text is pinned because the key names the cached file: after a change in wording,
    // field order or number format, drawings already on disk would no longer be found.
    EXPECT_EQ(result->cacheKey, platform::sha256Hex("video-ref|v1|src:" + source.sha256 +
                                                    "|width:1280|height:720|policy:fill|background:transparent"));

    struct Change {
        Policy policy;
        Background background;
        double width;
        double height;
    };
    // Each entry differs from the first call in one field, in turn policy, background, width and
    // height. A field left out of the key would give an equal key and a false hit on the wrong
    // drawing.
    for (const auto& c :
         {Change{Policy::fit, Background::transparent, 1280, 720}, Change{Policy::fill, Background::white, 1280, 720},
          Change{Policy::fill, Background::transparent, 1281, 720},
          Change{Policy::fill, Background::transparent, 1280, 719}}) {
        const auto other = Normalizer::normalize(source, c.policy, c.background, cache, c.width, c.height);
        ASSERT_TRUE(other.has_value());
        EXPECT_NE(other->cacheKey, result->cacheKey);
        EXPECT_NE(other->fileURL, result->fileURL);
        EXPECT_FALSE(other->cacheHit);
    }
}

// Covers zero, negative, NaN and infinite sides as well as sizes that are finite but unusable: 1e7
// × 1e7 would be 1e14 pixels, 1e300 fits no integer, and 0.4 rounds to no pixel at all.
TEST_F(NormalizeTest, RefusesTargetsThatAreNotPositiveFiniteOrSane) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& [w, h] : {std::pair{0.0, 720.0},
                               {-5.0, 720.0},
                               {1280.0, 0.0},
                               {nan, 720.0},
                               {inf, 720.0},
                               {1280.0, -inf},
                               {1e7, 1e7},
                               {1e300, 1.0},
                               {0.4, 720.0}}) {
        const auto result = Normalizer::normalize(source, Policy::fit, Background::black, cache, w, h);
        ASSERT_FALSE(result.has_value()) << w << "x" << h;
        // normalize reports either its own error or a file error, so the variant has to be opened
        // first; std::get throws if it holds the other kind. render returns the plain error.
        EXPECT_EQ(std::get<ReferenceImageNormalizerError>(result.error()),
                  ReferenceImageNormalizerError::invalidTargetDimensions);
        EXPECT_EQ(Normalizer::render(source, Policy::fit, Background::black, w, h).error(),
                  ReferenceImageNormalizerError::invalidTargetDimensions);
    }
    // The size is checked before the cache folder is made, so a refused call leaves no trace on
    // disk.
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(NormalizeTest, HalfPixelsRoundAwayFromZeroInSizeAndEntries) {
    // 1279.5 lies exactly between two sizes and goes up to 1280, while 719.4 goes down to 719. The
    // metadata and the drawn file must agree on the result.
    const auto result = Normalizer::normalize(source, Policy::fit, Background::white, cache, 1279.5, 719.4);
    ASSERT_TRUE(result.has_value());
    const auto entries = result->metadataEntries();
    // The ten keys are those checked below, so a new entry has to be added here too.
    EXPECT_EQ(entries.size(), 10U);
    EXPECT_EQ(entries.at("preprocessing:normalized:width"), "1280");
    EXPECT_EQ(entries.at("preprocessing:normalized:height"), "719");
    EXPECT_EQ(entries.at("preprocessing:normalized:policy"), "fit");
    EXPECT_EQ(entries.at("preprocessing:normalized:background"), "white");
    EXPECT_EQ(entries.at("preprocessing:normalized:mime"), "image/jpeg");
    EXPECT_EQ(entries.at("preprocessing:normalized:cacheHit"), "false");
    EXPECT_EQ(entries.at("preprocessing:normalized:cacheKey"), result->cacheKey);
    EXPECT_EQ(entries.at("preprocessing:normalized:sha256"), result->normalizedSha256);
    EXPECT_EQ(entries.at("preprocessing:normalized:sourceSHA"), source.sha256);
    // The entry is a percent-encoded URL, whereas result->fileURL is a plain path that can be
    // opened as it is.
    EXPECT_EQ(entries.at("preprocessing:normalized:fileURL"),
              "file://" + platform::percentEncodePath(result->fileURL.string()));
    const auto image = vips::VImage::new_from_file(result->fileURL.c_str());
    EXPECT_EQ(image.width(), 1280);
    EXPECT_EQ(image.height(), 719);
}

// A hit is decided by the existence of the path alone. The digest is taken from what lies there,
// and when that cannot be read, a question mark stands in for it and the call still succeeds.
TEST_F(NormalizeTest, UnreadableCachedFileIsAHitWithAnUnknownDigest) {
    const auto first = Normalizer::normalize(source, Policy::fit, Background::black, cache, 30, 30);
    ASSERT_TRUE(first.has_value());
    fs::remove(first->fileURL);
    fs::create_directory(first->fileURL);  // exists, but reads as no file
    const auto second = Normalizer::normalize(source, Policy::fit, Background::black, cache, 30, 30);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->cacheHit);
    EXPECT_EQ(second->normalizedSha256, "?");
}

TEST_F(NormalizeTest, CacheFolderThatCannotBeMadeIsTheFileSystemsError) {
    // A plain file now occupies the name of the parent folder, so creating assets/processed must
    // fail. The error is the file system's, not one of the normaliser's own.
    dir.writeFile("assets", "a file where the folder should be");
    const auto result = Normalizer::normalize(source, Policy::fit, Background::black, cache, 30, 30);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<platform::FileError>(result.error()));
}

TEST_F(NormalizeTest, UndecodableBytesFailWithoutWritingAnything) {
    // A PNG whose header survives but whose pixels are cut off.
    const std::string whole = tamsel::testing::pngBytes(300, 300, kRed);
    auto truncated = source;
    truncated.data = whole.substr(0, whole.size() / 2);
    const auto result = Normalizer::normalize(truncated, Policy::fill, Background::white, cache, 64, 64);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(std::get<ReferenceImageNormalizerError>(result.error()),
              ReferenceImageNormalizerError::imageDecodeFailed);
    // The iterator would throw if the folder were missing, so this also shows that decoding fails
    // after the folder is made, unlike a refused size.
    EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 0);
}

// Uses the temporary folder as the workspace, so stored assets lie in its assets subfolder. The 8
// × 6 picture differs in size from the other pictures written here, which helps to tell the
// sources apart.
class LoadReferenceTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    workspace::Workspace workspace{};
    std::string png = tamsel::testing::pngBytes(8, 6, kRed);

    void SetUp() override { workspace.folderURL = dir.path(); }
};

TEST_F(LoadReferenceTest, OnlyImagesAreAccepted) {
    Tolm tolm = imageTolm();
    // The data URL is a valid picture, so the item's kind alone causes the refusal. The second
    // check uses the right kind with no source and gets the same error.
    tolm.kind = Tolm::Kind::video;
    tolm.dataRef = platform::makeDataURL("image/png", png);
    EXPECT_EQ(Normalizer::loadReference(tolm, workspace).error(), ReferenceImageNormalizerError::unsupportedSource);
    EXPECT_EQ(Normalizer::loadReference(imageTolm(), workspace).error(),
              ReferenceImageNormalizerError::unsupportedSource);
}

TEST_F(LoadReferenceTest, PreprocessedFileComesFirstWithItsOwnType) {
    // The space in the name shows that the URL in the metadata is decoded to find the file, while
    // filename keeps the plain spelling.
    const auto processed = dir.writeFile("work/pre file.png", png);
    const auto original = dir.writeFile("work/original.jpg", redImage(4, 4, tolms::ImageFormat::jpeg));
    Tolm tolm = imageTolm();
    tolm.meta["preprocessing:fileURL"] = Normalizer::referenceURL(processed.string());
    tolm.meta["preprocessing:mime"] = "image/x-custom";
    tolm.meta["fileURL"] = original.string();  // a bare path is a file too
    auto loaded = Normalizer::loadReference(tolm, std::nullopt);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->data, png);
    // The type given in the metadata wins over the .png extension and is passed on as it stands.
    EXPECT_EQ(loaded->mimeType, "image/x-custom");
    EXPECT_EQ(loaded->filename, "pre file.png");
    EXPECT_EQ(loaded->sourceURL, "file://" + platform::percentEncodePath(processed.string()));
    EXPECT_EQ(loaded->sha256, platform::sha256Hex(png));
    EXPECT_EQ(loaded->dimensions, (platform::PixelSize{8, 6}));

    // preprocessing:mime stays behind, but it belongs to the file just removed and must not be
    // applied to the original one.
    tolm.meta.erase("preprocessing:fileURL");
    loaded = Normalizer::loadReference(tolm, std::nullopt);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->mimeType, "image/jpeg");  // by extension
    EXPECT_EQ(loaded->filename, "original.jpg");
}

TEST_F(LoadReferenceTest, MissingFileFallsBackToTheDataURL) {
    Tolm tolm = imageTolm();
    // A file that is gone is no error by itself; the search moves on to the next source.
    tolm.meta["fileURL"] = (dir / "gone.png").string();
    tolm.dataRef = platform::makeDataURL("image/png", png);
    auto loaded = Normalizer::loadReference(tolm, workspace);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->data, png);
    EXPECT_EQ(loaded->mimeType, "image/png");
    EXPECT_EQ(loaded->filename, "video-reference.png");
    // The bytes came from the item itself, so there is no file to point to.
    EXPECT_FALSE(loaded->sourceURL.has_value());

    tolm.meta["filename"] = "mine.png";
    EXPECT_EQ(Normalizer::loadReference(tolm, workspace)->filename, "mine.png");

    // Two different failures: a data URL that is not base64 is malformed, while one that decodes
    // to plain text is well formed but no picture.
    tolm.dataRef = "data:image/png,not-base64";
    EXPECT_EQ(Normalizer::loadReference(tolm, workspace).error(), ReferenceImageNormalizerError::invalidDataURI);
    tolm.dataRef = platform::makeDataURL("text/plain", "hello");
    EXPECT_EQ(Normalizer::loadReference(tolm, workspace).error(), ReferenceImageNormalizerError::imageDecodeFailed);
}

TEST_F(LoadReferenceTest, StoredAssetsByNameThenById) {
    const auto webp = redImage(5, 5, tolms::ImageFormat::webp);
    dir.writeFile("assets/abc_def.webp", webp);
    Tolm tolm = imageTolm();
    // The colon becomes an underscore, so this id matches abc_def.webp. The extension is not part
    // of the id; it is found in the folder and settles the type.
    tolm.meta["assetId"] = "abc:def";
    auto loaded = Normalizer::loadReference(tolm, workspace);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->data, webp);
    EXPECT_EQ(loaded->mimeType, "image/webp");
    EXPECT_EQ(loaded->filename, "abc_def.webp");
    // Without a workspace the assets are out of reach.
    EXPECT_EQ(Normalizer::loadReference(tolm, std::nullopt).error(), ReferenceImageNormalizerError::unsupportedSource);

    dir.writeFile("assets/stored.png", png);
    // The id from above is still set and still leads to the WebP file, so getting the PNG shows
    // that a file name is tried before the id.
    tolm.meta["assetFilename"] = "stored.png";
    tolm.meta["assetMimeType"] = "image/png";
    loaded = Normalizer::loadReference(tolm, workspace);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->data, png);
    EXPECT_EQ(loaded->filename, "stored.png");
}

TEST_F(LoadReferenceTest, AssetNamesNeverLeadOutsideTheAssetsFolder) {
    // A real picture next to the assets folder: if a name did escape, the load would succeed and
    // the test would notice.
    dir.writeFile("secret.png", png);
    dir.writeFile("assets/inner/nested.png", png);
    fs::create_directories(dir / "assets");
    // The link's own name is harmless and lies directly in the folder; its target does not.
    // Checking the name alone would let it through, so the resolved path matters.
    fs::create_symlink(dir / "secret.png", dir / "assets" / "link.png");
    // The explicit length of 11 keeps the zero byte and what follows it; without it the string
    // would end after three characters.
    const std::vector<std::string> names{"../secret.png", "..", ".", "", std::string("sec\0ret.png", 11), "link.png"};
    for (const std::string& name : names) {
        for (const char* key : {"kivoStoredFilename", "assetFilename", "assetId"}) {
            Tolm tolm = imageTolm();
            // An id is matched without its extension, so .png is dropped for that key. Otherwise
            // the refusal could come from a doubled extension instead of the folder check.
            tolm.meta[key] = std::string(key) == std::string("assetId") && name.ends_with(".png")
                                 ? name.substr(0, name.size() - 4)
                                 : name;
            EXPECT_EQ(Normalizer::loadReference(tolm, workspace).error(),
                      ReferenceImageNormalizerError::unsupportedSource)
                << key << " = " << name;
        }
    }
    // A path is cut to its last component, which then must lie directly in the folder.
    Tolm tolm = imageTolm();
    // Followed literally from the assets folder, this path reaches an existing file. Cut to
    // nested.png it names nothing there, because the file lies one level deeper.
    tolm.meta["kivoStoredFilename"] = "inner/../../assets/inner/nested.png";
    EXPECT_EQ(Normalizer::loadReference(tolm, workspace).error(), ReferenceImageNormalizerError::unsupportedSource);
}

TEST(ReferenceImageNormalizerDataURITest, DecodesOnlyBase64DataURLs) {
    struct Case {
        std::string text;
        bool valid;
        std::string mediaType;
    };
    const std::string payload = platform::base64Encode(std::string_view("bytes"));
    // The media type is the text before the first semicolon and may be empty. The base64 mark must
    // be in lower case and directly before the comma. Blanks and line breaks around the payload
    // are dropped, but one inside it is refused, and so is missing padding: Ynl0ZXM= is valid,
    // Ynl0ZXM is not.
    for (const auto& c : {
             Case{"data:image/png;base64," + payload, true, "image/png"},
             Case{"data:;base64," + payload, true, ""},
             Case{"data:image/png;charset=x;base64, \n" + payload + "\r\n ", true, "image/png"},
             Case{"data:base64," + payload, true, "base64"},
             Case{"data:image/png;BASE64," + payload, false, ""},
             Case{"data:image/png," + payload, false, ""},
             Case{"data:image/png;base64" + payload, false, ""},
             Case{"image/png;base64," + payload, false, ""},
             Case{"data:image/png;base64,Ynl0ZXM", false, ""},
             Case{"data:image/png;base64,Ynl0\nZXM=", false, ""},
         }) {
        const auto decoded = Normalizer::decodeDataURI(c.text);
        ASSERT_EQ(decoded.has_value(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(decoded->bytes, "bytes");
            EXPECT_EQ(decoded->mediaType, c.mediaType);
        } else {
            EXPECT_EQ(decoded.error(), ReferenceImageNormalizerError::invalidDataURI);
        }
    }
}

TEST(ReferenceImageNormalizerURLTest, SchemesStayAndPathsBecomeFileURLs) {
    // Text that already has a scheme is returned untouched; encoding it again would turn %20 into
    // %2520. A bare path is encoded and given the file scheme.
    EXPECT_EQ(Normalizer::referenceURL("file:///photos/a%20b.png"), "file:///photos/a%20b.png");
    EXPECT_EQ(Normalizer::referenceURL("https://example.com/a.png"), "https://example.com/a.png");
    EXPECT_EQ(Normalizer::referenceURL("/photos/a b.png"), "file:///photos/a%20b.png");
}

}  // namespace
}  // namespace tamsel::generation
