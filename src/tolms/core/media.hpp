#pragma once

// The library's media vocabulary: file formats with their MIME types and extensions, aspect
// ratios in lowest terms, pixel sizes, optional pixel bounds and scale modes. All plain values.
//
// The three format types are classes around a plain enum so that `ImageFormat::png` reads like an
// enum case, works in `switch`, compares with == and < (through the enum) and still carries its
// members (`mimeType()`, `fromMimeType(...)`). Each one's texts are its `enumCases` table
// (platform/enum_text.hpp); `rawValue()`, `fromRawValue` and `allCases()` read that table. JSON:
// written as the raw value, as every text enum is; `fromJson(...)` accepts exactly the raw values,
// case-sensitively, and names the format in its error.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/enum_text.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_record.hpp"

namespace tolms {

// The library's enums kept as text (formats, scale modes, providers, price units and kinds) give and
// take their texts through their enumCases table: rawValue(format), fromRawValue<ImageFormat>("png").
using tamsel::platform::fromRawValue;
using tamsel::platform::rawValue;

class ImageFormat {
public:
    enum Value : std::uint8_t { jpeg, png, webp, gif, tiff, heic, bmp };

    constexpr ImageFormat(Value value) : value_(value) {}  // NOLINT: reads like an enum case
    constexpr operator Value() const { return value_; }    // NOLINT: switch and comparisons

    friend constexpr auto enumCases(Value) {
        return std::array{std::pair{jpeg, std::string_view("jpeg")}, std::pair{png, std::string_view("png")},
                          std::pair{webp, std::string_view("webp")}, std::pair{gif, std::string_view("gif")},
                          std::pair{tiff, std::string_view("tiff")}, std::pair{heic, std::string_view("heic")},
                          std::pair{bmp, std::string_view("bmp")}};
    }

    static const std::array<ImageFormat, 7>& allCases();
    // Lower-cases the text and compares it with the accepted names, nothing else: "IMAGE/JPG" is
    // jpeg, "image/png; q=1" and " image/png" are nothing.
    static std::optional<ImageFormat> fromMimeType(std::string_view mimeType);
    // The extension without its dot, in any letter case ("JPG", "tif").
    static std::optional<ImageFormat> fromFileExtension(std::string_view extension);

    std::string_view fileExtension() const { return tamsel::platform::rawValue(*this); }
    std::string_view mimeType() const;
    std::string_view typeIdentifier() const;

    [[nodiscard]] static std::expected<ImageFormat, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);

private:
    Value value_;
};

class VideoFormat {
public:
    enum Value : std::uint8_t { mp4, mov, webm, avi, mkv };

    constexpr VideoFormat(Value value) : value_(value) {}  // NOLINT
    constexpr operator Value() const { return value_; }    // NOLINT

    friend constexpr auto enumCases(Value) {
        return std::array{std::pair{mp4, std::string_view("mp4")}, std::pair{mov, std::string_view("mov")},
                          std::pair{webm, std::string_view("webm")}, std::pair{avi, std::string_view("avi")},
                          std::pair{mkv, std::string_view("mkv")}};
    }

    static const std::array<VideoFormat, 5>& allCases();
    static std::optional<VideoFormat> fromMimeType(std::string_view mimeType);
    static std::optional<VideoFormat> fromFileExtension(std::string_view extension);

    std::string_view fileExtension() const { return tamsel::platform::rawValue(*this); }
    std::string_view mimeType() const;

    [[nodiscard]] static std::expected<VideoFormat, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);

private:
    Value value_;
};

class AudioFormat {
public:
    enum Value : std::uint8_t { mp3, wav, aac, flac, ogg, m4a };

    constexpr AudioFormat(Value value) : value_(value) {}  // NOLINT
    constexpr operator Value() const { return value_; }    // NOLINT

    friend constexpr auto enumCases(Value) {
        return std::array{std::pair{mp3, std::string_view("mp3")}, std::pair{wav, std::string_view("wav")},
                          std::pair{aac, std::string_view("aac")}, std::pair{flac, std::string_view("flac")},
                          std::pair{ogg, std::string_view("ogg")}, std::pair{m4a, std::string_view("m4a")}};
    }

    static const std::array<AudioFormat, 6>& allCases();
    static std::optional<AudioFormat> fromMimeType(std::string_view mimeType);
    static std::optional<AudioFormat> fromFileExtension(std::string_view extension);

    std::string_view fileExtension() const { return tamsel::platform::rawValue(*this); }
    std::string_view mimeType() const;

    [[nodiscard]] static std::expected<AudioFormat, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);

private:
    Value value_;
};

