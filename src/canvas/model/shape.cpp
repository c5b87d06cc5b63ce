#include "canvas/model/shape.hpp"

#include <utility>

#include "platform/number_text.hpp"

namespace tamsel::canvas {
namespace {

using platform::JsonObject;

// Reads optional fields one after the other and keeps the first failure; later reads are
// skipped once one has failed.
class Fields {
public:
    static std::expected<Fields, JsonError> of(const JsonValue& value) {
        auto object = value.object();
        if (!object) {
            return std::unexpected(std::move(object.error()));
        }
        return Fields(std::move(*object));
    }

    template <class T>
    Fields& read(std::string_view key, std::optional<T>& out) {
        if (error_) {
            return *this;
        }
        auto value = object_.optional<T>(key);
        if (value) {
            out = std::move(*value);
        } else {
            error_ = std::move(value.error());
        }
        return *this;
    }

    // A nested record decoded by its own decoder.
    template <class T>
    Fields& nested(std::string_view key, std::optional<T>& out) {
        if (error_) {
            return *this;
        }
        const std::optional<JsonValue> member = object_.optionalMember(key);
        if (!member) {
            return *this;
        }
        auto decoded = T::decode(*member);
        if (decoded) {
            out = std::move(*decoded);
        } else {
            error_ = std::move(decoded.error());
        }
        return *this;
    }

    // A list of nested records.
    template <class T>
    Fields& nestedList(std::string_view key, std::optional<std::vector<T>>& out) {
        if (error_) {
            return *this;
        }
        const std::optional<JsonValue> member = object_.optionalMember(key);
        if (!member) {
            return *this;
        }
        auto elements = member->array();
        if (!elements) {
            error_ = std::move(elements.error());
            return *this;
        }
        std::vector<T> list;
        list.reserve(elements->size());
        for (const JsonValue& element : *elements) {
            auto decoded = T::decode(element);
            if (!decoded) {
                error_ = std::move(decoded.error());
                return *this;
            }
            list.push_back(std::move(*decoded));
        }
        out = std::move(list);
        return *this;
    }

    template <class Record>
    std::expected<Record, JsonError> finish(Record record) {
        if (error_) {
            return std::unexpected(std::move(*error_));
        }
        return record;
    }

