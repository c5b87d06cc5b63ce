#pragma once

// The shape decoders, written once over the two views of the page's JSON (platform/json_view.hpp):
// a parsed document (the selection message) and the flat index of a snapshot's text, which reads a
// 10,000-shape snapshot without building a document. Both read with the platform's field reader,
// so they read members alike (absent and null are the same, the last of equal names counts), read
// text as platform::JsonValue does (a lone surrogate as U+FFFD) and fail with the same errors, key
// path included; the path is put together only when a failure names it.
//
// Internal to the canvas model (its tests read single records through these tables): the public
// entry points are TldrawShapeMeta::fromDictionary and ShapeDataParser.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "canvas/model/shape.hpp"
#include "canvas/model/shape_meta.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_record.hpp"
#include "platform/json_view.hpp"
#include "platform/number_text.hpp"

namespace tamsel::canvas {

// Each record's members in the order they are read, over either view.
constexpr auto jsonFields(std::type_identity<RichTextRun>) {
    using platform::field;
    return std::tuple{field("type", &RichTextRun::type), field("text", &RichTextRun::text)};
}

constexpr auto jsonFields(std::type_identity<RichTextAttrs>) {
    using platform::field;
    return std::tuple{field("dir", &RichTextAttrs::dir)};
}

constexpr auto jsonFields(std::type_identity<RichTextContentNode>) {
    using platform::field;
    return std::tuple{field("type", &RichTextContentNode::type), field("content", &RichTextContentNode::content),
                      field("attrs", &RichTextContentNode::attrs)};
}

constexpr auto jsonFields(std::type_identity<RichTextDocument>) {
    using platform::field;
    return std::tuple{field("type", &RichTextDocument::type), field("content", &RichTextDocument::content)};
}

// Both corners and both coordinates are required.
constexpr auto jsonFields(std::type_identity<ShapeCropCorner>) {
    using platform::field;
    return std::tuple{field("x", &ShapeCropCorner::x), field("y", &ShapeCropCorner::y)};
}

constexpr auto jsonFields(std::type_identity<ShapeCropData>) {
    using platform::field;
    return std::tuple{field("topLeft", &ShapeCropData::topLeft), field("bottomRight", &ShapeCropData::bottomRight),
                      field("isCircle", &ShapeCropData::isCircle)};
}

constexpr auto jsonFields(std::type_identity<TextShapeProps>) {
    using platform::field;
    return std::tuple{field("richText", &TextShapeProps::richText),  field("font", &TextShapeProps::font),
                      field("size", &TextShapeProps::size),          field("textAlign", &TextShapeProps::textAlign),
                      field("color", &TextShapeProps::color),        field("w", &TextShapeProps::w),
                      field("autoSize", &TextShapeProps::autoSize),  field("scale", &TextShapeProps::scale),
                      field("plainText", &TextShapeProps::plainText)};
}

constexpr auto jsonFields(std::type_identity<ImageShapeProps>) {
    using platform::field;
    return std::tuple{field("w", &ImageShapeProps::w),
                      field("h", &ImageShapeProps::h),
                      field("assetId", &ImageShapeProps::assetId),
                      field("url", &ImageShapeProps::url),
                      field("name", &ImageShapeProps::name),
                      field("mimeType", &ImageShapeProps::mimeType),
                      field("assetMimeType", &ImageShapeProps::assetMimeType),
                      field("resolvedSrc", &ImageShapeProps::resolvedSrc),
                      field("playing", &ImageShapeProps::playing),
                      field("flipX", &ImageShapeProps::flipX),
                      field("flipY", &ImageShapeProps::flipY),
                      field("crop", &ImageShapeProps::crop),
                      field("altText", &ImageShapeProps::altText),
                      field("assetNaturalWidth", &ImageShapeProps::assetNaturalWidth),
                      field("assetNaturalHeight", &ImageShapeProps::assetNaturalHeight),
                      field("kivoPixelWidth", &ImageShapeProps::kivoPixelWidth),
                      field("kivoPixelHeight", &ImageShapeProps::kivoPixelHeight),
                      field("kivoStoredFilename", &ImageShapeProps::kivoStoredFilename),
                      field("kivoOriginalName", &ImageShapeProps::kivoOriginalName)};
}

constexpr auto jsonFields(std::type_identity<VideoShapeProps>) {
    using platform::field;
    return std::tuple{field("assetId", &VideoShapeProps::assetId),
                      field("resolvedSrc", &VideoShapeProps::resolvedSrc),
                      field("w", &VideoShapeProps::w),
                      field("h", &VideoShapeProps::h),
                      field("playing", &VideoShapeProps::playing),
                      field("name", &VideoShapeProps::name),
                      field("mimeType", &VideoShapeProps::mimeType)};
}

constexpr auto jsonFields(std::type_identity<AudioShapeProps>) {
    using platform::field;
    return std::tuple{field("assetId", &AudioShapeProps::assetId),
                      field("resolvedSrc", &AudioShapeProps::resolvedSrc),
                      field("w", &AudioShapeProps::w),
                      field("h", &AudioShapeProps::h),
                      field("name", &AudioShapeProps::name),
                      field("mimeType", &AudioShapeProps::mimeType)};
}

constexpr auto jsonFields(std::type_identity<GeoShapeProps>) {
    using platform::field;
    return std::tuple{field("w", &GeoShapeProps::w),
                      field("h", &GeoShapeProps::h),
                      field("geo", &GeoShapeProps::geo),
                      field("color", &GeoShapeProps::color),
                      field("fill", &GeoShapeProps::fill),
                      field("dash", &GeoShapeProps::dash),
                      field("size", &GeoShapeProps::size),
                      field("font", &GeoShapeProps::font),
                      field("richText", &GeoShapeProps::richText),
                      field("align", &GeoShapeProps::align),
                      field("verticalAlign", &GeoShapeProps::verticalAlign),
                      field("url", &GeoShapeProps::url),
                      field("growY", &GeoShapeProps::growY),
                      field("scale", &GeoShapeProps::scale),
                      field("labelColor", &GeoShapeProps::labelColor),
                      field("plainText", &GeoShapeProps::plainText)};
}

constexpr auto jsonFields(std::type_identity<ArrowShapeProps>) {
    using platform::field;
    return std::tuple{field("richText", &ArrowShapeProps::richText),
                      field("color", &ArrowShapeProps::color),
                      field("fill", &ArrowShapeProps::fill),
                      field("dash", &ArrowShapeProps::dash),
                      field("size", &ArrowShapeProps::size),
                      field("font", &ArrowShapeProps::font),
                      field("arrowheadStart", &ArrowShapeProps::arrowheadStart),
                      field("arrowheadEnd", &ArrowShapeProps::arrowheadEnd),
                      field("bend", &ArrowShapeProps::bend),
                      field("labelPosition", &ArrowShapeProps::labelPosition),
                      field("labelColor", &ArrowShapeProps::labelColor),
                      field("scale", &ArrowShapeProps::scale),
                      field("plainText", &ArrowShapeProps::plainText)};
}

constexpr auto jsonFields(std::type_identity<NoteShapeProps>) {
    using platform::field;
    return std::tuple{field("richText", &NoteShapeProps::richText),
                      field("color", &NoteShapeProps::color),
                      field("font", &NoteShapeProps::font),
                      field("growY", &NoteShapeProps::growY),
                      field("align", &NoteShapeProps::align),
                      field("scale", &NoteShapeProps::scale),
                      field("size", &NoteShapeProps::size),
                      field("url", &NoteShapeProps::url),
                      field("w", &NoteShapeProps::w),
                      field("h", &NoteShapeProps::h),
                      field("plainText", &NoteShapeProps::plainText)};
}

constexpr auto jsonFields(std::type_identity<DrawShapeProps>) {
    using platform::field;
    return std::tuple{field("color", &DrawShapeProps::color),     field("fill", &DrawShapeProps::fill),
                      field("dash", &DrawShapeProps::dash),       field("size", &DrawShapeProps::size),
                      field("opacity", &DrawShapeProps::opacity), field("scale", &DrawShapeProps::scale)};
}

constexpr auto jsonFields(std::type_identity<RovazPlaceholderProps>) {
    using Record = RovazPlaceholderProps;
    using platform::field;
    return std::tuple{field("w", &Record::w),
                      field("h", &Record::h),
                      field("interactionId", &Record::interactionId),
                      field("statusMessage", &Record::statusMessage),
                      field("isError", &Record::isError),
                      field("isRetryable", &Record::isRetryable),
                      field("provider", &Record::provider),
                      field("elapsedTime", &Record::elapsedTime)
                          .readWith([](const auto& elapsed) -> std::expected<std::string, platform::JsonError> {
                              // The page stores the seconds as a number; text is kept as it is.
                              if (elapsed.node().isNumber()) return platform::jsonNumber(elapsed.node().number());
                              return elapsed.string();
                          })};
}

}  // namespace tamsel::canvas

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