// Euclid's algorithm with truncating remainders, so the result carries the sign the remainders
// give it; gcd(a, 0) is a. Defined for every pair of 64-bit integers (where a remainder would
// overflow, as for INT64_MIN rem -1, the remainder is 0, which it is mathematically).
std::int64_t greatestCommonDivisor(std::int64_t a, std::int64_t b);

struct AspectRatio {
    std::int64_t width = 0;
    std::int64_t height = 0;

    // 0:0, the record reading JSON starts from.
    AspectRatio() = default;
    // Stores the ratio in lowest terms: both numbers divided by greatestCommonDivisor, so that
    // 1920:1080 is 16:9, 0:5 is 0:1, 7:0 is 1:0 and -16:9 is 16:-9. 0:0 has no divisor and stays
    // 0:0; a quotient that does not fit (INT64_MIN divided by -1) leaves the numbers as given.
    AspectRatio(std::int64_t width, std::int64_t height);
    // The numbers as they stand, without reduction (what JSON decoding yields).
    static AspectRatio unreduced(std::int64_t width, std::int64_t height);

    static const AspectRatio& ratio16x9();
    static const AspectRatio& ratio9x16();
    static const AspectRatio& ratio4x3();
    static const AspectRatio& ratio3x4();
    static const AspectRatio& ratio1x1();
    static const AspectRatio& ratio21x9();  // stored reduced: 7:3

    // width ÷ height in double precision: 1:0 is +infinity, 0:0 is NaN.
    double ratio() const;
    // "16:9".
    std::string description() const;

    friend bool operator==(const AspectRatio&, const AspectRatio&) = default;
};

// Integer "width" and "height", both required; read as they stand (32:18 stays 32:18).
constexpr auto jsonFields(std::type_identity<AspectRatio>) {
    using tamsel::platform::field;
    return std::tuple{field("width", &AspectRatio::width), field("height", &AspectRatio::height)};
}

struct Dimensions {
    std::int64_t width = 0;
    std::int64_t height = 0;

    AspectRatio aspectRatio() const { return AspectRatio(width, height); }

    friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

// A width and height in pixels: the sizes output constraints list and size parameters name.
struct Resolution {
    std::int64_t width = 0;
    std::int64_t height = 0;

    // The size in lowest terms (1920 × 1080 is 16:9, 854 × 480 is 427:240). A side of 0 gives
    // 1:0 or 0:1, and 0 × 0 gives 0:0, as AspectRatio reduces them.
    AspectRatio aspectRatio() const { return AspectRatio(width, height); }
    bool isLandscape() const { return height < width; }
    bool isPortrait() const { return width < height; }
    bool isSquare() const { return width == height; }
    // The same two numbers, the larger as width (landscape) or as height (portrait).
    Resolution landscape() const { return {std::max(width, height), std::min(width, height)}; }
    Resolution portrait() const { return {std::min(width, height), std::max(width, height)}; }

    static const Resolution vga;                     // 640 × 480
    static const Resolution sd480p;                  // 854 × 480
    static const Resolution hd720p;                  // 1280 × 720
    static const Resolution hd720pPortrait;          // 720 × 1280
    static const Resolution hd1080p;                 // 1920 × 1080
    static const Resolution hd1080pPortrait;         // 1080 × 1920
    static const Resolution hd1080p4x3;              // 1440 × 1080
    static const Resolution hd1080p3x4;              // 1080 × 1440
    static const Resolution ultrawide1080p;          // 2520 × 1080
    static const Resolution ultrawide1080pPortrait;  // 1080 × 2520
    static const Resolution qhd1440p4x3;             // 1920 × 1440
    static const Resolution qhd1440p3x4;             // 1440 × 1920
    static const Resolution qhd1440p;                // 2560 × 1440
    static const Resolution qhd1440pPortrait;        // 1440 × 2560
    static const Resolution uhd4k;                   // 3840 × 2160
    static const Resolution uhd4kPortrait;           // 2160 × 3840
    static const Resolution uhd8k;                   // 7680 × 4320
    static const Resolution uhd8kPortrait;           // 4320 × 7680
    static const Resolution square720;               // 720 × 720
    static const Resolution square1080;              // 1080 × 1080
    static const Resolution square1440;              // 1440 × 1440

