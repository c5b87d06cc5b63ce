#include "canvas/model/shape_parser.hpp"

#include <fmt/format.h>

#include "platform/unicode.hpp"
#include "platform/logger.hpp"

namespace tamsel::canvas {
namespace {

using platform::JsonObject;

const platform::Logger& logger() {
    static const platform::Logger instance(platform::Logger::defaultSubsystem(), "ShapeDataParser");
    return instance;
}

struct PreliminaryShapeInfo {
    std::string id;
    std::string type;
    double x = 0;
    double y = 0;
    double rotation = 0;
    std::optional<bool> isLocked;

    static std::expected<PreliminaryShapeInfo, JsonError> decode(const nlohmann::json& object) {
        auto fields = JsonValue(object).object();
        if (!fields) {
            return std::unexpected(std::move(fields.error()));
        }
        PreliminaryShapeInfo info;
        auto id = fields->required<std::string>("id");
        if (!id) return std::unexpected(std::move(id.error()));
        auto type = fields->required<std::string>("type");
        if (!type) return std::unexpected(std::move(type.error()));
        auto x = fields->required<double>("x");
        if (!x) return std::unexpected(std::move(x.error()));
        auto y = fields->required<double>("y");
        if (!y) return std::unexpected(std::move(y.error()));
        auto rotation = fields->required<double>("rotation");
        if (!rotation) return std::unexpected(std::move(rotation.error()));
        auto isLocked = fields->optional<bool>("isLocked");
        if (!isLocked) return std::unexpected(std::move(isLocked.error()));
        info.id = std::move(*id);
        info.type = std::move(*type);
        info.x = *x;
        info.y = *y;
        info.rotation = *rotation;
        info.isLocked = *isLocked;
        return info;
    }
};

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

template <class Props>
std::expected<ShapeProperties, JsonError> decodeAs(const nlohmann::json& props) {
    auto decoded = Props::decode(JsonValue(props, "props"));
    if (!decoded) {
        return std::unexpected(std::move(decoded.error()));
    }
    return ShapeProperties(std::move(*decoded));
}

template <class Props>
void replacePlainText(ShapeProperties& props) {
    if (auto* typed = std::get_if<Props>(&props)) {
        typed->plainText = ShapeDataParser::plainText(typed->richText);
    }
}

std::expected<ShapeProperties, JsonError> decodeProps(const std::string& type,
                                                      const nlohmann::json& props) {
    if (type == "text") return decodeAs<TextShapeProps>(props);
    if (type == "image") return decodeAs<ImageShapeProps>(props);
    if (type == "video") return decodeAs<VideoShapeProps>(props);
    if (type == "audio") return decodeAs<AudioShapeProps>(props);
    if (type == "geo") return decodeAs<GeoShapeProps>(props);
    if (type == "arrow") return decodeAs<ArrowShapeProps>(props);
    if (type == "note") return decodeAs<NoteShapeProps>(props);
    if (type == "draw") return decodeAs<DrawShapeProps>(props);
    if (type == "rovaz-placeholder") return decodeAs<RovazPlaceholderProps>(props);
    return ShapeProperties(GenericProps{props});
}

void logDecodingError(const nlohmann::json& shapeObject, const JsonError& error) {
    const nlohmann::json* id = member(shapeObject, "id");
    if (id != nullptr && id->is_string()) {
        logger().error(fmt::format("ShapeDataParser: Error decoding shape ID {}: {}",
                                   id->get_ref<const std::string&>(), error.message()));
    } else {
        logger().error(fmt::format("ShapeDataParser: Error decoding a shape: {}", error.message()));
    }
}

std::optional<TldrawShape> parseShape(const nlohmann::json& shapeObject) {
    auto info = PreliminaryShapeInfo::decode(shapeObject);
    if (!info) {
        logDecodingError(shapeObject, info.error());
        return std::nullopt;
    }
    const nlohmann::json* props = member(shapeObject, "props");
    if (props == nullptr || !props->is_object()) {
        logger().error(fmt::format("ShapeDataParser: Missing 'props' dictionary for shape ID {}", info->id));
        return std::nullopt;
    }
    static constexpr std::string_view known[] = {"text", "image", "video", "audio", "geo", "arrow",
                                                 "note", "draw", "rovaz-placeholder", "group"};
    if (std::find(std::begin(known), std::end(known), info->type) == std::end(known)) {
        logger().error(fmt::format(
            "ShapeDataParser: Encountered an unhandled shape type: {} for shape ID {}. Storing as GenericProps.",
            info->type, info->id));
    }
    auto decoded = decodeProps(info->type, *props);
    if (!decoded) {
        logDecodingError(shapeObject, decoded.error());
        return std::nullopt;
    }
    replacePlainText<TextShapeProps>(*decoded);
    replacePlainText<GeoShapeProps>(*decoded);
    replacePlainText<ArrowShapeProps>(*decoded);
    replacePlainText<NoteShapeProps>(*decoded);

    TldrawShape shape;
    shape.id = std::move(info->id);
    shape.type = std::move(info->type);
    shape.x = info->x;
    shape.y = info->y;
    shape.rotation = info->rotation;
    shape.isLocked = info->isLocked;
    shape.props = std::move(*decoded);
    shape.meta = TldrawShapeMeta::fromDictionary(member(shapeObject, "meta"));

    const nlohmann::json* inner = member(shapeObject, "innerShapes");
    if (inner != nullptr && inner->is_array()) {
        const auto& elements = inner->get_ref<const nlohmann::json::array_t&>();
        const bool allObjects = std::all_of(elements.begin(), elements.end(),
                                            [](const nlohmann::json& e) { return e.is_object(); });
        if (allObjects) {
            shape.innerShapes = ShapeDataParser::parseShapes(elements);
        }
    }
    return shape;
}

}  // namespace

std::vector<TldrawShape> ShapeDataParser::parseShapes(std::span<const nlohmann::json> shapeObjects) {
    std::vector<TldrawShape> shapes;
    shapes.reserve(shapeObjects.size());
    for (const nlohmann::json& object : shapeObjects) {
        if (auto shape = parseShape(object)) {
            shapes.push_back(std::move(*shape));
        }
    }
    return shapes;
}

std::vector<nlohmann::json> ShapeDataParser::shapeRecords(std::string_view snapshotText) {
    std::vector<nlohmann::json> records;
    auto root = platform::parseJson(snapshotText);
    if (!root || !root->is_object()) {
        return records;
    }
    const auto store = root->find("store");
    if (store == root->end() || !store->is_object()) {
        return records;
    }
    for (auto& [key, record] : store->items()) {
        const nlohmann::json* typeName = member(record, "typeName");
        if (typeName != nullptr && typeName->is_string() &&
            typeName->get_ref<const std::string&>() == "shape") {
            records.push_back(std::move(record));
        }
    }
    return records;
}

std::vector<TldrawShape> ShapeDataParser::placeholderShapes(std::string_view snapshotText) {
    const std::vector<nlohmann::json> records = shapeRecords(snapshotText);
    std::vector<TldrawShape> shapes = parseShapes(records);
    std::erase_if(shapes, [](const TldrawShape& shape) { return shape.type != "rovaz-placeholder"; });
    return shapes;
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
