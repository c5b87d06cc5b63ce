#include "tolms/wire/openai_records.hpp"

#include <utility>

#include "tolms/core/json_fields.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

ModelInfo OpenAIModelData::modelInfo() const {
    ModelInfo info;
    info.name = id;
    info.displayName = id;
    if (ownedBy) {
        info.description = "Owned by: " + *ownedBy;
    }
    return info;
}

std::expected<OpenAIModelData, JsonError> OpenAIModelData::fromJson(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    OpenAIModelData record;
    return JsonFields(*object)
        .required("id", record.id)
        .optional("object", record.object)
        .optional("created", record.created)
        .optional("owned_by", record.ownedBy)
        .result(std::move(record));
}

std::expected<OpenAIModelsResponse, JsonError> OpenAIModelsResponse::fromJson(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    OpenAIModelsResponse record;
    return JsonFields(*object).required("data", record.data).result(std::move(record));
}

}  // namespace tolms
