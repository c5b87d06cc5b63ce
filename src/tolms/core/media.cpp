#include "tolms/core/media.hpp"

#include <fmt/format.h>

#include <limits>
#include <span>
#include <utility>

#include "platform/media_types.hpp"

namespace tolms {

namespace {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

using tamsel::platform::allCases;

// A format's raw value is also the extension the platform's media table knows it by. The MIME
// types and file extensions a format accepts are those of its row in that table; a format whose
// own MIME type differs from the table's preferred one names it here (the table accepts it as
// another spelling of the same type).
constexpr std::pair<VideoFormat::Value, std::string_view> kOwnVideoMimeTypes[] = {
    {VideoFormat::avi, "video/x-msvideo"}};
constexpr std::pair<AudioFormat::Value, std::string_view> kOwnAudioMimeTypes[] = {{AudioFormat::m4a, "audio/m4a"}};

// The format whose row in the media table is `type`.
template <class Format>
std::optional<Format> byMediaType(const tamsel::platform::MediaType* type) {
    if (type == nullptr) {
        return std::nullopt;
    }
    for (const Format format : allCases<Format>()) {
        if (tamsel::platform::mediaTypeForExtension(rawValue(format)) == type) {
            return format;
        }
    }
    return std::nullopt;
}

template <class Format>
std::optional<Format> byMimeType(std::string_view mimeType) {
    return byMediaType<Format>(tamsel::platform::mediaTypeForMimeType(mimeType));
}

template <class Format>
std::optional<Format> byExtension(std::string_view extension) {
    return byMediaType<Format>(tamsel::platform::mediaTypeForExtension(extension));
}

template <class Format>
std::string_view mimeTypeOf(Format format,
                            std::span<const std::pair<typename Format::Value, std::string_view>> own = {}) {
    for (const auto& [value, mimeType] : own) {
        if (value == format) {
            return mimeType;
        }
    }
    const auto* type = tamsel::platform::mediaTypeForExtension(rawValue(format));
    return type != nullptr ? type->mimeType : std::string_view();
}

// The truncating remainder, with the one quotient that overflows (INT64_MIN / -1) answered
// by its mathematical remainder instead of trapping.
std::int64_t remainder(std::int64_t a, std::int64_t b) {
    if (b == -1) {
        return 0;
    }
    return a % b;
}

}  // namespace

// ---- ImageFormat ----

const std::array<ImageFormat, 7>& ImageFormat::allCases() {
    static constexpr auto cases = tamsel::platform::allCases<ImageFormat>();
    return cases;
}
std::optional<ImageFormat> ImageFormat::fromMimeType(std::string_view mimeType) {
    return byMimeType<ImageFormat>(mimeType);
}
std::optional<ImageFormat> ImageFormat::fromFileExtension(std::string_view extension) {
    return byExtension<ImageFormat>(extension);
}
std::string_view ImageFormat::mimeType() const {
    return mimeTypeOf(*this);
}
std::string_view ImageFormat::typeIdentifier() const {
    switch (value_) {
        case jpeg:
            return "public.jpeg";
        case png:
            return "public.png";
        case webp:
            return "public.webp";
        case gif:
            return "com.compuserve.gif";
        case tiff:
            return "public.tiff";
        case heic:
            return "public.heic";
        case bmp:
            return "com.microsoft.bmp";
    }
    return {};
}
std::expected<ImageFormat, JsonError> ImageFormat::fromJson(const JsonValue& value) {
    return detail::decodeRawValue<ImageFormat>(value, "ImageFormat");
}

// ---- VideoFormat ----

const std::array<VideoFormat, 5>& VideoFormat::allCases() {
    static constexpr auto cases = tamsel::platform::allCases<VideoFormat>();
    return cases;
}
std::optional<VideoFormat> VideoFormat::fromMimeType(std::string_view mimeType) {
    return byMimeType<VideoFormat>(mimeType);
}
std::optional<VideoFormat> VideoFormat::fromFileExtension(std::string_view extension) {
    return byExtension<VideoFormat>(extension);
}
std::string_view VideoFormat::mimeType() const {
    return mimeTypeOf(*this, kOwnVideoMimeTypes);
}
std::expected<VideoFormat, JsonError> VideoFormat::fromJson(const JsonValue& value) {
    return detail::decodeRawValue<VideoFormat>(value, "VideoFormat");
}

// ---- AudioFormat ----

const std::array<AudioFormat, 6>& AudioFormat::allCases() {
    static constexpr auto cases = tamsel::platform::allCases<AudioFormat>();
    return cases;
}
std::optional<AudioFormat> AudioFormat::fromMimeType(std::string_view mimeType) {
    return byMimeType<AudioFormat>(mimeType);
}
std::optional<AudioFormat> AudioFormat::fromFileExtension(std::string_view extension) {
    return byExtension<AudioFormat>(extension);
}
std::string_view AudioFormat::mimeType() const {
    return mimeTypeOf(*this, kOwnAudioMimeTypes);
}
std::expected<AudioFormat, JsonError> AudioFormat::fromJson(const JsonValue& value) {
    return detail::decodeRawValue<AudioFormat>(value, "AudioFormat");
}

// ---- geometry ----

std::int64_t greatestCommonDivisor(std::int64_t a, std::int64_t b) {
    while (b != 0) {
        const std::int64_t next = remainder(a, b);
        a = b;
        b = next;
    }
    return a;
}

AspectRatio::AspectRatio(std::int64_t width, std::int64_t height) : width(width), height(height) {
    const std::int64_t divisor = height == 0 ? width : greatestCommonDivisor(width, height);
    if (divisor == 0) {
        return;
    }
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    if (divisor == -1 && (width == lowest || height == lowest)) {
        return;
    }
    this->width = width / divisor;
    this->height = height / divisor;
}

AspectRatio AspectRatio::unreduced(std::int64_t width, std::int64_t height) {
    AspectRatio ratio(0, 0);
    ratio.width = width;
    ratio.height = height;
    return ratio;
}

const AspectRatio& AspectRatio::ratio16x9() {
    static const AspectRatio value(16, 9);
    return value;
}
const AspectRatio& AspectRatio::ratio9x16() {
    static const AspectRatio value(9, 16);
    return value;
}
const AspectRatio& AspectRatio::ratio4x3() {
    static const AspectRatio value(4, 3);
    return value;
}
const AspectRatio& AspectRatio::ratio3x4() {
    static const AspectRatio value(3, 4);
    return value;
}
const AspectRatio& AspectRatio::ratio1x1() {
    static const AspectRatio value(1, 1);
    return value;
}
const AspectRatio& AspectRatio::ratio21x9() {
    static const AspectRatio value(21, 9);
    return value;
}

double AspectRatio::ratio() const {
    return static_cast<double>(width) / static_cast<double>(height);
}

std::string AspectRatio::description() const {
    return fmt::format("{}:{}", width, height);
}

bool DimensionConstraints::validates(const Dimensions& dimensions) const {
    if (minWidth && *minWidth > dimensions.width) {
        return false;
    }
    if (maxWidth && *maxWidth < dimensions.width) {
        return false;
    }
    if (minHeight && *minHeight > dimensions.height) {
        return false;
    }
    if (maxHeight && *maxHeight < dimensions.height) {
        return false;
    }
    return true;
}

namespace detail {
JsonError invalidRawValue(const JsonValue& value, std::string_view typeName, std::string_view text) {
    return value.invalid(fmt::format("Cannot initialize {} from invalid String value {}", typeName, text));
}

std::size_t hashPair(std::int64_t first, std::int64_t second) noexcept {
    const std::size_t a = std::hash<std::int64_t>{}(first);
    const std::size_t b = std::hash<std::int64_t>{}(second);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}
}  // namespace detail

}  // namespace tolms
