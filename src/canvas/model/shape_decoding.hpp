#pragma once

// The shape decoders, written once over two ways of holding the page's JSON: a parsed document
// (the selection message) and the flat index of a snapshot's text (platform/json_index.hpp), which
// reads a 10,000-shape snapshot without building a document. Both read members alike (absent and
// null are the same, the last of equal names counts), read text as platform::JsonValue does (a
// lone surrogate as U+FFFD) and fail with the same errors, key path included. The path is put
// together only when a failure names it.
//
// Internal to the canvas model: the public entry points are the decode functions of shape.hpp,
// TldrawShapeMeta::fromDictionary and ShapeDataParser.

#include <nlohmann/json.hpp>

#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canvas/model/shape.hpp"
#include "canvas/model/shape_meta.hpp"
#include "platform/json.hpp"
#include "platform/json_index.hpp"
#include "platform/number_text.hpp"

namespace tamsel::canvas::decoding {

// A value of a parsed document.
class DomView {
public:
    explicit DomView(const nlohmann::json& value) : value_(&value) {}

    bool isNull() const { return value_->is_null(); }
    bool isObject() const { return value_->is_object(); }
    bool isArray() const { return value_->is_array(); }
    bool isString() const { return value_->is_string(); }
    bool isNumber() const { return value_->is_number(); }
    bool isBoolean() const { return value_->is_boolean(); }

    const char* kindName() const {
        using Type = nlohmann::json::value_t;
        switch (value_->type()) {
            case Type::null:
                return "null";
            case Type::boolean:
                return "boolean";
            case Type::number_integer:
            case Type::number_unsigned:
            case Type::number_float:
                return "number";
            case Type::string:
                return "string";
            case Type::array:
                return "array";
            case Type::object:
                return "object";
            case Type::binary:
                return "binary data";
            case Type::discarded:
                return "nothing";
        }
        return "nothing";
    }

    // Text for use: U+FFFD for each lone surrogate the document keeps.
    std::string string() const {
        const std::string& text = value_->get_ref<const std::string&>();
        return platform::hasLoneSurrogate(text) ? platform::replacingLoneSurrogates(text) : text;
    }
    bool stringEquals(std::string_view text) const {
        return value_->is_string() && value_->get_ref<const std::string&>() == text;
    }
    double number() const { return value_->get<double>(); }
    bool boolean() const { return value_->get<bool>(); }

    std::optional<DomView> member(std::string_view key) const {
        if (!value_->is_object()) return std::nullopt;
        const auto found = value_->find(key);
        return found == value_->end() ? std::nullopt : std::optional(DomView(*found));
    }

    template <class Visit>
    void forEachElement(Visit&& visit) const {
        for (const nlohmann::json& element : *value_) visit(DomView(element));
    }

    // The value as the document holds it.
    nlohmann::json json() const { return *value_; }

    // For looking up many names in one object.
    class Lookup {
    public:
        explicit Lookup(const DomView& object) : object_(object.value_) {}
        std::optional<DomView> member(std::string_view key) const { return DomView(*object_).member(key); }

    private:
        const nlohmann::json* object_;
    };

private:
    const nlohmann::json* value_;
};

// A value of a text's flat index.
class IndexView {
public:
    explicit IndexView(const platform::JsonIndex::Value& value) : value_(value) {}

    bool isNull() const { return value_.isNull(); }
    bool isObject() const { return value_.isObject(); }
    bool isArray() const { return value_.isArray(); }
    bool isString() const { return value_.isString(); }
    bool isNumber() const { return value_.isNumber(); }
    bool isBoolean() const { return value_.isBoolean(); }

    const char* kindName() const {
        using Kind = platform::JsonIndex::Kind;
        switch (value_.kind()) {
            case Kind::null:
                return "null";
            case Kind::boolean:
                return "boolean";
            case Kind::number:
                return "number";
            case Kind::string:
                return "string";
            case Kind::array:
                return "array";
            case Kind::object:
                return "object";
        }
        return "nothing";
    }

