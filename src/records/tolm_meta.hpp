#pragma once

// The keys of a Tolm's free attributes (`Tolm::meta`) that the application writes and reads, in
// one place, and the one way to read a value. The texts are stored in job folders and sent to the
// page: they never change. A key whose value is a number or a flag has its typed reader beside it,
// so that no reader parses the text by hand; a value that does not read gives what a missing one
// gives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/record_json.hpp"

namespace tamsel::records {

struct Tolm;

// The ways a value is read; each gives what a missing value gives when the text does not read.
namespace metaRead {
// A decimal number, white space around it and one "+" allowed.
std::optional<double> transformNumber(const StringMap& meta, std::string_view key);
// The whole text a finite decimal number above 0, without a sign.
std::optional<double> positiveSize(const StringMap& meta, std::string_view key);
// A whole number of any sign ("1024.0" does not read).
std::optional<std::int64_t> wholeNumber(const StringMap& meta, std::string_view key);
// "true" in any case; anything else, or nothing, is false.
bool flag(const StringMap& meta, std::string_view key);
}  // namespace metaRead

// One key's typed reader: `metaKey::width(item.meta)`.
template <class Value>
struct MetaReader {
    std::string_view key;
    Value (*read)(const StringMap&, std::string_view);
    Value operator()(const StringMap& meta) const { return read(meta, key); }
};

namespace metaKey {
// The canvas shape an item was taken from, and its tldraw type.
inline constexpr char kShapeId[] = "shapeId";
inline constexpr char kShapeType[] = "shapeType";
// The item's file: a file URL, its name, and its type.
inline constexpr char kFileURL[] = "fileURL";
inline constexpr char kFilename[] = "filename";
inline constexpr char kMime[] = "mime";
// Where the shape sat on the page, and its rotation in radians.
inline constexpr char kX[] = "x";
inline constexpr char kY[] = "y";
inline constexpr char kRotation[] = "rotation";
inline constexpr MetaReader<std::optional<double>> rotation{kRotation, metaRead::transformNumber};
// A picture's pixel size.
inline constexpr char kWidth[] = "width";
inline constexpr char kHeight[] = "height";
inline constexpr MetaReader<std::optional<double>> width{kWidth, metaRead::positiveSize};
inline constexpr MetaReader<std::optional<double>> height{kHeight, metaRead::positiveSize};
// A shape's size on the page (written under both names), an image asset's own size, and the
// pixel size the application drew it at.
inline constexpr char kCanvasWidth[] = "canvasWidth";
inline constexpr char kCanvasHeight[] = "canvasHeight";
inline constexpr char kW[] = "w";
inline constexpr char kH[] = "h";
inline constexpr char kAssetNaturalWidth[] = "assetNaturalWidth";
inline constexpr char kAssetNaturalHeight[] = "assetNaturalHeight";
inline constexpr char kPixelWidth[] = "kivoPixelWidth";
inline constexpr char kPixelHeight[] = "kivoPixelHeight";
inline constexpr MetaReader<std::optional<std::int64_t>> pixelWidth{kPixelWidth, metaRead::wholeNumber};
inline constexpr MetaReader<std::optional<std::int64_t>> pixelHeight{kPixelHeight, metaRead::wholeNumber};
// The canvas asset behind an image, video or audio shape.
inline constexpr char kAssetId[] = "assetId";
inline constexpr char kAssetFilename[] = "assetFilename";
inline constexpr char kAssetMimeType[] = "assetMimeType";
inline constexpr char kStoredFilename[] = "kivoStoredFilename";
inline constexpr char kOriginalLocationPath[] = "kivoOriginalLocationPath";
inline constexpr char kOriginalName[] = "kivoOriginalName";
inline constexpr char kAltText[] = "altText";
// An image shape's crop, as fractions of the image.
inline constexpr char kCropTopLeftX[] = "cropTopLeftX";
inline constexpr char kCropTopLeftY[] = "cropTopLeftY";
inline constexpr char kCropBottomRightX[] = "cropBottomRightX";
inline constexpr char kCropBottomRightY[] = "cropBottomRightY";
inline constexpr MetaReader<std::optional<double>> cropTopLeftX{kCropTopLeftX, metaRead::transformNumber};
inline constexpr MetaReader<std::optional<double>> cropTopLeftY{kCropTopLeftY, metaRead::transformNumber};
inline constexpr MetaReader<std::optional<double>> cropBottomRightX{kCropBottomRightX, metaRead::transformNumber};
inline constexpr MetaReader<std::optional<double>> cropBottomRightY{kCropBottomRightY, metaRead::transformNumber};
// An image shape's mirroring ("true" when mirrored).
inline constexpr char kFlipX[] = "flipX";
inline constexpr char kFlipY[] = "flipY";
inline constexpr MetaReader<bool> flipX{kFlipX, metaRead::flag};
inline constexpr MetaReader<bool> flipY{kFlipY, metaRead::flag};
// Whether an image or video shape plays, and whether an image's crop is a circle.
inline constexpr char kPlaying[] = "playing";
inline constexpr char kCropIsCircle[] = "cropIsCircle";
// What a text, note or geo shape looks like.
inline constexpr char kFont[] = "font";
inline constexpr char kColor[] = "color";
inline constexpr char kLabel[] = "label";
inline constexpr char kSize[] = "size";
// Where a generated item came from, and what was asked for.
inline constexpr char kModel[] = "model";
inline constexpr char kProvider[] = "provider";
inline constexpr char kDuration[] = "duration";
inline constexpr char kSource[] = "source";
inline constexpr char kRatio[] = "ratio";
inline constexpr char kDualImage[] = "dual_image";
// The prepared reference image a video was made from.
inline constexpr char kReferenceSha256[] = "reference_sha256";
inline constexpr char kReferenceCacheKey[] = "reference_cache_key";
inline constexpr char kReferenceMode[] = "reference_mode";
inline constexpr char kReferenceBackground[] = "reference_background";
inline constexpr char kHasReferenceImage[] = "has_reference_image";
// The prepared copy of a reference image.
inline constexpr char kPreprocessingFileURL[] = "preprocessing:fileURL";
inline constexpr char kPreprocessingMime[] = "preprocessing:mime";
inline constexpr char kPreprocessingSourceSha[] = "preprocessing:sourceSha";
inline constexpr char kPreprocessingSha256[] = "preprocessing:sha256";
inline constexpr char kPreprocessingBackground[] = "preprocessing:background";
inline constexpr char kPreprocessingWidth[] = "preprocessing:width";
inline constexpr char kPreprocessingHeight[] = "preprocessing:height";
// The transform the prepared copy was drawn with.
inline constexpr char kPreprocessingFlipX[] = "preprocessing:flipX";
inline constexpr char kPreprocessingFlipY[] = "preprocessing:flipY";
inline constexpr char kPreprocessingRotationRadians[] = "preprocessing:rotationRadians";
inline constexpr char kPreprocessingCropX[] = "preprocessing:cropX";
inline constexpr char kPreprocessingCropY[] = "preprocessing:cropY";
inline constexpr char kPreprocessingCropWidth[] = "preprocessing:cropWidth";
inline constexpr char kPreprocessingCropHeight[] = "preprocessing:cropHeight";
}  // namespace metaKey

// The value under `key`; nothing when the key is missing.
std::optional<std::string> metaValue(const StringMap& meta, std::string_view key);
std::optional<std::string> metaValue(const Tolm& tolm, std::string_view key);

}  // namespace tamsel::records
