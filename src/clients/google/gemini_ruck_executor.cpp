/*
 * Runs a Gemini job in two stages. The public entry first obtains the job's services (credential,
 * shapes, interactor options) from a source that may hop to the main thread, then hands them to
 * the inner overload. That overload registers the credential values with the pack, settles the
 * high-fidelity choice, picks a model step and runs its generic executor. Errors travel back as
 * LLMError and become the job's failure in the outer call, where a stop request takes precedence
 * over the error's own text.
 */
#include "clients/google/gemini_ruck_executor.hpp"

#include <chrono>
#include <string>

#include "accounts/api_authenticator.hpp"
#include "jobs/api_exchange_capture.hpp"
#include "jobs/executor_inputs.hpp"
#include "jobs/image_parts.hpp"
#include "jobs/video_ruck_parameters.hpp"
#include "platform/await_main_thread.hpp"
#include "platform/enum_text.hpp"
#include "platform/try.hpp"

namespace tamsel::clients {
namespace {

using jobs::describeFailure;
using jobs::imagePartConversion;
using jobs::RuckFailure;
using jobs::RuckUICoordinator;
using jobs::videoParameters;
using jobs::VideoRuckParameters;
using platform::awaitMainThread;
using platform::kMainThreadAnswerLimit;
using records::LLMError;
using records::Ruck;
using namespace clients;

}  // namespace

GeminiJobServicesSource geminiJobServicesFromApplication(const ExecutorServices& application) {
    // The settings object outlives every job; the question may still run after its job stopped waiting.
    return [accountServices = application.accounts,
            mediaSettings = &application.mediaSettings](std::stop_token stop) -> std::optional<GeminiJobServices> {
        const auto read = awaitMainThread<GeminiJobServices>(
            [accountServices, mediaSettings](std::function<void(GeminiJobServices)> reply) {
                GeminiJobServices services;
                const GeminiEndpoints endpoints = GeminiEndpoints::current();
                // Without a credential, or with one that pays for no request, authorization stays
                // empty; the settings are still read and the reply is still given.
                if (const auto credential =
                        accounts::APIAuthenticator::forProvider(records::APIService::gemini, accountServices)) {
                    services.authorization = authorization(*credential, endpoints);
                }
                services.settings = stepSettings(*mediaSettings);
                // This base comes from the same endpoints value as the authorization above. The
                // interactor only fetches files whose address begins with it, so a base taken from
                // elsewhere would make finished videos impossible to download.
                services.interactor.providerAPIBase = endpoints.apiBase;
                reply(std::move(services));
            },
            std::move(stop), platform::Clock::real(), kMainThreadAnswerLimit);
        // A stop and a missed time limit both arrive here as nothing; the caller tells them apart
        // by its stop token.
        if (!read) {
            return std::nullopt;
        }
        return *read;
    };
}

GeminiRuckExecutor::GeminiRuckExecutor(const ExecutorServices& services)
    : GeminiRuckExecutor(services.userDefaults, geminiJobServicesFromApplication(services)) {}

std::expected<std::vector<records::RuckResult>, RuckFailure> GeminiRuckExecutor::execute(const records::RuckPack& pack,
                                                                                         const Ruck& ruck,
                                                                                         RuckUICoordinator& coordinator,
                                                                                         std::stop_token stop) {
    auto services = services_(stop);
    if (!services) {
        // Nothing from the source is a cancellation only if a stop was requested; otherwise the
        // wait ran out and the job ends with a real error.
        if (stop.stop_requested()) {
            return std::unexpected(platform::Cancelled{});
        }
        return std::unexpected(records::ErrorValue{"The Gemini settings did not answer", "GeminiRuckExecutor", 1});
    }
    // A source that supplies its own conversion keeps it; only an empty one is filled in from the
    // pack's inputs.
    if (!services->imageParts) {
        services->imageParts = imagePartConversion(false, pack.inputs);
    }
    return platform::transformError(execute(pack, ruck, coordinator.statusNotifier(), *services, stop),
                                    [&](auto&& error) -> RuckFailure {
                                        // Stopping an exchange also surfaces as an error, so the
                                        // token is checked before the error is described. An
                                        // unrelated error that arrives after the stop counts as
                                        // cancelled too, while a result that was already complete
                                        // is still returned.
                                        if (stop.stop_requested()) {
                                            return platform::Cancelled{};
                                        }
                                        return describeFailure(error).errorValue();
                                    });
}

std::expected<GeminiStepExecutor, LLMError> GeminiRuckExecutor::makeExecutor(const Ruck& ruck, bool hiFi) {
    switch (ruck.outputKind) {
        case Ruck::OutputKind::text:
            return GenericRuckExecutor<Gemini2_5Flash::GenerateText>{};
        case Ruck::OutputKind::image:
            if (hiFi) {
                return GenericRuckExecutor<Gemini3ProImage::GenerateImage>{};
            }
            return GenericRuckExecutor<Gemini2_5FlashImage::GenerateImage>{};
        case Ruck::OutputKind::video: {
            const VideoRuckParameters parameters = videoParameters(ruck);
            // Either flag marks a transition through the job's images, which goes to the
            // frame-based step; there high fidelity changes only the model.
            if (parameters.forceDualImage || parameters.forceTripleImage) {
                if (hiFi) {
                    return GenericRuckExecutor<Veo3_1::GenericTextToVideo<Veo3_1>>{};
                }
                return GenericRuckExecutor<Veo3_1::GenericTextToVideo<Veo3_1Fast>>{};
            }
            // The reference step exists for the full model alone, so without high fidelity the job
            // is refused instead of moving to the fast model.
            if (hiFi) {
                return GenericRuckExecutor<Veo3_1::TextToVideoWithReferences>{};
            }
            return std::unexpected(
                LLMError::promptPreparationFailed("Video with references is only available when HiFi is enabled"));
        }
        case Ruck::OutputKind::audio:
        case Ruck::OutputKind::composite:
            break;
    }
    return std::unexpected(LLMError::promptPreparationFailed(
        "Cannot produce output " + std::string(platform::rawValue(ruck.outputKind)) + " with Gemini"));
}

std::expected<std::vector<records::RuckResult>, LLMError> GeminiRuckExecutor::execute(
    const records::RuckPack& pack, const Ruck& ruck, const records::GenerationStatusNotifier& notifier,
    const GeminiJobServices& services, std::stop_token stop) const {
    if (services.authorization) {
        // This asks for a signature only to learn its secrets, before the first request can quote
        // them back. A failure is passed over here because the source is asked again for each
        // request, and that failure ends the exchange.
        if (const auto authorization = (*services.authorization)()) {
            pack.secrets->add(authorization->secrets);
        }
    }
    // The job's own choice wins over the user's setting: a job that says false stays false with
    // the setting on. With neither present the result is false.
    const bool hiFi = ruck.highFidelity.value_or(userDefaults_->boolean(jobs::kHighFidelityModeEnabledKey, false));
    auto executor = TAMSEL_TRY(makeExecutor(ruck, hiFi));
    return std::visit([&](const auto& chosen) { return chosen.execute(pack, ruck, notifier, services, stop); },
                      executor);
}

}  // namespace tamsel::clients
