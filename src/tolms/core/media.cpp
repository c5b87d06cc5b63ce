#include "tolms/core/media.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "platform/media_types.hpp"

namespace tolms {

namespace {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

// One row per case: its raw value, which is also the extension the platform's media table knows it
// by. The MIME types and file extensions a format accepts are those of its row in that table; a
// format whose own MIME type differs from the table's preferred one names it here (the table
// accepts it as another spelling of the same type).
template <class Format>
struct FormatRow {
    typename Format::Value value;
    std::string_view raw;
    std::string_view ownMimeType = {};
};

constexpr FormatRow<ImageFormat> kImageRows[] = {
    {ImageFormat::jpeg, "jpeg"}, {ImageFormat::png, "png"},   {ImageFormat::webp, "webp"}, {ImageFormat::gif, "gif"},
    {ImageFormat::tiff, "tiff"}, {ImageFormat::heic, "heic"}, {ImageFormat::bmp, "bmp"},
};

constexpr FormatRow<VideoFormat> kVideoRows[] = {
    {VideoFormat::mp4, "mp4"},   {VideoFormat::mov, "mov"},
    {VideoFormat::webm, "webm"}, {VideoFormat::avi, "avi", "video/x-msvideo"},
    {VideoFormat::mkv, "mkv"},
};

constexpr FormatRow<AudioFormat> kAudioRows[] = {
    {AudioFormat::mp3, "mp3"},   {AudioFormat::wav, "wav"}, {AudioFormat::aac, "aac"},
    {AudioFormat::flac, "flac"}, {AudioFormat::ogg, "ogg"}, {AudioFormat::m4a, "m4a", "audio/m4a"},
};

template <class Format, std::size_t N>
const FormatRow<Format>& rowOf(const FormatRow<Format> (&rows)[N], Format format) {
    return rows[static_cast<std::size_t>(typename Format::Value(format))];
}

template <class Format, std::size_t N>
std::optional<Format> byRawValue(const FormatRow<Format> (&rows)[N], std::string_view raw) {
    for (const auto& row : rows) {
        if (row.raw == raw) {
            return Format(row.value);
        }
    }
    return std::nullopt;
}

// The format whose row in the media table is `type`.
template <class Format, std::size_t N>
std::optional<Format> byMediaType(const FormatRow<Format> (&rows)[N], const tamsel::platform::MediaType* type) {
    if (type == nullptr) {
        return std::nullopt;
    }
    for (const auto& row : rows) {
        if (tamsel::platform::mediaTypeForExtension(row.raw) == type) {
            return Format(row.value);
        }
    }
    return std::nullopt;
}

template <class Format, std::size_t N>
std::optional<Format> byMimeType(const FormatRow<Format> (&rows)[N], std::string_view mimeType) {
    return byMediaType(rows, tamsel::platform::mediaTypeForMimeType(mimeType));
}

template <class Format, std::size_t N>
std::optional<Format> byExtension(const FormatRow<Format> (&rows)[N], std::string_view extension) {
    return byMediaType(rows, tamsel::platform::mediaTypeForExtension(extension));
}

template <class Format, std::size_t N>
std::string_view mimeTypeOf(const FormatRow<Format> (&rows)[N], Format format) {
    const auto& row = rowOf(rows, format);
    if (!row.ownMimeType.empty()) {
        return row.ownMimeType;
    }
    const auto* type = tamsel::platform::mediaTypeForExtension(row.raw);
    return type != nullptr ? type->mimeType : std::string_view();
}

template <class Format, std::size_t N>
[[nodiscard]] std::expected<Format, JsonError> decodeFormat(const FormatRow<Format> (&rows)[N], const JsonValue& value,
                                                            std::string_view typeName) {
    auto text = value.string();
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    if (auto format = byRawValue(rows, *text)) {
        return *format;
    }
    return std::unexpected(detail::invalidRawValue(value, typeName, *text));
}

template <class Format, std::size_t N>
std::array<Format, N> allOf(const FormatRow<Format> (&rows)[N]) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Format, N>{Format(rows[I].value)...};
    }
    (std::make_index_sequence<N>{});
}

[[nodiscard]] std::expected<std::pair<std::int64_t, std::int64_t>, JsonError> decodeSize(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    auto width = object->required<std::int64_t>("width");
    if (!width) {
        return std::unexpected(std::move(width.error()));
    }
    auto height = object->required<std::int64_t>("height");
    if (!height) {
        return std::unexpected(std::move(height.error()));
    }
    return std::pair{*width, *height};
}

