/*
 * Checks image resizing, placement, size reading, encoding and error texts by running small
 * pictures through the code and looking at the pixels or bytes that come out. A picture is built
 * as a libvips image, written to an encoded string, handed to the code under test, then decoded to
 * plain 8-bit RGBA so that pixels can be compared within a tolerance. Most tests loop over a table
 * of cases, with a trace naming the case that failed. libvips has to be started before a picture
 * is built, so tests that make or decode one begin with startVips.
 */
#include "tolms/core/image_processing.hpp"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <array>
#include <cstdlib>
#include <thread>

namespace tolms {
namespace {

using vips::VImage;
using Kind = ImageProcessingError::Kind;
using Pixel = std::array<int, 4>;

// Test images are made here with libvips, a few pixels each.
void startVips() {
    // The function-local static runs the start-up once per process, however many tests call this.
    // Later calls only check the remembered result.
    static const bool started = VIPS_INIT("tolms_tests") == 0;
    // A fatal assertion leaves only the function it stands in, so a failed start is recorded here
    // but the calling test still goes on.
    ASSERT_TRUE(started);
}

// The suffix picks the encoder, so ".png" and ".jpg" give different formats from the same pixels.
std::string save(const VImage& image, const char* suffix) {
    void* buffer = nullptr;
    std::size_t length = 0;
    image.write_to_buffer(suffix, &buffer, &length);
    std::string bytes(static_cast<const char*>(buffer), length);
    // libvips allocates the buffer with GLib and hands it over, so it is copied into the string
    // first and then released with g_free, not with free or delete.
    g_free(buffer);
    return bytes;
}

// A w × h image of one colour: 1 value is grey, 3 RGB, 4 RGBA.
VImage solid(int width, int height, std::vector<double> colour) {
    // The length of the colour decides the number of bands, so {100, 255} makes grey with alpha
    // although it holds just two values.
    const int bands = static_cast<int>(colour.size());
    // Adding one constant per band to a black image paints it, but the sum comes out in floating
    // point. The cast brings it back to 8 bits, the range in which the colours are given.
    VImage image =
        (VImage::black(width, height, VImage::option()->set("bands", bands)) + colour).cast(VIPS_FORMAT_UCHAR);
    // The copy changes the tag and not the pixels. Four bands could be RGBA or CMYK, and the tag
    // is what tells them apart, so the CMYK test below can reuse this helper and tag the result
    // again.
    return image.copy(
        VImage::option()->set("interpretation", bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
}

std::string solidPng(int width, int height, std::vector<double> colour) {
    return save(solid(width, height, std::move(colour)), ".png");
}

// Pixels lie row after row from the top left, four bytes each, so rgba holds width × height × 4
// bytes.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    Pixel at(int x, int y) const {
        // In an image 5 wide, pixel (2, 1) starts at byte (1 × 5 + 2) × 4 = 28. The position is
        // not checked, so x and y must lie inside the image.
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

// Brings grey, colour, opaque and transparent files to one layout, so the tests can compare four
// channels whatever format they asked for. libvips reads the bytes lazily without copying them, so
// the string must live until the pixels are written out below.
Decoded decode(const std::string& bytes) {
    VImage image = VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    // Files without alpha, such as JPEG, get a fully opaque band. An alpha of 255 in a decoded
    // pixel therefore does not show that the file stored one.
    if (!image.has_alpha()) {
        image = image.bandjoin_const({255.0});
    }
    image = image.cast(VIPS_FORMAT_UCHAR);
    Decoded decoded{image.width(), image.height(), {}};
    std::size_t size = 0;
    // The steps above only describe the work; this call runs it. The memory returned belongs to
    // the caller, hence the copy and the g_free.
    void* memory = image.write_to_memory(&size);
    decoded.rgba.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
    g_free(memory);
    return decoded;
}

// Compares channel by channel, alpha included, and the tolerance itself still passes: with the
// default, 128 matches 126 but not 125.
bool near(const Pixel& a, const Pixel& b, int tolerance = 2) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance) {
            return false;
        }
    }
    return true;
}

// A Color runs from 0 to 1 per channel and a Pixel from 0 to 255, so this background should decode
// as kBluePixel.
constexpr Color kBlue{0.0, 0.0, 1.0, 1.0};
const Pixel kBluePixel{0, 0, 255, 255};
const Pixel kRedPixel{255, 0, 0, 255};

// The rectangle (in top-left coordinates) where the image is, checked pixel by pixel: red
// inside, the blue background everywhere else.
struct Rect {
    int left, top, width, height;
};

// Visits the whole canvas, so a stray row or column of the wrong colour is caught at the borders
// too.
void expectRedOnBlue(const Decoded& canvas, Rect red) {
    int wrong = 0;
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            // The right and bottom edges are exclusive: left 25 with width 50 covers columns 25 to
            // 74. A rectangle of no width or height contains no pixel, which makes the whole
            // canvas expected background.
            const bool inside = x >= red.left && x < red.left + red.width && y >= red.top && y < red.top + red.height;
            const Pixel expected = inside ? kRedPixel : kBluePixel;
            // The counter rises only when near fails, because && stops early. Every mismatch is
            // counted, but just the first three are printed, so a badly placed image does not
            // flood the log.
            if (!near(canvas.at(x, y), expected) && ++wrong <= 3) {
                ADD_FAILURE() << "pixel " << x << "," << y << " should be " << (inside ? "red" : "background");
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Draws a solid red source over blue, so the red area shows exactly where the image landed. The
// rectangles agree with the numbers in PlacementNumbers once the vertical axis is turned over.
TEST(ImageProcessingTest, PlacesTheImageExactlyByScaleMode) {
    startVips();
    struct Case {
        const char* name;
        int sourceWidth, sourceHeight;
        std::int64_t targetWidth, targetHeight;
        ScaleMode mode;
        Rect red;
    };
    // For "fit wide" the smaller of 100/200 and 100/100 is 0.5, which gives 100 × 50 and leaves
    // (100 - 50) / 2 = 25 rows on each side. For "fill overflows" the larger of 10/3 and 10/7
    // gives 10 × 23, and the extra rows are cut off.
    const Case cases[] = {
        // Bands of 25 rows above and below.
        {"fit wide", 200, 100, 100, 100, ScaleMode::fit, {0, 25, 100, 50}},
        {"fit tall", 50, 100, 100, 100, ScaleMode::fit, {25, 0, 50, 100}},
        // The odd row goes to the top: 25 rows above, 24 below.
        {"fit odd", 100, 51, 100, 100, ScaleMode::fit, {0, 25, 100, 51}},
        // 99.9 rows truncate to 99, leaving one row of background at the top.
        {"fit truncates", 1000, 333, 300, 100, ScaleMode::fit, {0, 1, 300, 99}},
        {"fit equal aspect", 20, 10, 40, 20, ScaleMode::fit, {0, 0, 40, 20}},
        {"fill covers", 200, 100, 100, 100, ScaleMode::fill, {0, 0, 100, 100}},
        {"fill overflows", 3, 7, 10, 10, ScaleMode::fill, {0, 0, 10, 10}},
        {"stretch", 200, 100, 50, 80, ScaleMode::stretch, {0, 0, 50, 80}},
        {"fit upscales", 4, 2, 64, 64, ScaleMode::fit, {0, 16, 64, 32}},
        // Scaled to 0.01 rows, truncated to none: only the background shows.
        {"fit too thin to show", 1000, 1, 10, 10, ScaleMode::fit, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resized = ImageProcessing::resize(solidPng(c.sourceWidth, c.sourceHeight, {255, 0, 0}),
                                                     c.targetWidth, c.targetHeight, ImageFormat::png, c.mode, kBlue);
        ASSERT_TRUE(resized) << resized.error().message();
        const Decoded canvas = decode(*resized);
        // The size is checked first because expectRedOnBlue walks the canvas by its own width and
        // height, and would not notice that these are wrong.
        ASSERT_EQ(canvas.width, c.targetWidth);
        ASSERT_EQ(canvas.height, c.targetHeight);
        expectRedOnBlue(canvas, c.red);
    }
}

// The source is 200 × 100 and needs no scaling to fill the target, so 50 columns must go from each
// side. A crop shifted by one column would bring in green at column 0 or blue at column 99.
TEST(ImageProcessingTest, FillCropsEvenlyFromBothSides) {
    startVips();
    // Columns 0-49 green, 50-149 red, 150-199 blue: filling 100 × 100 shows only the red middle.
    const VImage source = solid(50, 100, {0, 255, 0})
                              .join(solid(100, 100, {255, 0, 0}), VIPS_DIRECTION_HORIZONTAL)
                              .join(solid(50, 100, {0, 0, 255}), VIPS_DIRECTION_HORIZONTAL);
    // The background is white, a colour the source does not have, so a gap left at an edge cannot
    // pass for part of the picture.
    const auto resized =
        ImageProcessing::resize(save(source, ".png"), 100, 100, ImageFormat::png, ScaleMode::fill, Color{1, 1, 1, 1});
    ASSERT_TRUE(resized);
    const Decoded canvas = decode(*resized);
    // Takes both outermost columns, their neighbours and the middle, since a wrong crop shows
    // first at the sides.
    for (int x : {0, 1, 50, 98, 99}) {
        for (int y : {0, 50, 99}) {
            EXPECT_TRUE(near(canvas.at(x, y), kRedPixel)) << x << "," << y;
        }
    }
}

// Tests the arithmetic alone, without drawing. The y offset counts from the bottom: the 100 × 51
// image sits at 24, which puts its top at 100 - 24 - 51 = 25, the row that "fit odd" expects
// above.
TEST(ImageProcessingTest, PlacementNumbers) {
    struct Case {
        std::int64_t w, h, W, H;
        ScaleMode mode;
        std::optional<ImagePlacement> expected;
    };
    // Ten million is a side that still gets past the canvas check in
    // TargetSizesThatCannotBeDrawnAreRefused, where one more is refused.
    constexpr std::int64_t big = 10'000'000;
    // Sizes and offsets drop their fraction towards zero. Filling 10 × 10 from 3 × 7 draws 23
    // rows, and (10 - 23) / 2 = -6.5 becomes -6. Fitting 1000 × 1 draws no rows, so y is 10 / 2 =
    // 5. A target height of 0 still gets a placement, but a source of 0 × 0 gets none.
    const Case cases[] = {
        {200, 100, 100, 100, ScaleMode::fit, ImagePlacement{0, 25, 100, 50}},
        {200, 100, 100, 100, ScaleMode::fill, ImagePlacement{-50, 0, 200, 100}},
        {100, 51, 100, 100, ScaleMode::fit, ImagePlacement{0, 24, 100, 51}},
        {1000, 333, 300, 100, ScaleMode::fit, ImagePlacement{0, 0, 300, 99}},
        {3, 7, 10, 10, ScaleMode::fill, ImagePlacement{0, -6, 10, 23}},
        {1000, 1, 10, 10, ScaleMode::fit, ImagePlacement{0, 5, 10, 0}},
        {123, 45, 67, 89, ScaleMode::stretch, ImagePlacement{0, 0, 67, 89}},
        // A drawn size of ten billion rows cannot be drawn: refused, not converted.
        {1, 1000, big, 1, ScaleMode::fill, std::nullopt},
        {1, 1, 5, 0, ScaleMode::fit, ImagePlacement{2, 0, 0, 0}},
        {0, 0, 5, 5, ScaleMode::fit, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.W << "x" << c.H << " " << rawValue(c.mode));
        EXPECT_EQ(ImageProcessing::placement(c.w, c.h, c.W, c.H, c.mode), c.expected);
    }
}

TEST(ImageProcessingTest, GreyscaleCmykAndSixteenBitSourcesComeOutAsSrgb) {
    startVips();
    // The helper tags four bands as RGBA, so the copy tags the same bytes as CMYK: no cyan, full
    // magenta, full yellow, no black.
    const VImage cmyk =
        solid(6, 6, {0, 255, 255, 0}).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
    // 32768 is half of the 16-bit range and comes out as 32768 / 256 = 128 in 8 bits.
    const VImage grey16 = (VImage::black(6, 6) + 32768)
                              .cast(VIPS_FORMAT_USHORT)
                              .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
    struct Case {
        const char* name;
        std::string data;
        Pixel expected;
        // Lossless grey may differ by 1 and grey JPEG by 3. The CMYK cases allow 20, because the
        // red they give depends on the colour profile used for the conversion.
        int tolerance;
    };
    const Case cases[] = {
        {"grey png", solidPng(6, 6, {128}), {128, 128, 128, 255}, 1},
        {"grey jpeg", save(solid(6, 6, {200}), ".jpg"), {200, 200, 200, 255}, 3},
        {"grey with alpha", solidPng(6, 6, {100, 255}), {100, 100, 100, 255}, 1},
        {"sixteen-bit grey", save(grey16, ".png"), {128, 128, 128, 255}, 1},
        // Magenta and yellow ink at full strength print red.
        {"cmyk jpeg", save(cmyk, ".jpg"), {236, 33, 40, 255}, 20},
        {"cmyk tiff", save(cmyk, ".tif"), {236, 33, 40, 255}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Source and target are both square, so fit and stretch cover the same 12 × 12 area and
        // must give the same colour.
        for (ScaleMode mode : {ScaleMode::fit, ScaleMode::stretch}) {
            const auto resized = ImageProcessing::resize(c.data, 12, 12, ImageFormat::png, mode, kBlue);
            ASSERT_TRUE(resized) << resized.error().message();
            const Decoded canvas = decode(*resized);
            EXPECT_TRUE(near(canvas.at(6, 6), c.expected, c.tolerance))
                << canvas.at(6, 6)[0] << " " << canvas.at(6, 6)[1] << " " << canvas.at(6, 6)[2];
        }
    }
}

TEST(ImageProcessingTest, TransparentSourcesAreDrawnOverTheBackground) {
    startVips();
    // The 16-bit values are the 8-bit ones times 257: 255 becomes 65535 and 128 becomes 32896.
    // This case must therefore end in the same pixel as the 8-bit one.
    const VImage rgba16 =
        (VImage::black(4, 4, VImage::option()->set("bands", 4)) + std::vector<double>{65535, 0, 0, 32896})
            .cast(VIPS_FORMAT_USHORT)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    struct Case {
        const char* name;
        std::string data;
        Color background;
        Pixel expected;
    };
    // Alpha 128 over opaque blue leaves 255 × 128 / 255 = 128 of red and 255 × 127 / 255 = 127 of
    // blue. Over half-transparent white the colour stays 255 and only alpha drops, to 0.5 × 255
    // rounded to 128, so colours are not left multiplied by alpha.
    const Case cases[] = {
        {"half red over blue", solidPng(4, 4, {255, 0, 0, 128}), kBlue, {128, 0, 127, 255}},
        {"sixteen-bit half red over blue", save(rgba16, ".png"), kBlue, {128, 0, 127, 255}},
        {"half red webp", save(solid(4, 4, {255, 0, 0, 128}), ".webp"), kBlue, {128, 0, 127, 255}},
        {"clear over blue", solidPng(4, 4, {0, 255, 0, 0}), kBlue, kBluePixel},
        {"opaque over clear", solidPng(4, 4, {255, 0, 0, 255}), Color{0, 0, 0, 0}, kRedPixel},
        {"clear over half white", solidPng(4, 4, {0, 0, 0, 0}), Color{1, 1, 1, 0.5}, {255, 255, 255, 128}},
        {"grey clear over blue", solidPng(4, 4, {90, 0}), kBlue, kBluePixel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resized = ImageProcessing::resize(c.data, 8, 8, ImageFormat::png, ScaleMode::fill, c.background);
        ASSERT_TRUE(resized) << resized.error().message();
        const Decoded canvas = decode(*resized);
        // The source is one flat colour and fills the canvas, so a single inner pixel stands for
        // the whole result.
        EXPECT_TRUE(near(canvas.at(3, 3), c.expected)) << canvas.at(3, 3)[0] << " " << canvas.at(3, 3)[1] << " "
                                                       << canvas.at(3, 3)[2] << " " << canvas.at(3, 3)[3];
    }
}

TEST(ImageProcessingTest, TransparentPixelsDoNotBleedIntoEdges) {
    startVips();
    // Left half opaque red, right half fully transparent green: a resampler that ignores alpha
    // would tint the red edge green.
    const VImage source = solid(8, 8, {255, 0, 0, 255}).join(solid(8, 8, {0, 255, 0, 0}), VIPS_DIRECTION_HORIZONTAL);
    // Going from 16 columns to 5 takes 3.2 source columns per pixel, so the middle one spans 6.4
    // to 9.6 and mixes both halves. The clear background keeps that mix visible in the result.
    const auto resized =
        ImageProcessing::resize(save(source, ".png"), 5, 3, ImageFormat::png, ScaleMode::stretch, Color{0, 0, 0, 0});
    ASSERT_TRUE(resized);
    const Decoded canvas = decode(*resized);
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const Pixel p = canvas.at(x, y);
            // Nearly transparent pixels are left out: recovering a colour from a tiny alpha
            // magnifies rounding, so their channels say little.
            if (p[3] > 8) {
                EXPECT_LE(p[1], 3) << x << "," << y;
                EXPECT_GE(p[0], 250) << x << "," << y;
            }
        }
    }
}

// Separates two failures: data not recognised as a supported format gives invalidImageData, while
// a recognised file whose content cannot be read gives failedToDecodeImage.
TEST(ImageProcessingTest, BadInputGivesItsError) {
    startVips();
    // Noise, so that half of each file is well into its pixel data.
    const VImage noise =
        VImage::bandjoin({VImage::gaussnoise(40, 30), VImage::gaussnoise(40, 30), VImage::gaussnoise(40, 30)})
            .cast(VIPS_FORMAT_UCHAR);
    const std::string png = save(noise, ".png");
    const std::string jpeg = save(noise, ".jpg");
    // This is a well-formed picture, and libvips can open SVG when built with a loader for it, so
    // it has to be refused for its format.
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)";
    struct Case {
        const char* name;
        std::string data;
        Kind resizeError;
        // What dimensions should report for the same data. It is kept apart from the resize error
        // because a cut file can fail to resize and still have a readable size.
        std::optional<Dimensions> size;
    };
    // The first 12 bytes of the PNG cover its 8-byte signature and the length of the first chunk,
    // but no width or height. That is enough to recognise the format and too little to give a
    // size.
    const Case cases[] = {
        {"empty", "", Kind::invalidImageData, std::nullopt},
        {"text", "this is not an image at all", Kind::invalidImageData, std::nullopt},
        {"svg is not one of the formats", svg, Kind::invalidImageData, std::nullopt},
        {"png signature only", png.substr(0, 12), Kind::failedToDecodeImage, std::nullopt},
        // The headers survive, so the size is known although the pixels are not.
        {"truncated png", png.substr(0, png.size() / 2), Kind::failedToDecodeImage, Dimensions{40, 30}},
        {"truncated jpeg", jpeg.substr(0, jpeg.size() * 2 / 3), Kind::failedToDecodeImage, Dimensions{40, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resized = ImageProcessing::resize(c.data, 10, 10, ImageFormat::png, ScaleMode::fit, kBlue);
        ASSERT_FALSE(resized);
        EXPECT_EQ(resized.error(), c.resizeError) << resized.error().message();
        const auto size = ImageProcessing::dimensions(c.data);
        if (c.size) {
            EXPECT_EQ(size, *c.size);
        } else {
            // The table asks only that reading the size fails; the kind of error is checked once,
            // after the loop.
            EXPECT_FALSE(size);
        }
    }
    EXPECT_EQ(ImageProcessing::dimensions("not an image").error(), Kind::invalidImageData);
    EXPECT_EQ(ImageProcessing::dimensions(png), (Dimensions{40, 30}));
}

// Two limits give two errors: a canvas side outside 1 to 10,000,000 fails as a context, while an
// acceptable canvas whose scaled image grows too large fails as an image.
TEST(ImageProcessingTest, TargetSizesThatCannotBeDrawnAreRefused) {
    startVips();
    const std::string tall = solidPng(1, 1000, {255, 0, 0});
    struct Case {
        std::int64_t width, height;
        ScaleMode mode;
        Kind error;
    };
    const Case cases[] = {
        {0, 10, ScaleMode::fit, Kind::failedToCreateContext},
        {10, -1, ScaleMode::fill, Kind::failedToCreateContext},
        {10'000'001, 10, ScaleMode::stretch, Kind::failedToCreateContext},
        {std::numeric_limits<std::int64_t>::max(), 10, ScaleMode::fit, Kind::failedToCreateContext},
        // Filling 10,000,000 × 1 scales the 1000 rows to ten billion: past any drawable size.
        {10'000'000, 1, ScaleMode::fill, Kind::failedToCreateImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const auto resized = ImageProcessing::resize(tall, c.width, c.height, ImageFormat::png, c.mode, kBlue);
        ASSERT_FALSE(resized);
        EXPECT_EQ(resized.error(), c.error);
    }
}

TEST(ImageProcessingTest, EncodesEveryFormat) {
    startVips();
    // Fifteen equal opaque pixels fill the 5 × 3 picture with 60 bytes. The odd sides also show
    // that no format rounds the size up to an even number.
    RgbaImage picture{5, 3, {}};
    for (int i = 0; i < 15; ++i) {
        picture.pixels.insert(picture.pixels.end(), {200, 100, 50, 255});
    }
    struct Case {
        ImageFormat format;
        // The bytes that mark the format, found at the given offset. WebP has a RIFF tag and a
        // length before its name, 8 bytes in all, and HEIC has a 4-byte box size before "ftyp".
        std::string_view magic;
        std::size_t offset;
    };
    const Case cases[] = {
        {ImageFormat::jpeg, "\xFF\xD8\xFF", 0},
        {ImageFormat::png, "\x89PNG", 0},
        {ImageFormat::webp, "WEBP", 8},
        {ImageFormat::gif, "GIF8", 0},
        {ImageFormat::tiff, "II*", 0},
        {ImageFormat::heic, "ftyp", 4},
        {ImageFormat::bmp, "BM", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.format));
        const auto encoded = ImageProcessing::encode(picture, c.format);
        ASSERT_TRUE(encoded) << encoded.error().message();
        EXPECT_EQ(encoded->substr(c.offset, c.magic.size()), c.magic);
        EXPECT_EQ(ImageProcessing::dimensions(*encoded), (Dimensions{5, 3}));
        // Every written format reads back as an input.
        EXPECT_TRUE(ImageProcessing::resize(*encoded, 2, 2, ImageFormat::png, ScaleMode::fill, kBlue));
    }
}

TEST(ImageProcessingTest, JpegAndWebpAreWrittenAtQualityNinety) {
    startVips();
    // A noisy picture, so that the quality setting shows in the bytes.
    const VImage noise = VImage::bandjoin({VImage::gaussnoise(32, 32, VImage::option()->set("sigma", 60.0)),
                                           VImage::gaussnoise(32, 32), VImage::gaussnoise(32, 32)})
                             .cast(VIPS_FORMAT_UCHAR);
    // Holds the same pixels as the noise image, with an opaque alpha added because RgbaImage takes
    // four bytes per pixel.
    RgbaImage picture{32, 32, {}};
    {
        const VImage rgba = noise.bandjoin_const({255.0});
        std::size_t size = 0;
        void* memory = rgba.write_to_memory(&size);
        picture.pixels.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
        g_free(memory);
    }
    // Encodes the noise directly with libvips at a chosen quality. It has to use the same noise
    // image as the picture, since noise made afresh would have other pixels and the bytes could
    // not be expected to match.
    const auto reference = [&](const char* suffix, int quality) {
        void* buffer = nullptr;
        std::size_t length = 0;
        noise.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .write_to_buffer(suffix, &buffer, &length, VImage::option()->set("Q", quality));
        std::string bytes(static_cast<const char*>(buffer), length);
        g_free(buffer);
        return bytes;
    };
    const auto jpeg = ImageProcessing::encode(picture, ImageFormat::jpeg);
    ASSERT_TRUE(jpeg) << jpeg.error().message();
    EXPECT_EQ(*jpeg, reference(".jpg", 90));
    // Shows that the match above means something: at quality 75 the same pixels give other bytes.
    EXPECT_NE(*jpeg, reference(".jpg", 75));
    const auto webp = ImageProcessing::encode(picture, ImageFormat::webp);
    ASSERT_TRUE(webp);
    // For WebP the length alone is compared, a looser check than the byte equality asked of JPEG.
    EXPECT_EQ(webp->size(), reference(".webp", 90).size());
}

TEST(ImageProcessingTest, JpegShowsTransparencyOverBlack) {
    startVips();
    // Sixteen zero bytes are four fully transparent pixels. JPEG has no alpha, so some colour must
    // show through, and a white backing would turn them white.
    const RgbaImage picture{2, 2, std::vector<std::uint8_t>(16, 0)};
    const auto jpeg = ImageProcessing::encode(picture, ImageFormat::jpeg);
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(near(decode(*jpeg).at(1, 1), {0, 0, 0, 255}, 3));
    // The same pixels kept in PNG keep their transparency.
    const auto png = ImageProcessing::encode(picture, ImageFormat::png);
    ASSERT_TRUE(png);
    EXPECT_EQ(decode(*png).at(1, 1)[3], 0);
}

TEST(ImageProcessingTest, EncodeRefusesPixelsThatDoNotMatchTheSize) {
    // 4 × 4 pixels need 64 bytes and this buffer has 63, so reading it as a full picture would run
    // one byte past the end.
    const RgbaImage shortBuffer{4, 4, std::vector<std::uint8_t>(4 * 4 * 4 - 1, 0)};
    // Here the byte count does match the size, both being zero, and the picture is still refused
    // because it has no pixels.
    const RgbaImage empty{0, 0, {}};
    EXPECT_EQ(ImageProcessing::encode(shortBuffer, ImageFormat::png).error(), Kind::failedToEncodeImage);
    EXPECT_EQ(ImageProcessing::encode(empty, ImageFormat::png).error(), Kind::failedToEncodeImage);
}

TEST(ImageProcessingTest, ResizesConcurrently) {
    startVips();
    const std::string source = solidPng(64, 32, {255, 0, 0});
    std::vector<std::jthread> threads;
    // Each thread writes its own element, which is free of data races for an array of bool. A
    // std::vector<bool> packs its flags into shared bytes and would not be.
    std::array<bool, 8> ok{};
    for (std::size_t i = 0; i < ok.size(); ++i) {
        // The index is copied because the loop goes on changing it while the thread runs. The
        // source is shared by reference and only read.
        threads.emplace_back([&, i] {
            const auto resized = ImageProcessing::resize(source, 16, 16, ImageFormat::png, ScaleMode::fit, kBlue);
            // The result goes out through the flag, so the checks run on the main thread. A failed
            // resize stops at && and is not dereferenced.
            ok[i] = resized && decode(*resized).width == 16;
        });
    }
    // Destroying a jthread joins it, so all the flags are written before the loop below reads
    // them. This also has to happen before the function ends, because ok is declared after threads
    // and would be destroyed first.
    threads.clear();
    for (bool each : ok) {
        EXPECT_TRUE(each);
    }
}

TEST(ImageProcessingErrorTest, Descriptions) {
    // A plain Kind converts to an error with a fixed text; only unsupportedFormat carries a name,
    // which becomes part of its message.
    const std::pair<ImageProcessingError, std::string_view> cases[] = {
        {ImageProcessingError::unsupportedFormat("tga"), "Unsupported image format: tga"},
        {Kind::invalidImageData, "Invalid image data"},
        {Kind::failedToDecodeImage, "Failed to decode image"},
        {Kind::failedToCreateContext, "Failed to create graphics context"},
        {Kind::failedToCreateImage, "Failed to create resized image"},
        {Kind::failedToCreateEncoder, "Failed to create image encoder"},
        {Kind::failedToEncodeImage, "Failed to encode image"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.message(), text);
    }
    // Equality takes in the format name and not just the kind, so "a" and "b" are different
    // errors.
    EXPECT_EQ(ImageProcessingError::unsupportedFormat("a"), ImageProcessingError::unsupportedFormat("a"));
    EXPECT_NE(ImageProcessingError::unsupportedFormat("a"), ImageProcessingError::unsupportedFormat("b"));
    EXPECT_TRUE(ImageProcessing::isAvailable);
}

}  // namespace
}  // namespace tolms