    // Text for use: U+FFFD for each lone surrogate (only escapes can hold one).
    std::string string() const {
        std::string text = value_.string();
        if (value_.escaped() && platform::hasLoneSurrogate(text)) {
            return platform::replacingLoneSurrogates(std::move(text));
        }
        return text;
    }
    bool stringEquals(std::string_view text) const { return value_.isString() && value_.equals(text); }
    double number() const { return value_.number(); }
    bool boolean() const { return value_.boolean(); }

    std::optional<IndexView> member(std::string_view key) const {
        auto found = value_.find(key);
        return found ? std::optional(IndexView(*found)) : std::nullopt;
    }

    template <class Visit>
    void forEachElement(Visit&& visit) const {
        value_.forEachElement([&](const platform::JsonIndex::Value& element) { visit(IndexView(element)); });
    }

    nlohmann::json json() const { return value_.toJson(); }

    // For looking up many names in one object: the members are gathered once.
    class Lookup {
    public:
        explicit Lookup(const IndexView& object) : table_(object.value_) {}
        std::optional<IndexView> member(std::string_view key) const {
            auto found = table_.find(key);
            return found ? std::optional(IndexView(*found)) : std::nullopt;
        }

    private:
        platform::JsonIndex::MemberTable table_;
    };

private:
    platform::JsonIndex::Value value_;
};

// Where a value lies: a chain of links from the value back to the top, turned into the key path
// ("props.richText.content[0].text") only for an error. The top link holds the path the caller
// starts from.
struct PathLink {
    const PathLink* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool element = false;

    static PathLink top(std::string_view path) {
        PathLink link;
        link.key = path;
        return link;
    }
    PathLink child(std::string_view name) const { return PathLink{this, name, 0, false}; }
    PathLink at(std::size_t position) const { return PathLink{this, {}, position, true}; }

    std::string path() const {
        if (parent == nullptr) return std::string(key);
        std::string text = parent->path();
        if (element) return text + "[" + std::to_string(index) + "]";
        return text.empty() ? std::string(key) : text + "." + std::string(key);
    }
};

using platform::JsonError;

template <class View>
JsonError wrongType(const PathLink& at, const char* expected, const View& found) {
    return JsonError{JsonError::Kind::wrongType, at.path(), expected, found.kindName()};
}

// One value as T (std::string, double, bool), with the errors of platform::JsonValue.
template <class T, class View>
[[nodiscard]] std::expected<T, JsonError> valueAs(const View& value, const PathLink& at) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (!value.isString()) return std::unexpected(wrongType(at, "string", value));
        return value.string();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.isBoolean()) return std::unexpected(wrongType(at, "boolean", value));
        return value.boolean();
    } else {
        static_assert(std::is_same_v<T, double>);
        if (!value.isNumber()) return std::unexpected(wrongType(at, "number", value));
        const double number = value.number();
        if (!std::isfinite(number)) {  // only in documents built in memory
            return std::unexpected(
                JsonError{JsonError::Kind::outOfRange, at.path(), "finite number", platform::swiftDouble(number)});
        }
        return number;
    }
}

// The member, or nothing when it is absent or null. `object` is a view or its Lookup.
template <class Object>
auto presentMember(const Object& object, std::string_view key) -> decltype(object.member(key)) {
    auto value = object.member(key);
    if (!value || value->isNull()) return std::nullopt;
    return value;
}

template <class Record>
struct Decoder;

// Reads the fields of one object one after the other and keeps the first failure; later reads
// are skipped once one has failed.
template <class View>
class Fields {
public:
    [[nodiscard]] static std::expected<Fields, JsonError> of(const View& value, const PathLink& at) {
        if (!value.isObject()) return std::unexpected(wrongType(at, "object", value));
        return Fields(value, at);
    }

