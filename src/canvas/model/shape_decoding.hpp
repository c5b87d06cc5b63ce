#pragma once

// The shape decoders, written once over the two views of the page's JSON (platform/json_view.hpp):
// a parsed document (the selection message) and the flat index of a snapshot's text, which reads a
// 10,000-shape snapshot without building a document. Both read with the platform's field reader,
// so they read members alike (absent and null are the same, the last of equal names counts), read
// text as platform::JsonValue does (a lone surrogate as U+FFFD) and fail with the same errors, key
// path included; the path is put together only when a failure names it.
//
// Internal to the canvas model: the public entry points are the decode functions of shape.hpp,
// TldrawShapeMeta::fromDictionary and ShapeDataParser.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "canvas/model/shape.hpp"
#include "canvas/model/shape_meta.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_view.hpp"
#include "platform/number_text.hpp"

namespace tamsel::canvas {

// Each record's fields in order; `f` is a platform::BasicJsonFields over either view.
template <class Fields>
void readFields(Fields& f, RichTextRun& r) {
    f.optional("type", r.type).optional("text", r.text);
}

template <class Fields>
void readFields(Fields& f, RichTextAttrs& r) {
    f.optional("dir", r.dir);
}

template <class Fields>
void readFields(Fields& f, RichTextContentNode& r) {
    f.optional("type", r.type).optional("content", r.content).optional("attrs", r.attrs);
}

template <class Fields>
void readFields(Fields& f, RichTextDocument& r) {
    f.optional("type", r.type).optional("content", r.content);
}

// Both corners and both coordinates are required.
template <class Fields>
void readFields(Fields& f, ShapeCropCorner& r) {
    f.required("x", r.x).required("y", r.y);
}

template <class Fields>
void readFields(Fields& f, ShapeCropData& r) {
    f.required("topLeft", r.topLeft).required("bottomRight", r.bottomRight).optional("isCircle", r.isCircle);
}

template <class Fields>
void readFields(Fields& f, TextShapeProps& r) {
    f.optional("richText", r.richText)
        .optional("font", r.font)
        .optional("size", r.size)
        .optional("textAlign", r.textAlign)
        .optional("color", r.color)
        .optional("w", r.w)
        .optional("autoSize", r.autoSize)
        .optional("scale", r.scale)
        .optional("plainText", r.plainText);
}

template <class Fields>
void readFields(Fields& f, ImageShapeProps& r) {
    f.optional("w", r.w)
        .optional("h", r.h)
        .optional("assetId", r.assetId)
        .optional("url", r.url)
        .optional("name", r.name)
        .optional("mimeType", r.mimeType)
        .optional("assetMimeType", r.assetMimeType)
        .optional("resolvedSrc", r.resolvedSrc)
        .optional("playing", r.playing)
        .optional("flipX", r.flipX)
        .optional("flipY", r.flipY)
        .optional("crop", r.crop)
        .optional("altText", r.altText)
        .optional("assetNaturalWidth", r.assetNaturalWidth)
        .optional("assetNaturalHeight", r.assetNaturalHeight)
        .optional("kivoPixelWidth", r.kivoPixelWidth)
        .optional("kivoPixelHeight", r.kivoPixelHeight)
        .optional("kivoStoredFilename", r.kivoStoredFilename)
        .optional("kivoOriginalName", r.kivoOriginalName);
}

template <class Fields>
void readFields(Fields& f, VideoShapeProps& r) {
    f.optional("assetId", r.assetId)
        .optional("resolvedSrc", r.resolvedSrc)
        .optional("w", r.w)
        .optional("h", r.h)
        .optional("playing", r.playing)
        .optional("name", r.name)
        .optional("mimeType", r.mimeType);
}

template <class Fields>
void readFields(Fields& f, AudioShapeProps& r) {
    f.optional("assetId", r.assetId)
        .optional("resolvedSrc", r.resolvedSrc)
        .optional("w", r.w)
        .optional("h", r.h)
        .optional("name", r.name)
        .optional("mimeType", r.mimeType);
}

template <class Fields>
void readFields(Fields& f, GeoShapeProps& r) {
    f.optional("w", r.w)
        .optional("h", r.h)
        .optional("geo", r.geo)
        .optional("color", r.color)
        .optional("fill", r.fill)
        .optional("dash", r.dash)
        .optional("size", r.size)
        .optional("font", r.font)
        .optional("richText", r.richText)
        .optional("align", r.align)
        .optional("verticalAlign", r.verticalAlign)
        .optional("url", r.url)
        .optional("growY", r.growY)
        .optional("scale", r.scale)
        .optional("labelColor", r.labelColor)
        .optional("plainText", r.plainText);
}

template <class Fields>
void readFields(Fields& f, ArrowShapeProps& r) {
    f.optional("richText", r.richText)
        .optional("color", r.color)
        .optional("fill", r.fill)
        .optional("dash", r.dash)
        .optional("size", r.size)
        .optional("font", r.font)
        .optional("arrowheadStart", r.arrowheadStart)
        .optional("arrowheadEnd", r.arrowheadEnd)
        .optional("bend", r.bend)
        .optional("labelPosition", r.labelPosition)
        .optional("labelColor", r.labelColor)
        .optional("scale", r.scale)
        .optional("plainText", r.plainText);
}

template <class Fields>
void readFields(Fields& f, NoteShapeProps& r) {
    f.optional("richText", r.richText)
        .optional("color", r.color)
        .optional("font", r.font)
        .optional("growY", r.growY)
        .optional("align", r.align)
        .optional("scale", r.scale)
        .optional("size", r.size)
        .optional("url", r.url)
        .optional("w", r.w)
        .optional("h", r.h)
        .optional("plainText", r.plainText);
}

template <class Fields>
void readFields(Fields& f, DrawShapeProps& r) {
    f.optional("color", r.color)
        .optional("fill", r.fill)
        .optional("dash", r.dash)
        .optional("size", r.size)
        .optional("opacity", r.opacity)
        .optional("scale", r.scale);
}

template <class Fields>
void readFields(Fields& f, RovazPlaceholderProps& r) {
    f.optional("w", r.w)
        .optional("h", r.h)
        .optional("interactionId", r.interactionId)
        .optional("statusMessage", r.statusMessage)
        .optional("isError", r.isError)
        .optional("isRetryable", r.isRetryable)
        .optional("provider", r.provider)
        .optional("elapsedTime", r.elapsedTime, [](const auto& elapsed) -> std::expected<std::string, JsonError> {
            // The page stores the seconds as a number; text is kept as it is.
            if (elapsed.node().isNumber()) return platform::jsonNumber(elapsed.node().number());
            return elapsed.string();
        });
}

}  // namespace tamsel::canvas

