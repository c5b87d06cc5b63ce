/*
 * Tests the tracker that turns a job's events into status texts and one-second ticks of elapsed
 * time. A parameterised suite checks statusText row by row; the fixture tests then drive whole
 * trackers through handle. Time comes from a ManualClock: a test waits until the timer sleeps,
 * advances the clock and runs the main thread until the tick has arrived, and that order has to be
 * kept. Status events can be read as soon as handle returns, while ticks come later through the
 * main thread.
 */
#include "jobs/generation_status_tracker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/main_thread.hpp"

namespace tamsel::jobs {
namespace {

using namespace std::chrono_literals;
using platform::Uuid;
using records::GenerationContext;
using records::GenerationError;
using records::GenerationEvent;
using records::Ruck;

// The ids are random on each call, so jobs made in the same test can be told apart by
// interactionId.
GenerationContext contextFor(Ruck::Provider provider, Ruck::OutputKind kind) {
    return GenerationContext{Uuid::random(), provider, kind, {Uuid::random()}, std::nullopt};
}

// The name becomes the last part of the generated test's name, so it must be unique and may hold
// only letters, digits and underscores.
struct TextCase {
    const char* name;
    GenerationEvent::Value event;
    Ruck::Provider provider;
    Ruck::OutputKind kind;
    const char* text;
};

// GoogleTest finds this function by argument-dependent lookup and prints the name; without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class StatusTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(StatusTextTest, NamesTheJobInTheEventsText) {
    const TextCase& c = GetParam();
    // The model is sora-2 for each row, whatever the provider, because the text uses the model
    // name as it is passed. Rows whose text lacks it show which events leave the model out.
    EXPECT_EQ(statusText(GenerationEvent{c.event}, contextFor(c.provider, c.kind), "sora-2"), c.text);
}

using P = Ruck::Provider;
using K = Ruck::OutputKind;
using E = GenerationEvent;

// The two rows about a missing key take the provider from different places. The failure carries
// its own, so the text says OpenAI although the job runs on runway; the cancel reason carries
// none, so the text names the job's provider, gemini.
INSTANTIATE_TEST_SUITE_P(
    Events, StatusTextTest,
    ::testing::Values(
        TextCase{"preparingHidesTheSize", E::PreparingGeneration{1280, 720}, P::gemini, K::image,
                 "Preparing image generation..."},
        TextCase{"checkingNamesProviderModelAndAttempt", E::CheckingGenerationStatus{3}, P::openAI, K::video,
                 "Checking openAI sora-2 task status (attempt 3)..."},
        TextCase{"checkingALargeAttemptInPlainDecimal", E::CheckingGenerationStatus{12345}, P::runway, K::video,
                 "Checking runway sora-2 task status (attempt 12345)..."},
        TextCase{"completeCapitalisesTheKind", E::GenerationComplete{}, P::compose, K::composite,
                 "Composite generation complete"},
        TextCase{"failedTimeout", E::GenerationFailed{GenerationError::timeout("Runway")}, P::runway, K::video,
                 "Runway request timed out"},
        TextCase{"failedCancelled", E::GenerationFailed{GenerationError::cancelled()}, P::gemini, K::video,
                 "Generation cancelled"},
        TextCase{"failedMissingKeyNamesTheErrorsProvider",
                 E::GenerationFailed{GenerationError::missingAuthenticator("OpenAI")}, P::runway, K::image,
                 "OpenAI API key missing"},
        TextCase{"failedProviderError",
                 E::GenerationFailed{GenerationError::apiError({"Quota exceeded", "OpenAI", 429}, 429, true)},
                 P::openAI, K::image, "Quota exceeded"},
        TextCase{"validating", E::ValidatingGeneration{}, P::waveSpeed, K::video, "Connecting to waveSpeed..."},
        TextCase{"cancelingForAMissingKey", E::CancelingGeneration{GenerationEvent::CancelReason::missingAuthenticator},
                 P::gemini, K::text, "gemini API key missing"},
        TextCase{"starting", E::StartingGeneration{}, P::openAI, K::text, "Generating text using sora-2..."},
        TextCase{"queued", E::GenerationQueued{}, P::openAI, K::video, "openAI sora-2 task queued..."},
        TextCase{"processing", E::ProcessingGenerationResult{}, P::openAI, K::audio,
                 "Processing openAI sora-2 result..."},
        TextCase{"warning", E::GenerationWarning{}, P::screenshot, K::image, "screenshot is responding slowly..."}),
    [](const auto& info) { return std::string(info.param.name); });

// Collects what a notifier publishes; ticks arrive on the main thread, which the test drives.
class GenerationStatusTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MainThread::initialize();
        statusSubscription = notifier.statusEvents().subscribe([this](const records::GenerationStatusEvent& event) {
            const std::lock_guard lock(mutex);
            statuses.push_back(event);
        });
        tickSubscription = notifier.elapsedTimeEvents().subscribe([this](const records::ElapsedTime& tick) {
            const std::lock_guard lock(mutex);
            ticks.push_back(tick);
        });
    }

    std::size_t tickCount() {
        const std::lock_guard lock(mutex);
        return ticks.size();
    }

    // Moves the clock on by a second once the timer waits, then lets the main thread send the tick.
    void tickOnce(std::size_t expectedTicks) {
        // The clock may move only once the timer sleeps on it; moved earlier, the second could
        // pass before the timer has set its next wake-up. A failed ASSERT leaves only this helper,
        // and the calling test goes on.
        ASSERT_TRUE(clock.waitForSleepers(1));
        clock.advance(1s);
        // expectedTicks is the total in the list, not the number of new ticks, so callers count
        // upwards: 1, 2, 3.
        ASSERT_TRUE(platform::MainThread::runUntil([&] { return tickCount() >= expectedTicks; }));
    }

    // Drains what the main thread holds without waiting for anything in particular.
    void drainMainThread() {
        (void)platform::MainThread::runUntil([] { return false; }, 50ms);
    }

    platform::ManualClock clock;
    records::GenerationStatusNotifier notifier;
    // Guards both lists inside the handlers and tickCount. The tests read the lists directly once
    // handle or runUntil has returned.
    std::mutex mutex;
    std::vector<records::GenerationStatusEvent> statuses;
    std::vector<records::ElapsedTime> ticks;
    // Members are destroyed in reverse order, so the two subscriptions go before the notifier, the
    // mutex and the lists that their handlers use. Keep them last.
    platform::Subscription statusSubscription;
    platform::Subscription tickSubscription;
};

