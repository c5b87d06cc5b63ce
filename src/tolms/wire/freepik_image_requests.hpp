#pragma once

// The request bodies of Freepik's image models (the Flux models and Seedream) and the aspect
// ratio names they take. Each body is a JSON object that always holds "prompt" and holds every
// other member only when it has a value, in the order Freepik's reference lists them.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"

#include "tolms/core/media.hpp"

namespace tolms {

enum class FreepikAspectRatio {
    square1x1,
    classic4x3,
    traditional3x4,
    widescreen16x9,
    socialStory9x16,
    standard3x2,
    portrait2x3,
    horizontal2x1,
    vertical1x2,
    socialPost4x5,
    cinematic21x9,
};

constexpr auto enumCases(FreepikAspectRatio) {
    using R = FreepikAspectRatio;
    return std::array{
        std::pair{R::square1x1, std::string_view("square_1_1")},
        std::pair{R::classic4x3, std::string_view("classic_4_3")},
        std::pair{R::traditional3x4, std::string_view("traditional_3_4")},
        std::pair{R::widescreen16x9, std::string_view("widescreen_16_9")},
        std::pair{R::socialStory9x16, std::string_view("social_story_9_16")},
        std::pair{R::standard3x2, std::string_view("standard_3_2")},
        std::pair{R::portrait2x3, std::string_view("portrait_2_3")},
        std::pair{R::horizontal2x1, std::string_view("horizontal_2_1")},
        std::pair{R::vertical1x2, std::string_view("vertical_1_2")},
        std::pair{R::socialPost4x5, std::string_view("social_post_4_5")},
        std::pair{R::cinematic21x9, std::string_view("cinematic_21_9")},
    };
}

void to_json(nlohmann::ordered_json& json, FreepikAspectRatio ratio);

// The Freepik name of a ratio, compared in lowest terms: 1:1, 4:3, 3:4, 16:9, 9:16 and 21:9 by
// their own names; any other ratio by its orientation (wider than high: widescreen 16:9, higher
// than wide: social story 9:16, equal sides, 0:0 included: square).
FreepikAspectRatio freepikAspectRatio(const AspectRatio& ratio);

struct FreepikImageSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const FreepikImageSize&, const FreepikImageSize&) = default;

    [[nodiscard]] static std::expected<FreepikImageSize, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

void to_json(nlohmann::ordered_json& json, const FreepikImageSize& size);

struct FreepikFlux2ProRequest {
    std::string prompt;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> seed;
    std::optional<bool> promptUpsampling;
    // Base64 of the image bytes, without a "data:" prefix.
    std::optional<std::string> inputImage;

    friend bool operator==(const FreepikFlux2ProRequest&, const FreepikFlux2ProRequest&) = default;

    [[nodiscard]] static std::expected<FreepikFlux2ProRequest, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct FreepikFlux2TurboRequest {
    std::string prompt;
    std::optional<double> guidanceScale;
    std::optional<std::int64_t> seed;
    std::optional<FreepikImageSize> imageSize;
    std::optional<bool> enableSafetyChecker;
    std::optional<std::string> outputFormat;

    friend bool operator==(const FreepikFlux2TurboRequest&, const FreepikFlux2TurboRequest&) = default;

    [[nodiscard]] static std::expected<FreepikFlux2TurboRequest, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct FreepikFlux2KleinRequest {
    std::string prompt;
    std::optional<FreepikAspectRatio> aspectRatio;
    std::optional<std::string> resolution;
    std::optional<std::int64_t> seed;
    std::optional<std::string> inputImage;
    std::optional<std::int64_t> safetyTolerance;
    std::optional<std::string> outputFormat;

    friend bool operator==(const FreepikFlux2KleinRequest&, const FreepikFlux2KleinRequest&) = default;

    [[nodiscard]] static std::expected<FreepikFlux2KleinRequest, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct FreepikFluxKontextProRequest {
    std::string prompt;
    std::optional<std::string> inputImage;
    std::optional<bool> promptUpsampling;
    std::optional<std::int64_t> seed;
    std::optional<double> guidance;
    std::optional<std::int64_t> steps;
    std::optional<FreepikAspectRatio> aspectRatio;
    std::optional<std::int64_t> safetyTolerance;
    std::optional<std::string> outputFormat;

    friend bool operator==(const FreepikFluxKontextProRequest&, const FreepikFluxKontextProRequest&) = default;

    [[nodiscard]] static std::expected<FreepikFluxKontextProRequest, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct FreepikSeedreamRequest {
    std::string prompt;
    std::optional<FreepikAspectRatio> aspectRatio;
    std::optional<std::int64_t> seed;
    std::optional<bool> enableSafetyChecker;

    friend bool operator==(const FreepikSeedreamRequest&, const FreepikSeedreamRequest&) = default;

    [[nodiscard]] static std::expected<FreepikSeedreamRequest, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// A Double that JSON cannot carry (NaN, an infinity) is stored as it is: the JSON writer refuses
// it, so the request fails to encode instead of sending null.
void to_json(nlohmann::ordered_json& json, const FreepikFlux2ProRequest& request);
void to_json(nlohmann::ordered_json& json, const FreepikFlux2TurboRequest& request);
void to_json(nlohmann::ordered_json& json, const FreepikFlux2KleinRequest& request);
void to_json(nlohmann::ordered_json& json, const FreepikFluxKontextProRequest& request);
void to_json(nlohmann::ordered_json& json, const FreepikSeedreamRequest& request);

}  // namespace tolms
