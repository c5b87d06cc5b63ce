#pragma once

// One job's reporter of progress. The executor that runs the job tells it what it is doing (a
// GenerationEvent); the tracker turns that into the one-line text the placeholder shows, sends it on
// the shared notifier's status events, and between the job's preparation and its end sends the
// elapsed time once a second on the notifier's elapsed-time events, on the main thread.
//
//   GenerationStatusTracker tracker(*context, "Veo 3.1", coordinator.statusNotifier());
//   tracker.handle({GenerationEvent::PreparingGeneration{1280, 720}});  // starts the seconds
//   ...
//   tracker.handle({GenerationEvent::GenerationComplete{item}});        // stops them
//
// The executor calls it from its job's thread, one call at a time. The ticks are counted on the
// injectable clock, by one thread for all the trackers of a clock; a tick that was already on its way when the timer stopped is dropped, so no
// elapsed time follows the job's last text.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.hpp"
#include "platform/uuid.hpp"
#include "records/generation_context.hpp"
#include "records/generation_event.hpp"
#include "records/generation_status.hpp"

namespace tamsel::jobs {

// The placeholder's text for an event of a job: "Preparing image generation...",
// "Checking openAI sora-2 task status (attempt 3)...", "Video generation complete", the error's own
// text for a failure, and so on. `model` is the model's description as the job names it.
std::string statusText(const records::GenerationEvent& event, const records::GenerationContext& context,
                       const std::string& model);

class GenerationStatusTracker {
public:
    GenerationStatusTracker(platform::Uuid interactionId, records::GenerationContext context, std::string model,
                            records::GenerationStatusNotifier notifier,
                            platform::Clock& clock = platform::Clock::real());
    // The context's interaction id is the tracker's.
    GenerationStatusTracker(records::GenerationContext context, std::string model,
                            records::GenerationStatusNotifier notifier,
                            platform::Clock& clock = platform::Clock::real());
    // Stops the timer.
    virtual ~GenerationStatusTracker();
    GenerationStatusTracker(const GenerationStatusTracker&) = delete;
    GenerationStatusTracker& operator=(const GenerationStatusTracker&) = delete;

    const platform::Uuid& interactionId() const { return interactionId_; }
    const records::GenerationContext& context() const { return context_; }
    const std::string& model() const { return model_; }
    const records::GenerationStatusNotifier& notifier() const { return notifier_; }
    // When the running timer started; nothing while none runs.
    const std::optional<platform::Clock::Instant>& startTime() const { return startTime_; }

    // Starts the once-a-second elapsed time from zero, replacing a timer that runs.
    virtual void start();
    // Ends the elapsed time; harmless when none runs.
    virtual void stop();
    // Starts or stops the timer as the event asks (preparing starts; complete, failed and cancelling
    // stop), then sends the event with its text.
    virtual void handle(const records::GenerationEvent& event);
    void handle(records::GenerationEvent::Value event) { handle(records::GenerationEvent{std::move(event)}); }

private:
    platform::Uuid interactionId_;
    records::GenerationContext context_;
    std::string model_;
    records::GenerationStatusNotifier notifier_;
    platform::Clock& clock_;
    std::optional<platform::Clock::Instant> startTime_;
    // Cleared when the timer stops, so ticks already posted to the main thread are dropped.
    std::shared_ptr<std::atomic<bool>> timerLive_;
    // The tracker's entry in the one ticker of its clock, while the timer runs.
    std::optional<std::uint64_t> timer_;
};

}  // namespace tamsel::jobs
