#include "generation/preprocessing/transfigure_preprocessor.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "jobs/image_parts.hpp"
#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/enum_text.hpp"
#include "platform/logger.hpp"
#include "platform/media/image_utility.hpp"
#include "platform/media_types.hpp"
#include "platform/percent_encoding.hpp"
#include "platform/sha256.hpp"
#include "platform/small_helpers.hpp"
#include "platform/try.hpp"
#include "records/asset_paths.hpp"
#include "records/tolm_meta.hpp"
#include "tolms/core/http.hpp"

namespace tamsel::generation {
namespace {

namespace fs = std::filesystem;
namespace keys = records::preprocessing_keys;
using records::metaValue;
using records::PreprocessingBackgroundMode;
using records::StringMap;
using records::Tolm;

constexpr double kTolerance = 0.001;
constexpr double kTwoPi = 6.283185307179586;

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "TransfigurePreprocessor"};
    return instance;
}

std::string_view backgroundText(PreprocessingBackgroundMode background) {
    return platform::rawValue(background);
}

records::ErrorValue stageError(TransfigurePreprocessorError error, const std::string& detail) {
    const bool decode = error == TransfigurePreprocessorError::imageDecodeFailed;
    return records::ErrorValue{
        (decode ? "The image could not be decoded: " : "The image could not be encoded: ") + detail,
        "TransfigurePreprocessorError", decode ? 0 : 1};
}

records::ErrorValue fileError(const platform::FileError& error) {
    return records::ErrorValue{error.message(), "NSCocoaErrorDomain", error.code};
}

std::string fileURLText(const fs::path& file) {
    return "file://" + platform::percentEncodePath(fs::absolute(file).lexically_normal().string());
}

// The file a "file:" URL names, when it lies inside `root` once links are resolved: a canvas
// document decides these names, and nothing else on the disk is ever sent to a provider.
std::optional<fs::path> fileInside(std::string_view url, const fs::path& root) {
    const auto path = jobs::localFilePath(url);
    if (!path) return std::nullopt;
    std::error_code error;
    const fs::path resolvedRoot = fs::weakly_canonical(root, error);
    if (error) return std::nullopt;
    const fs::path resolved = fs::weakly_canonical(*path, error);
    if (error) return std::nullopt;
    const auto [rootEnd, unused] =
        std::mismatch(resolvedRoot.begin(), resolvedRoot.end(), resolved.begin(), resolved.end());
    if (rootEnd != resolvedRoot.end()) return std::nullopt;
    return resolved;
}

bool isRegularFile(const fs::path& file) {
    std::error_code error;
    return fs::is_regular_file(file, error);
}

// The bytes of a file the item names, when it is one inside the workspace: nothing when it is not
// there, an error when it is there and cannot be read.
std::expected<std::optional<std::string>, records::ErrorValue> readNamedFile(std::string_view url,
                                                                             const fs::path& root) {
    const auto file = fileInside(url, root);
    if (!file || !isRegularFile(*file)) return std::optional<std::string>();
    auto bytes = TAMSEL_TRY_OR(platform::readFile(*file), fileError);
    return std::optional<std::string>(std::move(bytes));
}

// Numbers in the whole-pixel bounds of a crop; a value a rounding error away from a whole number
// counts as that number, so 0.1 of 1000 pixels starts at pixel 100, not 99.
double snapped(double value) {
    const double nearest = std::round(value);
    return std::abs(value - nearest) < 1e-6 ? nearest : value;
}

double clamp01(double value) {
    return std::clamp(value, 0.0, 1.0);
}

// What a rendering was made with, as its item records it, so that a changed transform is drawn
// anew instead of taking an earlier drawing.
StringMap transformRecord(const CanvasTransformSummary& summary) {
    StringMap record;
    record[records::metaKey::kPreprocessingFlipX] = records::preprocessingBoolText(summary.flipX);
    record[records::metaKey::kPreprocessingFlipY] = records::preprocessingBoolText(summary.flipY);
    record[records::metaKey::kPreprocessingRotationRadians] =
        TransfigurePreprocessor::formatDecimal(TransfigurePreprocessor::effectiveAngle(summary));
    if (const auto crop = TransfigurePreprocessor::effectiveCrop(summary)) {
        record[records::metaKey::kPreprocessingCropX] = TransfigurePreprocessor::formatDecimal(crop->x);
        record[records::metaKey::kPreprocessingCropY] = TransfigurePreprocessor::formatDecimal(crop->y);
        record[records::metaKey::kPreprocessingCropWidth] = TransfigurePreprocessor::formatDecimal(crop->width);
        record[records::metaKey::kPreprocessingCropHeight] = TransfigurePreprocessor::formatDecimal(crop->height);
    }
    return record;
}

