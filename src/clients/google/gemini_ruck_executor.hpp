#pragma once

// The executor the Gemini service runs its jobs with: it picks the model step from the job's
// output kind, the high-fidelity setting and whether the job is a transition through its images,
// and hands the job to the generic executor of that step.

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

#include "clients/executor_services.hpp"
#include "clients/google/gemini_steps.hpp"
#include "clients/google/generic_ruck_executor.hpp"
#include "jobs/ruck_executor.hpp"
#include "jobs/ruck_ui_coordinator.hpp"
#include "platform/settings_store.hpp"
#include "records/generation_status.hpp"
#include "records/job_errors.hpp"
#include "records/ruck.hpp"
#include "records/ruck_pack.hpp"
#include "records/ruck_pack_finalizer.hpp"

namespace tamsel::clients {

// The generic executors a Gemini job may run on.
using GeminiStepExecutor = std::variant<GenericRuckExecutor<clients::Gemini2_5Flash::GenerateText>,
                                        GenericRuckExecutor<clients::Gemini2_5FlashImage::GenerateImage>,
                                        GenericRuckExecutor<clients::Gemini3ProImage::GenerateImage>,
                                        GenericRuckExecutor<clients::Veo3_1::TextToVideoWithReferences>,
                                        GenericRuckExecutor<clients::Veo3_1::GenericTextToVideo<clients::Veo3_1>>,
                                        GenericRuckExecutor<clients::Veo3_1::GenericTextToVideo<clients::Veo3_1Fast>>>;

// Where a job's services come from; nothing when the job was stopped before they came, or they
// did not come in time.
using GeminiJobServicesSource = std::function<std::optional<GeminiJobServices>(std::stop_token)>;

// From the application's services: the Gemini credential the accounts hold now and the user's
// shapes, both read on the main thread while the job's thread waits. It names no image conversion,
// so the job uploads its images as they are (JPEG and PNG), from the bytes its pack kept.
GeminiJobServicesSource geminiJobServicesFromApplication(const ExecutorServices& services);

class GeminiRuckExecutor final : public jobs::RuckExecutor {
public:
    // The HiFi choice, credentials and shapes of `services`.
    explicit GeminiRuckExecutor(const ExecutorServices& services);
    // Reads the high-fidelity setting from `userDefaults` at every job.
    GeminiRuckExecutor(const platform::SettingsStore& userDefaults, GeminiJobServicesSource services)
        : userDefaults_(&userDefaults), services_(std::move(services)) {}

    // The job with the services of this moment, reporting on the coordinator's notifier. A
    // stopped job ends as cancelled; any other failure as the job error's description.
    [[nodiscard]] std::expected<std::vector<records::RuckResult>, jobs::RuckFailure> execute(
        const records::RuckPack& pack, const records::Ruck& ruck, jobs::RuckUICoordinator& coordinator,
        std::stop_token stop) override;

    // Runs the job on the step the job and the setting choose (see makeExecutor); what that
    // executor ends with is the job's outcome. The pack learns the credential values the
    // authorization sends (its secrets). Blocks.
    [[nodiscard]] std::expected<std::vector<records::RuckResult>, records::LLMError> execute(
        const records::RuckPack& pack, const records::Ruck& ruck, const records::GenerationStatusNotifier& notifier,
        const GeminiJobServices& services, std::stop_token stop = {}) const;

    // Text on Gemini 2.5 Flash; images on Nano Banana Pro with high fidelity, else Nano Banana; a
    // transition's video on Veo 3.1 with high fidelity, else Veo 3.1 Fast; any other video from
    // references on Veo 3.1, only with high fidelity. Audio and composites are refused.
    [[nodiscard]] static std::expected<GeminiStepExecutor, records::LLMError> makeExecutor(const records::Ruck& ruck,
                                                                                           bool hiFi);

private:
    const platform::SettingsStore* userDefaults_;
    GeminiJobServicesSource services_;
};

}  // namespace tamsel::clients
