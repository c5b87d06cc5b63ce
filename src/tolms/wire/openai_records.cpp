#include "tolms/wire/openai_records.hpp"

#include "tolms/core/json_fields.hpp"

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

namespace {

// The image reply's records read alike from a document and from a flat index, where the image
// data stays a view of the reply.
template <class View>
using Fields = tamsel::platform::BasicJsonFields<View>;

}  // namespace

}  // namespace tolms
