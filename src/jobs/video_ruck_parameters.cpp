#include "jobs/video_ruck_parameters.hpp"

#include "records/record_json.hpp"

namespace tamsel::jobs {

std::expected<VideoRuckParameters, platform::JsonError> VideoRuckParameters::fromJson(
    const platform::JsonValue& value) {
    VideoRuckParameters parameters;
    return records::JsonFields(value)
        .required("forceDualImage", parameters.forceDualImage)
        .required("forceTripleImage", parameters.forceTripleImage)
        .result(parameters);
}

nlohmann::ordered_json VideoRuckParameters::toJson() const {
    return nlohmann::ordered_json{{"forceDualImage", forceDualImage}, {"forceTripleImage", forceTripleImage}};
}

VideoRuckParameters videoParameters(const records::Ruck& ruck) {
    const auto json = platform::parseJson(ruck.parametersJSON);
    if (!json) {
        return {};
    }
    return VideoRuckParameters::fromJson(platform::JsonValue(*json)).value_or(VideoRuckParameters{});
}

}  // namespace tamsel::jobs