    friend bool operator==(const Resolution&, const Resolution&) = default;
};

// {"width": …, "height": …}; both keys are required and hold integers.
constexpr auto jsonFields(std::type_identity<Resolution>) {
    using tamsel::platform::field;
    return std::tuple{field("width", &Resolution::width), field("height", &Resolution::height)};
}

inline constexpr Resolution Resolution::vga{640, 480};
inline constexpr Resolution Resolution::sd480p{854, 480};
inline constexpr Resolution Resolution::hd720p{1280, 720};
inline constexpr Resolution Resolution::hd720pPortrait{720, 1280};
inline constexpr Resolution Resolution::hd1080p{1920, 1080};
inline constexpr Resolution Resolution::hd1080pPortrait{1080, 1920};
inline constexpr Resolution Resolution::hd1080p4x3{1440, 1080};
inline constexpr Resolution Resolution::hd1080p3x4{1080, 1440};
inline constexpr Resolution Resolution::ultrawide1080p{2520, 1080};
inline constexpr Resolution Resolution::ultrawide1080pPortrait{1080, 2520};
inline constexpr Resolution Resolution::qhd1440p4x3{1920, 1440};
inline constexpr Resolution Resolution::qhd1440p3x4{1440, 1920};
inline constexpr Resolution Resolution::qhd1440p{2560, 1440};
inline constexpr Resolution Resolution::qhd1440pPortrait{1440, 2560};
inline constexpr Resolution Resolution::uhd4k{3840, 2160};
inline constexpr Resolution Resolution::uhd4kPortrait{2160, 3840};
inline constexpr Resolution Resolution::uhd8k{7680, 4320};
inline constexpr Resolution Resolution::uhd8kPortrait{4320, 7680};
inline constexpr Resolution Resolution::square720{720, 720};
inline constexpr Resolution Resolution::square1080{1080, 1080};
inline constexpr Resolution Resolution::square1440{1440, 1440};

// Inclusive pixel bounds; an absent bound does not limit.
struct DimensionConstraints {
    std::optional<std::int64_t> minWidth;
    std::optional<std::int64_t> maxWidth;
    std::optional<std::int64_t> minHeight;
    std::optional<std::int64_t> maxHeight;

    bool validates(const Dimensions& dimensions) const;

    friend bool operator==(const DimensionConstraints&, const DimensionConstraints&) = default;
};

class ScaleMode {
public:
    enum Value : std::uint8_t { fit, fill, stretch };

    constexpr ScaleMode(Value value) : value_(value) {}  // NOLINT
    constexpr operator Value() const { return value_; }  // NOLINT

    friend constexpr auto enumCases(Value) {
        return std::array{std::pair{fit, std::string_view("fit")}, std::pair{fill, std::string_view("fill")},
                          std::pair{stretch, std::string_view("stretch")}};
    }

private:
    Value value_;
};

namespace detail {
// The decoding error of an enumeration's JSON text that names no case:
// "Cannot initialize ImageFormat from invalid String value PNG" at the value's path.
tamsel::platform::JsonError invalidRawValue(const tamsel::platform::JsonValue& value, std::string_view typeName,
                                            std::string_view text);

// A case of a class around a text enum from its JSON text, failing as invalidRawValue words it.
template <tamsel::platform::TextEnumClass C>
[[nodiscard]] std::expected<C, tamsel::platform::JsonError> decodeRawValue(const tamsel::platform::JsonValue& value,
                                                                           std::string_view typeName) {
    return tamsel::platform::readEnum<C>(
        value, [&](const std::string& text) { return invalidRawValue(value, typeName, text); });
}

// Formats and scale modes hash like their raw value text, as sets keyed by them are expected to.
template <class T>
struct RawValueHash {
    std::size_t operator()(T value) const noexcept { return std::hash<std::string_view>{}(rawValue(value)); }
};
std::size_t hashPair(std::int64_t first, std::int64_t second) noexcept;
}  // namespace detail

}  // namespace tolms

template <>
struct std::hash<tolms::ImageFormat> : tolms::detail::RawValueHash<tolms::ImageFormat> {};
template <>
struct std::hash<tolms::VideoFormat> : tolms::detail::RawValueHash<tolms::VideoFormat> {};
template <>
struct std::hash<tolms::AudioFormat> : tolms::detail::RawValueHash<tolms::AudioFormat> {};
template <>
struct std::hash<tolms::ScaleMode> : tolms::detail::RawValueHash<tolms::ScaleMode> {};

template <>
struct std::hash<tolms::AspectRatio> {
    std::size_t operator()(const tolms::AspectRatio& value) const noexcept {
        return tolms::detail::hashPair(value.width, value.height);
    }
};
template <>
struct std::hash<tolms::Dimensions> {
    std::size_t operator()(const tolms::Dimensions& value) const noexcept {
        return tolms::detail::hashPair(value.width, value.height);
    }
};
template <>
struct std::hash<tolms::Resolution> {
    std::size_t operator()(const tolms::Resolution& value) const noexcept {
        return tolms::detail::hashPair(value.width, value.height);
    }
};
