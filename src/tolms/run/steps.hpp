#pragma once

// The library's pipeline steps. Each is an immutable value that may serve several runs at once;
// each returns a new context (or the one it was given) and never changes the one it receives.

#include <cstdint>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <variant>

#include "tolms/core/image_processing.hpp"
#include "tolms/core/media.hpp"
#include "tolms/pipeline/pipeline_context.hpp"
#include "tolms/run/provider.hpp"

namespace tolms {

// ---- validation and generation ----

// The model's validate() on the run's inputs, then the clip length the options ask for against
// the model's output constraints (checkVideoDuration); the context passes on unchanged.
class ValidateInputStep final : public PipelineStep {
public:
    std::string name() const override { return "ValidateInput"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;
};

// The provider's request(context): its context (with the outputs) or its failure, unchanged.
class GenerateStep final : public PipelineStep {
public:
    std::string name() const override { return "Generate"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;
};

// ---- prices ----
// Both pass the context on unchanged and fail never. A model that is not priced, or has no price
// list for the run's provider, gives no event.

// Reports priceEstimated: the price list applied to the model's estimated usage.
class EstimatePriceStep final : public PipelineStep {
public:
    std::string name() const override { return "EstimatePrice"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;
};

// Reports priceRaw (when a PriceRawCharge was left under "priceRawCharge"), then priceActual: the
// price list applied to PriceUsage::actualUsage of the outputs, with the usage the provider left
// under "priceUsage" winning and the estimate filling the gaps.
class ActualPriceStep final : public PipelineStep {
public:
    std::string name() const override { return "ActualPrice"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;
};

// ---- loading the inputs ----

// Brings every media input into the form the provider needs. With an uploader, inline media and
// local files are uploaded and replaced by the provider's URLs (a local file by its path, so that
// an uploader that sends from disk never reads it whole), remote URLs pass unchanged.
// Without one, remote URLs and local files are read into inline media (format from the path's
// extension) and inline media stays. Images, videos, audios and positioned images are loaded at
// the same time, each list one input after the other; the first failure in that list order wins.
class LoadInputStep final : public PipelineStep {
public:
    explicit LoadInputStep(std::shared_ptr<const InputUploader> uploader = nullptr) : uploader_(std::move(uploader)) {}

    std::string name() const override { return "LoadInput"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;

    const std::shared_ptr<const InputUploader>& uploader() const { return uploader_; }

    // A GET without credentials; a status outside 200-299 or a transport failure is downloadFailed.
    [[nodiscard]] static std::expected<Bytes, PipelineError> downloadData(const URL& url, std::stop_token stop);

private:
    std::shared_ptr<const InputUploader> uploader_;
};

// ---- constraints on the inputs ----

// The first inline image (video, audio) whose format is not allowed fails with invalidInputFormat;
// URL inputs and positioned images are not examined.
class ConstrainImageFormatStep final : public PipelineStep {
public:
    explicit ConstrainImageFormatStep(std::set<ImageFormat> allowedFormats)
        : allowedFormats_(std::move(allowedFormats)) {}
    std::string name() const override { return "ConstrainImageFormat"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;
    const std::set<ImageFormat>& allowedFormats() const { return allowedFormats_; }

private:
    std::set<ImageFormat> allowedFormats_;
};

class ConstrainVideoFormatStep final : public PipelineStep {
public:
    explicit ConstrainVideoFormatStep(std::set<VideoFormat> allowedFormats)
        : allowedFormats_(std::move(allowedFormats)) {}
    std::string name() const override { return "ConstrainVideoFormat"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;
    const std::set<VideoFormat>& allowedFormats() const { return allowedFormats_; }

private:
    std::set<VideoFormat> allowedFormats_;
};

class ConstrainAudioFormatStep final : public PipelineStep {
public:
    explicit ConstrainAudioFormatStep(std::set<AudioFormat> allowedFormats)
        : allowedFormats_(std::move(allowedFormats)) {}
    std::string name() const override { return "ConstrainAudioFormat"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;
    const std::set<AudioFormat>& allowedFormats() const { return allowedFormats_; }

private:
    std::set<AudioFormat> allowedFormats_;
};

// UTF-8 bytes of the texts plus the bytes of inline images, videos and audios above maxBytes:
// inputTooLarge.
class ConstrainByteSizeStep final : public PipelineStep {
public:
    explicit ConstrainByteSizeStep(std::int64_t maxBytes) : maxBytes_(maxBytes) {}
    std::string name() const override { return "ConstrainByteSize"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;
    std::int64_t maxBytes() const { return maxBytes_; }

private:
    std::int64_t maxBytes_;
};

// The texts' user-perceived characters ÷ charsPerToken, truncated, above maxTokens:
// tokenLimitExceeded. A charsPerToken that is not above 0 (or an estimate that is not finite)
// counts every character as a token.
class ConstrainTokenSizeStep final : public PipelineStep {
public:
    ConstrainTokenSizeStep(std::int64_t maxTokens, double charsPerToken)
        : maxTokens_(maxTokens), charsPerToken_(charsPerToken) {}
    std::string name() const override { return "ConstrainTokenSize"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;
    std::int64_t maxTokens() const { return maxTokens_; }
    double charsPerToken() const { return charsPerToken_; }

private:
    std::int64_t maxTokens_;
    double charsPerToken_;
};

// Redraws every inline image (and positioned image) at exactly width × height by the scale mode
// over the background, in outputFormat or else the image's own format; image URLs pass unchanged.
// The two lists are redrawn at the same time. A failed redraw: taskFailed "Image resize failed: …".
class ConstrainImageDimensionsStep final : public PipelineStep {
public:
    ConstrainImageDimensionsStep(std::int64_t width, std::int64_t height, ScaleMode scaleMode,
                                 std::optional<ImageFormat> outputFormat, Color backgroundColor)
        : targetWidth_(width),
          targetHeight_(height),
          scaleMode_(scaleMode),
          outputFormat_(outputFormat),
          backgroundColor_(backgroundColor) {}
    std::string name() const override { return "ConstrainImageDimensions"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;

    std::int64_t targetWidth() const { return targetWidth_; }
    std::int64_t targetHeight() const { return targetHeight_; }
    ScaleMode scaleMode() const { return scaleMode_; }
    std::optional<ImageFormat> outputFormat() const { return outputFormat_; }
    Color backgroundColor() const { return backgroundColor_; }

private:
    std::int64_t targetWidth_;
    std::int64_t targetHeight_;
    ScaleMode scaleMode_;
    std::optional<ImageFormat> outputFormat_;
    Color backgroundColor_;
};

// These three pass the context on unchanged; their fields describe the limit only.
class ConstrainVideoDimensionsStep final : public PipelineStep {
public:
    ConstrainVideoDimensionsStep(DimensionConstraints constraints, ScaleMode scaleMode)
        : constraints_(constraints), scaleMode_(scaleMode) {}
    std::string name() const override { return "ConstrainVideoDimensions"; }
    StepResult execute(const PipelineContext& context, std::stop_token) const override { return context; }
    const DimensionConstraints& constraints() const { return constraints_; }
    ScaleMode scaleMode() const { return scaleMode_; }

private:
    DimensionConstraints constraints_;
    ScaleMode scaleMode_;
};

class ConstrainVideoDurationStep final : public PipelineStep {
public:
    explicit ConstrainVideoDurationStep(double maxDurationSeconds) : maxDurationSeconds_(maxDurationSeconds) {}
    std::string name() const override { return "ConstrainVideoDuration"; }
    StepResult execute(const PipelineContext& context, std::stop_token) const override { return context; }
    double maxDurationSeconds() const { return maxDurationSeconds_; }

private:
    double maxDurationSeconds_;
};

class ConstrainAudioDurationStep final : public PipelineStep {
public:
    explicit ConstrainAudioDurationStep(double maxDurationSeconds) : maxDurationSeconds_(maxDurationSeconds) {}
    std::string name() const override { return "ConstrainAudioDuration"; }
    StepResult execute(const PipelineContext& context, std::stop_token) const override { return context; }
    double maxDurationSeconds() const { return maxDurationSeconds_; }

private:
    double maxDurationSeconds_;
};

// ---- intermediate results into outputs ----
// Each reads a text left under its key; a missing key or a value that is not a string leaves the
// context as it is.

// The kind and format of the output a file step makes.
struct OutputFileFormat {
    std::variant<ImageFormat, VideoFormat, AudioFormat> format;

