#pragma once

// The native, read-only picture of the shapes the web canvas reports. Values are built by
// decoding the page's JSON (see ShapeDataParser) and are never encoded back.
//
// Every props field is optional: a missing key or JSON null leaves it absent, keys a props type
// does not list are ignored, and a present key of another JSON type fails the whole props
// object. Style names ("color", "size", "font" …) are kept as the page sends them.

#include <nlohmann/json.hpp>

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "canvas/model/shape_meta.hpp"
#include "platform/json.hpp"

namespace tamsel::canvas {

using platform::JsonError;
using platform::JsonValue;

// Rich text, kept two levels deep: the document's nodes and each node's runs. A container inside
// a node (a list item, say) reads as a run with its type and no text.
struct RichTextRun {
    std::optional<std::string> type;
    std::optional<std::string> text;
};

struct RichTextAttrs {
    std::optional<std::string> dir;
};

struct RichTextContentNode {
    std::optional<std::string> type;
    std::optional<std::vector<RichTextRun>> content;
    std::optional<RichTextAttrs> attrs;
};

struct RichTextDocument {
    std::optional<std::string> type;
    std::optional<std::vector<RichTextContentNode>> content;
};

struct ShapeCropCorner {
    double x = 0;
    double y = 0;
};

// Both corners are required: a crop without them fails the image props that hold it.
struct ShapeCropData {
    ShapeCropCorner topLeft;
    ShapeCropCorner bottomRight;
    std::optional<bool> isCircle;
};

struct TextShapeProps {
    std::optional<RichTextDocument> richText;
    std::optional<std::string> font;
    std::optional<std::string> size;
    std::optional<std::string> textAlign;
    std::optional<std::string> color;
    std::optional<double> w;
    std::optional<bool> autoSize;
    std::optional<double> scale;
    std::optional<std::string> plainText;
};

struct ImageShapeProps {
    std::optional<double> w;
    std::optional<double> h;
    std::optional<std::string> assetId;
    std::optional<std::string> url;
    std::optional<std::string> name;
    std::optional<std::string> mimeType;
    std::optional<std::string> assetMimeType;
    std::optional<std::string> resolvedSrc;
    std::optional<bool> playing;
    std::optional<bool> flipX;
    std::optional<bool> flipY;
    std::optional<ShapeCropData> crop;
    std::optional<std::string> altText;
    std::optional<double> assetNaturalWidth;
    std::optional<double> assetNaturalHeight;
    std::optional<double> kivoPixelWidth;
    std::optional<double> kivoPixelHeight;
    std::optional<std::string> kivoStoredFilename;
    std::optional<std::string> kivoOriginalName;
};

struct VideoShapeProps {
    std::optional<std::string> assetId;
    std::optional<std::string> resolvedSrc;
    std::optional<double> w;
    std::optional<double> h;
    std::optional<bool> playing;
    std::optional<std::string> name;
    std::optional<std::string> mimeType;
};

struct AudioShapeProps {
    std::optional<std::string> assetId;
    std::optional<std::string> resolvedSrc;
    std::optional<double> w;
    std::optional<double> h;
    std::optional<std::string> name;
    std::optional<std::string> mimeType;
};

struct GeoShapeProps {
    std::optional<double> w;
    std::optional<double> h;
    std::optional<std::string> geo;
    std::optional<std::string> color;
    std::optional<std::string> fill;
    std::optional<std::string> dash;
    std::optional<std::string> size;
    std::optional<std::string> font;
    std::optional<RichTextDocument> richText;
    std::optional<std::string> align;
    std::optional<std::string> verticalAlign;
    std::optional<std::string> url;
    std::optional<double> growY;
    std::optional<double> scale;
    std::optional<std::string> labelColor;
    std::optional<std::string> plainText;
};

struct ArrowShapeProps {
    std::optional<RichTextDocument> richText;
    std::optional<std::string> color;
    std::optional<std::string> fill;
    std::optional<std::string> dash;
    std::optional<std::string> size;
    std::optional<std::string> font;
    std::optional<std::string> arrowheadStart;
    std::optional<std::string> arrowheadEnd;
    std::optional<double> bend;
    std::optional<double> labelPosition;
    std::optional<std::string> labelColor;
    std::optional<double> scale;
    std::optional<std::string> plainText;
};

struct NoteShapeProps {
    std::optional<RichTextDocument> richText;
    std::optional<std::string> color;
    std::optional<std::string> font;
    std::optional<double> growY;
    std::optional<std::string> align;
    std::optional<double> scale;
    std::optional<std::string> size;
    std::optional<std::string> url;
    std::optional<double> w;
    std::optional<double> h;
    std::optional<std::string> plainText;
};

// "opacity" is a style name here, not a number: a numeric one fails the props.
struct DrawShapeProps {
    std::optional<std::string> color;
    std::optional<std::string> fill;
    std::optional<std::string> dash;
    std::optional<std::string> size;
    std::optional<std::string> opacity;
    std::optional<double> scale;
};

// The shape that stands on the canvas while a generation runs.
struct RovazPlaceholderProps {
    std::optional<double> w;
    std::optional<double> h;
    std::optional<std::string> interactionId;
    std::optional<std::string> statusMessage;
    std::optional<bool> isError;
    std::optional<bool> isRetryable;
    std::optional<std::string> provider;
    // The elapsed-time text. The canvas page stores seconds as a number; that reads as the
    // number's text, so that placeholders saved by the page are found again.
    std::optional<std::string> elapsedTime;
};

// A mixed JSON value: string, number (always a double), boolean, object, array or null.
class StringOrDoubleOrBoolOrAny {
public:
    using Nested = std::map<std::string, StringOrDoubleOrBoolOrAny>;
    using Array = std::vector<StringOrDoubleOrBoolOrAny>;
    using Value = std::variant<std::string, double, bool, Nested, Array, std::nullptr_t>;

