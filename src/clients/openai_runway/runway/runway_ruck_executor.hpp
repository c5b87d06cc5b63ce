#pragma once

// What the Runway flows share before anything is sent: the user's Runway key (Runway jobs run on
// the user's own key only, never through the maker's proxy), the aspect check on still images sent
// as video frames, the reference entries and tag sentence of a text-to-image prompt, and the media
// type of an input file by its extension.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/key_services.hpp"
#include "accounts/service_error.hpp"
#include "clients/executor_services.hpp"
#include "clients/google/media_dimension_settings.hpp"
#include "clients/openai_runway/runway_service.hpp"
#include "clients/openai_runway/runway_wire.hpp"
#include "jobs/api_exchange_capture.hpp"
#include "jobs/ruck_executor.hpp"
#include "jobs/ruck_ui_coordinator.hpp"
#include "platform/atomic_file.hpp"
#include "platform/await_main_thread.hpp"
#include "platform/clock.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "records/generation_context.hpp"
#include "records/generation_status.hpp"
#include "records/image_part.hpp"
#include "records/job_errors.hpp"
#include "records/ruck.hpp"
#include "records/ruck_pack.hpp"
#include "records/ruck_pack_finalizer.hpp"
#include "records/tolm.hpp"

namespace tamsel::clients {

// A Runway job refused before anything was sent (domain "Runway"): code 400 for an input Runway
// would refuse (it then carries {"error": the message} as the provider's reply, so the failure
// reads like one of Runway's own), code 0 for inputs no flow takes.
struct RunwayError {
    static constexpr std::string_view kDomain = "Runway";
    static constexpr std::int64_t kInvalidInput = 400;
    static constexpr std::int64_t kUnsupportedInputs = 0;

    std::int64_t code = kUnsupportedInputs;
    std::string description;
    std::optional<nlohmann::ordered_json> runwayErrorResponse;

    static RunwayError invalidInput(std::string message);
    static RunwayError unsupportedInputs(std::string message);

    std::string message() const { return description; }

    friend bool operator==(const RunwayError&, const RunwayError&) = default;
};

using platform::awaitMainThread;

// Where a flow's key comes from. Blocks the job's thread; nothing when the job was stopped first.
using RunwayKeySource = std::function<std::optional<accounts::KeyService::KeyResult>(std::stop_token)>;

// The key the Runway key service holds, else the keychain's (loaded once, then held), both asked
// for on the main thread, where the service lives, while the job's thread waits.
RunwayKeySource runwayKeyFromAccounts(accounts::KeyService& service);

// The job was stopped while a flow waited (for the key, the provider or the download).
struct RunwayJobStopped {
    friend bool operator==(const RunwayJobStopped&, const RunwayJobStopped&) = default;
};
using RunwayKeyFailure = std::variant<records::LLMError, RunwayJobStopped>;

// Why a Runway job ended without a result: a refusal before anything was sent (LLMError,
// RunwayError, RunwayValidationError, an input file that could not be read), a stopped job, or a
// provider stage (task creation, the wait, the download, storing the output) that failed and was
// recorded in the job folder, with the provider's reply and the flow's endpoint.
using RunwayJobFailure = std::variant<records::LLMError, RunwayError, RunwayValidationError, platform::FileError,
                                      RunwayJobStopped, jobs::APIExecutionError>;
std::string describe(const RunwayJobFailure& failure);

// The Runway client's error as the exchange capture reads it: a transfer failure as such, a
// refusal with the provider's reply under "runway_error_response".
jobs::FailureDescription describeFailure(const RunwayServiceError& error);

// The sizes the user's output shape picks for each Runway model.
struct RunwayRatios {
    RunwayTextToImageRatio textToImage = RunwayTextToImageRatio::r1920x1080;
    RunwayGen4TurboRatio gen4 = RunwayGen4TurboRatio::r1280x720;
    RunwayTransitionRatio transition = RunwayTransitionRatio::r1280x720;
    RunwayAlephRatio aleph = RunwayAlephRatio::r1280x720;
};

// The ratios the settings pick, read now, on the main thread where the settings live.
RunwayRatios pickedRunwayRatios(const MediaDimensionSettings& settings);

// What a Runway job takes from the application around it.
struct RunwayJobServices {
    // The coordinator's notifier; some events go straight to its status subject.
    records::GenerationStatusNotifier notifier;
    // The job's status tracker for a model label ("text-to-image", "aleph2", "veo3.1_fast",
    // "gen4_turbo"): a function that reports one event through it.
    std::function<std::function<void(const records::GenerationEvent::Value&)>(const records::GenerationContext&,
                                                                              const std::string& model)>
        tracker;
    RunwayKeySource key;
    // The image items as upload parts; unreadable items are left out and keep their number. None:
    // the application's conversion (`jobs::imageParts`), over the bytes the job's pack kept.
    std::function<std::vector<records::ImagePart>(const std::vector<records::Tolm>&, bool preferJPEG)> imageParts;
    RunwayRatios ratios;
    RunwayService::Options service = RunwayService::defaultOptions();
};

// The services of a job from the application's: the coordinator's notifier, a status tracker per
// flow, the user's Runway key from the accounts, the ratios the user's output shape picks (read on
// the main thread) and the shared Runway client. Nothing when the job was stopped while they were
// gathered.
std::optional<RunwayJobServices> applicationRunwayServices(const ExecutorServices& application,
                                                           jobs::RuckUICoordinator& coordinator, std::stop_token stop);

// The executor of Runway jobs. It keeps nothing between jobs; each job runs one of four flows.
class RunwayRuckExecutor final : public jobs::RuckExecutor {
public:
    using ServicesFactory = std::function<std::optional<RunwayJobServices>(jobs::RuckUICoordinator&, std::stop_token)>;

