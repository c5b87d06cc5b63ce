#include "platform/media/image_utility.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

using tamsel::platform::ensureVipsStarted;
using tamsel::platform::ImageCompressionError;
using tamsel::platform::PixelSize;
using namespace tamsel::platform::ImageUtility;
using tamsel::testing::TempDir;

namespace {

std::string encoded(const vips::VImage& image, const char* suffix) {
    void* buffer = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(suffix, &buffer, &size);
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

// A picture with some detail, so that quality changes the size of its JPEG.
vips::VImage testPicture(int width, int height, int bands = 3) {
    ensureVipsStarted();
    vips::VImage noise = vips::VImage::gaussnoise(width, height).cast(VIPS_FORMAT_UCHAR);
    std::vector<vips::VImage> channels(static_cast<std::size_t>(bands), noise);
    return vips::VImage::bandjoin(channels).copy(
        vips::VImage::option()->set("interpretation", bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
}

std::span<const std::byte> bytesOf(const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

}  // namespace

TEST(ImageUtility, MimeTypeByExtension) {
    struct Case {
        const char* extension;
        const char* mime;
    };
    for (const Case& c : {Case{"png", "image/png"},
                          Case{"PNG", "image/png"},
                          Case{"JpEg", "image/jpeg"},
                          Case{"jpg", "image/jpeg"},
                          Case{"webp", "image/webp"},
                          Case{"gif", "image/gif"},
                          Case{"heic", "unsupported/image-heic"},
                          Case{"heif", "unsupported/image-heic"},
                          Case{"avif", "unsupported/image-avif"},
                          Case{"tif", "unsupported/image-tiff"},
                          Case{"tiff", "unsupported/image-tiff"},
                          Case{"bmp", "unsupported/image-bmp"},
                          Case{"mp3", "audio/mpeg"},
                          Case{"wav", "audio/wav"},
                          Case{"m4a", "audio/mp4"},
                          Case{"aac", "audio/mp4"},
                          Case{"oga", "audio/ogg"},
                          Case{"flac", "audio/flac"},
                          Case{"webm", "audio/webm"},
                          Case{"mp4", "application/octet-stream"},
                          Case{"mov", "application/octet-stream"},
                          Case{"txt", "application/octet-stream"},
                          Case{"", "application/octet-stream"},
                          Case{".png", "application/octet-stream"}}) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(mimeType(c.extension), c.mime);
    }
}

TEST(ImageUtility, PixelSizeIsTheStoredSize) {
    const std::string png = encoded(testPicture(30, 20), ".png");
    EXPECT_EQ(pixelSize(png), (PixelSize{30, 20}));
    EXPECT_DOUBLE_EQ(aspectRatio(png).value_or(0), 1.5);

    // An orientation tag that turns the picture does not change what is reported.
    vips::VImage tagged = testPicture(40, 10).copy();
    tagged.set("orientation", 6);
    const std::string jpeg = encoded(tagged, ".jpg");
    ASSERT_EQ(vips::VImage::new_from_buffer(jpeg, "").get_int("orientation"), 6);
    EXPECT_EQ(pixelSize(jpeg), (PixelSize{40, 10}));
}

TEST(ImageUtility, NoImageGivesNoSizeAndRefusesRecompression) {
    const std::string png = encoded(testPicture(30, 20), ".png");
    for (const std::string& bytes : {std::string(), std::string("not an image at all"), png.substr(0, 4)}) {
        EXPECT_EQ(pixelSize(bytes), std::nullopt);
        EXPECT_EQ(aspectRatio(bytes), std::nullopt);
        const auto recompressed = recompressedJPEGData(bytesOf(bytes), 0.5);
        ASSERT_FALSE(recompressed.has_value());
        EXPECT_EQ(recompressed.error(), ImageCompressionError::invalidInputImageData);
    }
    EXPECT_EQ(aspectRatio(PixelSize{10, 0}), std::nullopt);
}

TEST(ImageUtility, QualityIsClampedToTheUnitRange) {
    const std::string png = encoded(testPicture(64, 64), ".png");
    auto at = [&](double quality) { return recompressedJPEGData(bytesOf(png), quality).value(); };
    EXPECT_EQ(at(2.5), at(1.0));
    EXPECT_EQ(at(-1), at(0.0));
    EXPECT_GT(at(1.0).size(), at(0.2).size());

    const vips::VImage picture = testPicture(64, 64);
    EXPECT_EQ(jpegData(picture, 2.5).value(), jpegData(picture, 1.0).value());
    EXPECT_EQ(jpegData(picture, -1).value(), jpegData(picture, 0.0).value());
}

TEST(ImageUtility, RecompressesAnyReadableImageToJpeg) {
    // Alpha, grey and 16-bit sources all come out as plain JPEG of the same size.
    const std::vector<std::pair<const char*, std::string>> sources{
        {"rgba png", encoded(testPicture(20, 10, 4), ".png")},
        {"grey png", encoded(testPicture(20, 10, 1), ".png")},
        {"16-bit png", encoded(testPicture(20, 10)
                                   .cast(VIPS_FORMAT_USHORT)
                                   .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)),
                               ".png")},
        {"webp", encoded(testPicture(20, 10), ".webp")},
    };
    for (const auto& [name, bytes] : sources) {
        SCOPED_TRACE(name);
        const auto jpeg = recompressedJPEGData(bytesOf(bytes), 0.8);
        ASSERT_TRUE(jpeg.has_value());
        const std::string text(jpeg->begin(), jpeg->end());
        EXPECT_TRUE(text.starts_with("\xFF\xD8"));
        EXPECT_EQ(pixelSize(text), (PixelSize{20, 10}));
    }
}

TEST(ImageUtility, WritesRecompressedJpegFilesAtomically) {
    TempDir folder;
    const std::string png = encoded(testPicture(16, 8), ".png");

    ASSERT_TRUE(writeRecompressedJPEG(bytesOf(png), folder / "out.jpg", 0.7).has_value());
    EXPECT_EQ(pixelSize(folder.readFile("out.jpg")), (PixelSize{16, 8}));

    const auto missingFolder = writeRecompressedJPEG(bytesOf(png), folder / "missing" / "out.jpg", 0.7);
    ASSERT_FALSE(missingFolder.has_value());
    EXPECT_EQ(missingFolder.error(), ImageCompressionError::failedToCreateDestination);

    folder.writeFile("keep.jpg", "old");
    const auto bad = writeRecompressedJPEG(bytesOf(std::string("garbage")), folder / "keep.jpg", 0.7);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), ImageCompressionError::invalidInputImageData);
    EXPECT_EQ(folder.readFile("keep.jpg"), "old");
}

TEST(ImageUtility, ErrorTexts) {
    EXPECT_EQ(message(ImageCompressionError::invalidInputImageData),
              "The provided image data is invalid or corrupted.");
    EXPECT_EQ(message(ImageCompressionError::failedToCreateDestinationData),
              "Failed to generate image data for the compressed image.");
    EXPECT_EQ(message(ImageCompressionError::failedToCreateDestination),
              "Failed to create an image destination at the specified path.");
    EXPECT_EQ(message(ImageCompressionError::failedToWriteImage),
              "Failed to write the compressed image data to the output file.");
}