constexpr std::string_view kTransformKeys[] = {
    records::metaKey::kPreprocessingFlipX,           records::metaKey::kPreprocessingFlipY,
    records::metaKey::kPreprocessingRotationRadians, records::metaKey::kPreprocessingCropX,
    records::metaKey::kPreprocessingCropY,           records::metaKey::kPreprocessingCropWidth,
    records::metaKey::kPreprocessingCropHeight,
};

bool transformMatches(const StringMap& meta) {
    const StringMap wanted = transformRecord(CanvasTransformSummary::fromMeta(meta));
    return std::ranges::all_of(kTransformKeys,
                               [&](std::string_view key) { return metaValue(meta, key) == metaValue(wanted, key); });
}

std::optional<std::string> readAndHash(const fs::path& file, std::string* hash) {
    auto bytes = platform::readFile(file);
    if (!bytes) return std::nullopt;
    *hash = platform::sha256Hex(*bytes);
    return std::move(*bytes);
}

void putPresent(StringMap& target, std::string_view key, const std::optional<std::string>& value) {
    if (value) target[std::string(key)] = *value;
}

vips::VImage withAlpha(const vips::VImage& image) {
    return image.bands() == 4 ? image : image.bandjoin_const({255});
}

}  // namespace

CanvasTransformSummary CanvasTransformSummary::fromMeta(const StringMap& meta) {
    CanvasTransformSummary summary;
    const auto left = records::metaKey::cropTopLeftX(meta);
    const auto top = records::metaKey::cropTopLeftY(meta);
    const auto right = records::metaKey::cropBottomRightX(meta);
    const auto bottom = records::metaKey::cropBottomRightY(meta);
    if (left && top && right && bottom) {
        const double width = *right - *left;
        const double height = *bottom - *top;
        if (width > kTolerance && height > kTolerance)
            summary.appliedCropNormalized = NormalizedRect{*left, *top, width, height};
    }
    summary.flipX = records::metaKey::flipX(meta);
    summary.flipY = records::metaKey::flipY(meta);
    summary.rotationRadians = records::metaKey::rotation(meta).value_or(0);
    return summary;
}

bool CanvasTransformSummary::needsWork(PreprocessingBackgroundMode background) const {
    const bool cropped = appliedCropNormalized && (std::abs(appliedCropNormalized->x) > kTolerance ||
                                                   std::abs(appliedCropNormalized->y) > kTolerance ||
                                                   std::abs(appliedCropNormalized->width - 1) > kTolerance ||
                                                   std::abs(appliedCropNormalized->height - 1) > kTolerance);
    return cropped || flipX || flipY || std::fmod(std::abs(rotationRadians), kTwoPi) > kTolerance ||
           background != PreprocessingBackgroundMode::transparent;
}

NormalizedRect TransfigurePreprocessor::mirrorCrop(const NormalizedRect& crop, bool flipX, bool flipY) {
    NormalizedRect mirrored = crop;
    if (flipX) mirrored.x = std::max(0.0, std::min(1 - (crop.width + crop.x), 1 - crop.width));
    if (flipY) mirrored.y = std::max(0.0, std::min(1 - (crop.height + crop.y), 1 - crop.height));
    return mirrored;
}

