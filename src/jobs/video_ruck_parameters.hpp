#pragma once

// The typed reading of a video job's extra parameters: whether a transition is forced onto two or
// three frame images. The workflow writes them into the job's `parametersJSON`; the executors and
// the reference preprocessor read them back.

#include <expected>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "records/ruck.hpp"

namespace tamsel::jobs {

struct VideoRuckParameters {
    bool forceDualImage = false;
    bool forceTripleImage = false;

    // Both members are required.
    [[nodiscard]] static std::expected<VideoRuckParameters, platform::JsonError> fromJson(
        const platform::JsonValue& value);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const VideoRuckParameters&, const VideoRuckParameters&) = default;
};

// The job's parameters; both flags false when its text is no JSON object holding both (e.g. "{}").
VideoRuckParameters videoParameters(const records::Ruck& ruck);

}  // namespace tamsel::jobs
