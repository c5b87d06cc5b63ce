#pragma once

// The body of Wavespeed's Kontext editing route (the other image routes take WavespeedImageRequest). Members
// marked optional are written only when they hold a value; the others always.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "tolms/core/media.hpp"
#include "tolms/wire/wavespeed_requests.hpp"

namespace tolms {

// The Kontext editing route's body.
struct WavespeedKontextRequest {
    std::string prompt;
    std::optional<std::string> image;
    std::optional<std::string> aspectRatio;
    std::optional<double> guidanceScale;

    friend bool operator==(const WavespeedKontextRequest&, const WavespeedKontextRequest&) = default;

    // The same JSON read back: a missing or null optional is absent; a missing required member or
    // a value of the wrong JSON type fails.
};

constexpr auto jsonFields(std::type_identity<WavespeedKontextRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &WavespeedKontextRequest::prompt),
                      field("image", &WavespeedKontextRequest::image),
                      field("aspect_ratio", &WavespeedKontextRequest::aspectRatio),
                      field("guidance_scale", &WavespeedKontextRequest::guidanceScale)};
}

// A guidance scale that JSON cannot carry (NaN, an infinity) makes the body fail to encode.

}  // namespace tolms
