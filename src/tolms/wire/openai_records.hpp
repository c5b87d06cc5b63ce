#pragma once

// JSON records of the OpenAI API that the adapter reads: the model list.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"
#include "tolms/core/provider_configuration.hpp"

namespace tolms {

struct OpenAIModelData {
    std::string id;
    std::optional<std::string> object;
    std::optional<std::int64_t> created;
    std::optional<std::string> ownedBy;

    // The id is both name and display name; the owner, when known, is the description.
    ModelInfo modelInfo() const;

    [[nodiscard]] static std::expected<OpenAIModelData, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct OpenAIModelsResponse {
    std::vector<OpenAIModelData> data;

    [[nodiscard]] static std::expected<OpenAIModelsResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

}  // namespace tolms
