/*
 * Finds the picture behind an image item and draws it at a requested size, keeping the drawings as
 * files in a cache folder. loadReference tries the item's file entries, then the workspace's
 * assets, then an embedded data URL, and returns the bytes with their hash and size. normalize
 * derives a cache key from that hash and the drawing's settings, returns an existing file of that
 * key, or calls render and writes the result. Both drawing functions accept the same range of
 * target sizes and round them the same way, which keeps the key and the drawn size in step.
 */
#include "generation/preprocessing/reference_image_normalizer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <system_error>
#include <utility>
#include <vector>

#include "jobs/image_parts.hpp"
#include "platform/ascii_text.hpp"
#include "platform/base64.hpp"
#include "platform/enum_text.hpp"
#include "platform/percent_encoding.hpp"
#include "platform/sha256.hpp"
#include "platform/small_helpers.hpp"
#include "platform/try.hpp"
#include "records/tolm_meta.hpp"
#include "tolms/core/image_processing.hpp"

namespace tamsel::generation {

namespace {

using Error = ReferenceImageNormalizerError;
using jobs::localFilePath;
namespace fs = std::filesystem;
namespace keys = records::preprocessing_keys;

// Used both in the cache key and as the start of the file name.
constexpr std::string_view kCacheNamespace = "video-ref";
// Raise this when the drawing itself changes. The JPEG quality below, for instance, is not part of
// the key, so changing it alone would leave earlier files in use.
constexpr std::int64_t kCacheVersion = 1;
constexpr int kJpegQuality = 93;

std::string mimeTypeByExtension(const fs::path& file) {
    std::string extension = file.extension().string();
    // The path's extension includes its dot, which the lookup does not expect: "photo.JPG" becomes
    // ".JPG", then "JPG", then "jpg". A file without an extension is looked up with an empty text.
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    return platform::ImageUtility::mimeType(platform::asciiLowercased(extension));
}

// Whether the text starts with a URL scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
bool hasScheme(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || std::isalpha(static_cast<unsigned char>(text.front())) == 0) {
        return false;
    }
    return std::ranges::all_of(text.substr(0, colon), [](const char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
    });
}

// A meta value used as a file name inside `folder`: only its last component, never "." or "..",
// and the resolved file must still lie inside the folder (a symbolic link may not lead out).
std::optional<fs::path> fileInside(const fs::path& folder, std::string_view name) {
    // The system's file calls end a name at a null character, so the name checked here would not
    // be the one opened.
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // Folders in the value are dropped: "a/b/cat.png" becomes "cat.png". A value ending in a slash
    // has no last component and is refused.
    const fs::path last = fs::path(std::string(name)).filename();
    if (last.empty() || last == "." || last == "..") {
        return std::nullopt;
    }
    const fs::path candidate = folder / last;
    std::error_code error;
    // The folder is resolved as well, since it may itself lie behind a link; comparing a resolved
    // file with an unresolved folder would then refuse every file.
    const fs::path root = fs::weakly_canonical(folder, error);
    if (error) {
        return std::nullopt;
    }
    // Works for a file that does not exist yet, so callers must still test for existence. A link
    // to another file directly in the folder passes; one that leads elsewhere, even into a
    // subfolder, does not.
    const fs::path resolved = fs::weakly_canonical(candidate, error);
    if (error || resolved.parent_path() != root) {
        return std::nullopt;
    }
    return candidate;
}

// The common form in which the lookups below hand over a picture. A picture embedded in the item
// has no sourceURL.
struct Source {
    std::string bytes;
    std::string mimeType;
    std::string filename;
    std::optional<std::string> sourceURL;
};

std::optional<Source> fromURLEntry(const records::Tolm& tolm, const std::string& key,
                                   std::initializer_list<const char*> mimeKeys) {
    // An absent entry, a URL that is no local file and an unreadable file all give nothing, which
    // lets loadReference go on to its next lookup.
    const auto entry = metaValue(tolm, key);
    if (!entry) {
        return std::nullopt;
    }
    // The entry may be a plain path or a URL; this brings both to a URL before the local path is
    // taken from it.
    const std::string url = ReferenceImageNormalizer::referenceURL(*entry);
    // Only a file this machine already holds is a reference: other schemes are not fetched.
    const auto path = localFilePath(url);
    if (!path) {
        return std::nullopt;
    }
    auto bytes = platform::readFile(*path);
    if (!bytes) {
        return std::nullopt;
    }
    std::string mime;
    // The keys are tried in the order given and the first one present wins; the file's extension
    // is used only when none gave a type.
    for (const char* mimeKey : mimeKeys) {
        if (auto value = metaValue(tolm, mimeKey)) {
            mime = std::move(*value);
            break;
        }
    }
    if (mime.empty()) {
        mime = mimeTypeByExtension(*path);
    }
    return Source{std::move(*bytes), std::move(mime), path->filename().string(), url};
}

std::optional<Source> fromStoredAsset(const records::Tolm& tolm, const fs::path& assets) {
    // The second key is read only when the first is absent. If the first names a file that cannot
    // be used, the lookup ends here, and loadReference turns to the asset id.
    auto name = metaValue(tolm, records::metaKey::kStoredFilename);
    if (!name) {
        name = metaValue(tolm, records::metaKey::kAssetFilename);
    }
    if (!name) {
        return std::nullopt;
    }
    const auto file = fileInside(assets, *name);
    if (!file || !fs::exists(*file)) {
        return std::nullopt;
    }
    auto bytes = platform::readFile(*file);
    if (!bytes) {
        return std::nullopt;
    }
    std::string mime = metaValue(tolm, records::metaKey::kAssetMimeType).value_or(mimeTypeByExtension(*file));
    return Source{std::move(*bytes), std::move(mime), *name, ReferenceImageNormalizer::referenceURL(file->string())};
}

std::optional<Source> fromAssetId(const records::Tolm& tolm, const fs::path& assets) {
    auto id = metaValue(tolm, records::metaKey::kAssetId);
    if (!id) {
        return std::nullopt;
    }
    // Colons in an id stand as underscores in the file name: "asset:12" is looked up as
    // "asset_12.png", then "asset_12.jpg", and so on.
    std::ranges::replace(*id, ':', '_');
    for (const std::string_view extension : {"png", "jpg", "jpeg", "webp", "gif", "heic"}) {
        const auto file = fileInside(assets, *id + "." + std::string(extension));
        if (!file || !fs::exists(*file)) {
            continue;
        }
        // An existing file that cannot be read does not end the search; the next extension is
        // tried.
        if (auto bytes = platform::readFile(*file)) {
            return Source{std::move(*bytes), platform::ImageUtility::mimeType(extension), file->filename().string(),
                          ReferenceImageNormalizer::referenceURL(file->string())};
        }
    }
    return std::nullopt;
}

// Halves away from zero, as the entries and the cache key show the size.
std::int64_t wholePixels(double side) {
    return static_cast<std::int64_t>(std::round(side));
}

bool acceptableTarget(double width, double height) {
    // NaN fails every comparison and so is refused here as well.
    if (!(width > 0.0) || !(height > 0.0) || !(width <= ReferenceImageNormalizer::kMaxTargetSide) ||
        !(height <= ReferenceImageNormalizer::kMaxTargetSide)) {
        return false;
    }
    // Rounded only after the range checks, because converting a double outside the integer's range
    // is undefined.
    const auto w = wholePixels(width);
    const auto h = wholePixels(height);
    // The sides are tested again after rounding: 0.4 is above zero but rounds to 0 and is refused,
    // while 0.5 rounds to 1. That also rules out a division by zero. Dividing the limit avoids a
    // product that might overflow; were the limit 100 and the height 30, a width of 3 would pass
    // and 4 would not.
    return w >= 1 && h >= 1 && w <= ReferenceImageNormalizer::kMaxTargetPixels / h;
}

bool isTransparent(ReferenceImageNormalizer::BackgroundMode background) {
    return background == ReferenceImageNormalizer::BackgroundMode::transparent;
}

}  // namespace