    // Each job's services from the application's (applicationRunwayServices).
    explicit RunwayRuckExecutor(ExecutorServices application);
    explicit RunwayRuckExecutor(ServicesFactory services);

    // The frame's entry: the job's services, then the flow. A stopped job ends as cancelled, a
    // recorded exchange as itself, and any other failure by its description, domain and code
    // ("Runway" 400 or 0, "LLMError", "RunwayValidationError").
    [[nodiscard]] std::expected<std::vector<records::RuckResult>, jobs::RuckFailure> execute(
        const records::RuckPack& pack, const records::Ruck& ruck, jobs::RuckUICoordinator& coordinator,
        std::stop_token stop) override;

    // A flow's failure as the frame records it.
    static jobs::RuckFailure ruckFailure(RunwayJobFailure failure);

    // The key for one flow run. With no key stored the job's status subject gets one
    // generationFailed event ("Runway API key missing") and the flow fails with apiKeyMissing; any
    // other failure to load is unknown with "Failed to load Runway API key: " + its text, without
    // an event.
    [[nodiscard]] static std::expected<std::string, RunwayKeyFailure> loadRunwayKey(
        const records::GenerationContext& context, platform::Broadcast<records::GenerationStatusEvent>& statusEvents,
        const RunwayKeySource& keySource, std::stop_token stop = {});

    // Runway takes still frames between 1:2 and 2:1 (both bounds included). Reads the stated pixel
    // size only; the pixels are never decoded. The message names the image by `label` ("Image"
    // when none): "First image aspect ratio (3.000) must be between 0.5 and 2.0. Current image:
    // 3000.0×1000.0)".
    [[nodiscard]] static std::expected<void, RunwayError> validateAspectRatio(std::span<const std::byte> bytes,
                                                                              std::optional<std::string_view> label);

    // One reference per part, in order: the part as a data URL, tagged with the part's tag.
    static std::vector<RunwayReferenceImage> referenceImageEntries(const std::vector<records::ImagePart>& parts);

    // The prompt with "\nUse @img1 and @img2 as references." naming every tag the prompt does not
    // already mention as "@" + tag (a plain substring test, case-sensitive); unchanged when it
    // mentions them all or there are no references.
    static std::string promptAddingReferenceTags(std::string_view prompt,
                                                 const std::vector<RunwayReferenceImage>& references);

    // The media type of the image and video files Runway takes (png, jpg/jpeg, gif, webp, mp4,
    // mov, in any case); "application/octet-stream" for every other extension.
    static std::string mediaMimeType(std::string_view fileExtension);

    using Result = std::expected<std::vector<records::RuckResult>, RunwayJobFailure>;

    // Picks the flow: an image job is text-to-image; a video job with one video input is
    // video-to-video, with two image inputs and the dual-image flag a transition, otherwise
    // image-to-video. Blocks; run it on the job's thread.
    [[nodiscard]] Result execute(const records::RuckPack& pack, const records::Ruck& ruck,
                                 const RunwayJobServices& services, std::stop_token stop = {}) const;

    [[nodiscard]] Result generateTextToImage(const records::RuckPack& pack, const records::Ruck& ruck,
                                             const RunwayJobServices& services, std::stop_token stop = {}) const;
    [[nodiscard]] Result generateVideoToVideo(const records::RuckPack& pack, const records::Ruck& ruck,
                                              const RunwayJobServices& services, std::stop_token stop = {}) const;
    [[nodiscard]] Result generateDualImageTransition(const records::RuckPack& pack, const records::Ruck& ruck,
                                                     const RunwayJobServices& services,
                                                     std::stop_token stop = {}) const;
    [[nodiscard]] Result generateImageToVideo(const records::RuckPack& pack, const records::Ruck& ruck,
                                              const RunwayJobServices& services, std::stop_token stop = {}) const;

    // Whether the job's parameters ask for a transition between two frames.
    static bool forceDualImage(const records::Ruck& ruck);

    const platform::Logger& logger() const { return logger_; }

private:
    platform::Logger logger_;
    ServicesFactory services_;
};

}  // namespace tamsel::clients