std::optional<NormalizedRect> TransfigurePreprocessor::effectiveCrop(const CanvasTransformSummary& summary) {
    if (!summary.appliedCropNormalized) return std::nullopt;
    const NormalizedRect& crop = *summary.appliedCropNormalized;
    NormalizedRect clamped;
    clamped.x = clamp01(crop.x);
    clamped.y = clamp01(crop.y);
    clamped.width = std::max(0.0, std::min(crop.width, 1 - clamped.x));
    clamped.height = std::max(0.0, std::min(crop.height, 1 - clamped.y));
    const NormalizedRect mirrored = mirrorCrop(clamped, summary.flipX, summary.flipY);
    NormalizedRect applied;
    applied.x = clamp01(mirrored.x);
    applied.y = clamp01(mirrored.y);
    applied.width = std::max(0.0, std::min(mirrored.width, 1 - applied.x));
    applied.height = std::max(0.0, std::min(mirrored.height, 1 - applied.y));
    if (std::abs(applied.x) <= kTolerance && std::abs(applied.y) <= kTolerance &&
        std::abs(applied.width - 1) <= kTolerance && std::abs(applied.height - 1) <= kTolerance) {
        return std::nullopt;
    }
    return applied;
}

double TransfigurePreprocessor::effectiveAngle(const CanvasTransformSummary& summary) {
    // The canvas turns clockwise for a positive rotation; a single mirror turns the sense around.
    const double angle = summary.flipX == summary.flipY ? -summary.rotationRadians : summary.rotationRadians;
    return std::fmod(angle, kTwoPi);
}

std::expected<TransfigureRenderResult, TransfigurePreprocessorError> TransfigurePreprocessor::render(
    const vips::VImage& source, const CanvasTransformSummary& summary) {
    TransfigureRenderResult result;
    result.flipX = summary.flipX;
    result.flipY = summary.flipY;
    result.angle = effectiveAngle(summary);
    try {
        vips::VImage image = source;
        if (const auto crop = effectiveCrop(summary)) {
            const double width = image.width();
            const double height = image.height();
            const double left = std::floor(snapped(crop->x * width));
            const double top = std::floor(snapped(crop->y * height));
            const double right = std::min(width, std::ceil(snapped((crop->x + crop->width) * width)));
            const double bottom = std::min(height, std::ceil(snapped((crop->y + crop->height) * height)));
            if (right <= left || bottom <= top) return std::unexpected(TransfigurePreprocessorError::imageEncodeFailed);
            image = image.extract_area(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                                       static_cast<int>(bottom - top));
            result.crop = crop;
        }
        if (std::abs(result.angle) > kTolerance) {
            // Counter-clockwise as seen is a negative angle for libvips, which turns clockwise.
            const double degrees = -result.angle * 180 / std::numbers::pi;
            const double quarterTurns = degrees / 90;
            // Whole quarter turns move pixels without resampling them. An angle a hundred-thousandth
            // of a radian off one (as a rotation written with six decimals is) counts as one: that
            // moves no pixel of any picture this accepts by a tenth of a pixel.
            if (std::abs(quarterTurns - std::round(quarterTurns)) * std::numbers::pi / 2 < 1e-5) {
                switch (((static_cast<long>(std::round(quarterTurns)) % 4) + 4) % 4) {
                    case 1:
                        image = image.rot(VIPS_ANGLE_D90);
                        break;
                    case 2:
                        image = image.rot(VIPS_ANGLE_D180);
                        break;
                    case 3:
                        image = image.rot(VIPS_ANGLE_D270);
                        break;
                    default:
                        break;
                }
            } else {
                // Turned premultiplied, so the uncovered corners lend no colour to the edges.
                image = withAlpha(image)
                            .premultiply()
                            .rotate(degrees, vips::VImage::option()->set("background", std::vector<double>{0, 0, 0, 0}))
                            .unpremultiply()
                            .cast(VIPS_FORMAT_UCHAR)
                            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
            }
        }
        if (summary.flipY) image = image.flip(VIPS_DIRECTION_VERTICAL);
        if (summary.flipX) image = image.flip(VIPS_DIRECTION_HORIZONTAL);
        result.bitmap = image.copy_memory();
    } catch (const vips::VError&) {
        return std::unexpected(TransfigurePreprocessorError::imageEncodeFailed);
    }
    return result;
}

std::expected<vips::VImage, TransfigurePreprocessorError> TransfigurePreprocessor::flatten(
    const vips::VImage& image, PreprocessingBackgroundMode background) {
    if (background == PreprocessingBackgroundMode::transparent) return image;
    const double level = background == PreprocessingBackgroundMode::white ? 255 : 0;
    try {
        if (image.bands() != 4) return image;
        return image.flatten(vips::VImage::option()->set("background", std::vector<double>{level, level, level}))
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    } catch (const vips::VError&) {
        return std::unexpected(TransfigurePreprocessorError::imageEncodeFailed);
    }
}