    template <class T>
    Fields& read(std::string_view key, std::optional<T>& out) {
        if (error_) return *this;
        if (const auto member = presentMember(lookup_, key)) {
            auto value = valueAs<T>(*member, at_.child(key));
            if (value) {
                out = std::move(*value);
            } else {
                error_ = std::move(value.error());
            }
        }
        return *this;
    }

    // A nested record decoded by its own decoder.
    template <class T>
    Fields& nested(std::string_view key, std::optional<T>& out) {
        if (error_) return *this;
        if (const auto member = presentMember(lookup_, key)) {
            auto decoded = Decoder<T>::decode(*member, at_.child(key));
            if (decoded) {
                out = std::move(*decoded);
            } else {
                error_ = std::move(decoded.error());
            }
        }
        return *this;
    }

    // A list of nested records.
    template <class T>
    Fields& nestedList(std::string_view key, std::optional<std::vector<T>>& out) {
        if (error_) return *this;
        const auto member = presentMember(lookup_, key);
        if (!member) return *this;
        const PathLink listAt = at_.child(key);
        if (!member->isArray()) {
            error_ = wrongType(listAt, "array", *member);
            return *this;
        }
        std::vector<T> list;
        std::size_t index = 0;
        member->forEachElement([&](const View& element) {
            if (error_) return;
            auto decoded = Decoder<T>::decode(element, listAt.at(index++));
            if (decoded) {
                list.push_back(std::move(*decoded));
            } else {
                error_ = std::move(decoded.error());
            }
        });
        if (!error_) out = std::move(list);
        return *this;
    }

    template <class Record>
    [[nodiscard]] std::expected<Record, JsonError> finish(Record record) {
        if (error_) return std::unexpected(std::move(*error_));
        return record;
    }

    const typename View::Lookup& lookup() const { return lookup_; }

private:
    Fields(const View& object, const PathLink& at) : lookup_(object), at_(at) {}

    typename View::Lookup lookup_;
    const PathLink& at_;
    std::optional<JsonError> error_;
};

// A required member as T (or as the view itself): absent or null is `missing`. `object` is a
// view or its Lookup.
template <class T, class Object>
[[nodiscard]] std::expected<T, JsonError> required(const Object& object, std::string_view key, const PathLink& at) {
    const PathLink memberAt = at.child(key);
    const auto member = presentMember(object, key);
    if (!member) return std::unexpected(JsonError{JsonError::Kind::missing, memberAt.path(), {}, {}});
    if constexpr (std::is_same_v<T, std::decay_t<decltype(*member)>>) {
        return *member;
    } else {
        return valueAs<T>(*member, memberAt);
    }
}

