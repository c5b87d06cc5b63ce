#pragma once

// Turns the shape objects the web canvas reports (the selection message, the shape records of a
// saved snapshot) into TldrawShape values. Lenient: a shape that cannot be read is logged under
// "ShapeDataParser" and left out; the rest is still returned. Holds no state; any thread.

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/model/shape.hpp"
#include "platform/json_index.hpp"

namespace tamsel::canvas {

class ShapeDataParser {
public:
    ShapeDataParser() = delete;

    // The shapes that could be read, in input order. Groups carry their children under
    // "innerShapes", read the same way down to 256 levels; deeper ones are logged and left out.
    static std::vector<TldrawShape> parseShapes(std::span<const nlohmann::json> shapeObjects);

    // The "rovaz-placeholder" shapes of an editor snapshot; empty for text that is not a snapshot.
    static std::vector<TldrawShape> placeholderShapes(std::string_view snapshotText);
    // The "rovaz-placeholder" shape of one record; nothing for any other record.
    static std::optional<TldrawShape> placeholderShape(const platform::JsonIndex::Value& record);

    // The records of a snapshot's "store" whose "typeName" is "shape".
    static std::vector<nlohmann::json> shapeRecords(std::string_view snapshotText);

    // The plain text of a rich-text document: the "text" runs of every node, a line feed after
    // each paragraph but the last node, trimmed; absent when nothing is left.
    static std::optional<std::string> plainText(const std::optional<RichTextDocument>& document);
};

}  // namespace tamsel::canvas
