#include "canvas/model/shape_parser.hpp"

#include <fmt/format.h>

#include "canvas/model/shape_decoding.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_index.hpp"
#include "platform/json_view.hpp"
#include "platform/logger.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"

namespace tamsel::canvas {
namespace {

using platform::BasicJsonFields;
using platform::DocumentNode;
using platform::IndexNode;
using platform::JsonPlace;
using platform::JsonView;

// A shape inside "innerShapes" lies two levels deeper in the JSON than its parent (the list, then
// itself), so no document the readers accept nests shapes deeper than this. A document built in
// memory may; its deeper shapes are left out rather than followed down the stack.
constexpr int kMaximumShapeNesting = platform::kMaximumJsonDepth / 2;

const platform::Logger& logger() {
    static const platform::Logger instance(platform::Logger::defaultSubsystem(), "ShapeDataParser");
    return instance;
}

template <class Props, class View>
[[nodiscard]] std::expected<ShapeProperties, JsonError> decodeAs(const View& props) {
    return ShapeProperties(TAMSEL_TRY(platform::readJson<Props>(props)));
}

template <class Props>
void replacePlainText(ShapeProperties& props) {
    if (auto* typed = std::get_if<Props>(&props)) {
        typed->plainText = ShapeDataParser::plainText(typed->richText);
    }
}

template <class View>
[[nodiscard]] std::expected<ShapeProperties, JsonError> decodeProps(const std::string& type, const View& props) {
    if (type == "text") return decodeAs<TextShapeProps>(props);
    if (type == "image") return decodeAs<ImageShapeProps>(props);
    if (type == "video") return decodeAs<VideoShapeProps>(props);
    if (type == "audio") return decodeAs<AudioShapeProps>(props);
    if (type == "geo") return decodeAs<GeoShapeProps>(props);
    if (type == "arrow") return decodeAs<ArrowShapeProps>(props);
    if (type == "note") return decodeAs<NoteShapeProps>(props);
    if (type == "draw") return decodeAs<DrawShapeProps>(props);
    if (type == "rovaz-placeholder") return decodeAs<RovazPlaceholderProps>(props);
    // Groups and every other type keep their props as received.
    return ShapeProperties(GenericProps{props.node().json()});
}

template <class Node>
void logDecodingError(const Node& shapeObject, const JsonError& error) {
    const auto id = shapeObject.find("id");
    if (id && id->isString()) {
        logger().error(fmt::format("ShapeDataParser: Error decoding shape ID {}: {}", id->string(), error.message()));
    } else {
        logger().error(fmt::format("ShapeDataParser: Error decoding a shape: {}", error.message()));
    }
}

template <class Node>
void appendShapes(const Node& list, std::vector<TldrawShape>& shapes, int level);

// `level` counts from 1 for a shape that is no other shape's inner shape.
template <class Node>
std::optional<TldrawShape> parseShape(const Node& shapeObject, int level = 1) {
    TldrawShape shape;
    BasicJsonFields<JsonView<Node>> fields(JsonView<Node>(shapeObject, JsonPlace::top("")));
    fields.required("id", shape.id)
        .required("type", shape.type)
        .required("x", shape.x)
        .required("y", shape.y)
        .required("rotation", shape.rotation)
        .optional("isLocked", shape.isLocked);
    if (auto read = fields.result(0); !read) {
        logDecodingError(shapeObject, read.error());
        return std::nullopt;
    }
    const auto& members = *fields.object();
    const auto props = members.optionalMember("props");
    if (!props || !props->node().isObject()) {
        logger().error(fmt::format("ShapeDataParser: Missing 'props' dictionary for shape ID {}", shape.id));
        return std::nullopt;
    }
    static constexpr std::string_view known[] = {
        "text", "image", "video", "audio", "geo", "arrow", "note", "draw", "rovaz-placeholder", "group"};
    if (std::find(std::begin(known), std::end(known), shape.type) == std::end(known)) {
        logger().error(fmt::format(
            "ShapeDataParser: Encountered an unhandled shape type: {} for shape ID {}. Storing as GenericProps.",
            shape.type, shape.id));
    }
    auto decoded = decodeProps(shape.type, *props);
    if (!decoded) {
        logDecodingError(shapeObject, decoded.error());
        return std::nullopt;
    }
    replacePlainText<TextShapeProps>(*decoded);
    replacePlainText<GeoShapeProps>(*decoded);
    replacePlainText<ArrowShapeProps>(*decoded);
    replacePlainText<NoteShapeProps>(*decoded);
    shape.props = std::move(*decoded);
    const auto meta = members.optionalMember("meta");
    shape.meta = decoding::metaFrom(meta ? std::optional(meta->node()) : std::nullopt);

    // Inner shapes count only as a list of objects (of any shape type, not only groups).
    const auto inner = members.optionalMember("innerShapes");
    if (inner && inner->node().isArray()) {
        bool allObjects = true;
        for (const auto& element : inner->node().elements()) {
            allObjects = allObjects && Node(element).isObject();
        }
        if (allObjects && level == kMaximumShapeNesting) {
            logger().error(
                fmt::format("ShapeDataParser: Shapes nested deeper than {} levels under shape ID {} are left out",
                            kMaximumShapeNesting, shape.id));
        } else if (allObjects) {
            shape.innerShapes.emplace();
            appendShapes(inner->node(), *shape.innerShapes, level + 1);
        }
    }
    return shape;
}

template <class Node>
void appendShapes(const Node& list, std::vector<TldrawShape>& shapes, int level) {
    for (const auto& element : list.elements()) {
        if (auto shape = parseShape(Node(element), level)) {
            shapes.push_back(std::move(*shape));
        }
    }
}

// The store's records whose "typeName" is "shape", in the order of the store's document (by id),
// read from the text's flat index rather than from a document: a 10,000-shape snapshot is read
// without allocating one value per member.
template <class Visit>
void forEachShapeRecord(std::string_view snapshotText, Visit&& visit) {
    const auto index = platform::JsonIndex::build(snapshotText);
    if (!index || !index->root().isObject()) {
        return;
    }
    const auto store = index->root().find("store");
    if (!store || !store->isObject()) {
        return;
    }
    for (const auto& record : store->namedMembers()) {
        const auto typeName = record.value.find("typeName");
        if (typeName && typeName->isString() && typeName->equals("shape")) {
            visit(record.value);
        }
    }
}

}  // namespace

std::vector<TldrawShape> ShapeDataParser::parseShapes(std::span<const nlohmann::json> shapeObjects) {
    std::vector<TldrawShape> shapes;
    shapes.reserve(shapeObjects.size());
    for (const nlohmann::json& object : shapeObjects) {
        if (auto shape = parseShape(DocumentNode(object))) {
            shapes.push_back(std::move(*shape));
        }
    }
    return shapes;
}

std::vector<nlohmann::json> ShapeDataParser::shapeRecords(std::string_view snapshotText) {
    std::vector<nlohmann::json> records;
    forEachShapeRecord(snapshotText,
                       [&](const platform::JsonIndex::Value& record) { records.push_back(record.toDocument()); });
    return records;
}

std::vector<TldrawShape> ShapeDataParser::placeholderShapes(std::string_view snapshotText) {
    // Only placeholder records are read: reading the others too would, on a large canvas, log every
    // shape whose kind the reader does not know, at every load.
    std::vector<TldrawShape> shapes;
    forEachShapeRecord(snapshotText, [&](const platform::JsonIndex::Value& record) {
        if (auto shape = placeholderShape(record)) shapes.push_back(std::move(*shape));
    });
    return shapes;
}

std::optional<TldrawShape> ShapeDataParser::placeholderShape(const platform::JsonIndex::Value& record) {
    const auto type = record.find("type");
    if (!type || !type->isString() || !type->equals("rovaz-placeholder")) return std::nullopt;
    auto shape = parseShape(IndexNode(record));
    if (!shape || shape->type != "rovaz-placeholder") return std::nullopt;
    return shape;
}

std::optional<std::string> ShapeDataParser::plainText(const std::optional<RichTextDocument>& document) {
    if (!document || !document->content) {
        return std::nullopt;
    }
    const std::vector<RichTextContentNode>& nodes = *document->content;
    std::string text;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const RichTextContentNode& node = nodes[i];
        if (node.content) {
            for (const RichTextRun& run : *node.content) {
                if (run.type == "text" && run.text) {
                    text += *run.text;
                }
            }
        }
        if (node.type == "paragraph" && i + 1 < nodes.size()) {
            text += '\n';
        }
    }
    std::string result(platform::trimmedWhitespace(text));
    if (result.empty()) {
        return std::nullopt;
    }
    return result;
}

}  // namespace tamsel::canvas
