#pragma once

// The library's one piece of pixel work: bring an encoded image to an exact pixel size by fit,
// fill or stretch on a background colour, and encode the result in one of the library's formats.
// Backed by libvips; every call decodes, draws and encodes on its own objects, so any number of
// calls may run at once on any threads.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolms/core/media.hpp"
#include "tolms/core/url_request.hpp"

namespace tolms {

class ImageProcessingError {
public:
    enum class Kind {
        unsupportedFormat,
        invalidImageData,
        failedToDecodeImage,
        failedToCreateContext,
        failedToCreateImage,
        failedToCreateEncoder,
        failedToEncodeImage,
    };

    constexpr ImageProcessingError(Kind kind) : kind_(kind) {}  // NOLINT: reads like a case
    static ImageProcessingError unsupportedFormat(std::string formatName);

    Kind kind() const { return kind_; }
    // "Invalid image data", "Unsupported image format: tga", …
    std::string message() const;

    friend bool operator==(const ImageProcessingError&, const ImageProcessingError&) = default;

private:
    Kind kind_;
    std::string formatName_;  // unsupportedFormat only
};

// A colour in sRGB with straight alpha, each component from 0 to 1 (values outside are clamped).
struct Color {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    static constexpr Color black() { return Color{0.0, 0.0, 0.0, 1.0}; }

    friend bool operator==(const Color&, const Color&) = default;
};

// A decoded picture: sRGB, 8 bits per component, 4 components (red, green, blue, alpha) per pixel
// with straight (not premultiplied) alpha, rows from top to bottom, 4 × width bytes per row.
struct RgbaImage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Where the source lands on the canvas, in pixels: `x` from the left edge and `y` from the bottom
// edge (negative when the image overflows the canvas), and the drawn size.
struct ImagePlacement {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const ImagePlacement&, const ImagePlacement&) = default;
};

struct ImageProcessing {
    ImageProcessing() = delete;

    static constexpr bool isAvailable = true;

    // The encoded image brought to exactly targetWidth × targetHeight pixels. The first image of
    // the data is decoded (whatever its colour model: greyscale, CMYK, 16-bit and alpha sources
    // are converted to sRGB RGBA), placed by `scaleMode` (see placement) with high-quality
    // resampling over a canvas filled with `background`, and encoded in `format`.
    // Errors: bytes that are no image (or not one of the library's formats) give invalidImageData;
    // an image that does not decode (a truncated file included) failedToDecodeImage; a target
    // size below 1 or above 10,000,000 pixels a side, or a canvas that cannot be allocated,
    // failedToCreateContext; a drawn size beyond that range failedToCreateImage; then the errors
    // of encode.
    [[nodiscard]] static std::expected<Bytes, ImageProcessingError> resize(
        std::string_view data, std::int64_t targetWidth, std::int64_t targetHeight, ImageFormat format,
        ScaleMode scaleMode, Color background, std::optional<int> quality = std::nullopt);

    // The picture encoded in `format`: JPEG and WebP at `quality` (1 to 100; 90 when not given),
    // the others with their encoders' defaults. JPEG has no alpha channel: it carries the picture as drawn over black.
    // A format this machine has no encoder for gives failedToCreateEncoder; a failing encoder
    // (or a picture whose pixel buffer does not match its size) failedToEncodeImage.
    [[nodiscard]] static std::expected<Bytes, ImageProcessingError> encode(const RgbaImage& image, ImageFormat format,
                                                                           std::optional<int> quality = std::nullopt);

    // The pixel size from the image's header, without decoding its pixels: a truncated file
    // whose header is intact still answers.
    [[nodiscard]] static std::expected<Dimensions, ImageProcessingError> dimensions(std::string_view data);

    // The drawing rectangle for a w × h source on a W × H canvas. fit scales by width when the
    // target is relatively narrower than the source and by height otherwise; fill does the
    // opposite; the scaled sizes are truncated toward zero and the image centred with truncating
    // integer division (the odd pixel goes to the far side). stretch covers the canvas. Nothing
    // when a scaled size is not finite or lies outside 0 ... 10,000,000 pixels.
    static std::optional<ImagePlacement> placement(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                                   std::int64_t targetWidth, std::int64_t targetHeight,
                                                   ScaleMode scaleMode);
};

}  // namespace tolms
