#include "jobs/video_ruck_parameters.hpp"

#include "platform/json_fields.hpp"

namespace tamsel::jobs {

VideoRuckParameters videoParameters(const records::Ruck& ruck) {
    return platform::decodeJsonText<VideoRuckParameters>(ruck.parametersJSON).value_or(VideoRuckParameters{});
}

}  // namespace tamsel::jobs