    const JsonObject& object() const { return object_; }
    void fail(JsonError error) {
        if (!error_) {
            error_ = std::move(error);
        }
    }

private:
    explicit Fields(JsonObject object) : object_(std::move(object)) {}
    JsonObject object_;
    std::optional<JsonError> error_;
};

#define TAMSEL_FIELDS_OR_RETURN(name, value)            \
    auto name##Read = Fields::of(value);                \
    if (!name##Read) {                                  \
        return std::unexpected(std::move(name##Read.error())); \
    }                                                   \
    Fields& name = *name##Read

}  // namespace

std::expected<RichTextRun, JsonError> RichTextRun::decode(const JsonValue& value) {
    TAMSEL_FIELDS_OR_RETURN(f, value);
    RichTextRun r;
    f.read("type", r.type).read("text", r.text);
    return f.finish(std::move(r));
}

std::expected<RichTextAttrs, JsonError> RichTextAttrs::decode(const JsonValue& value) {
    TAMSEL_FIELDS_OR_RETURN(f, value);
    RichTextAttrs r;
    f.read("dir", r.dir);
    return f.finish(std::move(r));
}

std::expected<RichTextContentNode, JsonError> RichTextContentNode::decode(const JsonValue& value) {
    TAMSEL_FIELDS_OR_RETURN(f, value);
    RichTextContentNode r;
    f.read("type", r.type).nestedList("content", r.content).nested("attrs", r.attrs);
    return f.finish(std::move(r));
}

std::expected<RichTextDocument, JsonError> RichTextDocument::decode(const JsonValue& value) {
    TAMSEL_FIELDS_OR_RETURN(f, value);
    RichTextDocument r;
    f.read("type", r.type).nestedList("content", r.content);
    return f.finish(std::move(r));
}

std::expected<ShapeCropCorner, JsonError> ShapeCropCorner::decode(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    auto x = object->required<double>("x");
    if (!x) {
        return std::unexpected(std::move(x.error()));
    }
    auto y = object->required<double>("y");
    if (!y) {
        return std::unexpected(std::move(y.error()));
    }
    return ShapeCropCorner{*x, *y};
}

std::expected<ShapeCropData, JsonError> ShapeCropData::decode(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    ShapeCropData r;
    for (auto [key, corner] : {std::pair{"topLeft", &r.topLeft}, std::pair{"bottomRight", &r.bottomRight}}) {
        auto member = object->member(key);
        if (!member) {
            return std::unexpected(std::move(member.error()));
        }
        auto decoded = ShapeCropCorner::decode(*member);
        if (!decoded) {
            return std::unexpected(std::move(decoded.error()));
        }
        *corner = *decoded;
    }
    auto isCircle = object->optional<bool>("isCircle");
    if (!isCircle) {
        return std::unexpected(std::move(isCircle.error()));
    }
    r.isCircle = *isCircle;
    return r;
}

std::expected<TextShapeProps, JsonError> TextShapeProps::decode(const JsonValue& value) {
    TAMSEL_FIELDS_OR_RETURN(f, value);
    TextShapeProps r;
    f.nested("richText", r.richText)
        .read("font", r.font)
        .read("size", r.size)
        .read("textAlign", r.textAlign)
        .read("color", r.color)
        .read("w", r.w)
        .read("autoSize", r.autoSize)
        .read("scale", r.scale)
        .read("plainText", r.plainText);
    return f.finish(std::move(r));
}

std::expected<ImageShapeProps, JsonError> ImageShapeProps::decode(const JsonValue& value) {
    TAMSEL_FIELDS_OR_RETURN(f, value);
    ImageShapeProps r;
    f.read("w", r.w)
        .read("h", r.h)
        .read("assetId", r.assetId)
        .read("url", r.url)
        .read("name", r.name)
        .read("mimeType", r.mimeType)
        .read("assetMimeType", r.assetMimeType)
        .read("resolvedSrc", r.resolvedSrc)
        .read("playing", r.playing)
        .read("flipX", r.flipX)
        .read("flipY", r.flipY)
        .nested("crop", r.crop)
        .read("altText", r.altText)
        .read("assetNaturalWidth", r.assetNaturalWidth)
        .read("assetNaturalHeight", r.assetNaturalHeight)
        .read("kivoPixelWidth", r.kivoPixelWidth)
        .read("kivoPixelHeight", r.kivoPixelHeight)
        .read("kivoStoredFilename", r.kivoStoredFilename)
        .read("kivoOriginalName", r.kivoOriginalName);
    return f.finish(std::move(r));
}

std::expected<VideoShapeProps, JsonError> VideoShapeProps::decode(const JsonValue& value) {
    TAMSEL_FIELDS_OR_RETURN(f, value);
    VideoShapeProps r;
    f.read("assetId", r.assetId)
        .read("resolvedSrc", r.resolvedSrc)
        .read("w", r.w)
        .read("h", r.h)
        .read("playing", r.playing)
        .read("name", r.name)
        .read("mimeType", r.mimeType);
    return f.finish(std::move(r));
}

std::expected<AudioShapeProps, JsonError> AudioShapeProps::decode(const JsonValue& value) {
    TAMSEL_FIELDS_OR_RETURN(f, value);
    AudioShapeProps r;
    f.read("assetId", r.assetId)
        .read("resolvedSrc", r.resolvedSrc)
        .read("w", r.w)
        .read("h", r.h)
        .read("name", r.name)
        .read("mimeType", r.mimeType);
    return f.finish(std::move(r));
}

std::expected<GeoShapeProps, JsonError> GeoShapeProps::decode(const JsonValue& value) {
    TAMSEL_FIELDS_OR_RETURN(f, value);
    GeoShapeProps r;
    f.read("w", r.w)
        .read("h", r.h)
        .read("geo", r.geo)
        .read("color", r.color)
        .read("fill", r.fill)
        .read("dash", r.dash)
        .read("size", r.size)
        .read("font", r.font)
        .nested("richText", r.richText)
        .read("align", r.align)
        .read("verticalAlign", r.verticalAlign)
        .read("url", r.url)
        .read("growY", r.growY)
        .read("scale", r.scale)
        .read("labelColor", r.labelColor)
        .read("plainText", r.plainText);
    return f.finish(std::move(r));
}

std::expected<ArrowShapeProps, JsonError> ArrowShapeProps::decode(const JsonValue& value) {
    TAMSEL_FIELDS_OR_RETURN(f, value);
    ArrowShapeProps r;
    f.nested("richText", r.richText)
        .read("color", r.color)
        .read("fill", r.fill)
        .read("dash", r.dash)
        .read("size", r.size)
        .read("font", r.font)
        .read("arrowheadStart", r.arrowheadStart)
        .read("arrowheadEnd", r.arrowheadEnd)
        .read("bend", r.bend)
        .read("labelPosition", r.labelPosition)
        .read("labelColor", r.labelColor)
        .read("scale", r.scale)
        .read("plainText", r.plainText);
    return f.finish(std::move(r));
}

std::expected<NoteShapeProps, JsonError> NoteShapeProps::decode(const JsonValue& value) {
    TAMSEL_FIELDS_OR_RETURN(f, value);
    NoteShapeProps r;
    f.nested("richText", r.richText)
        .read("color", r.color)
        .read("font", r.font)
        .read("growY", r.growY)
        .read("align", r.align)
        .read("scale", r.scale)
        .read("size", r.size)
        .read("url", r.url)
        .read("w", r.w)
        .read("h", r.h)
        .read("plainText", r.plainText);
    return f.finish(std::move(r));
}

std::expected<DrawShapeProps, JsonError> DrawShapeProps::decode(const JsonValue& value) {
    TAMSEL_FIELDS_OR_RETURN(f, value);
    DrawShapeProps r;
    f.read("color", r.color)
        .read("fill", r.fill)
        .read("dash", r.dash)
        .read("size", r.size)
        .read("opacity", r.opacity)
        .read("scale", r.scale);
    return f.finish(std::move(r));
}

std::expected<RovazPlaceholderProps, JsonError> RovazPlaceholderProps::decode(const JsonValue& value) {
    TAMSEL_FIELDS_OR_RETURN(f, value);
    RovazPlaceholderProps r;
    f.read("w", r.w)
        .read("h", r.h)
        .read("interactionId", r.interactionId)
        .read("statusMessage", r.statusMessage)
        .read("isError", r.isError)
        .read("isRetryable", r.isRetryable)
        .read("provider", r.provider);
    if (const std::optional<JsonValue> elapsed = f.object().optionalMember("elapsedTime")) {
        if (elapsed->json().is_number()) {
            r.elapsedTime = platform::jsonNumber(elapsed->json().get<double>());
        } else {
            f.read("elapsedTime", r.elapsedTime);
        }
    }
    return f.finish(std::move(r));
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

std::expected<StringOrDoubleOrBoolOrAny, JsonError> StringOrDoubleOrBoolOrAny::decode(
    const JsonValue& value) {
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
