#include "tolms/wire/gemini_records.hpp"

#include <utility>

#include "tolms/core/json_fields.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

std::optional<ModelInfo> GeminiModelInfo::modelInfo() const {
    if (!displayName) {
        return std::nullopt;
    }
    return ModelInfo{
        .name = name,
        .displayName = *displayName,
        .description = description,
        .version = version,
        .inputTokenLimit = inputTokenLimit,
        .outputTokenLimit = outputTokenLimit,
        .supportedMethods = supportedGenerationMethods.value_or(std::vector<std::string>{}),
    };
}

std::expected<GeminiModelInfo, JsonError> GeminiModelInfo::fromJson(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    GeminiModelInfo record;
    return JsonFields(*object)
        .required("name", record.name)
        .optional("displayName", record.displayName)
        .optional("description", record.description)
        .optional("version", record.version)
        .optional("inputTokenLimit", record.inputTokenLimit)
        .optional("outputTokenLimit", record.outputTokenLimit)
        .optional("supportedGenerationMethods", record.supportedGenerationMethods)
        .result(std::move(record));
}

std::expected<GeminiModelsResponse, JsonError> GeminiModelsResponse::fromJson(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    GeminiModelsResponse record;
    return JsonFields(*object).optional("models", record.models).result(std::move(record));
}

}  // namespace tolms
