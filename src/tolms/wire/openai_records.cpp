#include "tolms/wire/openai_records.hpp"

namespace tolms {

ModelInfo OpenAIModelData::modelInfo() const {
    ModelInfo info;
    info.name = id;
    info.displayName = id;
    if (ownedBy) {
        info.description = "Owned by: " + *ownedBy;
    }
    return info;
}

}  // namespace tolms
