/*
 * Checks how the transform recorded in an image item's metadata (crop, mirroring, turn) is turned
 * into a drawn picture. The first tests call the static helpers and the renderer in memory, on
 * gradient pictures whose colours tell which source pixel landed where. The fixture tests then run
 * the full process against a workspace in a temporary folder and look at three results together:
 * the returned items, the reported steps and the files under "processed". Expected hashes are
 * computed here from the bytes themselves, so file names, metadata and steps are checked against
 * the content and not just against each other. The last test goes through the stage wrapper
 * instead of calling the preprocessor directly.
 */
#include "generation/preprocessing/transfigure_preprocessor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <vips/vips8>

#include "platform/base64.hpp"
#include "platform/logger.hpp"
#include "platform/media/image_utility.hpp"
#include "platform/percent_encoding.hpp"
#include "platform/sha256.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::generation {
namespace {

namespace fs = std::filesystem;
using records::PreprocessingBackgroundMode;
using records::StringMap;
using records::Tolm;
using Background = PreprocessingBackgroundMode;

// A picture whose red channel grows from left to right and whose green grows from top to bottom,
// so that a pixel tells where it came from.
vips::VImage gradient(int width, int height) {
    // Has to come before the first libvips call. Most tests reach libvips through this helper
    // first, the fixture included, since its source picture is built here.
    platform::ensureVipsStarted();
    const vips::VImage xy = vips::VImage::xyz(width, height);
    // Dividing by width - 1 makes the last column exactly 255: at width 1000, column 999 gives 999
    // * 255 / 999. Width and height must therefore be at least 2, or the scale divides by zero.
    const vips::VImage red = xy.extract_band(0) * (255.0 / (width - 1));
    const vips::VImage green = xy.extract_band(1) * (255.0 / (height - 1));
    // The bands are floating point until the cast. Setting the interpretation changes no pixel, it
    // just tags the three bands as sRGB so that savers and later operations treat them as colour.
    return vips::VImage::bandjoin(std::vector{red, green, red * 0})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The suffix picks the file format. libvips allocates the buffer and leaves it to the caller, so
// the bytes are copied into the string before g_free releases it.
std::string encoded(const vips::VImage& image, const char* suffix = ".png") {
    void* buffer = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(suffix, &buffer, &size);
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

// libvips neither copies the input buffer nor decodes it at once. copy_memory forces all pixels
// out while the bytes still exist; without it, a call with a temporary string would leave an image
// reading freed memory.
vips::VImage decoded(const std::string& bytes) {
    return vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
}

// Gives one value per band, so index 0 is red, 1 is green and, where the picture has one, 3 is
// alpha.
std::vector<double> pixel(const vips::VImage& image, int x, int y) {
    return const_cast<vips::VImage&>(image).getpoint(x, y);
}

// Has to encode a path just as the preprocessor does, because the tests compare these addresses as
// plain text with the ones it writes.
std::string fileURL(const fs::path& file) {
    return "file://" + platform::percentEncodePath(file.string());
}

// Corners are fractions of the picture's size. std::to_string keeps six decimals, so 0.1 becomes
// "0.100000" and 0.1005 survives, while a difference below a millionth would be lost.
StringMap crop(double left, double top, double right, double bottom) {
    return {{"cropTopLeftX", std::to_string(left)},
            {"cropTopLeftY", std::to_string(top)},
            {"cropBottomRightX", std::to_string(right)},
            {"cropBottomRightY", std::to_string(bottom)}};
}

// The first map is taken by value, so the caller's copy stays as it was. On a duplicate key the
// value from the second map wins.
StringMap with(StringMap meta, const StringMap& more) {
    for (const auto& [key, value] : more) meta[key] = value;
    return meta;
}

TEST(TransfigureTextTest, DecimalsAreWrittenWithoutTrailingZeros) {
    // Values are rounded to six decimals first and then stripped: 0.1234567 becomes 0.123457.
    // Zeros before the decimal point stay, so 10 is not cut to 1, and a tiny negative number that
    // rounds to zero keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},           {1.0, "1"},
        {10.0, "10"},       {0.5, "0.5"},
        {-0.5, "-0.5"},     {0.1234567, "0.123457"},
        {-0.0000001, "-0"}, {6.283185307179586, "6.283185"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(TransfigurePreprocessor::formatDecimal(value), text) << value;
    }
    // The MIME type wins over the second argument and its case does not matter: "IMAGE/PNG" gives
    // png although "jpg" is passed along. Both nonstandard JPEG spellings end as jpg, and with
    // neither value given the answer is png.
    EXPECT_EQ(TransfigurePreprocessor::fileExtension("IMAGE/PNG", "jpg"), "png");
    EXPECT_EQ(TransfigurePreprocessor::fileExtension("image/jpg", "png"), "jpg");
    EXPECT_EQ(TransfigurePreprocessor::fileExtension("image/webp", "webp"), "webp");
    EXPECT_EQ(TransfigurePreprocessor::fileExtension(std::nullopt, ""), "png");
    EXPECT_EQ(TransfigurePreprocessor::fileExtension("image/pjpeg", ""), "jpg");
}

TEST(TransfigureSummaryTest, OnlyAVisibleChangeOrAFilledBackgroundNeedsWork) {
    struct Case {
        const char* name;
        StringMap meta;
        Background background;
        bool needsWork;
    };
    // The cases mark the thresholds. A turn of 2π counts as none, while 0.002 radians counts. A
    // crop 0.1005 - 0.1 = 0.0005 wide is dropped as if absent, and so is one with a missing
    // corner. Flags accept "true" in any case but not "yes", and unreadable numbers mean no turn.
    // A white or black background asks for work even when the geometry changes nothing.
    const Case cases[] = {
        {"nothing", {}, Background::transparent, false},
        {"whole crop", crop(0, 0, 1, 1), Background::transparent, false},
        {"whole crop on white", crop(0, 0, 1, 1), Background::white, true},
        {"black background", {}, Background::black, true},
        {"a full turn", {{"rotation", "6.283185307179586"}}, Background::transparent, false},
        {"a small turn", {{"rotation", "0.002"}}, Background::transparent, true},
        {"an unreadable turn", {{"rotation", "a lot"}}, Background::transparent, false},
        {"mirrored", {{"flipX", "TRUE"}}, Background::transparent, true},
        {"not quite mirrored", {{"flipY", "yes"}}, Background::transparent, false},
        {"a cropped part", crop(0.1, 0.2, 0.6, 0.7), Background::transparent, true},
        {"a crop too thin to count", crop(0.1, 0.2, 0.1005, 0.7), Background::transparent, false},
        {"three corners",
         {{"cropTopLeftX", "0.1"}, {"cropTopLeftY", "0.1"}, {"cropBottomRightX", "0.5"}},
         Background::transparent,
         false},
    };
    for (const Case& c : cases) {
        // The summary knows nothing of the background; it is passed in here because the same
        // metadata can need work on white and none on transparent.
        EXPECT_EQ(CanvasTransformSummary::fromMeta(c.meta).needsWork(c.background), c.needsWork) << c.name;
    }
}

TEST(TransfigureRenderTest, CropMirrorAndTurnGiveTheCanvasLook) {
    const vips::VImage picture = gradient(1000, 800);
    struct Case {
        const char* name;
        StringMap meta;
        int width;
        int height;
        // The crop after mirroring and clamping, as fractions of the picture; empty when the whole
        // picture is shown.
        std::optional<NormalizedRect> crop;
        // Where the output's top-left pixel came from in the source, in source units.
        double sourceX;
        double sourceY;
    };
    // Sizes follow from the crop on 1000 × 800: width 0.6 - 0.1 = 0.5 gives 500, height 0.7 - 0.2
    // = 0.5 gives 400. Mirrored, the crop starts at 1 - 0.6 = 0.4 and ends at 0.9, which is the
    // column that comes first. In the quarter turn the crop is 400 × 200 before turning, so the
    // sides swap to 200 × 400 and the crop's bottom-left corner, at height 0.25, lands at the top
    // left.
    const Case cases[] = {
        {"crop", crop(0.1, 0.2, 0.6, 0.7), 500, 400, NormalizedRect{0.1, 0.2, 0.5, 0.5}, 0.1, 0.2},
        // The crop is mirrored to start at 0.4 and its content mirrored: its right edge comes first.
        {"crop, mirrored", with(crop(0.1, 0.2, 0.6, 0.7), {{"flipX", "true"}}), 500, 400,
         NormalizedRect{0.4, 0.2, 0.5, 0.5}, 0.9, 0.2},
        // Clamping moves the corner into the picture and keeps the size that still fits.
        {"corners outside, clamped", crop(-0.5, -0.2, 0.5, 0.5), 1000, 560, NormalizedRect{0, 0, 1, 0.7}, 0, 0},
        {"corners outside, the whole picture", crop(-0.5, -0.2, 1.5, 1.2), 1000, 800, std::nullopt, 0, 0},
        // A quarter turn clockwise on the canvas: the left edge goes to the top, read from the bottom.
        {"quarter turn", with(crop(0, 0, 0.4, 0.25), {{"rotation", std::to_string(std::numbers::pi / 2)}}), 200, 400,
         NormalizedRect{0, 0, 0.4, 0.25}, 0, 0.25},
        {"upside down", {{"flipY", "true"}}, 1000, 800, std::nullopt, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rendered = TransfigurePreprocessor::render(picture, CanvasTransformSummary::fromMeta(c.meta));
        ASSERT_TRUE(rendered.has_value());
        EXPECT_EQ(rendered->bitmap.width(), c.width);
        EXPECT_EQ(rendered->bitmap.height(), c.height);
        // Asserted, not just expected, because the crop is dereferenced below whenever the case
        // has one.
        ASSERT_EQ(rendered->crop.has_value(), c.crop.has_value());
        if (c.crop) {
            // The edges are differences of decimal fractions, which doubles do not hold exactly,
            // hence a tolerance instead of equality.
            EXPECT_NEAR(rendered->crop->x, c.crop->x, 1e-9);
            EXPECT_NEAR(rendered->crop->y, c.crop->y, 1e-9);
            EXPECT_NEAR(rendered->crop->width, c.crop->width, 1e-9);
            EXPECT_NEAR(rendered->crop->height, c.crop->height, 1e-9);
        }
        // One column changes red by about 0.26 and one row changes green by about 0.32, so two
        // levels allow for a few pixels of rounding. A wrong mirror or turn in these cases misses
        // by far more.
        const auto corner = pixel(rendered->bitmap, 0, 0);
        EXPECT_NEAR(corner[0], c.sourceX * 255, 2);
        EXPECT_NEAR(corner[1], c.sourceY * 255, 2);
    }
}

TEST(TransfigureRenderTest, AnOddTurnShowsTheTurnedPictureInItsBoundsWithCornersOfTheBackground) {
    const vips::VImage picture = gradient(400, 200);
    const auto summary = CanvasTransformSummary::fromMeta({{"rotation", std::to_string(std::numbers::pi / 4)}});
    const auto rendered = TransfigurePreprocessor::render(picture, summary);
    ASSERT_TRUE(rendered.has_value());
    // The bounding box of a w × h picture turned by 45 degrees has sides of (w + h) / √2. Here
    // that is 600 / 1.414, about 424, for width and height alike.
    const double side = 600 / std::sqrt(2.0);
    EXPECT_NEAR(rendered->bitmap.width(), side, 2);
    EXPECT_NEAR(rendered->bitmap.height(), side, 2);
    // The turned picture is a diamond inside its box: the box's corner is not covered and has
    // alpha 0, while the middle is fully opaque.
    EXPECT_EQ(pixel(rendered->bitmap, 0, 0)[3], 0);
    const int middle = rendered->bitmap.width() / 2;
    EXPECT_EQ(pixel(rendered->bitmap, middle, middle)[3], 255);

    // Flattening removes the alpha band and puts the background where nothing was drawn, so the
    // corner that was transparent above must show the pure level in all three bands.
    for (const auto& [background, level] : {std::pair{Background::white, 255.0}, {Background::black, 0.0}}) {
        const auto flat = TransfigurePreprocessor::flatten(rendered->bitmap, background);
        ASSERT_TRUE(flat.has_value());
        EXPECT_EQ(flat->bands(), 3);
        EXPECT_EQ(pixel(*flat, 0, 0), (std::vector<double>{level, level, level}));
    }
}

// Gives each test its own temporary workspace, so that files stored by one test can't be found and
// reused by another.
class TransfigureProcessTest : public ::testing::Test {
protected:
    // The data address says image/png whatever the bytes are; later tests pass JPEG bytes and
    // plain text through it. The picture's real format thus has to come from its content.
    Tolm image(StringMap meta, const std::string& bytes) {
        Tolm item;
        item.id = platform::Uuid::random();
        item.kind = Tolm::Kind::image;
        item.dataRef = "data:image/png;base64," + platform::base64Encode(bytes);
        item.meta = std::move(meta);
        return item;
    }

    // Runs the preprocessor on the fixture's workspace. With the default empty fetch a remote
    // address still has to be loaded, which the test with the fake server depends on.
    std::expected<TransfigurePreprocessor::Result, records::ErrorValue> process(
        const std::vector<Tolm>& items, Background background = Background::transparent,
        const TransfigurePreprocessor::Fetch& fetch = {}) {
        return TransfigurePreprocessor::process(items, workspace, background, {}, fetch);
    }

    fs::path processed() const { return workspace.assetsFolder() / "processed"; }

    // A missing folder counts as no outputs. Directory order is unspecified, so taking the front
    // element is meaningful only while there is a single file.
    std::vector<fs::path> outputs() const {
        std::vector<fs::path> found;
        if (fs::exists(processed())) {
            for (const auto& entry : fs::directory_iterator(processed())) found.push_back(entry.path());
        }
        return found;
    }

    // Must be declared before the workspace: members are built in this order, and the workspace
    // takes its path from here. On destruction the workspace goes first, while its folder still
    // exists.
    tamsel::testing::TempDir dir;
    workspace::Workspace workspace{dir.path() / "Workspace"};
    const std::string source = encoded(gradient(100, 80));
};

TEST_F(TransfigureProcessTest, ItemsThatShowAsTheyAreStayUntouched) {
    Tolm text;
    text.kind = Tolm::Kind::text;
    text.dataRef = "hello";
    // White is chosen on purpose: it would make an image need drawing even without a transform, so
    // this shows that text items are passed over because of their kind.
    const auto onlyText = process({text}, Background::white);
    ASSERT_TRUE(onlyText.has_value());
    EXPECT_EQ(onlyText->tolms, std::vector{text});
    EXPECT_TRUE(onlyText->steps.empty());
    EXPECT_FALSE(fs::exists(processed())) << "no folder without an image";

    // Needs no work on the transparent background used here; the same item on white would be
    // drawn.
    const Tolm plain = image(crop(0, 0, 1, 1), source);
    const auto untouched = process({text, plain});
    ASSERT_TRUE(untouched.has_value());
    EXPECT_EQ(untouched->tolms, (std::vector{text, plain}));
    EXPECT_TRUE(untouched->steps.empty());
}

TEST_F(TransfigureProcessTest, ADrawnImageIsStoredByItsHashAndItsItemAndStepSayHow) {
    const Tolm item = image(with(crop(0.1, 0.2, 0.6, 0.7), {{"keep", "me"}, {"mime", "image/png"}}), source);
    // A white background leaves nothing transparent, so the result is stored as JPEG although the
    // source is a PNG.
    const auto result = process({item}, Background::white);
    ASSERT_TRUE(result.has_value()) << result.error().description;
    ASSERT_EQ(outputs().size(), 1u);
    const fs::path output = outputs().front();
    const std::string bytes = *platform::readFile(output);
    const std::string hash = platform::sha256Hex(bytes);
    EXPECT_EQ(output.filename(), "transfigure-" + hash + ".jpg");
    // Half of the 100 × 80 source in each direction: 50 × 40.
    EXPECT_EQ(decoded(bytes).width(), 50);
    EXPECT_EQ(decoded(bytes).height(), 40);

    const Tolm& drawn = result->tolms.front();
    // The drawing is recorded in the metadata, while the item keeps its identity and its reference
    // to the source. Later runs need that reference to draw again from the original.
    EXPECT_EQ(drawn.id, item.id);
    EXPECT_EQ(drawn.dataRef, item.dataRef);
    const std::string url = fileURL(output);
    // Unrelated keys survive, but "mime" is overwritten to match the new file. Other keys may be
    // present too; a missing one makes at() throw and fails the test.
    for (const auto& [key, value] : StringMap{{"keep", "me"},
                                              {"fileURL", url},
                                              {"preprocessing:fileURL", url},
                                              {"preprocessing:sha256", hash},
                                              {"preprocessing:sourceSha", platform::sha256Hex(source)},
                                              {"preprocessing:background", "white"},
                                              {"preprocessing:mime", "image/jpeg"},
                                              {"preprocessing:width", "50"},
                                              {"preprocessing:height", "40"},
                                              {"mime", "image/jpeg"},
                                              {"assetMimeType", "image/jpeg"},
                                              {"preprocessing:cropX", "0.1"},
                                              {"preprocessing:cropY", "0.2"},
                                              {"preprocessing:cropWidth", "0.5"},
                                              {"preprocessing:cropHeight", "0.5"}}) {
        EXPECT_EQ(drawn.meta.at(key), value) << key;
    }
    ASSERT_EQ(result->steps.size(), 1u);
    EXPECT_EQ(result->steps[0].stage, records::PreprocessingStage::imageTransfigure);
    // Unlike the item's metadata above, the whole map is compared, so an added key fails here as
    // much as a missing one.
    EXPECT_EQ(result->steps[0].metadata, (StringMap{{"tolmId", item.id.text()},
                                                    {"sourceSha", platform::sha256Hex(source)},
                                                    {"background", "white"},
                                                    {"cacheHit", "false"},
                                                    {"outputSha", hash},
                                                    {"fileURL", url},
                                                    {"mime", "image/jpeg"},
                                                    {"width", "50"},
                                                    {"height", "40"},
                                                    {"flipX", "false"},
                                                    {"flipY", "false"},
                                                    {"rotationRadians", "0"},
                                                    {"cropX", "0.1"},
                                                    {"cropY", "0.2"},
                                                    {"cropWidth", "0.5"},
                                                    {"cropHeight", "0.5"}}));

    // The same drawing again: the same name, and the file is not written twice.
    const auto written = fs::last_write_time(output);
    // Setting the time back an hour makes a rewrite visible. Without this, a second write could
    // fall within the file system's time resolution and go unnoticed.
    fs::last_write_time(output, written - std::chrono::hours(1));
    const auto again = process({item}, Background::white);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->tolms.front().meta.at("fileURL"), url);
    EXPECT_EQ(fs::last_write_time(output), written - std::chrono::hours(1));
}

TEST_F(TransfigureProcessTest, AnEarlierDrawingIsTakenOnlyWhileItStillFitsItsRecord) {
    const Tolm item = image({{"flipX", "true"}}, source);
    const auto first = process({item});
    ASSERT_TRUE(first.has_value());
    const Tolm drawn = first->tolms.front();
    // Taken now, while the folder holds just this file; more are added further down.
    const fs::path output = outputs().front();
    const std::string hash = drawn.meta.at("preprocessing:sha256");

    // The item as the canvas hands it back, pointed at its drawing.
    const auto reused = process({drawn});
    ASSERT_TRUE(reused.has_value());
    EXPECT_EQ(reused->tolms.front().meta.at("fileURL"), fileURL(output));
    ASSERT_EQ(reused->steps.size(), 1u);
    EXPECT_EQ(reused->steps[0].metadata.at("cacheHit"), "true");
    // Present when the recorded file itself matched its recorded hash. The source hash is still
    // that of the original picture, although the item's file address now points at the drawing.
    EXPECT_EQ(reused->steps[0].metadata.at("storedOutputSha"), hash);
    EXPECT_EQ(reused->steps[0].metadata.at("sourceSha"), platform::sha256Hex(source));

    // The file it names was changed, but its hash-named twin is intact.
    const fs::path copy = processed() / "elsewhere.png";
    fs::copy_file(output, copy);
    Tolm moved = drawn;
    // Both addresses move to the copy while the recorded hash stays, so once the copy is altered
    // its content no longer fits the record.
    moved.meta["preprocessing:fileURL"] = fileURL(copy);
    moved.meta["fileURL"] = fileURL(copy);
    platform::writeFileAtomically(copy, std::string("altered")).value();
    const auto twin = process({moved});
    ASSERT_TRUE(twin.has_value());
    EXPECT_EQ(twin->steps[0].metadata.at("cacheHit"), "true");
    EXPECT_EQ(twin->steps[0].metadata.at("fileURL"), fileURL(output));
    // This is what tells the two kinds of hit apart: here the recorded file failed its check and
    // the file named after the hash was taken instead.
    EXPECT_FALSE(twin->steps[0].metadata.contains("storedOutputSha"));

    // A missing drawing is drawn again, from the source.
    fs::remove(copy);
    // The hash-named twin is still in the folder, yet a recorded file that is gone counts as no
    // hit. Drawing again gives the same bytes and therefore the same hash.
    const auto missing = process({moved});
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->steps[0].metadata.at("cacheHit"), "false");
    EXPECT_EQ(missing->steps[0].metadata.at("outputSha"), hash);

    // Mirrored the other way now: drawn anew from the source, never from the earlier drawing.
    Tolm turned = drawn;
    // The recorded hash is left in place although it describes the old transform, so the record
    // must be seen as stale by comparing the transform, not just the file.
    turned.meta["flipX"] = "false";
    turned.meta["flipY"] = "true";
    const auto redrawn = process({turned});
    ASSERT_TRUE(redrawn.has_value());
    EXPECT_EQ(redrawn->steps[0].metadata.at("cacheHit"), "false");
    // A fresh item with the same transform serves as reference. Had the earlier drawing been the
    // input, the result would be mirrored both ways and its hash would differ.
    const auto fresh = process({image({{"flipY", "true"}}, source)});
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(redrawn->steps[0].metadata.at("outputSha"), fresh->steps[0].metadata.at("outputSha"));
    EXPECT_NE(redrawn->steps[0].metadata.at("outputSha"), hash);
}

TEST_F(TransfigureProcessTest, TheCropAppliesToThePictureAsItsOrientationTagShowsIt) {
    // Stored 100 × 80, shown turned a quarter clockwise (orientation 6): 80 wide, 100 high.
    vips::VImage stored = gradient(100, 80).copy();
    // The tag is set on a copy of the image and moves no pixel; a reader has to apply it to get
    // the upright picture.
    stored.set("orientation", 6);
    // JPEG carries the orientation tag but alters pixel values a little, which is why the colour
    // check at the end allows 12 levels.
    const std::string jpeg = encoded(stored, ".jpg");
    const auto result = process({image(crop(0, 0, 1, 0.5), jpeg)});
    ASSERT_TRUE(result.has_value()) << result.error().description;
    const vips::VImage output = decoded(*platform::readFile(outputs().front()));
    // The upper half of the upright 80 × 100 picture is 80 × 50. Cropping the stored layout first
    // would keep 100 × 40 and give 40 × 100 after the turn.
    EXPECT_EQ(output.width(), 80);
    EXPECT_EQ(output.height(), 50);
    // The upright picture's top-left corner is the stored picture's bottom-left.
    EXPECT_NEAR(pixel(output, 0, 0)[1], 255, 12);
}

// A PNG whose header claims `width` by `height` pixels and that holds no pixel data.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    // The chunk's type is part of the string from the start because a PNG checksum covers type and
    // data, but not the length before them.
    std::string chunk = "IHDR";
    for (const std::uint32_t value : {width, height}) {
        // PNG stores numbers with the highest byte first, hence the shifts from 24 down to 0.
        for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((value >> shift) & 0xff);
    }
    // The explicit length is needed: the literal contains zero bytes, and without a length the
    // string would end at the first of them.
    chunk += std::string("\x08\x06\x00\x00\x00", 5);
    // CRC-32, computed bit by bit. The header needs a correct checksum, or a reader could reject
    // it as damaged before the claimed size matters.
    std::uint32_t crc = 0xffffffff;
    for (const char c : chunk) {
        // The cast keeps a char above 0x7f from being sign-extended, which would flip the upper 24
        // bits as well.
        crc ^= static_cast<std::uint8_t>(c);
        // 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied exactly when a one is shifted out.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    crc ^= 0xffffffff;
    std::string png = "\x89PNG\r\n\x1a\n";
    // The length counts the data alone: 4 bytes of width, 4 of height and 5 more make 13, without
    // the type.
    png += std::string("\x00\x00\x00\x0d", 4) + chunk;
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((crc >> shift) & 0xff);
    return png;
}

TEST_F(TransfigureProcessTest, HostileItemsEndInAClearErrorOrStayAsTheyAre) {
    const StringMap mirrored{{"flipX", "true"}};
    // The cut after 20 bytes falls inside the size fields: 8 bytes of signature, 4 of length, 4 of
    // type and 4 of width, with the height missing. The last entry is tiny but claims 60000 ×
    // 60000, or 3.6 billion pixels.
    for (const auto& [name, bytes] : {std::pair<const char*, std::string>{"no picture", "not a picture at all"},
                                      {"a picture cut inside its header", source.substr(0, 20)},
                                      {"huge", pngHeaderOnly(60000, 60000)}}) {
        SCOPED_TRACE(name);
        const auto result = process({image(mirrored, bytes)});
        // Data that was found but can't be drawn fails the whole call, unlike a reference that
        // can't be resolved, which further down leaves the item as it was.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().domain, "TransfigurePreprocessorError");
        EXPECT_EQ(result.error().code, 0);
    }

    // A file outside the workspace is never read: the item falls back to its own data.
    tamsel::testing::TempDir elsewhere;
    // A valid picture with content of its own: if it were read, drawing would succeed and the
    // source hash would give it away.
    const fs::path foreign = elsewhere.writeFile("secret.png", encoded(gradient(7, 7)));
    Tolm pointedOutside = image(with(mirrored, {{"fileURL", fileURL(foreign)}}), source);
    const auto fellBack = process({pointedOutside});
    ASSERT_TRUE(fellBack.has_value());
    EXPECT_EQ(fellBack->steps[0].metadata.at("sourceSha"), platform::sha256Hex(source));
    // Now both the file address and the data reference point outside, so no source is left to fall
    // back on. The call still succeeds, returns the item unchanged and logs an error.
    pointedOutside.dataRef = fileURL(foreign);
    const platform::LogCapture logs;
    const auto unresolved = process({pointedOutside});
    ASSERT_TRUE(unresolved.has_value());
    EXPECT_EQ(unresolved->tolms, std::vector{pointedOutside});
    EXPECT_TRUE(unresolved->steps.empty());
    EXPECT_TRUE(
        logs.contains(platform::LogLevel::error,
                      "TransfigurePreprocessor: failed to resolve dataRef for tolm " + pointedOutside.id.text()));
    for (const fs::path& output : outputs()) EXPECT_EQ(output.parent_path(), processed());
}

TEST_F(TransfigureProcessTest, ARemoteImageIsFetchedAndOneThatIsNotThereIsLoggedAndLeftAlone) {
    tamsel::testing::FakeHttpServer server;
    server.answer("GET", "/picture.png", tamsel::testing::Answer{200, {}, source});
    server.answer("GET", "/gone.png", tamsel::testing::Answer::empty(404));
    Tolm remote = image({{"flipY", "true"}}, source);
    remote.dataRef = server.baseUrl() + "/picture.png";
    // Copied with its transform, so it needs drawing just as much; the failed request is the sole
    // reason that it gets no step.
    Tolm gone = remote;
    gone.id = platform::Uuid::random();
    gone.dataRef = server.baseUrl() + "/gone.png";

    const platform::LogCapture logs;
    // Both items go through one call to show that a failed fetch does not stop the others, and
    // that results keep the order of the input.
    const auto result = process({remote, gone});
    ASSERT_TRUE(result.has_value()) << result.error().description;
    ASSERT_EQ(result->steps.size(), 1u);
    EXPECT_EQ(result->steps[0].metadata.at("sourceSha"), platform::sha256Hex(source));
    EXPECT_EQ(result->tolms[1], gone);
    EXPECT_TRUE(logs.contains(platform::LogLevel::error,
                              "TransfigurePreprocessor: remote asset request failed 404 for " + gone.dataRef));

    // The page's own asset server is read from the assets folder, not over the network.
    tamsel::testing::TempDir unused;
    // The space in the name checks that %20 in the address is decoded before the file is looked
    // up.
    const fs::path asset = workspace.assetsFolder() / "local picture.png";
    platform::writeFileAtomically(asset, encoded(gradient(20, 10))).value();
    Tolm local = image({{"flipY", "true"}}, source);
    // The port is not the fake server's, and the expected width of 20 belongs to the file in the
    // assets folder; the fixture's source is 100 wide.
    local.dataRef = "http://localhost:1/assets/local%20picture.png";
    const auto read = process({local});
    ASSERT_TRUE(read.has_value()) << read.error().description;
    EXPECT_EQ(read->steps[0].metadata.at("width"), "20");
}

// An address of the page's asset server names a file of the assets folder only when its path is
// one plain file name right under "/assets/"; any deeper or escaping path is refused, never read as
// the file its last part happens to name.
TEST_F(TransfigureProcessTest, AnAssetServerAddressIsReadOnlyForAFileRightInTheAssetsFolder) {
    fs::create_directories(workspace.assetsFolder() / "sub");
    platform::writeFileAtomically(workspace.assetsFolder() / "pic.png", encoded(gradient(20, 10))).value();
    // The same name as the file one level up but 30 wide instead of 20, so the reported width
    // tells which of the two was read.
    platform::writeFileAtomically(workspace.assetsFolder() / "sub" / "pic.png", encoded(gradient(30, 10))).value();
    const std::string key(32, 'a');
    // "refused" fails the whole call with an error naming the address. "leftAlone" succeeds
    // without a step and returns the item unchanged, as for an acceptable name with no file behind
    // it.
    enum class Outcome { read, refused, leftAlone };
    struct Case {
        std::string address;
        Outcome outcome;
    };
    // Query and fragment don't belong to the file name, and one key segment may stand before
    // "/assets/". Names are judged after decoding: "sub%2Fpic.png" is a deeper path and "%2E%2E"
    // is "..". The path "..%2Fassets%2Fpic.png" would lead back to the existing file and is
    // refused all the same.
    const Case cases[] = {
        {"http://localhost:1/assets/pic.png?v=2#top", Outcome::read},
        {"http://127.0.0.1:1/" + key + "/assets/pic.png", Outcome::read},
        {"http://localhost:1/assets/missing.png", Outcome::leftAlone},
        {"http://localhost:1/assets/sub/pic.png", Outcome::refused},
        {"http://localhost:1/" + key + "/assets/sub/pic.png", Outcome::refused},
        {"http://localhost:1/assets/sub%2Fpic.png", Outcome::refused},
        {"http://localhost:1/assets/..%2Fassets%2Fpic.png", Outcome::refused},
        {"http://localhost:1/assets/%2E%2E", Outcome::refused},
        {"http://localhost:1/assets/", Outcome::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Tolm item = image({{"flipX", "true"}}, source);
        item.dataRef = c.address;
        const auto result = process({item});
        switch (c.outcome) {
            case Outcome::read:
                ASSERT_TRUE(result.has_value()) << result.error().description;
                ASSERT_EQ(result->steps.size(), 1u);
                EXPECT_EQ(result->steps[0].metadata.at("width"), "20");
                break;
            case Outcome::refused:
                ASSERT_FALSE(result.has_value());
                EXPECT_NE(result.error().description.find(c.address), std::string::npos) << result.error().description;
                break;
            case Outcome::leftAlone:
                ASSERT_TRUE(result.has_value()) << result.error().description;
                EXPECT_TRUE(result->steps.empty());
                EXPECT_EQ(result->tolms, std::vector{item});
                break;
        }
    }
}

TEST_F(TransfigureProcessTest, TheStageHandsTheItemsAndStepsToTheWorkflow) {
    const Tolm item = image({{"rotation", "3.141592653589793"}}, source);
    // The stage is a callable that takes items, workspace and background in the same order as the
    // process call.
    const auto result = transfigureStage()({item}, workspace, Background::transparent, {});
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->steps.size(), 1u);
    // Half a turn, written with the six-decimal format checked at the top. The transparent
    // background keeps the output a PNG.
    EXPECT_EQ(result->steps[0].metadata.at("rotationRadians"), "3.141593");
    EXPECT_EQ(result->tolms.front().meta.at("preprocessing:mime"), "image/png");
}

}  // namespace
}  // namespace tamsel::generation
