#include "jobs/generation_status_tracker.hpp"

#include <chrono>
#include <utility>

#include "platform/enum_text.hpp"
#include "platform/main_thread.hpp"
#include "platform/overloaded.hpp"

namespace tamsel::jobs {

using records::GenerationContext;
using records::GenerationEvent;

namespace {

std::string capitalized(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

}  // namespace

std::string statusText(const GenerationEvent& event, const GenerationContext& context, const std::string& model) {
    const std::string kind(platform::rawValue(context.outputKind));
    const std::string provider(platform::rawValue(context.provider));
    return std::visit(
        platform::Overloaded{
            [&](const GenerationEvent::PreparingGeneration&) { return "Preparing " + kind + " generation..."; },
            [&](const GenerationEvent::CheckingGenerationStatus& checking) {
                return "Checking " + provider + " " + model + " task status (attempt " +
                       std::to_string(checking.attemptNumber) + ")...";
            },
            [&](const GenerationEvent::GenerationComplete&) { return capitalized(kind) + " generation complete"; },
            [&](const GenerationEvent::GenerationFailed& failed) { return failed.error.message(); },
            [&](const GenerationEvent::ValidatingGeneration&) { return "Connecting to " + provider + "..."; },
            [&](const GenerationEvent::CancelingGeneration&) { return provider + " API key missing"; },
            [&](const GenerationEvent::StartingGeneration&) {
                return "Generating " + kind + " using " + model + "...";
            },
            [&](const GenerationEvent::GenerationQueued&) { return provider + " " + model + " task queued..."; },
            [&](const GenerationEvent::ProcessingGenerationResult&) {
                return "Processing " + provider + " " + model + " result...";
            },
            [&](const GenerationEvent::GenerationWarning&) { return provider + " is responding slowly..."; },
        },
        event.value);
}

GenerationStatusTracker::GenerationStatusTracker(platform::Uuid interactionId, GenerationContext context,
                                                 std::string model, records::GenerationStatusNotifier notifier,
                                                 platform::Clock& clock)
    : interactionId_(interactionId),
      context_(std::move(context)),
      model_(std::move(model)),
      notifier_(std::move(notifier)),
      clock_(clock) {}

GenerationStatusTracker::GenerationStatusTracker(GenerationContext context, std::string model,
                                                 records::GenerationStatusNotifier notifier, platform::Clock& clock)
    : GenerationStatusTracker(context.interactionId, std::move(context), std::move(model), std::move(notifier), clock) {
}

GenerationStatusTracker::~GenerationStatusTracker() {
    // Not the virtual stop(): a derived tracker is already gone here.
    GenerationStatusTracker::stop();
}

void GenerationStatusTracker::start() {
    stop();
    const auto t0 = clock_.now();
    startTime_ = t0;
    timerLive_ = std::make_shared<std::atomic<bool>>(true);
    timer_ = std::jthread(
        [&clock = clock_, events = notifier_, id = interactionId_, t0, live = timerLive_](std::stop_token stop) {
            auto next = t0 + std::chrono::seconds(1);
            while (clock.sleepUntil(next, stop)) {
                // Measured when the main thread sends it, as the tick's own moment says little.
                platform::MainThread::post([&clock, events, id, t0, live] {
                    if (!live->load()) {
                        return;
                    }
                    const std::chrono::duration<double> seconds = clock.now() - t0;
                    events.elapsedTimeEvents().send(records::ElapsedTime{id, seconds.count()});
                });
                next += std::chrono::seconds(1);
            }
        });
}

void GenerationStatusTracker::stop() {
    if (timerLive_) {
        timerLive_->store(false);
        timerLive_.reset();
    }
    if (timer_.joinable()) {
        timer_.request_stop();
        timer_.join();
    }
    startTime_.reset();
}

void GenerationStatusTracker::handle(const GenerationEvent& event) {
    if (event.is<GenerationEvent::PreparingGeneration>()) {
        start();
    } else if (event.is<GenerationEvent::GenerationComplete>() || event.is<GenerationEvent::GenerationFailed>() ||
               event.is<GenerationEvent::CancelingGeneration>()) {
        stop();
    }
    notifier_.statusEvents().send(
        records::GenerationStatusEvent{interactionId_, context_, event, statusText(event, context_, model_)});
}

}  // namespace tamsel::jobs
