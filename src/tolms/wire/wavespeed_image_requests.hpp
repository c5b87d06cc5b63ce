#pragma once

// The body of Wavespeed's Kontext editing route (the other image routes take WavespeedImageRequest). Members
// marked optional are written only when they hold a value; the others always.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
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
    [[nodiscard]] static std::expected<WavespeedKontextRequest, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// A guidance scale that JSON cannot carry (NaN, an infinity) makes the body fail to encode.
void to_json(nlohmann::ordered_json& json, const WavespeedKontextRequest& request);

}  // namespace tolms
