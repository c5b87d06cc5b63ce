#pragma once

// A video job sends its reference images at exactly the frame size of the video it asks for. The
// normaliser finds the image behind an image Tolm, draws it at a target size by fit or fill on a
// transparent, black or white background, encodes it (PNG on transparent, JPEG otherwise) and keeps
// the result in a content-addressed cache folder, so the same bytes at the same size, policy and
// background are drawn only once. Stateless; every call may run on any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "clients/google/media_dimension_settings.hpp"
#include "platform/atomic_file.hpp"
#include "platform/media/image_utility.hpp"
#include "records/preprocessing.hpp"
#include "records/tolm.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::generation {

enum class ReferenceImageNormalizerError {
    unsupportedSource,
    invalidDataURI,
    imageDecodeFailed,
    invalidTargetDimensions,
    imageEncodeFailed,
};

// A short English sentence for logs and job records.
std::string_view message(ReferenceImageNormalizerError error);

struct ReferenceImageNormalizer {
    ReferenceImageNormalizer() = delete;

    using FitPolicy = clients::ReferenceFitPolicy;
    using BackgroundMode = records::PreprocessingBackgroundMode;

    // Either a failure of the image work or the file system's own error for the cache folder.
    using Failure = std::variant<ReferenceImageNormalizerError, platform::FileError>;

    // No side may exceed this, and the target may not hold more pixels than kMaxTargetPixels:
    // a bigger canvas would only exhaust memory.
    static constexpr double kMaxTargetSide = 10'000'000.0;
    static constexpr std::int64_t kMaxTargetPixels = 200'000'000;

    struct ReferenceImage {
        std::string data;  // the encoded source exactly as read
        std::string mimeType;
        std::string filename;
        std::optional<std::string> sourceURL;  // absent for a data URL
        std::string sha256;                    // of `data`, 64 lower-case hex digits
        platform::PixelSize dimensions;        // of the first image in `data`
    };

    struct NormalizedReferenceImage {
        std::filesystem::path fileURL;
        std::string mimeType;  // "image/png" or "image/jpeg"
        platform::PixelSize dimensions;
        FitPolicy policy = FitPolicy::fill;
        BackgroundMode background = BackgroundMode::transparent;
        std::string sourceSha256;
        std::string normalizedSha256;  // "?" for a cached file that could not be read
        std::string cacheKey;
        bool cacheHit = false;

        // The ten "preprocessing:normalized:" entries that go into the Tolm's meta.
        std::map<std::string, std::string> metadataEntries() const;
    };

    struct DecodedDataURI {
        std::string bytes;
        std::string mediaType;
    };

    struct EncodedImage {
        std::string bytes;
        std::string mimeType;
        std::string sha256;
    };

    // The image behind an image Tolm: its preprocessed file, its file, its stored asset (by file
    // name, then by id) or its data URL, the first that yields bytes. Asset names from the meta
    // are taken as one file name inside the workspace's "assets" folder and never lead outside it.
    [[nodiscard]] static std::expected<ReferenceImage, ReferenceImageNormalizerError> loadReference(
        const records::Tolm& tolm, const std::optional<workspace::Workspace>& workspace);

    // The reference drawn at width × height (rounded, halves away from zero) into the cache folder.
    [[nodiscard]] static std::expected<NormalizedReferenceImage, Failure> normalize(
        const ReferenceImage& reference, FitPolicy policy, BackgroundMode background,
        const std::filesystem::path& cacheDirectory, double width, double height);

    // "data:<type>[;…];base64,<payload>": the payload decoded strictly, and the media type.
    [[nodiscard]] static std::expected<DecodedDataURI, ReferenceImageNormalizerError> decodeDataURI(
        std::string_view text);

    // The text as a URL when it has a scheme, otherwise a file URL of the text as a path.
    static std::string referenceURL(std::string_view text);

    // The encoded source drawn at width × height and encoded as PNG (transparent) or JPEG.
    [[nodiscard]] static std::expected<EncodedImage, ReferenceImageNormalizerError> render(
        const ReferenceImage& reference, FitPolicy policy, BackgroundMode background, double width, double height);
};

}  // namespace tamsel::generation
