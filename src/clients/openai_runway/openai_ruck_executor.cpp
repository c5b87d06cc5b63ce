/*
 * Routes a job to the text, image or video executor by its output kind and brings their differing
 * failure types to one. Execution builds a fresh environment of questions, lets the ruck override
 * high fidelity, creates a status tracker where the ruck has a context, and copies these into the
 * services of the chosen executor. The application's questions are closures that block the job's
 * thread until the main thread answers or the job is stopped.
 */
#include "clients/openai_runway/openai_ruck_executor.hpp"

#include <memory>

#include "clients/openai_runway/openai_text_executor.hpp"
#include "jobs/generation_status_tracker.hpp"
#include "jobs/image_parts.hpp"
#include "platform/await_main_thread.hpp"
#include "platform/enum_text.hpp"
#include "platform/try.hpp"
#include "records/generation_context.hpp"

namespace tamsel::clients {

using jobs::APIExecutionError;
using jobs::describeFailure;
using jobs::GenerationStatusTracker;
using jobs::imagePartConversion;
using jobs::RuckFailure;
using jobs::RuckUICoordinator;
using platform::awaitMainThread;
using records::GenerationEvent;
using records::LLMError;
using records::Ruck;

namespace {

// The question asked on the main thread; `fallback` once the job is stopped.
template <class T>
std::function<T()> onMainThread(std::function<T()> question, T fallback, std::stop_token stop) {
    // The inner callback owns a copy of the question, so it stays valid even if a stop ends the
    // wait before the main thread gets to it. The fallback is copied out, not moved, because the
    // returned function may be called again.
    return [question = std::move(question), fallback = std::move(fallback), stop] {
        auto answer = awaitMainThread<T>([question](std::function<void(T)> done) { done(question()); }, stop);
        return answer ? std::move(*answer) : fallback;
    };
}

// The job's failure as the frame reads it: a recorded exchange stays one, anything else is an
// error by its description, domain and code.
template <class... Errors>
RuckFailure ruckFailure(const std::variant<Errors...>& failure) {
    return std::visit(
        []<class E>(const E& error) -> RuckFailure {
            // The exchange record passes through whole; other error types are reduced to their
            // description. A new alternative in a job's failure variant needs a describeFailure
            // overload, or this stops compiling.
            if constexpr (std::is_same_v<E, APIExecutionError>) {
                return error;
            } else {
                return describeFailure(error).errorValue();
            }
        },
        failure);
}

template <class Result>
std::expected<std::vector<records::RuckResult>, RuckFailure> handedOn(Result result) {
    return platform::transformError(std::move(result), [](const auto& failure) { return ruckFailure(failure); });
}

}  // namespace

OpenAIJobEnvironment OpenAIJobEnvironment::application(const ExecutorServices& services, std::stop_token stop) {
    using Interactor = std::optional<clients::OpenAIAPIInteractor>;
    // The user defaults and media settings are captured by reference and read when a question is
    // asked, not here, so they must outlive the environment.
    OpenAIJobEnvironment environment;
    environment.makeInteractor = onMainThread<Interactor>(
        [accountServices = services.accounts] { return clients::OpenAIAPIInteractor::makeForOpenAI(accountServices); },
        std::nullopt, stop);
    environment.highFidelity = onMainThread<bool>(
        [&userDefaults = services.userDefaults] { return clients::highFidelityModeEnabled(userDefaults); }, false,
        stop);
    environment.imageSize = onMainThread<clients::OpenAIGPTImage1Size>(
        [&settings = services.mediaSettings] { return settings.openAISize(); },
        clients::OpenAIGPTImage1Size::square1024x1024, stop);
    environment.videoSettings = onMainThread<clients::SoraVideoSettings>(
        [&settings = services.mediaSettings] { return clients::soraVideoSettings(settings); },
        clients::SoraVideoSettings{}, stop);
    return environment;
}

std::expected<std::vector<records::RuckResult>, RuckFailure> OpenAIRuckExecutor::execute(const records::RuckPack& pack,
                                                                                         const Ruck& ruck,
                                                                                         RuckUICoordinator& coordinator,
                                                                                         std::stop_token stop) {
    // Has to stay in step with the switch below, whose default branch takes whatever else passes
    // here as video.
    if (ruck.outputKind != Ruck::OutputKind::text && ruck.outputKind != Ruck::OutputKind::image &&
        ruck.outputKind != Ruck::OutputKind::video) {
        return std::unexpected(describeFailure(LLMError::unknown("OpenAI executor can't handle " +
                                                                 std::string(platform::rawValue(ruck.outputKind))))
                                   .errorValue());
    }
    OpenAIJobEnvironment environment = environment_(stop);
    // The ruck's own choice replaces the application's question, so a ruck that carries one needs
    // no trip to the main thread for it.
    if (ruck.highFidelity) {
        environment.highFidelity = [chosen = *ruck.highFidelity] { return chosen; };
    }
    // This name goes to the tracker. High fidelity is asked here just for video: a choice of true
    // gives "sora-2-pro", while false, or a stopped job falling back to false, gives "sora-2".
    const std::string model = ruck.outputKind == Ruck::OutputKind::text ? clients::OpenAITextRuckExecutor{}.model
                              : ruck.outputKind == Ruck::OutputKind::image
                                  ? clients::OpenAIImageRuckExecutor{}.modelName
                              : environment.highFidelity && environment.highFidelity() ? "sora-2-pro"
                                                                                       : "sora-2";

    // The job's tracker lives as long as the job and shows elapsed time on the real clock, whatever
    // paces the job's polling; a job without an interaction id is refused before it reports anything.
    std::unique_ptr<GenerationStatusTracker> tracker;
    if (auto context = records::GenerationContext::forRuck(ruck)) {
        tracker = std::make_unique<GenerationStatusTracker>(std::move(*context), model, coordinator.statusNotifier());
    }
    clients::OpenAIJobServices services;
    services.makeInteractor = environment.makeInteractor;
    services.imageParts = imagePartConversion(false, pack.inputs);
    // Holds the local tracker by reference, also in the copies of the services made below, so no
    // executor may keep the function after execute returns. Without a context the tracker is null
    // and events are dropped.
    services.report = [&tracker](const GenerationEvent::Value& event) {
        if (tracker) tracker->handle(event);
    };
    services.clock = environment.clock;

    switch (ruck.outputKind) {
        case Ruck::OutputKind::text:
            return handedOn(clients::OpenAITextRuckExecutor{}.execute(pack, ruck, services, stop));
        case Ruck::OutputKind::image: {
            clients::OpenAIImageJobServices imageServices;
            // Assigning through the base copies the shared members in one step, so a member added
            // to OpenAIJobServices and set above reaches this job without a change here.
            static_cast<clients::OpenAIJobServices&>(imageServices) = services;
            imageServices.outputSize = environment.imageSize;
            return handedOn(clients::OpenAIImageRuckExecutor{}.execute(pack, ruck, imageServices, stop));
        }
        default: {
            clients::OpenAIVideoJobServices videoServices;
            static_cast<clients::OpenAIJobServices&>(videoServices) = services;
            videoServices.highFidelity = environment.highFidelity;
            videoServices.videoSettings = environment.videoSettings;
            return handedOn(clients::OpenAIVideoRuckExecutor{8}.execute(pack, ruck, videoServices, stop));
        }
    }
}

}  // namespace tamsel::clients
