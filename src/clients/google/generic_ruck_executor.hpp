#pragma once

// A job that one model step of the Gemini client does: the job's input items become the step
// (prompt, images), the step runs through a GeminiAPIInteractor made for the job's credential, and
// its outputs become the job's results. The executor is generic over the step type, whose input
// declaration also serves the Generate rule.

#include <concepts>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clients/google/gemini_interactor.hpp"
#include "clients/google/gemini_steps.hpp"
#include "jobs/api_exchange_capture.hpp"
#include "jobs/generation_status_tracker.hpp"
#include "platform/clock.hpp"
#include "platform/try.hpp"
#include "records/generation_context.hpp"
#include "records/generation_event.hpp"
#include "records/generation_status.hpp"
#include "records/job_errors.hpp"
#include "records/openai_requests.hpp"
#include "records/ruck.hpp"
#include "records/ruck_pack.hpp"
#include "records/ruck_pack_finalizer.hpp"
#include "records/tolm.hpp"
#include "records/tolms_specification.hpp"

namespace tamsel::clients {

// A provider step a job can be turned into: the items it accepts, the output it announces, its
// model (whose display name the status texts show) and how it is built from the job's items.
template <class S>
concept RuckStep = requires(const std::vector<records::Tolm>& items, const clients::StepSettings& settings) {
    { S::inputSpecification() } -> std::convertible_to<records::TolmsSpecification>;
    { S::expectedOutput(settings) } -> std::same_as<clients::ExpectedOutput>;
    { S::Model::displayName } -> std::convertible_to<std::string_view>;
    { S::make(items, settings) } -> std::same_as<std::expected<S, records::LLMError>>;
};

// A step the Gemini client can run: it describes its first exchange.
template <class S>
concept GeminiAPIRepresentable = RuckStep<S> &&
    requires(const S& step, const records::ImagePartConversion& imageParts) {
    { step.interaction(imageParts) } -> std::same_as<std::expected<clients::GeminiAPIInteraction, records::LLMError>>;
};

// What a Gemini job takes from the application when it is made, on the main thread.
struct GeminiJobServices {
    // The job's Gemini credential as the client's authorisation; nothing when the user has none.
    std::optional<clients::GeminiAuthorizationSource> authorization;
    // The user's shapes, as the Gemini and Veo models name them.
    clients::StepSettings settings;
    // The job's image items as uploads. A source that gives none gets the application's conversion
    // (`jobs::imageParts`) over the bytes the job's pack kept.
    records::ImagePartConversion imageParts;
    // The client's provider base, clock and loader (tests point them at a fake server). The clock
    // also times the job's elapsed seconds.
    clients::GeminiAPIInteractor::Options interactor;
};

inline constexpr std::string_view kNoAPIAvailableForStep = "No API available for step";

// A failure of the Gemini client as the job error it ends a job with: a job error as it is,
// anything else as `unknown` with its description (for a refused or filtered answer, the
// service's own message); a refusal also carries its HTTP status, by which a job is retryable.
records::LLMError jobError(const clients::GeminiFailure& failure);

// The Gemini client's own error as the exchange capture reads it; a refused coupon counts as a
// balance refusal.
jobs::FailureDescription describeFailure(const GeminiError& error);

inline constexpr std::string_view kMissingInteractionID = "Missing interaction ID";
inline constexpr std::string_view kNoOutputs = "Gemini returned no output";

// The step's outputs as finished items, in order, stopping at the first that cannot be read. A
// downloaded video is read into its item and its temporary file removed, whatever the outcome.
[[nodiscard]] std::expected<std::vector<records::Tolm>, records::LLMError> resolveOutputs(
    std::vector<clients::RuckStepOutput> outputs, clients::GeminiVideoRatio fallbackRatio, platform::Clock& clock);

// The results of the items, in order, none tied to a request (endpoint "/", no method, an empty
// request). Each item's content is kept in the job's "outputs" folder as "out_txt_", "out_img_" or
// "out_vid_" + the job id's first 8 characters (then "_2", "_3", ... for later items) + the
// extension of its type, and the result names that file; an item whose content cannot be written
// names "/".
std::vector<records::RuckResult> storedResults(const records::RuckPack& pack, const records::Ruck& ruck,
                                               std::vector<records::Tolm> items);

// Builds the step from the items and runs it to its outputs. Blocks; stopping the token ends the
// exchange at once.
template <RuckStep Step>
[[nodiscard]] std::expected<std::vector<clients::RuckStepOutput>, records::LLMError> runStep(
    const std::vector<records::Tolm>& items, const GeminiJobServices& services, std::stop_token stop = {}) {
    auto step = TAMSEL_TRY(Step::make(items, services.settings));
    if constexpr (!GeminiAPIRepresentable<Step>) {
        return std::unexpected(records::LLMError::unknown(std::string(kNoAPIAvailableForStep)));
    } else {
        if (!services.authorization) {
            return std::unexpected(records::LLMError::unknown(std::string(kNoAPIAvailableForStep)));
        }
        const clients::GeminiAPIInteractor interactor(*services.authorization, services.interactor);
        auto outputs =
            TAMSEL_TRY_OR(clients::perform(interactor, step, services.imageParts, std::move(stop)), jobError);
        return outputs;
    }
}

// The executor of the jobs one step type does. No state: one value is made per job.
template <RuckStep Step>
struct GenericRuckExecutor {
    using StepType = Step;

    // The items the step accepts.
    static const records::TolmsSpecification& specification() {
        static const records::TolmsSpecification declared = Step::inputSpecification();
        return declared;
    }

    // Runs the job on the pack's input items and reports its progress to a tracker of its own on
    // `notifier`: connecting, preparing (the step's announced size), generating. Its end reaches
    // the caller only (the frame reports it); a step that ends without any output fails with
    // noData. One result per item, in output order, each kept in the job's "outputs" folder. Blocks.
    [[nodiscard]] std::expected<std::vector<records::RuckResult>, records::LLMError> execute(
        const records::RuckPack& pack, const records::Ruck& ruck, const records::GenerationStatusNotifier& notifier,
        const GeminiJobServices& services, std::stop_token stop = {}) const {
        const clients::ExpectedOutput expected = Step::expectedOutput(services.settings);
        const auto context = records::GenerationContext::forRuck(ruck);
        if (!context) {
            return std::unexpected(records::LLMError::unknown(std::string(kMissingInteractionID)));
        }
        platform::Clock& clock =
            services.interactor.clock != nullptr ? *services.interactor.clock : platform::Clock::real();
        jobs::GenerationStatusTracker tracker(*context, std::string(Step::Model::displayName), notifier, clock);
        tracker.handle(records::GenerationEvent::ValidatingGeneration{});
        tracker.handle(records::GenerationEvent::PreparingGeneration{expected.width, expected.height});
        tracker.handle(records::GenerationEvent::StartingGeneration{});

        auto outputs = TAMSEL_TRY(runStep<Step>(records::RuckPack::inputTolms(pack.inputs), services, std::move(stop)));
        auto items = TAMSEL_TRY(resolveOutputs(std::move(outputs), services.settings.videoRatio, clock));
        // An answer the service gave without anything in it is no result the person can see: the
        // job fails, so that it ends on the canvas and in its folder as one.
        if (items.empty()) {
            return std::unexpected(records::LLMError::noData(std::string(kNoOutputs)));
        }
        return storedResults(pack, ruck, std::move(items));
    }
};

}  // namespace tamsel::clients
