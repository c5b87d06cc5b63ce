#include "jobs/video_ruck_parameters.hpp"

#include "platform/json.hpp"
#include "platform/json_fields.hpp"

namespace tamsel::jobs {

VideoRuckParameters videoParameters(const records::Ruck& ruck) {
    const auto json = platform::parseJson(ruck.parametersJSON);
    if (!json) {
        return {};
    }
    return platform::readJson<VideoRuckParameters>(platform::JsonValue(*json)).value_or(VideoRuckParameters{});
}

}  // namespace tamsel::jobs
