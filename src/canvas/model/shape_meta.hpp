#pragma once

// The application's own facts about a canvas shape, kept by the page in the shape's free-form
// "meta" object. The native side only reads them.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tamsel::canvas {

struct TldrawShapeMeta {
    std::optional<std::string> kivoDenInteractionId;
    std::optional<bool> isPlaceholder;
    std::optional<bool> placeholderSized;
    std::optional<std::string> providerIdentifier;   // "kivoDenProvider"
    std::optional<std::string> providerDisplayName;  // "kivoDenProviderDisplayName"
    std::optional<bool> isSource;                    // "kivoDenIsSource"
    std::optional<std::string> sourceLabel;          // "kivoDenSourceLabel"
    std::optional<double> pageX;
    std::optional<double> pageY;
    std::optional<std::string> kivoOriginalLocationPath;
    std::optional<std::string> pageId;
    std::optional<std::string> collectionSlug;

    // Reads the meta object as the page sent it. Never fails: a missing key, or a value of another
    // type (null included), leaves its field absent. A null pointer or a non-object reads as an
    // empty object.
    static TldrawShapeMeta fromDictionary(const nlohmann::json* meta);
};

}  // namespace tamsel::canvas