TEST_F(GenerationStatusTrackerTest, PreparingSendsItsTextThenTheElapsedSecondsOfTheJob) {
    const GenerationContext context = contextFor(P::gemini, K::image);
    GenerationStatusTracker tracker(context, "Nano Banana", notifier, clock);
    tracker.handle(E::PreparingGeneration{1024, 1024});

    // No main thread run is needed before this check, since the status is published within handle.
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].message, "Preparing image generation...");
    EXPECT_EQ(statuses[0].interactionId, context.interactionId);
    EXPECT_EQ(statuses[0].context.provider, P::gemini);
    EXPECT_TRUE(statuses[0].event.is<E::PreparingGeneration>());
    EXPECT_TRUE(tracker.startTime().has_value());

    for (std::size_t second = 1; second <= 3; ++second) {
        tickOnce(second);
    }
    ASSERT_EQ(ticks.size(), 3u);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].interactionId, context.interactionId);
        // The seconds count from the preparing event: the tick at index 0 carries 1.0 and the one
        // at index 2 carries 3.0.
        EXPECT_DOUBLE_EQ(ticks[i].seconds, double(i + 1));
    }
}

TEST_F(GenerationStatusTrackerTest, TheLastTextEndsTheSecondsAlsoThoseAlreadyOnTheirWay) {
    // Completion, failure and cancelling each have to end the seconds, so the same steps run once
    // for each of them.
    for (const E::Value& last :
         {E::Value{E::GenerationComplete{}}, E::Value{E::GenerationFailed{GenerationError::timeout("Runway")}},
          E::Value{E::CancelingGeneration{GenerationEvent::CancelReason::missingAuthenticator}}}) {
        SCOPED_TRACE(last.index());
        // The fixture lives through all three rounds. Ticks left from the round before would
        // satisfy tickOnce(1) at once and spoil the final count.
        ticks.clear();
        GenerationStatusTracker tracker(contextFor(P::runway, K::video), "gen4", notifier, clock);
        tracker.handle(E::PreparingGeneration{1280, 720});
        tickOnce(1);
        // The next tick is posted to the main thread but not sent before the job ends.
        ASSERT_TRUE(clock.waitForSleepers(1));
        clock.advance(1s);
        tracker.handle(last);
        EXPECT_FALSE(tracker.startTime().has_value());
        // A timer still running for this job would have five more seconds to report here.
        clock.advance(5s);
        drainMainThread();
        // Still the one tick from before the end: neither the tick already posted nor the later
        // seconds may arrive. An absence cannot be waited for, hence the drain of fixed length
        // before it.
        EXPECT_EQ(tickCount(), 1u);
    }
}