#define TAMSEL_FIELDS_OR_RETURN(name, value, at)               \
    auto name##Read = Fields<View>::of(value, at);             \
    if (!name##Read) {                                         \
        return std::unexpected(std::move(name##Read.error())); \
    }                                                          \
    Fields<View>& name = *name##Read

template <>
struct Decoder<RichTextRun> {
    template <class View>
    [[nodiscard]] static std::expected<RichTextRun, JsonError> decode(const View& value, const PathLink& at) {
        TAMSEL_FIELDS_OR_RETURN(f, value, at);
        RichTextRun r;
        f.read("type", r.type).read("text", r.text);
        return f.finish(std::move(r));
    }
};

template <>
struct Decoder<RichTextAttrs> {
    template <class View>
    [[nodiscard]] static std::expected<RichTextAttrs, JsonError> decode(const View& value, const PathLink& at) {
        TAMSEL_FIELDS_OR_RETURN(f, value, at);
        RichTextAttrs r;
        f.read("dir", r.dir);
        return f.finish(std::move(r));
    }
};

template <>
struct Decoder<RichTextContentNode> {
    template <class View>
    [[nodiscard]] static std::expected<RichTextContentNode, JsonError> decode(const View& value, const PathLink& at) {
        TAMSEL_FIELDS_OR_RETURN(f, value, at);
        RichTextContentNode r;
        f.read("type", r.type).nestedList("content", r.content).nested("attrs", r.attrs);
        return f.finish(std::move(r));
    }
};

template <>
struct Decoder<RichTextDocument> {
    template <class View>
    [[nodiscard]] static std::expected<RichTextDocument, JsonError> decode(const View& value, const PathLink& at) {
        TAMSEL_FIELDS_OR_RETURN(f, value, at);
        RichTextDocument r;
        f.read("type", r.type).nestedList("content", r.content);
        return f.finish(std::move(r));
    }
};

template <>
struct Decoder<ShapeCropCorner> {
    template <class View>
    [[nodiscard]] static std::expected<ShapeCropCorner, JsonError> decode(const View& value, const PathLink& at) {
        if (!value.isObject()) return std::unexpected(wrongType(at, "object", value));
        auto x = required<double>(value, "x", at);
        if (!x) return std::unexpected(std::move(x.error()));
        auto y = required<double>(value, "y", at);
        if (!y) return std::unexpected(std::move(y.error()));
        return ShapeCropCorner{*x, *y};
    }
};

template <>
struct Decoder<ShapeCropData> {
    template <class View>
    [[nodiscard]] static std::expected<ShapeCropData, JsonError> decode(const View& value, const PathLink& at) {
        if (!value.isObject()) return std::unexpected(wrongType(at, "object", value));
        ShapeCropData r;
        for (auto [key, corner] : {std::pair{"topLeft", &r.topLeft}, std::pair{"bottomRight", &r.bottomRight}}) {
            auto member = required<View>(value, key, at);
            if (!member) return std::unexpected(std::move(member.error()));
            auto decoded = Decoder<ShapeCropCorner>::decode(*member, at.child(key));
            if (!decoded) return std::unexpected(std::move(decoded.error()));
            *corner = *decoded;
        }
        std::optional<bool> isCircle;
        if (const auto member = presentMember(value, "isCircle")) {
            auto read = valueAs<bool>(*member, at.child("isCircle"));
            if (!read) return std::unexpected(std::move(read.error()));
            isCircle = *read;
        }
        r.isCircle = isCircle;
        return r;
    }
};

template <>
struct Decoder<TextShapeProps> {
    template <class View>
    [[nodiscard]] static std::expected<TextShapeProps, JsonError> decode(const View& value, const PathLink& at) {
        TAMSEL_FIELDS_OR_RETURN(f, value, at);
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
};

template <>
struct Decoder<ImageShapeProps> {
    template <class View>
    [[nodiscard]] static std::expected<ImageShapeProps, JsonError> decode(const View& value, const PathLink& at) {
        TAMSEL_FIELDS_OR_RETURN(f, value, at);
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
};

template <>
struct Decoder<VideoShapeProps> {
    template <class View>
    [[nodiscard]] static std::expected<VideoShapeProps, JsonError> decode(const View& value, const PathLink& at) {
        TAMSEL_FIELDS_OR_RETURN(f, value, at);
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
};

template <>
struct Decoder<AudioShapeProps> {
    template <class View>
    [[nodiscard]] static std::expected<AudioShapeProps, JsonError> decode(const View& value, const PathLink& at) {
        TAMSEL_FIELDS_OR_RETURN(f, value, at);
        AudioShapeProps r;
        f.read("assetId", r.assetId)
            .read("resolvedSrc", r.resolvedSrc)
            .read("w", r.w)
            .read("h", r.h)
            .read("name", r.name)
            .read("mimeType", r.mimeType);
        return f.finish(std::move(r));
    }
};

template <>
struct Decoder<GeoShapeProps> {
    template <class View>
    [[nodiscard]] static std::expected<GeoShapeProps, JsonError> decode(const View& value, const PathLink& at) {
        TAMSEL_FIELDS_OR_RETURN(f, value, at);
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
};

template <>
struct Decoder<ArrowShapeProps> {
    template <class View>
    [[nodiscard]] static std::expected<ArrowShapeProps, JsonError> decode(const View& value, const PathLink& at) {
        TAMSEL_FIELDS_OR_RETURN(f, value, at);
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
};

template <>
struct Decoder<NoteShapeProps> {
    template <class View>
    [[nodiscard]] static std::expected<NoteShapeProps, JsonError> decode(const View& value, const PathLink& at) {
        TAMSEL_FIELDS_OR_RETURN(f, value, at);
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
};

template <>
struct Decoder<DrawShapeProps> {
    template <class View>
    [[nodiscard]] static std::expected<DrawShapeProps, JsonError> decode(const View& value, const PathLink& at) {
        TAMSEL_FIELDS_OR_RETURN(f, value, at);
        DrawShapeProps r;
        f.read("color", r.color)
            .read("fill", r.fill)
            .read("dash", r.dash)
            .read("size", r.size)
            .read("opacity", r.opacity)
            .read("scale", r.scale);
        return f.finish(std::move(r));
    }
};

template <>
struct Decoder<RovazPlaceholderProps> {
    template <class View>
    [[nodiscard]] static std::expected<RovazPlaceholderProps, JsonError> decode(const View& value, const PathLink& at) {
        TAMSEL_FIELDS_OR_RETURN(f, value, at);
        RovazPlaceholderProps r;
        f.read("w", r.w)
            .read("h", r.h)
            .read("interactionId", r.interactionId)
            .read("statusMessage", r.statusMessage)
            .read("isError", r.isError)
            .read("isRetryable", r.isRetryable)
            .read("provider", r.provider);
        if (const auto elapsed = presentMember(f.lookup(), "elapsedTime")) {
            if (elapsed->isNumber()) {
                r.elapsedTime = platform::jsonNumber(elapsed->number());
            } else {
                f.read("elapsedTime", r.elapsedTime);
            }
        }
        return f.finish(std::move(r));
    }
};

#undef TAMSEL_FIELDS_OR_RETURN

// The page's meta object. Never fails: a missing key, or a value of another type (null included),
// leaves its field absent.
template <class View>
TldrawShapeMeta metaFrom(const std::optional<View>& meta) {
    TldrawShapeMeta result;
    if (!meta || !meta->isObject()) {
        return result;
    }
    const typename View::Lookup members(*meta);
    auto readString = [&](std::string_view key) -> std::optional<std::string> {
        const auto value = members.member(key);
        if (!value || !value->isString()) return std::nullopt;
        return value->string();
    };
    // The page's flags sometimes arrive as the numbers 0 and 1; those read as booleans too.
    auto readBool = [&](std::string_view key) -> std::optional<bool> {
        const auto value = members.member(key);
        if (!value) return std::nullopt;
        if (value->isBoolean()) return value->boolean();
        if (value->isNumber()) {
            const double number = value->number();
            if (number == 0.0) return false;
            if (number == 1.0) return true;
        }
        return std::nullopt;
    };
    auto readNumber = [&](std::string_view key) -> std::optional<double> {
        const auto value = members.member(key);
        if (!value || !value->isNumber()) return std::nullopt;
        return value->number();
    };
    result.kivoDenInteractionId = readString("kivoDenInteractionId");
    result.isPlaceholder = readBool("isPlaceholder");
    result.placeholderSized = readBool("placeholderSized");
    result.providerIdentifier = readString("kivoDenProvider");
    result.providerDisplayName = readString("kivoDenProviderDisplayName");
    result.isSource = readBool("kivoDenIsSource");
    result.sourceLabel = readString("kivoDenSourceLabel");
    result.pageX = readNumber("pageX");
    result.pageY = readNumber("pageY");
    result.kivoOriginalLocationPath = readString("kivoOriginalLocationPath");
    result.pageId = readString("pageId");
    result.collectionSlug = readString("collectionSlug");
    return result;
}

}  // namespace tamsel::canvas::decoding
