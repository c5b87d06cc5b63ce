#pragma once

// JSON records of the Gemini API that the adapter reads: the model list.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"
#include "tolms/core/provider_configuration.hpp"

namespace tolms {

struct GeminiModelInfo {
    // As the service sends it, usually with a "models/" prefix.
    std::string name;
    std::optional<std::string> displayName;
    std::optional<std::string> description;
    std::optional<std::string> version;
    std::optional<std::int64_t> inputTokenLimit;
    std::optional<std::int64_t> outputTokenLimit;
    std::optional<std::vector<std::string>> supportedGenerationMethods;

    // Nothing for an entry without a display name; the name is kept as sent.
    std::optional<ModelInfo> modelInfo() const;

    [[nodiscard]] static std::expected<GeminiModelInfo, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct GeminiModelsResponse {
    std::optional<std::vector<GeminiModelInfo>> models;

    [[nodiscard]] static std::expected<GeminiModelsResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

}  // namespace tolms