    static OutputFileFormat image(ImageFormat format) { return {format}; }
    static OutputFileFormat video(VideoFormat format) { return {format}; }
    static OutputFileFormat audio(AudioFormat format) { return {format}; }

    std::string_view fileExtension() const;
    // The data case with the bytes, or the file case with the path.
    PipelineOutput dataOutput(Bytes bytes) const;
    PipelineOutput fileOutput(std::filesystem::path file) const;
};

// Base64 text under `outputKey` as an output: in memory without an output folder, else written
// to "<filename>.<extension>" there (the same file on every run). Undecodable text:
// base64DecodingFailed; a failed write: fileWriteFailed.
class Base64ToFileStep final : public PipelineStep {
public:
    Base64ToFileStep(std::string outputKey, std::string filename, OutputFileFormat format)
        : outputKey_(std::move(outputKey)), filename_(std::move(filename)), format_(format) {}
    std::string name() const override { return "Base64ToFile"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;

private:
    std::string outputKey_;
    std::string filename_;
    OutputFileFormat format_;
};

// A URL under `urlKey` fetched (no credentials) into an output, as Base64ToFileStep writes it. A
// text that is no URL leaves the context as it is; every failure is downloadFailed.
class DownloadToFileStep final : public PipelineStep {
public:
    DownloadToFileStep(std::string urlKey, std::string filename, OutputFileFormat format)
        : urlKey_(std::move(urlKey)), filename_(std::move(filename)), format_(format) {}
    std::string name() const override { return "DownloadToFile"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;

private:
    std::string urlKey_;
    std::string filename_;
    OutputFileFormat format_;
};

// Records the task id under `taskIdKey` as "pendingTaskId" and returns at once: it neither waits
// nor polls (the two times are kept for whoever builds on it).
class WaitForTaskStep final : public PipelineStep {
public:
    WaitForTaskStep(std::string taskIdKey, double maxWaitSeconds, double pollIntervalSeconds)
        : taskIdKey_(std::move(taskIdKey)),
          maxWaitSeconds_(maxWaitSeconds),
          pollIntervalSeconds_(pollIntervalSeconds) {}
    std::string name() const override { return "WaitForTask"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;
    double maxWaitSeconds() const { return maxWaitSeconds_; }
    double pollIntervalSeconds() const { return pollIntervalSeconds_; }

private:
    std::string taskIdKey_;
    double maxWaitSeconds_;
    double pollIntervalSeconds_;
};

// The input texts joined by the separator, under "concatenatedText".
class TextConcatenateStep final : public PipelineStep {
public:
    explicit TextConcatenateStep(std::string separator) : separator_(std::move(separator)) {}
    std::string name() const override { return "TextConcatenate"; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override;
    const std::string& separator() const { return separator_; }

private:
    std::string separator_;
};

}  // namespace tolms
