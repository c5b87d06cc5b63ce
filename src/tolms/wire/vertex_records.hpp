#pragma once

// JSON records of Vertex AI that the adapter reads: the publisher model list.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"
#include "tolms/core/provider_configuration.hpp"

namespace tolms {

// Only the keys of a model's supported actions matter; whatever stands under a key reads as this
// empty record.
struct VertexSupportedAction {
    [[nodiscard]] static std::expected<VertexSupportedAction, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct VertexPublisherModel {
    // "publishers/google/models/<id>".
    std::string name;
    std::optional<std::string> openSourceCategory;
    std::optional<std::string> description;
    std::optional<std::string> versionId;
    std::optional<std::map<std::string, VertexSupportedAction>> supportedActions;

    // The display name is openSourceCategory when present, else the last segment of the name;
    // the supported methods are the action names.
    ModelInfo modelInfo() const;

    [[nodiscard]] static std::expected<VertexPublisherModel, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct VertexModelsResponse {
    std::optional<std::vector<VertexPublisherModel>> publisherModels;

    [[nodiscard]] static std::expected<VertexModelsResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

}  // namespace tolms