std::expected<TransfigureEncoded, TransfigurePreprocessorError> TransfigurePreprocessor::encode(
    const vips::VImage& image, PreprocessingBackgroundMode background) {
    if (background != PreprocessingBackgroundMode::transparent) {
        const auto jpeg = platform::ImageUtility::jpegData(image, 0.92);
        if (!jpeg) return std::unexpected(TransfigurePreprocessorError::imageEncodeFailed);
        return TransfigureEncoded{std::string(jpeg->begin(), jpeg->end()), "image/jpeg", "jpg"};
    }
    try {
        void* buffer = nullptr;
        std::size_t size = 0;
        image.write_to_buffer(".png", &buffer, &size);
        std::string bytes(static_cast<const char*>(buffer), size);
        g_free(buffer);
        return TransfigureEncoded{std::move(bytes), "image/png", "png"};
    } catch (const vips::VError&) {
        return std::unexpected(TransfigurePreprocessorError::imageEncodeFailed);
    }
}

std::string TransfigurePreprocessor::fileExtension(std::optional<std::string_view> mimeType,
                                                   std::string_view pathExtension) {
    // Only the two formats this step encodes are named by their type; JPEG keeps the "jpg" its
    // encoder writes rather than the table's preferred "jpeg", so a file's name does not depend on
    // which road made it.
    if (const auto* type = mimeType ? platform::mediaTypeForMimeType(*mimeType) : nullptr) {
        if (type->mimeType == "image/png") return "png";
        if (type->mimeType == "image/jpeg") return "jpg";
    }
    return pathExtension.empty() ? "png" : std::string(pathExtension);
}

std::string TransfigurePreprocessor::formatDecimal(double value) {
    std::array<char, 64> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 6);
    std::string text = error == std::errc() ? std::string(buffer.data(), end) : std::string("0");
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text.empty() ? "0" : text;
}

Tolm TransfigurePreprocessor::pointTolm(Tolm tolm, const fs::path& file) {
    const std::string url = fileURLText(file);
    tolm.meta[records::metaKey::kFileURL] = url;
    tolm.meta[records::metaKey::kPreprocessingFileURL] = url;
    if (const auto mime = metaValue(tolm.meta, records::metaKey::kPreprocessingMime)) {
        tolm.meta[records::metaKey::kMime] = *mime;
        tolm.meta[records::metaKey::kAssetMimeType] = *mime;
    }
    return tolm;
}

std::optional<TransfigureReuseOutcome> TransfigurePreprocessor::reuseOutcome(const Tolm& tolm,
                                                                             PreprocessingBackgroundMode background,
                                                                             const std::string& sourceSha,
                                                                             const fs::path& processedDirectory) {
    const StringMap& meta = tolm.meta;
    if (metaValue(meta, records::metaKey::kPreprocessingBackground) != backgroundText(background)) return std::nullopt;
    if (metaValue(meta, records::metaKey::kPreprocessingSourceSha) != sourceSha) return std::nullopt;
    if (!transformMatches(meta)) return std::nullopt;
    const auto storedURL = metaValue(meta, records::metaKey::kPreprocessingFileURL);
    if (!storedURL) return std::nullopt;
    // Earlier drawings are only ever in the processed folder.
    const auto stored = fileInside(*storedURL, processedDirectory);
    if (!stored || !isRegularFile(*stored)) return std::nullopt;
    const auto storedSha = metaValue(meta, records::metaKey::kPreprocessingSha256);
    const auto mime = metaValue(meta, records::metaKey::kPreprocessingMime);
    const auto width = metaValue(meta, records::metaKey::kPreprocessingWidth);
    const auto height = metaValue(meta, records::metaKey::kPreprocessingHeight);

    std::string hash;
    if (readAndHash(*stored, &hash) && (!storedSha || hash == *storedSha)) {
        TransfigureReuseOutcome outcome{pointTolm(tolm, *stored), {}};
        outcome.metadata[std::string(keys::cacheHit)] = "true";
        outcome.metadata[std::string(keys::fileURL)] = fileURLText(*stored);
        outcome.metadata[std::string(keys::outputSha)] = hash;
        putPresent(outcome.metadata, keys::storedOutputSha, storedSha);
        putPresent(outcome.metadata, keys::mime, mime);
        putPresent(outcome.metadata, keys::width, width);
        putPresent(outcome.metadata, keys::height, height);
        return outcome;
    }
    if (!storedSha) return std::nullopt;
    const std::string extension = stored->extension().string();
    const auto twin = records::fileInFolder(
        processedDirectory,
        "transfigure-" + *storedSha + "." +
            fileExtension(mime, extension.empty() ? std::string_view() : std::string_view(extension).substr(1)));
    if (!twin || !isRegularFile(*twin) || !readAndHash(*twin, &hash) || hash != *storedSha) return std::nullopt;
    TransfigureReuseOutcome outcome{pointTolm(tolm, *twin), {}};
    outcome.metadata[std::string(keys::cacheHit)] = "true";
    outcome.metadata[std::string(keys::fileURL)] = fileURLText(*twin);
    outcome.metadata[std::string(keys::outputSha)] = hash;
    putPresent(outcome.metadata, keys::mime, mime);
    putPresent(outcome.metadata, keys::width, width);
    putPresent(outcome.metadata, keys::height, height);
    return outcome;
}

