#pragma once

// The bodies the Wavespeed adapter posts to the video model routes of Kling, Seedance, Vidu and
// Wan, and the ratio text Wavespeed's video routes take. Each body is one JSON object: keys in
// declaration order, optional fields only when present (never null), the others always.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "tolms/core/media.hpp"
#include "tolms/wire/wavespeed_requests.hpp"

namespace tolms {

struct WavespeedKlingVideoRequest {
    std::string prompt;
    std::optional<std::string> image;
    std::optional<std::string> endImage;
    std::optional<std::string> negativePrompt;
    std::optional<double> cfgScale;
    std::string aspectRatio;
    std::int64_t duration = 0;
    bool sound = false;
    std::optional<std::int64_t> seed;

    friend bool operator==(const WavespeedKlingVideoRequest&, const WavespeedKlingVideoRequest&) = default;

    // The same JSON read back: a missing or null optional is absent; a missing required member or
    // a value of the wrong JSON type fails.
};

constexpr auto jsonFields(std::type_identity<WavespeedKlingVideoRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &WavespeedKlingVideoRequest::prompt),
                      field("image", &WavespeedKlingVideoRequest::image),
                      field("end_image", &WavespeedKlingVideoRequest::endImage),
                      field("negative_prompt", &WavespeedKlingVideoRequest::negativePrompt),
                      field("cfg_scale", &WavespeedKlingVideoRequest::cfgScale),
                      field("aspect_ratio", &WavespeedKlingVideoRequest::aspectRatio),
                      field("duration", &WavespeedKlingVideoRequest::duration),
                      field("sound", &WavespeedKlingVideoRequest::sound),
                      field("seed", &WavespeedKlingVideoRequest::seed)};
}

struct WavespeedSeedanceVideoRequest {
    std::string prompt;
    std::optional<std::string> image;
    std::optional<std::string> lastImage;
    std::string aspectRatio;
    std::int64_t duration = 0;
    std::string resolution;
    bool generateAudio = false;
    bool cameraFixed = false;
    std::optional<std::int64_t> seed;

    friend bool operator==(const WavespeedSeedanceVideoRequest&, const WavespeedSeedanceVideoRequest&) = default;

    // The same JSON read back: a missing or null optional is absent; a missing required member or
    // a value of the wrong JSON type fails.
};

constexpr auto jsonFields(std::type_identity<WavespeedSeedanceVideoRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &WavespeedSeedanceVideoRequest::prompt),
                      field("image", &WavespeedSeedanceVideoRequest::image),
                      field("last_image", &WavespeedSeedanceVideoRequest::lastImage),
                      field("aspect_ratio", &WavespeedSeedanceVideoRequest::aspectRatio),
                      field("duration", &WavespeedSeedanceVideoRequest::duration),
                      field("resolution", &WavespeedSeedanceVideoRequest::resolution),
                      field("generate_audio", &WavespeedSeedanceVideoRequest::generateAudio),
                      field("camera_fixed", &WavespeedSeedanceVideoRequest::cameraFixed),
                      field("seed", &WavespeedSeedanceVideoRequest::seed)};
}

struct WavespeedViduVideoRequest {
    std::string prompt;
    std::optional<std::string> image;
    std::optional<std::string> style;
    std::string resolution;
    std::int64_t duration = 0;
    std::optional<std::string> aspectRatio;
    std::optional<std::string> movementAmplitude;
    bool generateAudio = false;
    bool bgm = false;
    std::optional<std::int64_t> seed;

    friend bool operator==(const WavespeedViduVideoRequest&, const WavespeedViduVideoRequest&) = default;

    // The same JSON read back: a missing or null optional is absent; a missing required member or
    // a value of the wrong JSON type fails.
};

constexpr auto jsonFields(std::type_identity<WavespeedViduVideoRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &WavespeedViduVideoRequest::prompt),
                      field("image", &WavespeedViduVideoRequest::image),
                      field("style", &WavespeedViduVideoRequest::style),
                      field("resolution", &WavespeedViduVideoRequest::resolution),
                      field("duration", &WavespeedViduVideoRequest::duration),
                      field("aspect_ratio", &WavespeedViduVideoRequest::aspectRatio),
                      field("movement_amplitude", &WavespeedViduVideoRequest::movementAmplitude),
                      field("generate_audio", &WavespeedViduVideoRequest::generateAudio),
                      field("bgm", &WavespeedViduVideoRequest::bgm),
                      field("seed", &WavespeedViduVideoRequest::seed)};
}

struct WavespeedWanVideoRequest {
    std::string prompt;
    std::optional<std::string> image;
    std::optional<std::string> negativePrompt;
    // A reference to an audio clip, not a switch.
    std::optional<std::string> audio;
    // Width and height joined by an asterisk: "1280*720".
    std::string size;
    std::int64_t duration = 0;
    std::optional<std::string> shotType;
    std::optional<bool> enablePromptExpansion;
    std::optional<std::int64_t> seed;

    friend bool operator==(const WavespeedWanVideoRequest&, const WavespeedWanVideoRequest&) = default;

    // The same JSON read back: a missing or null optional is absent; a missing required member or
    // a value of the wrong JSON type fails.
};

constexpr auto jsonFields(std::type_identity<WavespeedWanVideoRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &WavespeedWanVideoRequest::prompt),
                      field("image", &WavespeedWanVideoRequest::image),
                      field("negative_prompt", &WavespeedWanVideoRequest::negativePrompt),
                      field("audio", &WavespeedWanVideoRequest::audio),
                      field("size", &WavespeedWanVideoRequest::size),
                      field("duration", &WavespeedWanVideoRequest::duration),
                      field("shot_type", &WavespeedWanVideoRequest::shotType),
                      field("enable_prompt_expansion", &WavespeedWanVideoRequest::enablePromptExpansion),
                      field("seed", &WavespeedWanVideoRequest::seed)};
}

// A NaN or infinite cfg_scale has no JSON form: the writer refuses the body.

}  // namespace tolms
