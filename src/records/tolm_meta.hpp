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
// The rotation as a decimal number, white space around it allowed.
std::optional<double> rotation(const StringMap& meta);
// A picture's pixel size.
inline constexpr char kWidth[] = "width";
inline constexpr char kHeight[] = "height";
// The pixel size as the producers write it: the whole text a finite decimal number above 0, without
// a sign.
std::optional<double> width(const StringMap& meta);
std::optional<double> height(const StringMap& meta);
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
// The drawn pixel size as a whole number of any sign ("1024.0" does not read).
std::optional<std::int64_t> pixelWidth(const StringMap& meta);
std::optional<std::int64_t> pixelHeight(const StringMap& meta);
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
// Each corner read as the rotation is.
std::optional<double> cropTopLeftX(const StringMap& meta);
std::optional<double> cropTopLeftY(const StringMap& meta);
std::optional<double> cropBottomRightX(const StringMap& meta);
std::optional<double> cropBottomRightY(const StringMap& meta);
// An image shape's mirroring ("true" when mirrored).
inline constexpr char kFlipX[] = "flipX";
inline constexpr char kFlipY[] = "flipY";
// Mirrored when the text is "true" in any case; anything else, or nothing, is not mirrored.
bool flipX(const StringMap& meta);
bool flipY(const StringMap& meta);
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