nlohmann::ordered_json encodeSize(std::int64_t width, std::int64_t height) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["width"] = width;
    json["height"] = height;
    return json;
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
    static const auto cases = allOf(kImageRows);
    return cases;
}
std::optional<ImageFormat> ImageFormat::fromRawValue(std::string_view raw) {
    return byRawValue(kImageRows, raw);
}
std::optional<ImageFormat> ImageFormat::fromMimeType(std::string_view mimeType) {
    return byMimeType(kImageRows, mimeType);
}
std::optional<ImageFormat> ImageFormat::fromFileExtension(std::string_view extension) {
    return byExtension(kImageRows, extension);
}
std::string_view ImageFormat::rawValue() const {
    return rowOf(kImageRows, *this).raw;
}
std::string_view ImageFormat::mimeType() const {
    return mimeTypeOf(kImageRows, *this);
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
nlohmann::ordered_json ImageFormat::toJson() const {
    return std::string(rawValue());
}
std::expected<ImageFormat, JsonError> ImageFormat::fromJson(const JsonValue& value) {
    return decodeFormat(kImageRows, value, "ImageFormat");
}

// ---- VideoFormat ----

const std::array<VideoFormat, 5>& VideoFormat::allCases() {
    static const auto cases = allOf(kVideoRows);
    return cases;
}
std::optional<VideoFormat> VideoFormat::fromRawValue(std::string_view raw) {
    return byRawValue(kVideoRows, raw);
}
std::optional<VideoFormat> VideoFormat::fromMimeType(std::string_view mimeType) {
    return byMimeType(kVideoRows, mimeType);
}
std::optional<VideoFormat> VideoFormat::fromFileExtension(std::string_view extension) {
    return byExtension(kVideoRows, extension);
}
std::string_view VideoFormat::rawValue() const {
    return rowOf(kVideoRows, *this).raw;
}
std::string_view VideoFormat::mimeType() const {
    return mimeTypeOf(kVideoRows, *this);
}
nlohmann::ordered_json VideoFormat::toJson() const {
    return std::string(rawValue());
}
std::expected<VideoFormat, JsonError> VideoFormat::fromJson(const JsonValue& value) {
    return decodeFormat(kVideoRows, value, "VideoFormat");
}

// ---- AudioFormat ----

const std::array<AudioFormat, 6>& AudioFormat::allCases() {
    static const auto cases = allOf(kAudioRows);
    return cases;
}
std::optional<AudioFormat> AudioFormat::fromRawValue(std::string_view raw) {
    return byRawValue(kAudioRows, raw);
}
std::optional<AudioFormat> AudioFormat::fromMimeType(std::string_view mimeType) {
    return byMimeType(kAudioRows, mimeType);
}
std::optional<AudioFormat> AudioFormat::fromFileExtension(std::string_view extension) {
    return byExtension(kAudioRows, extension);
}
std::string_view AudioFormat::rawValue() const {
    return rowOf(kAudioRows, *this).raw;
}
std::string_view AudioFormat::mimeType() const {
    return mimeTypeOf(kAudioRows, *this);
}
nlohmann::ordered_json AudioFormat::toJson() const {
    return std::string(rawValue());
}
std::expected<AudioFormat, JsonError> AudioFormat::fromJson(const JsonValue& value) {
    return decodeFormat(kAudioRows, value, "AudioFormat");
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

nlohmann::ordered_json AspectRatio::toJson() const {
    return encodeSize(width, height);
}

std::expected<AspectRatio, JsonError> AspectRatio::fromJson(const JsonValue& value) {
    auto size = decodeSize(value);
    if (!size) {
        return std::unexpected(std::move(size.error()));
    }
    return unreduced(size->first, size->second);
}

nlohmann::ordered_json Resolution::toJson() const {
    return encodeSize(width, height);
}

std::expected<Resolution, JsonError> Resolution::fromJson(const JsonValue& value) {
    auto size = decodeSize(value);
    if (!size) {
        return std::unexpected(std::move(size.error()));
    }
    return Resolution{size->first, size->second};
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

std::optional<ScaleMode> ScaleMode::fromRawValue(std::string_view raw) {
    if (raw == "fit") {
        return ScaleMode::fit;
    }
    if (raw == "fill") {
        return ScaleMode::fill;
    }
    if (raw == "stretch") {
        return ScaleMode::stretch;
    }
    return std::nullopt;
}

std::string_view ScaleMode::rawValue() const {
    switch (value_) {
        case fit:
            return "fit";
        case fill:
            return "fill";
        case stretch:
            return "stretch";
    }
    return {};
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
