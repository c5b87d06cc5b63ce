#include "canvas/model/shape.hpp"

#include <utility>

#include "canvas/model/shape_decoding.hpp"

namespace tamsel::canvas {
namespace {

template <class Record>
[[nodiscard]] std::expected<Record, JsonError> decodeDocument(const JsonValue& value) {
    return platform::readJson<Record>(
        platform::DocumentView(platform::DocumentNode(value.json()), platform::JsonPlace::top(value.path())));
}

}  // namespace

std::expected<RichTextRun, JsonError> RichTextRun::decode(const JsonValue& value) {
    return decodeDocument<RichTextRun>(value);
}

std::expected<RichTextAttrs, JsonError> RichTextAttrs::decode(const JsonValue& value) {
    return decodeDocument<RichTextAttrs>(value);
}

std::expected<RichTextContentNode, JsonError> RichTextContentNode::decode(const JsonValue& value) {
    return decodeDocument<RichTextContentNode>(value);
}

std::expected<RichTextDocument, JsonError> RichTextDocument::decode(const JsonValue& value) {
    return decodeDocument<RichTextDocument>(value);
}

std::expected<ShapeCropCorner, JsonError> ShapeCropCorner::decode(const JsonValue& value) {
    return decodeDocument<ShapeCropCorner>(value);
}

std::expected<ShapeCropData, JsonError> ShapeCropData::decode(const JsonValue& value) {
    return decodeDocument<ShapeCropData>(value);
}

std::expected<TextShapeProps, JsonError> TextShapeProps::decode(const JsonValue& value) {
    return decodeDocument<TextShapeProps>(value);
}

std::expected<ImageShapeProps, JsonError> ImageShapeProps::decode(const JsonValue& value) {
    return decodeDocument<ImageShapeProps>(value);
}

std::expected<VideoShapeProps, JsonError> VideoShapeProps::decode(const JsonValue& value) {
    return decodeDocument<VideoShapeProps>(value);
}

std::expected<AudioShapeProps, JsonError> AudioShapeProps::decode(const JsonValue& value) {
    return decodeDocument<AudioShapeProps>(value);
}

std::expected<GeoShapeProps, JsonError> GeoShapeProps::decode(const JsonValue& value) {
    return decodeDocument<GeoShapeProps>(value);
}

std::expected<ArrowShapeProps, JsonError> ArrowShapeProps::decode(const JsonValue& value) {
    return decodeDocument<ArrowShapeProps>(value);
}

std::expected<NoteShapeProps, JsonError> NoteShapeProps::decode(const JsonValue& value) {
    return decodeDocument<NoteShapeProps>(value);
}

std::expected<DrawShapeProps, JsonError> DrawShapeProps::decode(const JsonValue& value) {
    return decodeDocument<DrawShapeProps>(value);
}

std::expected<RovazPlaceholderProps, JsonError> RovazPlaceholderProps::decode(const JsonValue& value) {
    return decodeDocument<RovazPlaceholderProps>(value);
}

nlohmann::json StringOrDoubleOrBoolOrAny::toJson() const {
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Nested>) {
                nlohmann::json object = nlohmann::json::object();
                for (const auto& [key, element] : v) {
                    object[key] = element.toJson();
                }
                return object;
            } else if constexpr (std::is_same_v<V, Array>) {
                nlohmann::json array = nlohmann::json::array();
                for (const auto& element : v) {
                    array.push_back(element.toJson());
                }
                return array;
            } else {
                return nlohmann::json(v);
            }
        },
        value_);
}

std::expected<StringOrDoubleOrBoolOrAny, JsonError> StringOrDoubleOrBoolOrAny::decode(const JsonValue& value) {
    const nlohmann::json& json = value.json();
    switch (json.type()) {
        case nlohmann::json::value_t::string:
            return StringOrDoubleOrBoolOrAny(json.get<std::string>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return StringOrDoubleOrBoolOrAny(json.get<double>());
        case nlohmann::json::value_t::boolean:
            return StringOrDoubleOrBoolOrAny(json.get<bool>());
        case nlohmann::json::value_t::array: {
            Array array;
            auto elements = value.array();
            for (const JsonValue& element : *elements) {
                auto decoded = decode(element);
                if (!decoded) {
                    return decoded;
                }
                array.push_back(std::move(*decoded));
            }
            return StringOrDoubleOrBoolOrAny(std::move(array));
        }
        case nlohmann::json::value_t::object: {
            Nested nested;
            auto object = value.object();
            for (const auto& [key, member] : object->members()) {
                auto decoded = decode(member);
                if (!decoded) {
                    return decoded;
                }
                nested.emplace(key, std::move(*decoded));
            }
            return StringOrDoubleOrBoolOrAny(std::move(nested));
        }
        case nlohmann::json::value_t::null:
            return StringOrDoubleOrBoolOrAny(nullptr);
        default:
            break;
    }
    JsonError error;
    error.kind = JsonError::Kind::wrongType;
    error.path = value.path();
    error.expected = "StringOrDoubleOrBoolOrAny";
    error.detail = "Unsupported type for GenericProps value";
    return std::unexpected(std::move(error));
}

std::expected<GenericProps, JsonError> GenericProps::decode(const JsonValue& value) {
    GenericProps props;
    auto mixed = StringOrDoubleOrBoolOrAny::decode(value);
    if (mixed && std::holds_alternative<StringOrDoubleOrBoolOrAny::Nested>(mixed->value())) {
        props.rawProps = mixed->toJson();
    }
    return props;
}

std::vector<TldrawShape> TldrawShape::flattened() const {
    std::vector<TldrawShape> out;
    appendFlattened(out);
    return out;
}

void TldrawShape::appendFlattened(std::vector<TldrawShape>& out) const {
    if (type != "group") {
        out.push_back(*this);
        return;
    }
    if (innerShapes) {
        for (const TldrawShape& inner : *innerShapes) {
            inner.appendFlattened(out);
        }
    }
}

}  // namespace tamsel::canvas
