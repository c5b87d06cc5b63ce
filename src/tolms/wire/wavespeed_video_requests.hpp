#pragma once

// The bodies the Wavespeed adapter posts to the video model routes of Kling, Seedance, Vidu and
// Wan, and the ratio text Wavespeed's video routes take. Each body is one JSON object: keys in
// declaration order, optional fields only when present (never null), the others always.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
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
    [[nodiscard]] static std::expected<WavespeedKlingVideoRequest, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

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
    [[nodiscard]] static std::expected<WavespeedSeedanceVideoRequest, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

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
    [[nodiscard]] static std::expected<WavespeedViduVideoRequest, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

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
    [[nodiscard]] static std::expected<WavespeedWanVideoRequest, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// A NaN or infinite cfg_scale has no JSON form: the writer refuses the body.
void to_json(nlohmann::ordered_json& json, const WavespeedKlingVideoRequest& request);
void to_json(nlohmann::ordered_json& json, const WavespeedSeedanceVideoRequest& request);
void to_json(nlohmann::ordered_json& json, const WavespeedViduVideoRequest& request);
void to_json(nlohmann::ordered_json& json, const WavespeedWanVideoRequest& request);

}  // namespace tolms