TEST_F(GenerationStatusTrackerTest, EventsBetweenTheEndsLeaveTheTimerAlone) {
    GenerationStatusTracker tracker(contextFor(P::openAI, K::video), "sora-2", notifier, clock);
    tracker.handle(E::ValidatingGeneration{});
    // Validating comes before the preparing event and must not start the count.
    EXPECT_FALSE(tracker.startTime().has_value());
    tracker.handle(E::PreparingGeneration{1280, 720});
    tracker.handle(E::GenerationQueued{});
    tracker.handle(E::CheckingGenerationStatus{1});
    tickOnce(1);
    // Each of the four events publishes one text, including those that leave the timer alone.
    EXPECT_EQ(statuses.size(), 4u);
}

TEST_F(GenerationStatusTrackerTest, StoppingATrackerThatNeverStartedChangesNothing) {
    GenerationStatusTracker tracker(contextFor(P::gemini, K::text), "Gemini 2.5 Flash", notifier, clock);
    // Called twice, so that neither a missing start nor an earlier stop may cause an event or an
    // error.
    tracker.stop();
    tracker.stop();
    EXPECT_FALSE(tracker.startTime().has_value());
    EXPECT_TRUE(statuses.empty());
    clock.advance(3s);
    drainMainThread();
    EXPECT_EQ(tickCount(), 0u);
}

TEST_F(GenerationStatusTrackerTest, ASecondStartCountsFromZeroAgain) {
    GenerationStatusTracker tracker(contextFor(P::gemini, K::video), "Veo 3.1", notifier, clock);
    tracker.handle(E::PreparingGeneration{1280, 720});
    tickOnce(1);
    clock.advance(500ms);
    tracker.handle(E::PreparingGeneration{1280, 720});
    tickOnce(2);
    // Counted from the first start, this tick would show 1 + 0.5 + 1 = 2.5 seconds. The second
    // start resets the count, so it shows 1.0.
    EXPECT_DOUBLE_EQ(ticks[1].seconds, 1.0);
}

TEST_F(GenerationStatusTrackerTest, TwoJobsTickIndependentlyFromOneTimer) {
    const GenerationContext first = contextFor(P::gemini, K::image);
    const GenerationContext second = contextFor(P::runway, K::video);
    GenerationStatusTracker a(first, "Nano Banana", notifier, clock);
    GenerationStatusTracker b(second, "gen4", notifier, clock);
    a.handle(E::PreparingGeneration{1024, 1024});
    b.handle(E::PreparingGeneration{1280, 720});
    ASSERT_TRUE(clock.waitForSleepers(1));
    // Jobs that run together share one sleeping timer, not one each.
    std::this_thread::sleep_for(20ms);
    // The short real sleep gives a second timer, if one existed, the time to start sleeping and be
    // counted.
    EXPECT_EQ(clock.sleeperCount(), 1u);
    clock.advance(1s);
    // One step of the clock has to bring a tick for each job, hence two.
    ASSERT_TRUE(platform::MainThread::runUntil([&] { return tickCount() >= 2; }));
    a.handle(E::GenerationComplete{});
    // With the first job complete, the next second adds a single tick and the total becomes 3.
    tickOnce(3);
    ASSERT_EQ(ticks.size(), 3u);
    // The order of the two jobs within one second is left open; only that they differ is checked.
    EXPECT_NE(ticks[0].interactionId, ticks[1].interactionId);
    EXPECT_EQ(ticks[2].interactionId, second.interactionId);
}

}  // namespace
}  // namespace tamsel::jobs
