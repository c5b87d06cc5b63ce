#pragma once

// The request bodies of Wavespeed's image routes and the ratio names those routes take. Members
// marked optional are written only when they hold a value; the others always.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
    // Image references: URLs or data URLs. An empty list is written as [].
    std::optional<std::vector<std::string>> images;

    friend bool operator==(const WavespeedImageRequest&, const WavespeedImageRequest&) = default;
};

// The Kontext editing route's body.
struct WavespeedKontextRequest {
    std::string prompt;
    std::optional<std::string> image;
    std::optional<std::string> aspectRatio;
    std::optional<double> guidanceScale;

    friend bool operator==(const WavespeedKontextRequest&, const WavespeedKontextRequest&) = default;
};

void to_json(nlohmann::ordered_json& json, const WavespeedImageRequest& request);
// A guidance scale that JSON cannot carry (NaN, an infinity) makes the body fail to encode.
void to_json(nlohmann::ordered_json& json, const WavespeedKontextRequest& request);

// The ratio name Wavespeed's image routes take, compared in lowest terms: 3:4 "3:4", 4:3 "4:3",
// 9:16 "2:3", every other ratio (16:9, 1:1, 21:9, 0:0 …) "3:2".
std::string wavespeedImageAspectRatioString(const AspectRatio& ratio);

}  // namespace tolms
