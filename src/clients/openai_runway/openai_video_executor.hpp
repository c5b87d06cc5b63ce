#pragma once

// A video job with Sora: the job's texts become the prompt and its first image, already fitted to
// the video's frame by the reference preprocessing, the "input_reference"; one multipart "videos"
// request creates the provider's video job, which is checked at once and then every 4 s, at most
// 60 times, until it is completed or failed; the finished video is downloaded into
// "outputs/out_openai_vid_<tag>.mp4" and becomes one video item.
//
// The request is recorded in the job folder before it is sent, and every failure from then on is
// recorded with what the provider answered (a failed job as a 422 with the job itself, a job that
// never finished as a 504). Everything blocks: run it on the job's worker thread; a stop request
// ends a wait or a transfer at once.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "clients/google/media_dimension_settings.hpp"
#include "clients/openai_runway/openai_image_executor.hpp"
#include "clients/openai_runway/openai_job.hpp"
#include "clients/openai_runway/openai_wire.hpp"
#include "jobs/api_exchange_capture.hpp"
#include "platform/settings_store.hpp"
#include "records/job_errors.hpp"
#include "records/preprocessing.hpp"
#include "records/ruck.hpp"
#include "records/ruck_pack.hpp"
#include "records/ruck_pack_finalizer.hpp"
#include "records/tolms_specification.hpp"

namespace tamsel::clients {

// The media settings a Sora job follows, read once when the job is made.
struct SoraVideoSettings {
    MediaSize size{1280, 720};
    ReferenceFitPolicy fitPolicy = ReferenceFitPolicy::fill;
    records::PreprocessingBackgroundMode background = records::PreprocessingBackgroundMode::transparent;
};

// What a Sora job needs of the application besides the shared OpenAI services.
struct OpenAIVideoJobServices : OpenAIJobServices {
    // The HiFi switch: "sora-2-pro" when on.
    std::function<bool()> highFidelity;
    std::function<SoraVideoSettings()> videoSettings;
};

// The settings of this moment for the sizes a Sora job may ask for. Main thread, where the
// settings live.
SoraVideoSettings soraVideoSettings(MediaDimensionSettings& settings);

// The HiFi switch as the user defaults hold it now (absent means off).
bool highFidelityModeEnabled(const platform::SettingsStore& userDefaults);

// How a video job ended without a video.
struct VideoExecutorError {
    enum class Case { jobFailed, pollTimeout };
    Case errorCase = Case::pollTimeout;
    // The job as last checked, for jobFailed.
    std::optional<OpenAIVideoJob> job;

    // The provider's own reason for a failed job when it gave one.
    std::string message() const;
};

// As failure captures read it; the text the user sees comes from the status recorded with it (422
// with the failed job as the reply, 504).
jobs::FailureDescription describeFailure(const VideoExecutorError& error);

struct OpenAIVideoRuckExecutor {
    // The two sizes both Sora models are asked for.
    static constexpr std::array kAllowedSizes = {SoraVideoSize::landscape1280x720, SoraVideoSize::portrait720x1280};
    static constexpr std::int64_t kMaximumStatusChecks = 60;
    static constexpr double kStatusCheckInterval = 4.0;
    static constexpr std::string_view kDefaultPrompt =
        "Create a cinematic short video inspired by the selected canvas content.";

    std::int64_t defaultVideoDurationSeconds = 8;

    // At most one image, any number of texts, nothing else.
    static const records::TolmsSpecification& specification();

    using Failure = std::variant<records::LLMError, jobs::APIExecutionError>;

    // One result, or the failure: "Missing interaction ID", apiKeyMissing (after
    // cancelingGeneration), or an APIExecutionError recorded in the job folder.
    [[nodiscard]] std::expected<std::vector<records::RuckResult>, Failure> execute(
        const records::RuckPack& pack, const records::Ruck& ruck, const OpenAIVideoJobServices& services,
        std::stop_token stop = {}) const;

    // "out_openai_vid_" + the job id's first 8 characters in lower case + ".mp4".
    static std::string outputFileName(const platform::Uuid& ruckID);
};

}  // namespace tamsel::clients
