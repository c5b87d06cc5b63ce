#pragma once

// The typed reading of a video job's extra parameters: whether a transition is forced onto two or
// three frame images. The workflow writes them into the job's `parametersJSON`; the executors and
// the reference preprocessor read them back.

#include <tuple>
#include <type_traits>

#include "platform/json_record.hpp"
#include "records/ruck.hpp"

namespace tamsel::jobs {

struct VideoRuckParameters {
    bool forceDualImage = false;
    bool forceTripleImage = false;

    friend bool operator==(const VideoRuckParameters&, const VideoRuckParameters&) = default;
};

// Both members are required.
constexpr auto jsonFields(std::type_identity<VideoRuckParameters>) {
    using platform::field;
    return std::tuple{field("forceDualImage", &VideoRuckParameters::forceDualImage),
                      field("forceTripleImage", &VideoRuckParameters::forceTripleImage)};
}

// The job's parameters; both flags false when its text is no JSON object holding both (e.g. "{}").
VideoRuckParameters videoParameters(const records::Ruck& ruck);

}  // namespace tamsel::jobs
