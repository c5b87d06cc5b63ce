#pragma once

// The task and upload bodies of the Runway API, the ratio strings Runway takes for an aspect ratio, and
// the parameters of the Runway video operations. Keys equal the field names; an optional field is
// left out when absent, never written as null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json_record.hpp"
#include "tolms/core/media.hpp"

namespace tolms {

// Runway takes the moderation setting as an object on every task body.
struct RunwayContentModeration {
    std::optional<std::string> publicFigureThreshold;  // "auto" or "low"
    friend bool operator==(const RunwayContentModeration&, const RunwayContentModeration&) = default;
};

constexpr auto jsonFields(std::type_identity<RunwayContentModeration>) {
    using tamsel::platform::field;
    return std::tuple{field("publicFigureThreshold", &RunwayContentModeration::publicFigureThreshold)};
}

struct RunwayReferenceImage {
    std::string uri;  // a URL or a data URL
    std::optional<std::string> tag;
    friend bool operator==(const RunwayReferenceImage&, const RunwayReferenceImage&) = default;
};

constexpr auto jsonFields(std::type_identity<RunwayReferenceImage>) {
    using tamsel::platform::field;
    return std::tuple{field("uri", &RunwayReferenceImage::uri), field("tag", &RunwayReferenceImage::tag)};
}

// POST text_to_image. The reference list is written also when empty.
struct RunwayTextToImageRequest {
    std::string model;
    std::string promptText;
    std::string ratio;
    std::vector<RunwayReferenceImage> referenceImages;
    std::optional<std::uint32_t> seed;
    std::optional<RunwayContentModeration> contentModeration;
    friend bool operator==(const RunwayTextToImageRequest&, const RunwayTextToImageRequest&) = default;
};

// POST image_to_video.
struct RunwayImageToVideoRequest {
    std::string model;
    std::string promptImage;  // a URL, a Runway URI or a data URL
    std::optional<std::string> promptText;
    std::string ratio;
    std::optional<std::int64_t> seed;
    std::optional<std::int64_t> duration;  // seconds
    std::optional<RunwayContentModeration> contentModeration;
    friend bool operator==(const RunwayImageToVideoRequest&, const RunwayImageToVideoRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<RunwayImageToVideoRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("model", &RunwayImageToVideoRequest::model),
                      field("promptImage", &RunwayImageToVideoRequest::promptImage),
                      field("promptText", &RunwayImageToVideoRequest::promptText),
                      field("ratio", &RunwayImageToVideoRequest::ratio),
                      field("seed", &RunwayImageToVideoRequest::seed),
                      field("duration", &RunwayImageToVideoRequest::duration),
                      field("contentModeration", &RunwayImageToVideoRequest::contentModeration)};
}

// POST video_to_video. Runway refuses an empty prompt text, so an absent prompt is left out.
struct RunwayVideoToVideoRequest {
    std::string model;
    std::string videoUri;  // a URL or a Runway URI
    std::optional<std::string> promptText;
    std::string ratio;
    std::optional<std::int64_t> seed;
    std::optional<RunwayContentModeration> contentModeration;
    friend bool operator==(const RunwayVideoToVideoRequest&, const RunwayVideoToVideoRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<RunwayVideoToVideoRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("model", &RunwayVideoToVideoRequest::model),
                      field("videoUri", &RunwayVideoToVideoRequest::videoUri),
                      field("promptText", &RunwayVideoToVideoRequest::promptText),
                      field("ratio", &RunwayVideoToVideoRequest::ratio),
                      field("seed", &RunwayVideoToVideoRequest::seed),
                      field("contentModeration", &RunwayVideoToVideoRequest::contentModeration)};
}

// POST text_to_video. The prompt is written also when empty.
struct RunwayTextToVideoRequest {
    std::string model;
    std::string promptText;
    std::string ratio;
    std::optional<bool> audio;
    std::optional<std::int64_t> duration;  // seconds
    friend bool operator==(const RunwayTextToVideoRequest&, const RunwayTextToVideoRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<RunwayTextToVideoRequest>) {
    using tamsel::platform::field;
    return std::tuple{
        field("model", &RunwayTextToVideoRequest::model), field("promptText", &RunwayTextToVideoRequest::promptText),
        field("ratio", &RunwayTextToVideoRequest::ratio), field("audio", &RunwayTextToVideoRequest::audio),
        field("duration", &RunwayTextToVideoRequest::duration)};
}

// POST uploads: asks for a place to upload one file to.
struct RunwayUploadRequest {
    std::string filename;
    std::string type;  // "ephemeral"
    friend bool operator==(const RunwayUploadRequest&, const RunwayUploadRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<RunwayUploadRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("filename", &RunwayUploadRequest::filename), field("type", &RunwayUploadRequest::type)};
}

constexpr auto jsonFields(std::type_identity<RunwayTextToImageRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("model", &RunwayTextToImageRequest::model),
                      field("promptText", &RunwayTextToImageRequest::promptText),
                      field("ratio", &RunwayTextToImageRequest::ratio),
                      field("referenceImages", &RunwayTextToImageRequest::referenceImages),
                      field("seed", &RunwayTextToImageRequest::seed),
                      field("contentModeration", &RunwayTextToImageRequest::contentModeration)};
}

namespace runway {

// The model of the video_to_video operation, for the library and the application alike. Runway
// retired the first Aleph model ("gen4_aleph"); the API and its official client take only the
// second there.
inline constexpr std::string_view kVideoToVideoModel = "aleph2";

}  // namespace runway

// What the Runway video operations read from GenerationOptions::modelParameters.
struct RunwayVideoParameters {
    AspectRatio aspectRatio = AspectRatio::ratio16x9();
    std::optional<std::int64_t> durationSeconds;
    std::optional<bool> generateAudio;
    std::optional<std::int64_t> seed;
    friend bool operator==(const RunwayVideoParameters&, const RunwayVideoParameters&) = default;
};

// Runway's size strings for an aspect ratio. The ratio is compared in lowest terms with 16:9, 9:16,
// 4:3, 3:4 and 1:1; any other ratio that is taller than wide gets the portrait string and every
// other one (0:0 included) the landscape string.
namespace runway {

// 16:9 "1920:1080", 9:16 "1080:1920", 4:3 "1440:1080", 3:4 "1080:1440", 1:1 "1024:1024".
std::string textToImageRatio(const AspectRatio& ratio);
// 9:16 and every other portrait ratio "1080:1920"; everything else "1920:1080".
std::string textToVideoRatio(const AspectRatio& ratio);
// 16:9 "1280:720", 9:16 "720:1280", 4:3 "1104:832", 3:4 "832:1104", 1:1 "960:960".
std::string videoRatio(const AspectRatio& ratio);

}  // namespace runway

}  // namespace tolms
