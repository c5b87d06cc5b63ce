#include "platform/media/image_utility.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <utility>

#include <glib.h>

#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/media_types.hpp"
#include "platform/try.hpp"

namespace tamsel::platform {

namespace {

double clampUnit(double value) {
    if (std::isnan(value)) {
        return 0.0;
    }
    return std::clamp(value, 0.0, 1.0);
}

// libvips counts JPEG quality from 1 to 100.
int vipsQuality(double unitQuality) {
    return std::clamp(static_cast<int>(std::lround(clampUnit(unitQuality) * 100.0)), 1, 100);
}

std::optional<vips::VImage> loadFirstImage(std::span<const std::byte> bytes, VipsAccess access) {
    ensureVipsStarted();
    if (bytes.empty() || vips_foreign_find_load_buffer(bytes.data(), bytes.size()) == nullptr) {
        vips_error_clear();
        return std::nullopt;
    }
    try {
        // new_from_buffer does not copy: the caller keeps the bytes alive while the image is used.
        return vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "",
                                             vips::VImage::option()->set("access", access));
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

[[nodiscard]] std::expected<std::vector<std::uint8_t>, ImageCompressionError> encodeJpeg(vips::VImage image,
                                                                                         double quality) {
    try {
        if (image.interpretation() != VIPS_INTERPRETATION_sRGB && image.interpretation() != VIPS_INTERPRETATION_B_W) {
            image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        }
        if (image.has_alpha()) {
            image = image.flatten();
        }
        if (image.format() != VIPS_FORMAT_UCHAR) {
            image = image.cast(VIPS_FORMAT_UCHAR);
        }
        void* buffer = nullptr;
        std::size_t size = 0;
        image.write_to_buffer(".jpg", &buffer, &size, vips::VImage::option()->set("Q", vipsQuality(quality)));
        std::vector<std::uint8_t> result(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
        g_free(buffer);
        return result;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::unexpected(ImageCompressionError::failedToCreateDestinationData);
    }
}

std::span<const std::byte> asBytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

}  // namespace

std::string_view message(ImageCompressionError error) {
    switch (error) {
        case ImageCompressionError::invalidInputImageData:
            return "The provided image data is invalid or corrupted.";
        case ImageCompressionError::failedToCreateDestinationData:
            return "Failed to generate image data for the compressed image.";
        case ImageCompressionError::failedToCreateDestination:
            return "Failed to create an image destination at the specified path.";
        case ImageCompressionError::failedToWriteImage:
            return "Failed to write the compressed image data to the output file.";
    }
    return "";
}

void ensureVipsStarted() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("tamsel") != 0) {
            vips_error_clear();
        }
        // Short-lived one-off images: the operation cache only holds on to memory.
        vips_cache_set_max(0);
    });
}

