#include "canvas/model/shape_meta.hpp"

namespace tamsel::canvas {
namespace {

const nlohmann::json* find(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> readString(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = find(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

// The page's flags sometimes arrive as the numbers 0 and 1; those read as booleans too.
std::optional<bool> readBool(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = find(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        const double number = value->get<double>();
        if (number == 0.0) {
            return false;
        }
        if (number == 1.0) {
            return true;
        }
    }
    return std::nullopt;
}

std::optional<double> readNumber(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = find(object, key);
    if (value == nullptr || !value->is_number()) {
        return std::nullopt;
    }
    return value->get<double>();
}

}  // namespace

TldrawShapeMeta TldrawShapeMeta::fromDictionary(const nlohmann::json* meta) {
    TldrawShapeMeta result;
    if (meta == nullptr || !meta->is_object()) {
        return result;
    }
    const nlohmann::json& m = *meta;
    result.kivoDenInteractionId = readString(m, "kivoDenInteractionId");
    result.isPlaceholder = readBool(m, "isPlaceholder");
    result.placeholderSized = readBool(m, "placeholderSized");
    result.providerIdentifier = readString(m, "kivoDenProvider");
    result.providerDisplayName = readString(m, "kivoDenProviderDisplayName");
    result.isSource = readBool(m, "kivoDenIsSource");
    result.sourceLabel = readString(m, "kivoDenSourceLabel");
    result.pageX = readNumber(m, "pageX");
    result.pageY = readNumber(m, "pageY");
    result.kivoOriginalLocationPath = readString(m, "kivoOriginalLocationPath");
    result.pageId = readString(m, "pageId");
    result.collectionSlug = readString(m, "collectionSlug");
    return result;
}

}  // namespace tamsel::canvas
