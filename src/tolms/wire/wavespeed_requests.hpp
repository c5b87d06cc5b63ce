#pragma once

// Wavespeed request bodies of the image models and of the Veo video models, and the adapter's
// mappings of aspect ratios to the strings these routes take. Optional fields are left out of the
// JSON when absent; `false` and 0 are written.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "tolms/core/media.hpp"

namespace tolms {

struct WavespeedImageRequest {
    std::string prompt;
    std::string outputFormat;
    bool enableSyncMode = false;
    bool enableBase64Output = false;
    std::optional<std::string> aspectRatio;
    std::optional<std::string> size;
    std::optional<std::int64_t> numImages;
    // URLs or data URLs; an empty list is written as [].
    std::optional<std::vector<std::string>> images;

    friend bool operator==(const WavespeedImageRequest&, const WavespeedImageRequest&) = default;

    // The same JSON read back: a missing or null optional is absent; a missing required member or
    // a value of the wrong JSON type fails.
};

constexpr auto jsonFields(std::type_identity<WavespeedImageRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &WavespeedImageRequest::prompt),
                      field("output_format", &WavespeedImageRequest::outputFormat),
                      field("enable_sync_mode", &WavespeedImageRequest::enableSyncMode),
                      field("enable_base64_output", &WavespeedImageRequest::enableBase64Output),
                      field("aspect_ratio", &WavespeedImageRequest::aspectRatio),
                      field("size", &WavespeedImageRequest::size),
                      field("num_images", &WavespeedImageRequest::numImages),
                      field("images", &WavespeedImageRequest::images)};
}

// Veo on Wavespeed.
struct WavespeedVideoRequest {
    std::string prompt;
    std::optional<std::string> image;
    std::optional<std::string> firstFrameImage;
    std::optional<std::string> lastFrameImage;
    std::string aspectRatio;
    bool generateAudio = false;
    std::string resolution;
    std::int64_t duration = 0;
    std::optional<std::string> negativePrompt;
    std::optional<std::int64_t> seed;

    friend bool operator==(const WavespeedVideoRequest&, const WavespeedVideoRequest&) = default;

    // The same JSON read back: a missing or null optional is absent; a missing required member or
    // a value of the wrong JSON type fails.
};

constexpr auto jsonFields(std::type_identity<WavespeedVideoRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &WavespeedVideoRequest::prompt),
                      field("image", &WavespeedVideoRequest::image),
                      field("first_frame_image", &WavespeedVideoRequest::firstFrameImage),
                      field("last_frame_image", &WavespeedVideoRequest::lastFrameImage),
                      field("aspect_ratio", &WavespeedVideoRequest::aspectRatio),
                      field("generate_audio", &WavespeedVideoRequest::generateAudio),
                      field("resolution", &WavespeedVideoRequest::resolution),
                      field("duration", &WavespeedVideoRequest::duration),
                      field("negative_prompt", &WavespeedVideoRequest::negativePrompt),
                      field("seed", &WavespeedVideoRequest::seed)};
}

// Ratios are compared in lowest terms (1080:1920 is 9:16).
// The ratio strings of the image routes: 3:4 and 4:3 as they are, 9:16 as "2:3", every other
// ratio as "3:2".
std::string wavespeedImageAspectRatioString(const AspectRatio& ratio);
// The ratio strings of the video routes: 9:16 and 3:4 as "9:16", 1:1 as "1:1", every other ratio
// as "16:9".
std::string wavespeedVideoAspectRatioString(const AspectRatio& ratio);
// The ratio strings of the video routes that take a list of ratios: the ratio's own name when it is
// one of `listed` ("9:16"; the cinema ratio, stored as 7:3, as "21:9"), "16:9" for any other.
std::string wavespeedListedAspectRatioString(const AspectRatio& ratio, std::initializer_list<AspectRatio> listed);

}  // namespace tolms
