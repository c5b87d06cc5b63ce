#include "tolms/wire/wavespeed_records.hpp"

namespace tolms {

bool WavespeedStatusData::isSuccess() const {
    return status == "completed";
}

bool WavespeedStatusData::isFailure() const {
    return status == "failed" || status == "cancelled" || status == "timeout" || status == "deleted";
}

ModelInfo WavespeedModelData::modelInfo() const {
    ModelInfo info;
    info.name = modelId;
    info.displayName = name;
    info.description = description;
    if (type) {
        info.supportedMethods.push_back(*type);
    }
    return info;
}

}  // namespace tolms
