#pragma once

// The record of one transformation applied to an input image before a job sends it (the
// transfigure stage's crop, flips and rotation, the normalise stage's resize), as job folders and
// manifests list them, and the fill of image areas that a prepared image does not cover.

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "records/record_json.hpp"

namespace tamsel::records {

enum class PreprocessingBackgroundMode { transparent, black, white };

constexpr auto enumCases(PreprocessingBackgroundMode) {
    return std::array{
        std::pair{PreprocessingBackgroundMode::transparent, std::string_view("transparent")},
        std::pair{PreprocessingBackgroundMode::black, std::string_view("black")},
        std::pair{PreprocessingBackgroundMode::white, std::string_view("white")},
    };
}

// "Transparent", "Black", "White".
std::string_view displayName(PreprocessingBackgroundMode mode);

// JSON: {"imageTransfigure": {}} or {"imageNormalize": {}}. Reading looks only at these two
// names; exactly one must be there and hold an object (whose content is ignored).
enum class PreprocessingStage { imageTransfigure, imageNormalize };

inline constexpr std::string_view kInvalidStageKeys = "Invalid number of keys found, expected one.";

[[nodiscard]] std::expected<PreprocessingStage, platform::JsonError> readPreprocessingStage(
    const platform::JsonValue& value);
nlohmann::ordered_json preprocessingStageJson(PreprocessingStage stage);

struct PreprocessingStep {
    PreprocessingStage stage = PreprocessingStage::imageTransfigure;
    // What the stage recorded about one input; numbers and truth values as text.
    StringMap metadata;

    friend bool operator==(const PreprocessingStep&, const PreprocessingStep&) = default;
};

constexpr auto jsonFields(std::type_identity<PreprocessingStep>) {
    using platform::field;
    return std::tuple{
        field("stage", &PreprocessingStep::stage).readWith(readPreprocessingStage).writeWith(preprocessingStageJson),
        field("metadata", &PreprocessingStep::metadata)};
}

// A fractional number as step metadata writes it: six digits after the point, then trailing zeros
// and a trailing point removed (1.5 → "1.5", 2.0 → "2", 0.0000001 → "0"). Independent of the locale.
std::string preprocessingNumberText(double value);
inline std::string preprocessingBoolText(bool value) {
    return value ? "true" : "false";
}

// The metadata keys the two stages record.
namespace preprocessing_keys {
// imageTransfigure
inline constexpr std::string_view tolmId = "tolmId";
inline constexpr std::string_view sourceSha = "sourceSha";
inline constexpr std::string_view background = "background";
inline constexpr std::string_view cacheHit = "cacheHit";
inline constexpr std::string_view outputSha = "outputSha";
inline constexpr std::string_view fileURL = "fileURL";
inline constexpr std::string_view mime = "mime";
inline constexpr std::string_view width = "width";
inline constexpr std::string_view height = "height";
inline constexpr std::string_view storedOutputSha = "storedOutputSha";
inline constexpr std::string_view flipX = "flipX";
inline constexpr std::string_view flipY = "flipY";
inline constexpr std::string_view rotationRadians = "rotationRadians";
inline constexpr std::string_view cropX = "cropX";
inline constexpr std::string_view cropY = "cropY";
inline constexpr std::string_view cropWidth = "cropWidth";
inline constexpr std::string_view cropHeight = "cropHeight";
// imageNormalize
inline constexpr std::string_view normalizedFileURL = "preprocessing:normalized:fileURL";
inline constexpr std::string_view normalizedSha256 = "preprocessing:normalized:sha256";
inline constexpr std::string_view normalizedSourceSHA = "preprocessing:normalized:sourceSHA";
inline constexpr std::string_view normalizedPolicy = "preprocessing:normalized:policy";
inline constexpr std::string_view normalizedBackground = "preprocessing:normalized:background";
inline constexpr std::string_view normalizedMime = "preprocessing:normalized:mime";
inline constexpr std::string_view normalizedWidth = "preprocessing:normalized:width";
inline constexpr std::string_view normalizedHeight = "preprocessing:normalized:height";
inline constexpr std::string_view normalizedCacheHit = "preprocessing:normalized:cacheHit";
inline constexpr std::string_view normalizedCacheKey = "preprocessing:normalized:cacheKey";
inline constexpr std::string_view provider = "provider";
inline constexpr std::string_view targetWidth = "targetWidth";
inline constexpr std::string_view targetHeight = "targetHeight";
inline constexpr std::string_view policy = "policy";
// a normalise step that failed: why
inline constexpr std::string_view error = "error";
}  // namespace preprocessing_keys

}  // namespace tamsel::records