std::optional<std::string> TransfigurePreprocessor::fetchRemoteAsset(const std::string& url, std::stop_token stop) {
    tolms::URLRequest request;
    request.url = tolms::URL::parse(url);
    request.timeoutInterval = 300;
    auto answer = tolms::HTTP::sendWithResponse(request, stop);
    if (!answer) {
        if (const auto status = answer.error().statusCode()) {
            logger().error("TransfigurePreprocessor: remote asset request failed " + std::to_string(*status) + " for " +
                           url);
        } else {
            logger().error("TransfigurePreprocessor: remote asset fetch threw " + answer.error().message() + " for " +
                           url);
        }
        return std::nullopt;
    }
    const int status = answer->response.statusCode;
    if (!tolms::isSuccessStatus(status)) {
        logger().error("TransfigurePreprocessor: remote asset request failed " + std::to_string(status) + " for " +
                       url);
        return std::nullopt;
    }
    return std::string(answer->body.begin(), answer->body.end());
}

std::expected<std::optional<std::string>, records::ErrorValue> TransfigurePreprocessor::resolveImageData(
    const Tolm& tolm, const workspace::Workspace& workspace, std::stop_token stop, const Fetch& fetch,
    bool skipFileEntries) {
    const fs::path root = workspace.folderURL;
    if (!skipFileEntries) {
        for (const std::string_view key : {records::metaKey::kFileURL, records::metaKey::kPreprocessingFileURL}) {
            const auto url = metaValue(tolm.meta, key);
            if (!url) continue;
            auto bytes = readNamedFile(*url, root);
            if (!bytes || *bytes) return bytes;
        }
    }
    const std::string& reference = tolm.dataRef;
    if (reference.starts_with("data:")) {
        const auto comma = reference.find(',');
        if (comma != std::string::npos) {
            if (auto bytes = platform::base64DecodeToString(std::string_view(reference).substr(comma + 1),
                                                            platform::Base64Decoding::ignoreUnknownCharacters)) {
                return std::optional<std::string>(std::move(*bytes));
            }
        }
    }
    if (reference.starts_with("file:")) return readNamedFile(reference, root);
    // The page's own asset server serves the workspace's assets folder: read the file itself. Only
    // a file directly in that folder is one it serves; any other address under it names none.
    if (records::loopbackAssetPath(reference)) {
        const auto name = records::assetFileName(reference);
        if (!name) {
            return std::unexpected(
                records::ErrorValue{"The image's address names no file of the workspace's assets: " + reference,
                                    "NSCocoaErrorDomain", 260});
        }
        const fs::path file = workspace.assetsFolder() / *name;
        if (isRegularFile(file)) {
            auto bytes = TAMSEL_TRY_OR(platform::readFile(file), fileError);
            return std::optional<std::string>(std::move(bytes));
        }
        return std::optional<std::string>();
    }
    const std::string scheme = platform::asciiLowercased(reference.substr(0, reference.find(':')));
    if ((scheme == "http" || scheme == "https") && tolms::URL::parse(reference)) {
        return fetch ? fetch(reference, stop) : fetchRemoteAsset(reference, stop);
    }
    return std::optional<std::string>();
}

