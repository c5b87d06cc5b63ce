/*
 * Turns canvas shapes, and input files saved in a job folder, into media items. For a shape,
 * tolmMetadata first fills a string map with the position, size and asset facts, and makeTolm then
 * picks the item's kind and data reference by the shape's props type. For a file, the other
 * makeTolm builds its own map and reads the file into the data reference. Both paths end in
 * newTolm, which stamps the id and the creation time. No state is kept between calls, and a
 * missing fact leaves a key out or a value empty instead of failing.
 */
#include "canvas/model/shape_tolm.hpp"

#include <charconv>
#include <iterator>

#include "canvas/model/shape_parser.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/clock.hpp"
#include "platform/data_url.hpp"
#include "platform/media/image_utility.hpp"
#include "platform/unicode.hpp"
#include "records/asset_paths.hpp"
#include "records/tolm_meta.hpp"
#include "workspace/url_text.hpp"

namespace tamsel::canvas {
namespace {

using records::StringMap;
using records::Tolm;

// An absent value leaves the key out, so a reader can tell "not known" from a stored "0". The put
// helpers below follow the same rule.
void putNumber(StringMap& meta, const char* key, const std::optional<double>& value) {
    if (value) {
        meta[key] = formatMetadataNumber(*value);
    }
}

// An empty string counts as absent here. Keys that must exist even when empty, such as the font
// and colour in makeTolm, are therefore assigned directly and not through this helper.
void putText(StringMap& meta, const char* key, const std::optional<std::string>& value) {
    if (value && !value->empty()) {
        meta[key] = *value;
    }
}

// A flag that is set to false is written as "false"; only an unset flag leaves no key.
void putFlag(StringMap& meta, const char* key, const std::optional<bool>& value) {
    if (value) {
        meta[key] = *value ? "true" : "false";
    }
}

// Each dimension goes under two keys with the same text, so a change to one must be made to both.
// The dimensions are independent: a width of 320 with no height writes "320" under both width keys
// and nothing under the height keys.
void putSize(StringMap& meta, const std::optional<double>& w, const std::optional<double>& h) {
    putNumber(meta, records::metaKey::kCanvasWidth, w);
    putNumber(meta, records::metaKey::kW, w);
    putNumber(meta, records::metaKey::kCanvasHeight, h);
    putNumber(meta, records::metaKey::kH, h);
}

// The same type goes under both keys, and an absent or empty type writes neither.
void putMime(StringMap& meta, const std::optional<std::string>& mime) {
    putText(meta, records::metaKey::kAssetMimeType, mime);
    putText(meta, records::metaKey::kMime, mime);
}

// The stored file's name, else the one the resolved source names in the workspace's assets: the
// readers of the selection's media (the reference normaliser, the library models) find the file
// itself by it, where the source alone would send them through the asset server.
std::optional<std::string> storedFilename(const std::optional<std::string>& stored,
                                          const std::optional<std::string>& resolvedSrc) {
    // An empty stored name is treated like a missing one, so the source still gets its chance.
    if (stored && !stored->empty()) {
        return stored;
    }
    return resolvedSrc ? records::assetFileName(*resolvedSrc) : std::nullopt;
}

// Absent both when the shape has no meta and when its meta has no path; putText then writes no
// key.
std::optional<std::string> originalLocation(const TldrawShape& shape) {
    return shape.meta ? shape.meta->kivoOriginalLocationPath : std::nullopt;
}

// A plain text that is present wins even when it is empty: the rich text is read only when the
// plain text is absent. An empty result becomes nullopt, which makeTolm relies on to tell a
// labelled geo or arrow shape from a bare one.
template <class Props>
std::optional<std::string> labelText(const Props& props) {
    const std::string text =
        props.plainText ? *props.plainText : ShapeDataParser::plainText(props.richText).value_or("");
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

// The application's own extension table, the one the reference-image code reads "mime" against
// (HEIC and the like come out as "unsupported/image-…", so they are converted before sending).
std::string mimeForExtension(const std::filesystem::path& file) {
    // The path gives the extension with its dot, and the table is asked without it: "photo.png"
    // gives ".png", then "png". The emptiness test matters because erasing from a file name with
    // no extension must not touch an empty string's missing first character.
    std::string extension = file.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    return platform::ImageUtility::mimeType(extension);
}

// Gives every item a fresh random id and the current wall time, so converting the same shape twice
// makes two separate items. createdBy is left at its default here; only the file path sets it.
Tolm newTolm(Tolm::Kind kind, std::string dataRef, StringMap meta) {
    Tolm tolm;
    tolm.id = platform::Uuid::random();
    tolm.kind = kind;
    tolm.dataRef = std::move(dataRef);
    tolm.createdAt = platform::Clock::real().wallNow();
    tolm.meta = std::move(meta);
    return tolm;
}

}  // namespace

std::string formatMetadataNumber(double value, int fractionDigits) {
    // Large enough for any double at the default six digits: the largest has 309 digits before the
    // point, so sign, point and fraction bring it to 317 characters.
    char buffer[512];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, fractionDigits);
    // A failed conversion, for instance from a digit count too big for the buffer, leaves the text
    // empty, and the last line turns that into "0".
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string();
    // Zeros are stripped only after a decimal point has been found. With fractionDigits 0 the
    // value 1920 comes out as "1920" with no point, and stripping it would leave "192". With six
    // digits "1920.000000" loses its zeros, then the point.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text.empty() ? "0" : text;
}

std::optional<std::string> textContent(const TldrawShape& shape) {
    return std::visit(
        [](const auto& props) -> std::optional<std::string> {
            using P = std::decay_t<decltype(props)>;
            // The test is made at compile time, so labelText is instantiated only for these four
            // types and the other props types need no plainText or richText member. A new shape
            // type that carries text has to be added here.
            if constexpr (std::is_same_v<P, TextShapeProps> || std::is_same_v<P, NoteShapeProps> ||
                          std::is_same_v<P, GeoShapeProps> || std::is_same_v<P, ArrowShapeProps>) {
                return labelText(props);
            } else {
                return std::nullopt;
            }
        },
        shape.props);
}

StringMap tolmMetadata(const TldrawShape& shape) {
    StringMap meta;
    meta[records::metaKey::kShapeId] = shape.id;
    meta[records::metaKey::kShapeType] = shape.type;
    // The position in the shape's meta is preferred to the shape's own, and each axis is decided
    // separately: with pageX 300, no pageY, and a shape at 10, 20, the result is "300" and "20".
    const double x = shape.meta && shape.meta->pageX ? *shape.meta->pageX : shape.x;
    const double y = shape.meta && shape.meta->pageY ? *shape.meta->pageY : shape.y;
    meta[records::metaKey::kX] = formatMetadataNumber(x);
    meta[records::metaKey::kY] = formatMetadataNumber(y);
    meta[records::metaKey::kRotation] = formatMetadataNumber(shape.rotation);

    // From here the props type decides what is added. A type without a branch, such as an arrow,
    // keeps just the id, type, position and rotation set above.
    if (const auto* text = shape.propsAs<TextShapeProps>()) {
        // Only the width is recorded for a text shape, under the same two keys putSize uses.
        putNumber(meta, records::metaKey::kCanvasWidth, text->w);
        putNumber(meta, records::metaKey::kW, text->w);
    } else if (const auto* note = shape.propsAs<NoteShapeProps>()) {
        putSize(meta, note->w, note->h);
    } else if (const auto* geo = shape.propsAs<GeoShapeProps>()) {
        putSize(meta, geo->w, geo->h);
    } else if (const auto* image = shape.propsAs<ImageShapeProps>()) {
        putSize(meta, image->w, image->h);
        putNumber(meta, records::metaKey::kAssetNaturalWidth, image->assetNaturalWidth);
        putNumber(meta, records::metaKey::kAssetNaturalHeight, image->assetNaturalHeight);
        putNumber(meta, records::metaKey::kPixelWidth, image->kivoPixelWidth);
        putNumber(meta, records::metaKey::kPixelHeight, image->kivoPixelHeight);
        putText(meta, records::metaKey::kAssetId, image->assetId);
        // The asset's type is taken when present, and the shape's own type only when the asset has
        // none.
        putMime(meta, image->assetMimeType ? image->assetMimeType : image->mimeType);
        putText(meta, records::metaKey::kFilename, image->name);
        putText(meta, records::metaKey::kStoredFilename, storedFilename(image->kivoStoredFilename, image->resolvedSrc));
        putText(meta, records::metaKey::kOriginalName, image->kivoOriginalName);
        putText(meta, records::metaKey::kOriginalLocationPath, originalLocation(shape));
        putFlag(meta, records::metaKey::kPlaying, image->playing);
        putFlag(meta, records::metaKey::kFlipX, image->flipX);
        putFlag(meta, records::metaKey::kFlipY, image->flipY);
        putText(meta, records::metaKey::kAltText, image->altText);
        // The four corner values are written together or not at all, so a reader that finds one
        // can expect the others. The circle flag still depends on being set.
        if (image->crop) {
            meta[records::metaKey::kCropTopLeftX] = formatMetadataNumber(image->crop->topLeft.x);
            meta[records::metaKey::kCropTopLeftY] = formatMetadataNumber(image->crop->topLeft.y);
            meta[records::metaKey::kCropBottomRightX] = formatMetadataNumber(image->crop->bottomRight.x);
            meta[records::metaKey::kCropBottomRightY] = formatMetadataNumber(image->crop->bottomRight.y);
            putFlag(meta, records::metaKey::kCropIsCircle, image->crop->isCircle);
        }
    } else if (const auto* video = shape.propsAs<VideoShapeProps>()) {
        putSize(meta, video->w, video->h);
        putText(meta, records::metaKey::kAssetId, video->assetId);
        putText(meta, records::metaKey::kFilename, video->name);
        // A video has no stored name of its own to offer, so the name can come only from the
        // resolved source.
        putText(meta, records::metaKey::kStoredFilename, storedFilename(std::nullopt, video->resolvedSrc));
        putMime(meta, video->mimeType);
        putText(meta, records::metaKey::kOriginalLocationPath, originalLocation(shape));
        putFlag(meta, records::metaKey::kPlaying, video->playing);
    } else if (const auto* audio = shape.propsAs<AudioShapeProps>()) {
        putSize(meta, audio->w, audio->h);
        putText(meta, records::metaKey::kAssetId, audio->assetId);
        putText(meta, records::metaKey::kFilename, audio->name);
        putMime(meta, audio->mimeType);
    }
    return meta;
}

Tolm makeTolm(const TldrawShape& shape) {
    StringMap meta = tolmMetadata(shape);
    // Computed once for all kinds; it is nullopt for the media and drawing shapes, which do not
    // use it.
    const std::optional<std::string> text = textContent(shape);
    if (const auto* props = shape.propsAs<TextShapeProps>()) {
        // Font and colour are assigned even when unset, so both keys exist on each text and note
        // item, if only as "".
        meta[records::metaKey::kFont] = props->font.value_or("");
        meta[records::metaKey::kColor] = props->color.value_or("");
        return newTolm(Tolm::Kind::text, text.value_or(""), std::move(meta));
    }
    if (const auto* props = shape.propsAs<NoteShapeProps>()) {
        meta[records::metaKey::kFont] = props->font.value_or("");
        meta[records::metaKey::kColor] = props->color.value_or("");
        return newTolm(Tolm::Kind::text, text.value_or(""), std::move(meta));
    }
    if (const auto* props = shape.propsAs<ImageShapeProps>()) {
        // The data reference is the resolved source as it stands, without reading the media. A
        // shape whose source is not resolved still gives an item, with an empty reference.
        return newTolm(Tolm::Kind::image, props->resolvedSrc.value_or(""), std::move(meta));
    }
    if (const auto* props = shape.propsAs<VideoShapeProps>()) {
        return newTolm(Tolm::Kind::video, props->resolvedSrc.value_or(""), std::move(meta));
    }
    if (const auto* props = shape.propsAs<AudioShapeProps>()) {
        return newTolm(Tolm::Kind::audio, props->resolvedSrc.value_or(""), std::move(meta));
    }
    meta[records::metaKey::kShapeType] = shape.type;
    if (shape.propsAs<GeoShapeProps>() != nullptr || shape.propsAs<ArrowShapeProps>() != nullptr) {
        // The label key is set for geo and arrow shapes with or without text. A rectangle labelled
        // "Start" becomes a text item whose data is "Start"; one with no text becomes a shape item
        // whose data is the shape's id. Only the chosen branch runs, so meta is moved once.
        meta[records::metaKey::kLabel] = text.value_or("");
        return text ? newTolm(Tolm::Kind::text, *text, std::move(meta))
                    : newTolm(Tolm::Kind::shape, shape.id, std::move(meta));
    }
    if (const auto* props = shape.propsAs<DrawShapeProps>()) {
        meta[records::metaKey::kColor] = props->color.value_or("");
        meta[records::metaKey::kSize] = props->size.value_or("");
    }
    // The fallback for every kind not returned above: the item refers to the shape by id and
    // carries no content.
    return newTolm(Tolm::Kind::shape, shape.id, std::move(meta));
}

std::vector<Tolm> makeTolms(std::span<const TldrawShape> shapes) {
    std::vector<Tolm> items;
    items.reserve(shapes.size());
    // One item per shape, even where its data reference is empty, so the result can be matched to
    // the input by index.
    for (const TldrawShape& shape : shapes) items.push_back(makeTolm(shape));
    return items;
}

Tolm makeTolm(const PackInputFile& input) {
    StringMap meta;
    meta[records::metaKey::kShapeId] = input.shapeId;
    meta[records::metaKey::kFileURL] =
        "file://" + workspace::percentEncodePath(std::filesystem::absolute(input.file).string());
    meta[records::metaKey::kFilename] = input.file.filename().string();
    if (input.assetId) {
        meta[records::metaKey::kAssetId] = *input.assetId;
    }
    if (input.assetFilename) {
        // The asset's file name goes under the stored-name key too, the key tolmMetadata uses for
        // images and videos.
        meta[records::metaKey::kAssetFilename] = *input.assetFilename;
        meta[records::metaKey::kStoredFilename] = *input.assetFilename;
    }
    if (!input.kind.starts_with("text")) {
        meta[records::metaKey::kMime] = mimeForExtension(input.file);
    }

    Tolm tolm;
    // A failed read is not returned as an error: both branches below answer it with an empty data
    // reference, and the metadata is kept.
    const auto contents = platform::readFile(input.file);
    if (input.kind == "text") {
        // A prompt file that is not UTF-8 cannot be read as text; its bytes would make the item
        // unwritable as JSON.
        const bool readable = contents && platform::isValidUtf8(*contents);
        tolm = newTolm(Tolm::Kind::text, readable ? *contents : std::string(), std::move(meta));
    } else {
        Tolm::Kind kind = Tolm::Kind::image;
        std::string mime;
        if (input.kind.starts_with("video")) {
            kind = Tolm::Kind::video;
            // The extension is lower-cased first, so "clip.MOV" counts as QuickTime; any other
            // video extension is labelled MP4. This type goes only into the data URL, while the
            // "mime" key was set above from the extension table, so the two can differ.
            mime = platform::lowercased(input.file.extension().string()) == ".mov" ? "video/quicktime" : "video/mp4";
        } else {
            // A kind that starts with neither "video" nor "audio" is handled as an image.
            kind = input.kind.starts_with("audio") ? Tolm::Kind::audio : Tolm::Kind::image;
            mime = mimeForExtension(input.file);
        }
        std::string dataRef;
        // The test is whether the read succeeded, not whether it gave bytes, so an empty file
        // still gets a data URL and only an unreadable one leaves the reference empty.
        if (contents) {
            dataRef = platform::makeDataURL(mime, *contents);
        }
        tolm = newTolm(kind, std::move(dataRef), std::move(meta));
    }
    tolm.createdBy = platform::Uuid::random();
    return tolm;
}

Tolm makeTolm(const records::RuckPack::Input& input) {
    // The fields are passed by position, so their order must match the declaration of
    // PackInputFile.
    return makeTolm(PackInputFile{input.file, input.kind, input.shapeId, input.assetId, input.assetFilename});
}

}  // namespace tamsel::canvas