std::string_view message(ReferenceImageNormalizerError error) {
    switch (error) {
        case Error::unsupportedSource:
            return "The reference is not an image that can be read";
        case Error::invalidDataURI:
            return "The reference's data URL is malformed";
        case Error::imageDecodeFailed:
            return "The reference image could not be decoded";
        case Error::invalidTargetDimensions:
            return "The target size for the reference image is invalid";
        case Error::imageEncodeFailed:
            return "The normalised reference image could not be drawn or encoded";
    }
    return "The reference image could not be normalised";
}

// Every value is written as text, because the entries go into a map of strings; the sizes are
// rounded to whole pixels as in the cache key.
std::map<std::string, std::string> ReferenceImageNormalizer::NormalizedReferenceImage::metadataEntries() const {
    return {
        {std::string(keys::normalizedFileURL), ReferenceImageNormalizer::referenceURL(fileURL.string())},
        {std::string(keys::normalizedSha256), normalizedSha256},
        {std::string(keys::normalizedSourceSHA), sourceSha256},
        {std::string(keys::normalizedPolicy), std::string(platform::rawValue(policy))},
        {std::string(keys::normalizedBackground), std::string(platform::rawValue(background))},
        {std::string(keys::normalizedMime), mimeType},
        {std::string(keys::normalizedWidth), std::to_string(wholePixels(dimensions.width))},
        {std::string(keys::normalizedHeight), std::to_string(wholePixels(dimensions.height))},
        {std::string(keys::normalizedCacheHit), cacheHit ? "true" : "false"},
        {std::string(keys::normalizedCacheKey), cacheKey},
    };
}

