/*
 * Runs one ruck on Runway: gathers the services the job needs, hands them to the flow overload of
 * execute, and turns its outcome into the job system's result type. The executor holds a factory
 * instead of ready services, so each job builds its own set and reads the picked ratios afresh.
 * The factory may give nothing when the job stops, which becomes a cancellation before a flow
 * starts. Flow failures travel as one variant and are mapped to the job's failure type at the very
 * end.
 */
#include "clients/openai_runway/runway/runway_ruck_executor.hpp"
#include "jobs/generation_status_tracker.hpp"

namespace tamsel::clients {

using records::GenerationEvent;

// Only the ratios need the main thread; the other fields are filled on the calling thread once the
// answer is there. Without an answer the result is nullopt, which execute reports as a
// cancellation.
std::optional<RunwayJobServices> applicationRunwayServices(const ExecutorServices& application,
                                                           jobs::RuckUICoordinator& coordinator, std::stop_token stop) {
    // The settings object outlives every job; the question may still run after its job stopped waiting.
    auto ratios = awaitMainThread<RunwayRatios>(
        [settings = &application.mediaSettings](std::function<void(RunwayRatios)> answer) {
            answer(pickedRunwayRatios(*settings));
        },
        stop);
    if (!ratios) {
        return std::nullopt;
    }
    RunwayJobServices services;
    services.notifier = coordinator.statusNotifier();
    // The notifier is captured by value because this factory runs later, when a flow begins.
    services.tracker = [notifier = services.notifier](const records::GenerationContext& context,
                                                      const std::string& model) {
        // Released with the flow's reporter, which ends its timer.
        auto tracker = std::make_shared<jobs::GenerationStatusTracker>(context, model, notifier);
        return [tracker](const GenerationEvent::Value& event) { tracker->handle(event); };
    };
    // This only builds the source. The key itself is loaded in runTask, after the flow's own input
    // checks have passed.
    services.key = runwayKeyFromAccounts(application.accounts.runway);
    services.ratios = *ratios;
    services.service = RunwayService::defaultOptions();
    return services;
}

RunwayRuckExecutor::RunwayRuckExecutor(ExecutorServices application)
    : RunwayRuckExecutor([application](jobs::RuckUICoordinator& coordinator, std::stop_token stop) {
          return applicationRunwayServices(application, coordinator, std::move(stop));
      }) {}

RunwayRuckExecutor::RunwayRuckExecutor(ServicesFactory services)
    : logger_(platform::Logger::defaultSubsystem("com.kivoden"), "RunwayRuckExecutor"),
      services_(std::move(services)) {}

std::expected<std::vector<records::RuckResult>, jobs::RuckFailure> RunwayRuckExecutor::execute(
    const records::RuckPack& pack, const records::Ruck& ruck, jobs::RuckUICoordinator& coordinator,
    std::stop_token stop) {
    // The token is copied, not moved, because the flow below needs the same stop signal.
    auto services = services_(coordinator, stop);
    if (!services) {
        return std::unexpected(platform::Cancelled{});
    }
    auto results = execute(pack, ruck, *services, std::move(stop));
    // Assigned, not passed up through TAMSEL_TRY_OR: GCC 12 warns of uninitialized text where the
    // failure variant is built in the return.
    std::expected<std::vector<records::RuckResult>, jobs::RuckFailure> answer;
    if (results) {
        answer = std::move(*results);
    } else {
        answer = std::unexpected(ruckFailure(std::move(results.error())));
    }
    return answer;
}

// Taken by value so that the visitor gets mutable references and can move a recorded execution
// failure out whole. A stop maps to Cancelled and not to an error value, so callers can tell it
// from a failed run.
jobs::RuckFailure RunwayRuckExecutor::ruckFailure(RunwayJobFailure failure) {
    struct Visit {
        jobs::RuckFailure operator()(records::LLMError& e) const { return jobs::describeFailure(e).errorValue(); }
        jobs::RuckFailure operator()(RunwayError& e) const {
            return records::ErrorValue{e.description, std::string(RunwayError::kDomain), e.code};
        }
        jobs::RuckFailure operator()(RunwayValidationError& e) const {
            return records::ErrorValue{e.message(), "RunwayValidationError", static_cast<std::int64_t>(e.kind())};
        }
        jobs::RuckFailure operator()(platform::FileError& e) const {
            return records::ErrorValue{e.message(), "NSPOSIXErrorDomain", e.code};
        }
        jobs::RuckFailure operator()(RunwayJobStopped&) const { return platform::Cancelled{}; }
        jobs::RuckFailure operator()(jobs::APIExecutionError& e) const { return std::move(e); }
    };
    return std::visit(Visit{}, failure);
}

}  // namespace tamsel::clients
