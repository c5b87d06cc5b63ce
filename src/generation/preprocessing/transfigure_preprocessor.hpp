#pragma once

// Before a job's executor sends reference images, each image item is drawn as the canvas shows it:
// the shape's crop, mirroring and rotation applied, and flattened onto black or white when the user
// chose that background. The drawing is stored in the workspace's "assets/processed" folder under
// "transfigure-" + the SHA-256 of its bytes + ".png" or ".jpg", the item is pointed at it, and one
// step (stage imageTransfigure) records what was done. An item that already carries the record of
// an earlier drawing of the same source, background and transform is pointed at that drawing again.
//
// The picture's EXIF orientation is applied first: the canvas shows the picture upright, and the
// crop corners are relative to that. Everything here blocks on files, the network and image work:
// run it on the job's thread, never on the main thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <vips/vips8>

#include "generation/ruck_generation_workflow.hpp"
#include "records/error_value.hpp"
#include "records/preprocessing.hpp"
#include "records/tolm.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::generation {

// A rectangle in picture units (0 to 1), origin top left.
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const NormalizedRect&, const NormalizedRect&) = default;
};

// The transform of an image shape as its item's meta carries it.
struct CanvasTransformSummary {
    std::optional<NormalizedRect> appliedCropNormalized;
    bool flipX = false;
    bool flipY = false;
    double rotationRadians = 0;

    // "cropTopLeftX/Y", "cropBottomRightX/Y" (all four, with a width and height above 0.001),
    // "flipX", "flipY" ("true" in any letter case) and "rotation" (radians; else 0).
    static CanvasTransformSummary fromMeta(const records::StringMap& meta);
    // Whether the picture must be drawn anew for the canvas's look under `background`.
    bool needsWork(records::PreprocessingBackgroundMode background) const;

    friend bool operator==(const CanvasTransformSummary&, const CanvasTransformSummary&) = default;
};

enum class TransfigurePreprocessorError { imageDecodeFailed, imageEncodeFailed };

struct TransfigureReuseOutcome {
    records::Tolm tolm;
    records::StringMap metadata;
};

struct TransfigureRenderResult {
    vips::VImage bitmap;
    // The crop applied, after clamping and mirroring; nothing when the whole picture was kept.
    std::optional<NormalizedRect> crop;
    bool flipX = false;
    bool flipY = false;
    // Radians, counter-clockwise as seen, reduced modulo 2π.
    double angle = 0;
};

struct TransfigureEncoded {
    std::string bytes;
    std::string mime;
    std::string extension;
};

struct TransfigurePreprocessor {
    TransfigurePreprocessor() = delete;

    // Bytes of an http or https URL, or nothing (an answer outside 2xx, a failed exchange).
    using Fetch = std::function<std::optional<std::string>(const std::string& url, std::stop_token stop)>;

    // Pictures larger than this many pixels are refused as undecodable rather than drawn.
    static constexpr double kMaxPixels = 100'000'000;

    struct Result {
        std::vector<records::Tolm> tolms;
        std::vector<records::PreprocessingStep> steps;
    };

    // The items in their order, drawn or pointed at earlier drawings where needed, and one step per
    // such image. Without image items nothing is created on disk. Fails when the output folder
    // cannot be made, a named file cannot be read, a picture cannot be decoded or encoded, or an
    // output cannot be written; files written for earlier items stay.
    [[nodiscard]] static std::expected<Result, records::ErrorValue> process(
        const std::vector<records::Tolm>& tolms, const workspace::Workspace& workspace,
        records::PreprocessingBackgroundMode background, std::stop_token stop = {}, const Fetch& fetch = {});

    // The bytes of an image item: its "fileURL", its "preprocessing:fileURL", a data URL in its
    // `dataRef`, or the file or http(s) address its `dataRef` names. Files are read only inside the
    // workspace folder; the loopback asset server's addresses are read from the assets folder.
    // Nothing when none of them gives bytes; an error when a named file cannot be read.
    [[nodiscard]] static std::expected<std::optional<std::string>, records::ErrorValue> resolveImageData(
        const records::Tolm& tolm, const workspace::Workspace& workspace, std::stop_token stop, const Fetch& fetch,
        bool skipFileEntries = false);

    // A plain GET; nothing for an answer outside 2xx or a failed exchange (both logged).
    static std::optional<std::string> fetchRemoteAsset(const std::string& url, std::stop_token stop);

    // The earlier drawing the item's record names, when source, background and transform match and
    // the file still holds what was recorded (or its hash-named twin in `processedDirectory` does).
    static std::optional<TransfigureReuseOutcome> reuseOutcome(const records::Tolm& tolm,
                                                               records::PreprocessingBackgroundMode background,
                                                               const std::string& sourceSha,
                                                               const std::filesystem::path& processedDirectory);
    // The item pointed at `file`: "fileURL", "preprocessing:fileURL" and, from "preprocessing:mime",
    // "mime" and "assetMimeType".
    static records::Tolm pointTolm(records::Tolm tolm, const std::filesystem::path& file);

    static NormalizedRect mirrorCrop(const NormalizedRect& crop, bool flipX, bool flipY);
    // The crop that render() applies for the summary: clamped, mirrored, clamped; nothing for none
    // or one that keeps the whole picture.
    static std::optional<NormalizedRect> effectiveCrop(const CanvasTransformSummary& summary);
    // The angle render() turns the picture by, counter-clockwise as seen, reduced modulo 2π.
    static double effectiveAngle(const CanvasTransformSummary& summary);

    // Crop, then turn about the centre, then mirror vertically and horizontally. `image` is 8-bit
    // sRGB, oriented upright. Corners a turn uncovers are transparent.
    [[nodiscard]] static std::expected<TransfigureRenderResult, TransfigurePreprocessorError> render(
        const vips::VImage& image, const CanvasTransformSummary& summary);
    [[nodiscard]] static std::expected<vips::VImage, TransfigurePreprocessorError> flatten(
        const vips::VImage& image, records::PreprocessingBackgroundMode background);
    // PNG for a transparent background, JPEG at quality 0.92 otherwise.
    [[nodiscard]] static std::expected<TransfigureEncoded, TransfigurePreprocessorError> encode(
        const vips::VImage& image, records::PreprocessingBackgroundMode background);

    // "png" for image/png, "jpg" for image/jpeg or image/jpg, else the path extension or "png".
    static std::string fileExtension(std::optional<std::string_view> mimeType, std::string_view pathExtension);
    // "%.6f" without trailing zeros and point; "0" when nothing is left.
    static std::string formatDecimal(double value);
};

// The transfigure stage of the generation workflow, over the preprocessor and its real fetch.
RuckGenerationWorkflow::TransfigureStage transfigureStage();

}  // namespace tamsel::generation