std::string ReferenceImageNormalizer::referenceURL(std::string_view text) {
    if (hasScheme(text)) {
        return std::string(text);
    }
    std::error_code error;
    fs::path path = fs::absolute(fs::path(std::string(text)), error);
    if (error) {
        path = fs::path(std::string(text));
    }
    return "file://" + platform::percentEncodePath(path.lexically_normal().string());
}

std::expected<ReferenceImageNormalizer::DecodedDataURI, ReferenceImageNormalizerError>
ReferenceImageNormalizer::decodeDataURI(std::string_view text) {
    // The first comma separates the header from the payload. For "data:image/png;base64,AAAA" the
    // header splits into "image/png" and "base64"; the first piece is returned as the media type
    // and may be empty.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::unexpected(Error::invalidDataURI);
    }
    std::string_view header = text.substr(0, comma);
    if (!header.starts_with("data:")) {
        return std::unexpected(Error::invalidDataURI);
    }
    header.remove_prefix(5);
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const auto semicolon = header.find(';', start);
        // For the last piece the semicolon is npos, which makes the length larger than the rest of
        // the text; substr then stops at the end.
        pieces.push_back(header.substr(start, semicolon - start));
        if (semicolon == std::string_view::npos) {
            break;
        }
        start = semicolon + 1;
    }
    // The marker may stand after other parameters, but must be written exactly so; a data URL with
    // percent-encoded text is refused.
    if (std::ranges::find(pieces, std::string_view("base64")) == pieces.end()) {
        return std::unexpected(Error::invalidDataURI);
    }
    std::string_view payload = text.substr(comma + 1);
    constexpr std::string_view kBlank = " \t\n\r\v\f";
    const auto first = payload.find_first_not_of(kBlank);
    payload = first == std::string_view::npos ? std::string_view() : payload.substr(first);
    // For an empty payload the search returns npos, and adding 1 wraps it to 0, so the payload
    // stays empty.
    payload = payload.substr(0, payload.find_last_not_of(kBlank) + 1);
    auto bytes = platform::base64DecodeToString(payload);
    if (!bytes) {
        return std::unexpected(Error::invalidDataURI);
    }
    return DecodedDataURI{std::move(*bytes), std::string(pieces.front())};
}

std::expected<ReferenceImageNormalizer::ReferenceImage, ReferenceImageNormalizerError>
ReferenceImageNormalizer::loadReference(const records::Tolm& tolm,
                                        const std::optional<workspace::Workspace>& workspace) {
    if (tolm.kind != records::Tolm::Kind::image) {
        return std::unexpected(Error::unsupportedSource);
    }
    // The order is a preference: a file left by preprocessing comes before the item's own file,
    // and each later lookup runs only when the earlier ones found nothing.
    std::optional<Source> source = fromURLEntry(tolm, records::metaKey::kPreprocessingFileURL,
                                                {records::metaKey::kPreprocessingMime, records::metaKey::kMime});
    if (!source) {
        source = fromURLEntry(tolm, records::metaKey::kFileURL, {records::metaKey::kMime});
    }
    if (!source && workspace) {
        source = fromStoredAsset(tolm, workspace->assetsFolder());
        if (!source) {
            source = fromAssetId(tolm, workspace->assetsFolder());
        }
    }
    // The last resort. A malformed data URL ends the call with its own error, not with
    // unsupportedSource.
    if (!source && tolm.dataRef.starts_with("data:")) {
        auto decoded = TAMSEL_TRY(decodeDataURI(tolm.dataRef));
        source = Source{std::move(decoded.bytes), std::move(decoded.mediaType),
                        metaValue(tolm, records::metaKey::kFilename).value_or("video-reference.png"), std::nullopt};
    }
    if (!source) {
        return std::unexpected(Error::unsupportedSource);
    }
    // Bytes whose size cannot be read are refused here, so a returned reference has both sides at
    // 1 pixel or more.
    const auto size = tolms::ImageProcessing::dimensions(source->bytes);
    if (!size || size->width < 1 || size->height < 1) {
        return std::unexpected(Error::imageDecodeFailed);
    }
    ReferenceImage reference;
    // The hash has to be taken before the bytes are moved into the reference below.
    reference.sha256 = platform::sha256Hex(source->bytes);
    reference.dimensions = {static_cast<double>(size->width), static_cast<double>(size->height)};
    reference.data = std::move(source->bytes);
    reference.mimeType = std::move(source->mimeType);
    reference.filename = std::move(source->filename);
    reference.sourceURL = std::move(source->sourceURL);
    return reference;
}