namespace ImageUtility {

std::string mimeType(std::string_view fileExtension) {
    static constexpr std::string_view kUnknown = "application/octet-stream";
    // This vocabulary names images and audio only, by the shared table, except for these: the
    // image kinds that are carried along but never decoded here get a type of the "unsupported/image-"
    // family (HEIF shares HEIC's), AAC travels as MPEG-4 audio, WebM counts as audio, and vector
    // images, icons and Opus are not in it.
    static constexpr std::pair<std::string_view, std::string_view> kOwnAnswers[] = {
        {"heic", "unsupported/image-heic"},
        {"heif", "unsupported/image-heic"},
        {"avif", "unsupported/image-avif"},
        {"tiff", "unsupported/image-tiff"},
        {"tif", "unsupported/image-tiff"},
        {"bmp", "unsupported/image-bmp"},
        {"aac", "audio/mp4"},
        {"webm", "audio/webm"},
        {"svg", kUnknown},
        {"ico", kUnknown},
        {"opus", kUnknown},
    };
    const std::string lower = asciiLowercased(fileExtension);
    for (const auto& [extension, type] : kOwnAnswers) {
        if (extension == lower) {
            return std::string(type);
        }
    }
    const auto* type = mediaTypeForExtension(lower);
    if (type == nullptr || (type->kind != MediaKind::image && type->kind != MediaKind::audio)) {
        return std::string(kUnknown);
    }
    return std::string(type->mimeType);
}

std::expected<std::vector<std::uint8_t>, ImageCompressionError> jpegData(const vips::VImage& image,
                                                                         double compressionFactor) {
    ensureVipsStarted();
    if (image.get_image() == nullptr) {
        return std::unexpected(ImageCompressionError::failedToCreateDestinationData);
    }
    return encodeJpeg(image, compressionFactor);
}

std::optional<PixelSize> pixelSize(std::span<const std::byte> bytes) {
    // Sequential access only reads the header here: no pixel is decoded.
    const auto image = loadFirstImage(bytes, VIPS_ACCESS_SEQUENTIAL);
    if (!image) {
        return std::nullopt;
    }
    return PixelSize{static_cast<double>(image->width()), static_cast<double>(image->height())};
}

std::optional<PixelSize> pixelSize(std::string_view bytes) {
    return pixelSize(asBytes(bytes));
}

std::optional<double> aspectRatio(std::optional<PixelSize> size) {
    if (!size || !(size->height > 0)) {
        return std::nullopt;
    }
    return size->width / size->height;
}

std::optional<double> aspectRatio(std::span<const std::byte> bytes) {
    return aspectRatio(pixelSize(bytes));
}

std::optional<double> aspectRatio(std::string_view bytes) {
    return aspectRatio(pixelSize(bytes));
}

vips::VImage toSrgb(vips::VImage image) {
    using vips::VImage;
    if (image.bands() < 3 && image.interpretation() != VIPS_INTERPRETATION_B_W &&
        image.interpretation() != VIPS_INTERPRETATION_GREY16) {
        // One or two bands tagged as anything else (a colour model needs three) are grey.
        image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    }
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR) {
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (image.format() != VIPS_FORMAT_UCHAR) {
        image = image.rint().cast(VIPS_FORMAT_UCHAR);
    }
    if (image.bands() > 4) {
        image = image.extract_band(0, VImage::option()->set("n", 4));
    }
    if (image.bands() < 3) {
        throw vips::VError("no RGB form for this image");
    }
    return image;
}

std::optional<double> aspectRatio(const vips::VImage& image) {
    if (image.get_image() == nullptr) {
        return std::nullopt;
    }
    return aspectRatio(PixelSize{static_cast<double>(image.width()), static_cast<double>(image.height())});
}

std::expected<std::vector<std::uint8_t>, ImageCompressionError> recompressedJPEGData(std::span<const std::byte> bytes,
                                                                                     double quality) {
    const auto image = loadFirstImage(bytes, VIPS_ACCESS_SEQUENTIAL);
    if (!image) {
        return std::unexpected(ImageCompressionError::invalidInputImageData);
    }
    auto encoded = encodeJpeg(*image, quality);
    if (!encoded) {
        // A readable header with pixels that cannot be decoded fails while the JPEG is finished.
        return std::unexpected(ImageCompressionError::failedToWriteImage);
    }
    return encoded;
}

std::expected<void, ImageCompressionError> writeRecompressedJPEG(std::span<const std::byte> bytes,
                                                                 const std::filesystem::path& destination,
                                                                 double quality) {
    auto encoded = TAMSEL_TRY(recompressedJPEGData(bytes, quality));
    auto file = AtomicFile::create(destination);
    if (!file) {
        return std::unexpected(ImageCompressionError::failedToCreateDestination);
    }
    if (!file->write(std::span<const std::uint8_t>(encoded)) || !file->commit()) {
        return std::unexpected(ImageCompressionError::failedToWriteImage);
    }
    return {};
}

}  // namespace ImageUtility

}  // namespace tamsel::platform
