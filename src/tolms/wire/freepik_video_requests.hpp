#pragma once

// The bodies the Freepik adapter posts for the Seedance, Kling and Wan video models, and the
// ratio names of Freepik's Seedance route. Each body is one JSON object: "prompt" always, every
// other field only when present (never null), keys in the order Freepik documents them.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"

#include "tolms/core/media.hpp"

namespace tolms {

enum class FreepikSeedanceAspectRatio {
    filmHorizontal21x9,
    widescreen16x9,
    classic4x3,
    square1x1,
    traditional3x4,
    socialStory9x16,
    filmVertical9x21,
};

constexpr auto enumCases(FreepikSeedanceAspectRatio) {
    using R = FreepikSeedanceAspectRatio;
    return std::array{
        std::pair{R::filmHorizontal21x9, std::string_view("film_horizontal_21_9")},
        std::pair{R::widescreen16x9, std::string_view("widescreen_16_9")},
        std::pair{R::classic4x3, std::string_view("classic_4_3")},
        std::pair{R::square1x1, std::string_view("square_1_1")},
        std::pair{R::traditional3x4, std::string_view("traditional_3_4")},
        std::pair{R::socialStory9x16, std::string_view("social_story_9_16")},
        std::pair{R::filmVertical9x21, std::string_view("film_vertical_9_21")},
    };
}

// The Seedance name of a ratio, compared in lowest terms: 9:16, 4:3, 3:4, 1:1 and 21:9 have
// their own; every other ratio, 16:9 included, is widescreen. The vertical film ratio is never
// chosen.
FreepikSeedanceAspectRatio freepikSeedanceAspectRatio(const AspectRatio& ratio);

struct FreepikSeedanceVideoRequest {
    std::string prompt;
    std::optional<std::string> image;
    std::optional<std::int64_t> duration;
    std::optional<bool> generateAudio;
    std::optional<bool> cameraFixed;
    std::optional<FreepikSeedanceAspectRatio> aspectRatio;
    std::optional<std::int64_t> seed;

    friend bool operator==(const FreepikSeedanceVideoRequest&, const FreepikSeedanceVideoRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<FreepikSeedanceVideoRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &FreepikSeedanceVideoRequest::prompt),
                      field("image", &FreepikSeedanceVideoRequest::image),
                      field("duration", &FreepikSeedanceVideoRequest::duration),
                      field("seed", &FreepikSeedanceVideoRequest::seed),
                      field("generate_audio", &FreepikSeedanceVideoRequest::generateAudio),
                      field("camera_fixed", &FreepikSeedanceVideoRequest::cameraFixed),
                      field("aspect_ratio", &FreepikSeedanceVideoRequest::aspectRatio)};
}

struct FreepikKlingVideoRequest {
    std::string prompt;
    std::optional<std::string> startImageUrl;
    // Plain ratio text ("16:9").
    std::optional<std::string> aspectRatio;
    // Whole seconds as text ("5"): Freepik's Kling route takes a string.
    std::optional<std::string> duration;
    std::optional<std::string> negativePrompt;
    std::optional<double> cfgScale;
    std::optional<bool> generateAudio;

    friend bool operator==(const FreepikKlingVideoRequest&, const FreepikKlingVideoRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<FreepikKlingVideoRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &FreepikKlingVideoRequest::prompt),
                      field("duration", &FreepikKlingVideoRequest::duration),
                      field("start_image_url", &FreepikKlingVideoRequest::startImageUrl),
                      field("aspect_ratio", &FreepikKlingVideoRequest::aspectRatio),
                      field("negative_prompt", &FreepikKlingVideoRequest::negativePrompt),
                      field("cfg_scale", &FreepikKlingVideoRequest::cfgScale),
                      field("generate_audio", &FreepikKlingVideoRequest::generateAudio)};
}

struct FreepikWanVideoRequest {
    std::string prompt;
    // Width and height joined by an asterisk: "1280*720".
    std::optional<std::string> size;
    // Whole seconds as text ("5").
    std::optional<std::string> duration;
    std::optional<std::string> negativePrompt;
    std::optional<bool> enablePromptExpansion;
    std::optional<std::string> shotType;
    std::optional<std::int64_t> seed;
    std::optional<std::string> image;

    friend bool operator==(const FreepikWanVideoRequest&, const FreepikWanVideoRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<FreepikWanVideoRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &FreepikWanVideoRequest::prompt),
                      field("size", &FreepikWanVideoRequest::size),
                      field("duration", &FreepikWanVideoRequest::duration),
                      field("seed", &FreepikWanVideoRequest::seed),
                      field("image", &FreepikWanVideoRequest::image),
                      field("negative_prompt", &FreepikWanVideoRequest::negativePrompt),
                      field("enable_prompt_expansion", &FreepikWanVideoRequest::enablePromptExpansion),
                      field("shot_type", &FreepikWanVideoRequest::shotType)};
}

// A NaN or infinite cfg_scale has no JSON form: the writer refuses the body.

}  // namespace tolms