std::expected<ReferenceImageNormalizer::EncodedImage, ReferenceImageNormalizerError> ReferenceImageNormalizer::render(
    const ReferenceImage& reference, FitPolicy policy, BackgroundMode background, double width, double height) {
    // Repeats the check made by normalize, so that the rounding below stays in range for a direct
    // caller too.
    if (!acceptableTarget(width, height)) {
        return std::unexpected(Error::invalidTargetDimensions);
    }
    const tolms::Color color = background == BackgroundMode::white   ? tolms::Color{1.0, 1.0, 1.0, 1.0}
                               : background == BackgroundMode::black ? tolms::Color{0.0, 0.0, 0.0, 1.0}
                                                                     : tolms::Color{0.0, 0.0, 0.0, 0.0};
    // JPEG stores no alpha channel, so only a transparent background needs PNG; the two opaque
    // ones are written as JPEG.
    const bool png = isTransparent(background);
    auto drawn = tolms::ImageProcessing::resize(
        reference.data, wholePixels(width), wholePixels(height),
        png ? tolms::ImageFormat::png : tolms::ImageFormat::jpeg,
        policy == FitPolicy::fit ? tolms::ScaleMode::fit : tolms::ScaleMode::fill, color, kJpegQuality);
    if (!drawn) {
        // The listed kinds blame the input picture; every other kind counts as a failure to draw
        // or encode it.
        switch (drawn.error().kind()) {
            case tolms::ImageProcessingError::Kind::unsupportedFormat:
            case tolms::ImageProcessingError::Kind::invalidImageData:
            case tolms::ImageProcessingError::Kind::failedToDecodeImage:
                return std::unexpected(Error::imageDecodeFailed);
            default:
                return std::unexpected(Error::imageEncodeFailed);
        }
    }
    EncodedImage encoded;
    // Hashed before the next statement moves the bytes away.
    encoded.sha256 = platform::sha256Hex(std::string_view(*drawn));
    encoded.bytes = std::string(std::move(*drawn));
    encoded.mimeType = png ? "image/png" : "image/jpeg";
    return encoded;
}

std::expected<ReferenceImageNormalizer::NormalizedReferenceImage, ReferenceImageNormalizer::Failure>
ReferenceImageNormalizer::normalize(const ReferenceImage& reference, FitPolicy policy, BackgroundMode background,
                                    const fs::path& cacheDirectory, double width, double height) {
    if (!acceptableTarget(width, height)) {
        return std::unexpected(Error::invalidTargetDimensions);
    }
    // The rounded sides go into the key, so requests for 639.6 and 640.3 pixels share one file of
    // 640.
    const auto w = wholePixels(width);
    const auto h = wholePixels(height);
    const bool png = isTransparent(background);

    NormalizedReferenceImage result;
    result.mimeType = png ? "image/png" : "image/jpeg";
    result.dimensions = {static_cast<double>(w), static_cast<double>(h)};
    result.policy = policy;
    result.background = background;
    result.sourceSha256 = reference.sha256;
    // Holds what distinguishes one drawing of a source from another. A new setting that changes
    // the pixels must be added here, or drawings made with different values would share a file.
    // The image format needs no part of its own, since it follows from the background.
    result.cacheKey = platform::makeCacheKey(kCacheNamespace, kCacheVersion,
                                             {
                                                 "src:" + reference.sha256,
                                                 "width:" + std::to_string(w),
                                                 "height:" + std::to_string(h),
                                                 "policy:" + std::string(platform::rawValue(policy)),
                                                 "background:" + std::string(platform::rawValue(background)),
                                             });
    result.fileURL = cacheDirectory / (std::string(kCacheNamespace) + "-" + result.cacheKey + (png ? ".png" : ".jpg"));

    TAMSEL_TRY(platform::createDirectoryIfNeeded(cacheDirectory));
    std::error_code error;
    // A hit returns without decoding or drawing anything.
    if (fs::exists(result.fileURL, error)) {
        // The name is the content's key: an existing file is trusted as the drawing of this key.
        const auto cached = platform::readFile(result.fileURL);
        // The hash is taken from the file on disk; "?" stands in when it cannot be read, and the
        // call still counts as a hit.
        result.normalizedSha256 = cached ? platform::sha256Hex(*cached) : "?";
        result.cacheHit = true;
        return result;
    }

    auto encoded = TAMSEL_TRY(render(reference, policy, background, width, height));
    result.mimeType = encoded.mimeType;
    result.normalizedSha256 = encoded.sha256;
    // Another job may have written the same key meanwhile; its file has the same content.
    if (!fs::exists(result.fileURL, error)) {
        // Written atomically because the mere existence of the name counts as a hit: a
        // half-written file would be taken for a finished drawing by another job.
        TAMSEL_TRY(platform::writeFileAtomically(result.fileURL, std::string_view(encoded.bytes)));
    }
    return result;
}

}  // namespace tamsel::generation
