#include "tolms/wire/gemini_records.hpp"

namespace tolms {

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

}  // namespace tolms
