#include "tolms/wire/vertex_records.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

std::expected<VertexSupportedAction, JsonError> VertexSupportedAction::fromJson(const JsonValue&) {
    return VertexSupportedAction{};
}

ModelInfo VertexPublisherModel::modelInfo() const {
    ModelInfo info;
    info.name = name;
    if (openSourceCategory) {
        info.displayName = *openSourceCategory;
    } else {
        const std::size_t slash = name.rfind('/');
        info.displayName = slash == std::string::npos ? name : name.substr(slash + 1);
    }
    info.description = description;
    info.version = versionId;
    if (supportedActions) {
        for (const auto& [action, ignored] : *supportedActions) {
            info.supportedMethods.push_back(action);
        }
    }
    return info;
}

}  // namespace tolms
