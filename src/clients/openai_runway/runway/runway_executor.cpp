#include "clients/openai_runway/runway/runway_ruck_executor.hpp"
#include "jobs/generation_status_tracker.hpp"
#include "jobs/image_parts.hpp"

namespace tamsel::clients {

using generation::GenerationEvent;

std::optional<RunwayJobServices> applicationRunwayServices(generation::RuckUICoordinator& coordinator,
                                                           std::stop_token stop) {
    auto ratios = awaitMainThread<RunwayRatios>(
        [](std::function<void(RunwayRatios)> answer) { answer(pickedRunwayRatios(MediaDimensionSettings::shared())); },
        stop);
    if (!ratios) {
        return std::nullopt;
    }
    RunwayJobServices services;
    services.notifier = coordinator.statusNotifier();
    services.tracker = [notifier = services.notifier](const records::GenerationContext& context,
                                                      const std::string& model) {
        // Released with the flow's reporter, which ends its timer.
        auto tracker = std::make_shared<generation::GenerationStatusTracker>(context, model, notifier);
        return [tracker](const GenerationEvent::Value& event) { tracker->handle(event); };
    };
    services.key = runwayKeyFromAccounts();
    services.imageParts = [](const std::vector<records::Tolm>& items, bool preferJPEG) {
        return generation::imageParts(items, preferJPEG);
    };
    services.ratios = *ratios;
    services.service = RunwayService::defaultOptions();
    return services;
}

RunwayRuckExecutor::RunwayRuckExecutor(ServicesFactory services)
    : logger_(platform::Logger::defaultSubsystem("com.kivoden"), "RunwayRuckExecutor"),
      services_(std::move(services)) {}

std::expected<std::vector<records::RuckResult>, generation::RuckFailure> RunwayRuckExecutor::execute(
    const records::RuckPack& pack, const records::Ruck& ruck, generation::RuckUICoordinator& coordinator,
    std::stop_token stop) {
    auto services = services_(coordinator, stop);
    if (!services) {
        return std::unexpected(platform::Cancelled{});
    }
    auto results = execute(pack, ruck, *services, std::move(stop));
    std::expected<std::vector<records::RuckResult>, generation::RuckFailure> answer;
    if (results) {
        answer = std::move(*results);
    } else {
        answer = std::unexpected(ruckFailure(std::move(results.error())));
    }
    return answer;
}

generation::RuckFailure RunwayRuckExecutor::ruckFailure(RunwayJobFailure failure) {
    struct Visit {
        generation::RuckFailure operator()(records::LLMError& e) const {
            return generation::describeFailure(e).errorValue();
        }
        generation::RuckFailure operator()(RunwayError& e) const {
            return records::ErrorValue{e.description, std::string(RunwayError::kDomain), e.code};
        }
        generation::RuckFailure operator()(RunwayValidationError& e) const {
            return records::ErrorValue{e.description(), "RunwayValidationError", static_cast<std::int64_t>(e.kind())};
        }
        generation::RuckFailure operator()(platform::FileError& e) const {
            return records::ErrorValue{e.message(), "NSPOSIXErrorDomain", e.code};
        }
        generation::RuckFailure operator()(RunwayJobStopped&) const { return platform::Cancelled{}; }
        generation::RuckFailure operator()(generation::APIExecutionError& e) const { return std::move(e); }
    };
    return std::visit(Visit{}, failure);
}

}  // namespace tamsel::clients