std::expected<TransfigurePreprocessor::Result, records::ErrorValue> TransfigurePreprocessor::process(
    const std::vector<Tolm>& tolms, const workspace::Workspace& workspace, PreprocessingBackgroundMode background,
    std::stop_token stop, const Fetch& fetch) {
    Result result{tolms, {}};
    if (std::ranges::none_of(tolms, [](const Tolm& tolm) { return tolm.kind == Tolm::Kind::image; })) {
        return result;
    }
    const fs::path processed = workspace.assetsFolder() / "processed";
    TAMSEL_TRY_OR(platform::createDirectoryIfNeeded(processed), fileError);
    platform::ensureVipsStarted();
    for (Tolm& item : result.tolms) {
        if (stop.stop_requested()) {
            return std::unexpected(records::ErrorValue{"The job was cancelled", "NSCocoaErrorDomain", 3072});
        }
        if (item.kind != Tolm::Kind::image) continue;
        const CanvasTransformSummary summary = CanvasTransformSummary::fromMeta(item.meta);
        if (!summary.needsWork(background)) continue;

        // An item already pointed at an earlier drawing: that drawing's source is recorded with it.
        const auto storedSourceSha = metaValue(item.meta, records::metaKey::kPreprocessingSourceSha);
        const auto storedURL = metaValue(item.meta, records::metaKey::kPreprocessingFileURL);
        const bool pointedAtDrawing =
            storedSourceSha && storedURL && metaValue(item.meta, records::metaKey::kFileURL) == storedURL &&
            fileInside(*storedURL, processed).has_value() && isRegularFile(*fileInside(*storedURL, processed));

        std::string sourceSha;
        std::optional<std::string> bytes;
        if (pointedAtDrawing) {
            sourceSha = *storedSourceSha;
        } else {
            auto resolved = TAMSEL_TRY(resolveImageData(item, workspace, stop, fetch));
            bytes = std::move(resolved);
            if (!bytes) {
                logger().error("TransfigurePreprocessor: failed to resolve dataRef for tolm " + item.id.text());
                continue;
            }
            sourceSha = platform::sha256Hex(*bytes);
        }

        StringMap stepMetadata{{std::string(keys::tolmId), item.id.text()},
                               {std::string(keys::sourceSha), sourceSha},
                               {std::string(keys::background), std::string(backgroundText(background))}};
        if (auto outcome = reuseOutcome(item, background, sourceSha, processed)) {
            for (auto& [key, value] : outcome->metadata) stepMetadata[key] = value;
            item = std::move(outcome->tolm);
            result.steps.push_back({records::PreprocessingStage::imageTransfigure, std::move(stepMetadata)});
            continue;
        }
        if (pointedAtDrawing) {
            // The earlier drawing does not fit the transform now: draw again from the source itself,
            // never from the drawing.
            auto resolved = TAMSEL_TRY(resolveImageData(item, workspace, stop, fetch, true));
            bytes = std::move(resolved);
            if (!bytes) {
                logger().error("TransfigurePreprocessor: failed to resolve dataRef for tolm " + item.id.text());
                continue;
            }
            sourceSha = platform::sha256Hex(*bytes);
            stepMetadata[std::string(keys::sourceSha)] = sourceSha;
        }

        vips::VImage decoded;
        try {
            if (vips_foreign_find_load_buffer(bytes->data(), bytes->size()) == nullptr) {
                return std::unexpected(stageError(TransfigurePreprocessorError::imageDecodeFailed,
                                                  "item " + item.id.text() + " holds no picture"));
            }
            decoded = vips::VImage::new_from_source(vips::VSource::new_from_memory(bytes->data(), bytes->size()), "",
                                                    vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
            if (static_cast<double>(decoded.width()) * decoded.height() > kMaxPixels) {
                return std::unexpected(stageError(TransfigurePreprocessorError::imageDecodeFailed,
                                                  "item " + item.id.text() + " is too large"));
            }
            // Upright as the canvas shows it, as 8-bit sRGB.
            decoded = platform::ImageUtility::toSrgb(decoded.autorot()).copy_memory();
        } catch (const vips::VError& error) {
            return std::unexpected(stageError(TransfigurePreprocessorError::imageDecodeFailed,
                                              "item " + item.id.text() + ": " + error.what()));
        }
        const auto itemError = [&](TransfigurePreprocessorError error) {
            return stageError(error, "item " + item.id.text());
        };
        auto rendered = TAMSEL_TRY_OR(render(decoded, summary), itemError);
        auto flat = TAMSEL_TRY_OR(flatten(rendered.bitmap, background), itemError);
        auto encoded = TAMSEL_TRY_OR(encode(flat, background), itemError);

        const std::string outputSha = platform::sha256Hex(encoded.bytes);
        const std::string name = "transfigure-" + outputSha + "." + encoded.extension;
        const fs::path output = processed / name;
        if (!isRegularFile(output)) {
            if (auto written = platform::writeFileAtomically(output, encoded.bytes); !written) {
                logger().error("TransfigurePreprocessor: failed writing " + name + " – " + written.error().message());
                return std::unexpected(fileError(written.error()));
            }
        }
        const std::string url = fileURLText(output);
        const std::string width = std::to_string(flat.width());
        const std::string height = std::to_string(flat.height());
        for (const std::string_view key : kTransformKeys) item.meta.erase(std::string(key));
        for (auto& [key, value] : transformRecord(summary)) item.meta[key] = value;
        item.meta[records::metaKey::kFileURL] = url;
        item.meta[records::metaKey::kPreprocessingFileURL] = url;
        item.meta[records::metaKey::kPreprocessingSha256] = outputSha;
        item.meta[records::metaKey::kPreprocessingSourceSha] = sourceSha;
        item.meta[records::metaKey::kPreprocessingBackground] = std::string(backgroundText(background));
        item.meta[records::metaKey::kPreprocessingMime] = encoded.mime;
        item.meta[records::metaKey::kPreprocessingWidth] = width;
        item.meta[records::metaKey::kPreprocessingHeight] = height;
        item.meta[records::metaKey::kMime] = encoded.mime;
        item.meta[records::metaKey::kAssetMimeType] = encoded.mime;

        stepMetadata[std::string(keys::cacheHit)] = "false";
        stepMetadata[std::string(keys::outputSha)] = outputSha;
        stepMetadata[std::string(keys::fileURL)] = url;
        stepMetadata[std::string(keys::mime)] = encoded.mime;
        stepMetadata[std::string(keys::width)] = width;
        stepMetadata[std::string(keys::height)] = height;
        stepMetadata[std::string(keys::flipX)] = records::preprocessingBoolText(summary.flipX);
        stepMetadata[std::string(keys::flipY)] = records::preprocessingBoolText(summary.flipY);
        stepMetadata[std::string(keys::rotationRadians)] = formatDecimal(summary.rotationRadians);
        if (rendered.crop) {
            stepMetadata[std::string(keys::cropX)] = formatDecimal(rendered.crop->x);
            stepMetadata[std::string(keys::cropY)] = formatDecimal(rendered.crop->y);
            stepMetadata[std::string(keys::cropWidth)] = formatDecimal(rendered.crop->width);
            stepMetadata[std::string(keys::cropHeight)] = formatDecimal(rendered.crop->height);
        }
        result.steps.push_back({records::PreprocessingStage::imageTransfigure, std::move(stepMetadata)});
    }
    return result;
}

RuckGenerationWorkflow::TransfigureStage transfigureStage() {
    return [](const std::vector<Tolm>& tolms, const workspace::Workspace& workspace,
              PreprocessingBackgroundMode background,
              std::stop_token stop) -> std::expected<PreprocessedInputs, records::ErrorValue> {
        auto result = TAMSEL_TRY(TransfigurePreprocessor::process(tolms, workspace, background, stop));
        return PreprocessedInputs{std::move(result.tolms), std::move(result.steps)};
    };
}

}  // namespace tamsel::generation
