#pragma once
// Small, stateless image operations the application shares: the MIME type of a file extension,
// JPEG encoding, the stored pixel size of encoded bytes and JPEG re-compression. Backed by libvips;
// every function may run on any thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vips/vips8>

namespace tamsel::platform {

enum class ImageCompressionError {
    invalidInputImageData,
    failedToCreateDestinationData,
    failedToCreateDestination,
    failedToWriteImage,
};

// The user-facing text of each case; the same whichever operation failed.
std::string_view message(ImageCompressionError error);

struct PixelSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// Starts libvips once per process; every function here calls it, so callers need not.
void ensureVipsStarted();

namespace ImageUtility {

// Lower-cased extension (no dot) to MIME type; "application/octet-stream" for anything unknown.
// HEIC/HEIF, AVIF, TIFF and BMP are not refused: they map to the "unsupported/image-" family.
std::string mimeType(std::string_view fileExtension);

// JPEG bytes of a decoded image; the factor is clamped to 0…1. Alpha is flattened onto black and
// any colour space is converted to sRGB first.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, ImageCompressionError> jpegData(const vips::VImage& image,
                                                                                       double compressionFactor);

// The stored pixel size of the first image, read from its header without decoding it and before
// any orientation tag is applied; nothing for bytes that are no readable image.
std::optional<PixelSize> pixelSize(std::span<const std::byte> bytes);
std::optional<PixelSize> pixelSize(std::string_view bytes);

// Width divided by height; nothing without a size or when the height is not above 0.
std::optional<double> aspectRatio(std::optional<PixelSize> size);
std::optional<double> aspectRatio(std::span<const std::byte> bytes);
std::optional<double> aspectRatio(std::string_view bytes);
std::optional<double> aspectRatio(const vips::VImage& image);

// The image as 8-bit sRGB with 3 bands (opaque) or 4 (alpha last), whatever it was decoded as
// (greyscale, CMYK, 16-bit, ...). Throws vips::VError when it has no RGB form.
vips::VImage toSrgb(vips::VImage image);

// The first image of the encoded bytes, re-encoded as JPEG at the clamped quality.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, ImageCompressionError> recompressedJPEGData(
    std::span<const std::byte> bytes, double quality);
// The same into a file, replacing it atomically: a failure leaves an existing file as it was.
[[nodiscard]] std::expected<void, ImageCompressionError> writeRecompressedJPEG(std::span<const std::byte> bytes,
                                                                               const std::filesystem::path& destination,
                                                                               double quality);

}  // namespace ImageUtility

}  // namespace tamsel::platform