    StringOrDoubleOrBoolOrAny() : value_(nullptr) {}
    explicit StringOrDoubleOrBoolOrAny(Value value) : value_(std::move(value)) {}

    const Value& value() const { return value_; }
    // Written as the JSON value it holds.
    friend const Value& jsonForm(const StringOrDoubleOrBoolOrAny& value) { return value.value_; }

    // Fails with "Unsupported type for GenericProps value" for what JSON has beyond the six forms
    // (binary data, which the page never sends).
    [[nodiscard]] static std::expected<StringOrDoubleOrBoolOrAny, JsonError> decode(const JsonValue& value);

private:
    Value value_;
};

// Group shapes and every shape type without a props type of its own. `rawProps` is the props
// object as received (always a JSON object when present).
struct GenericProps {
    std::optional<nlohmann::json> rawProps;
    // Through the mixed-value form: numbers become doubles; a value that is not an object leaves
    // rawProps absent instead of failing.
    [[nodiscard]] static std::expected<GenericProps, JsonError> decode(const JsonValue& value);
};

using ShapeProperties =
    std::variant<TextShapeProps, ImageShapeProps, VideoShapeProps, AudioShapeProps, GeoShapeProps, ArrowShapeProps,
                 NoteShapeProps, DrawShapeProps, RovazPlaceholderProps, GenericProps>;

// One canvas shape, identified by its id.
struct TldrawShape {
    std::string id;
    std::string type;
    double x = 0;
    double y = 0;
    double rotation = 0;
    std::optional<bool> isLocked;
    ShapeProperties props = GenericProps{};
    std::optional<TldrawShapeMeta> meta;
    std::optional<std::vector<TldrawShape>> innerShapes;

    template <class Props>
    const Props* propsAs() const {
        return std::get_if<Props>(&props);
    }

    // The leaf shapes: itself unless it is a group; a group yields its inner shapes' leaves in
    // order, never itself.
    std::vector<TldrawShape> flattened() const;
    void appendFlattened(std::vector<TldrawShape>& out) const;
};

}  // namespace tamsel::canvas