namespace tamsel::platform {

// The shape records read from either view through their readFields.
template <class T>
requires requires(BasicJsonFields<DocumentView>& fields, T& record) {
    readFields(fields, record);
}
struct JsonRecordReader<T> {
    template <class View>
    [[nodiscard]] static std::expected<T, JsonError> read(const View& value) {
        T record;
        BasicJsonFields<View> fields(value);
        readFields(fields, record);
        return fields.result(std::move(record));
    }
};

}  // namespace tamsel::platform

namespace tamsel::canvas::decoding {

// The page's meta object. Never fails: a missing key, or a value of another type (null included),
// leaves its field absent.
template <class Node>
TldrawShapeMeta metaFrom(const std::optional<Node>& meta) {
    TldrawShapeMeta result;
    if (!meta || !meta->isObject()) {
        return result;
    }
    const typename Node::Lookup members(*meta);
    auto readString = [&](std::string_view key) -> std::optional<std::string> {
        const auto value = members.find(key);
        if (!value || !value->isString()) return std::nullopt;
        return value->string();
    };
    // The page's flags sometimes arrive as the numbers 0 and 1; those read as booleans too.
    auto readBool = [&](std::string_view key) -> std::optional<bool> {
        const auto value = members.find(key);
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
        const auto value = members.find(key);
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
