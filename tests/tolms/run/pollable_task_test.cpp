#include "tolms/run/pollable_task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "../pipeline/pipeline_fixtures.hpp"

namespace tolms {
namespace {

using namespace std::chrono_literals;
using tamsel::platform::Clock;
using tamsel::platform::ManualClock;

// A status that says what the test scripted.
struct ScriptedStatus {
    enum class State { running, succeeded, failed };
    State state = State::running;
    std::optional<double> fraction;
    std::optional<std::string> message;

    bool isComplete() const { return state != State::running; }
    bool isSuccess() const { return state == State::succeeded; }
    bool isFailure() const { return state == State::failed; }
    std::optional<std::string> errorMessage() const { return message; }
    std::optional<double> progress() const { return fraction; }

    [[nodiscard]] static std::expected<ScriptedStatus, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue&) {
        return ScriptedStatus{};
    }
};

ScriptedStatus running(std::optional<double> fraction = std::nullopt) {
    return {ScriptedStatus::State::running, fraction, std::nullopt};
}
ScriptedStatus succeeded() {
    return {ScriptedStatus::State::succeeded, std::nullopt, std::nullopt};
}
ScriptedStatus failed(std::optional<std::string> message) {
    return {ScriptedStatus::State::failed, std::nullopt, std::move(message)};
}

struct Submitted {
    std::string id;
};

// A clock whose waits end at once, moving its time to the deadline, so a test sees every wait.
class SteppingClock final : public Clock {
public:
    Instant now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    WallTime wallNow() const override { return {}; }
    bool sleepUntil(Instant deadline, std::stop_token stop) override {
        std::lock_guard lock(mutex_);
        if (stop.stop_requested()) {
            return false;
        }
        now_ = std::max(now_, deadline);
        return true;
    }

private:
    mutable std::mutex mutex_;
    Instant now_{};
};

// Answers its scripted statuses in order (the last one repeats) and records when each fetch went
// out on its clock.
class ScriptedTaskProvider : public PollableTask<Submitted, ScriptedStatus> {
public:
    std::vector<std::expected<ScriptedStatus, HTTPError>> script{succeeded()};
    std::vector<ProviderResponse> results{ProviderResponse::immediate("result")};
    std::optional<PriceUsage> usage;
    double timeout = 300;
    Clock* clock = nullptr;

    mutable std::mutex mutex;
    mutable std::vector<Clock::Instant> fetchTimes;

    std::size_t fetches() const {
        std::lock_guard lock(mutex);
        return fetchTimes.size();
    }

    std::shared_ptr<const Provider> copy() const override { return nullptr; }
    ProviderType type() const override { return ProviderType::runway; }
    std::string name() const override { return "Scripted"; }
    std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token) const override { return {}; }
    std::expected<void, PipelineError> validateAPIKey(std::stop_token) const override { return {}; }
    std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig&,
                                                                     const PipelineContext& context,
                                                                     std::stop_token) const override {
        return context;
    }

    std::string taskId(const Submitted& submitted) const override { return submitted.id; }
    std::expected<ScriptedStatus, HTTPError> fetchStatus(const std::string&, const PipelineContext&,
                                                         std::stop_token) const override {
        std::lock_guard lock(mutex);
        fetchTimes.push_back(pollingClock().now());
        return script[std::min(fetchTimes.size(), script.size()) - 1];
    }
    std::expected<std::vector<ProviderResponse>, PipelineError> completeTask(const ScriptedStatus&,
                                                                             const PipelineContext&) const override {
        return results;
    }
    std::optional<PriceUsage> priceUsage(const ScriptedStatus&) const override { return usage; }
    double defaultPollingTimeout() const override { return timeout; }
    Clock& pollingClock() const override { return clock != nullptr ? *clock : Clock::real(); }
};

class PollableTaskTest : public ::testing::Test {
protected:
    // Runs the task with the given options; the events land in `events`.
    std::expected<PipelineContext, PipelineError> run(GenerationOptions options,
                                                      std::expected<Submitted, HTTPError> submitted = Submitted{"t-1"},
                                                      std::stop_token stop = {}) {
        provider.clock = &clock;
        const PipelineContext context = testing::makeContext({}, model, nullptr, std::move(options))
                                            .withEventSink([this](const PipelineEvent& event) {
                                                std::lock_guard lock(eventsMutex);
                                                events.push_back(event);
                                            });
        return provider.pollTask(std::move(submitted), context, std::move(stop));
    }

    static GenerationOptions options(std::optional<double> timeout, double interval = 2.0) {
        GenerationOptions options;
        options.timeout = timeout;
        options.pollingInterval = interval;
        return options;
    }

    // Seconds from the first fetch to each later one.
    std::vector<double> fetchOffsets() const {
        std::vector<double> offsets;
        for (const Clock::Instant at : provider.fetchTimes) {
            offsets.push_back(std::chrono::duration<double>(at - provider.fetchTimes.front()).count());
        }
        return offsets;
    }

    std::shared_ptr<testing::PlainModel> model = std::make_shared<testing::PlainModel>();
    SteppingClock clock;
    ScriptedTaskProvider provider;
    std::mutex eventsMutex;
    std::vector<PipelineEvent> events;
};

TEST(PollScheduleTest, AttemptLimitFromTimeOutAndInterval) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::optional<double> timeout;
        double interval;
        double fallback;
        PollSchedule expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 2.0, 2.0, {300, 2.0, 150}},  // the adapter's default time-out
        {7.9, 1.0, 2.0, {7.9, 1.0, 7}},             // the fraction is dropped
        {1.0, 2.0, 2.0, {1.0, 2.0, 0}},
        {-0.5, 1.0, 2.0, {-0.5, 1.0, 0}},
        {-600, 2.0, 2.0, {-600, 2.0, 0}},
        {10, 0, 5.0, {10, 5.0, 2}},    // no positive interval: the adapter's own
        {10, -1, 5.0, {10, 5.0, 2}},   //
        {10, nan, 2.0, {10, 2.0, 5}},  //
        {inf, 2.0, 2.0, {inf, 2.0, most}},
        {1e300, 1e-300, 2.0, {1e300, 1e-300, most}},
        {10, inf, 2.0, {10, inf, 0}},
    };
    for (const Case& c : cases) {
        const PollSchedule schedule = PollSchedule::make(c.timeout, 300, c.interval, c.fallback);
        EXPECT_EQ(schedule.maxAttempts, c.expected.maxAttempts) << c.timeout.value_or(-1) << " / " << c.interval;
        EXPECT_EQ(schedule.interval, c.expected.interval);
        EXPECT_EQ(schedule.timeout, c.expected.timeout);
    }
    const PollSchedule notANumber = PollSchedule::make(nan, 300, 2.0, 2.0);
    EXPECT_EQ(notANumber.maxAttempts, 0);
    EXPECT_TRUE(std::isnan(notANumber.timeout));
}

TEST_F(PollableTaskTest, FinishedTaskBecomesOutputsWithUsage) {
    provider.script = {running(0.25), running(), succeeded()};
    provider.usage = PriceUsage{.inputTokens = 10, .outputTokens = 20};
    const PipelineContext before = testing::makeContext();
    const auto finished = run(options(300));
    ASSERT_TRUE(finished.has_value()) << finished.error().message();
    EXPECT_EQ(finished->outputs(), std::vector<PipelineOutput>{PipelineOutput::text("result")});
    EXPECT_EQ(finished->intermediateResult<PriceUsage>(context_keys::priceUsage),
              (PriceUsage{.inputTokens = 10, .outputTokens = 20}));
    const std::vector<PipelineEvent> expected = {
        PipelineEvent::TaskCreated{"t-1"},
        PipelineEvent::TaskPolling{"t-1", 1},
        PipelineEvent::TaskProgress{"t-1", 0.25},
        PipelineEvent::TaskPolling{"t-1", 2},
    };
    EXPECT_EQ(events, expected);
    // The first fetch at once, each later one an interval after the previous round.
    EXPECT_EQ(fetchOffsets(), (std::vector<double>{0, 2, 4}));
}

TEST_F(PollableTaskTest, HowARunEnds) {
    struct Case {
        const char* label;
        std::vector<std::expected<ScriptedStatus, HTTPError>> script;
        GenerationOptions options;
        std::size_t fetches;
        std::vector<std::int64_t> polledAttempts;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"fails at the third fetch",
         {running(), running(), failed("quota gone")},
         options(300),
         3,
         {1, 2},
         "Task failed: quota gone"},
        {"fails without a text", {failed(std::nullopt)}, options(300), 1, {}, "Task failed: Unknown error"},
        {"a fetch fails: no further attempt, no event for it",
         {running(), running(), std::unexpected(HTTPError::serverError(503, "busy"))},
         options(300),
         3,
         {1, 2},
         "Server error (503): busy"},
        {"an undecodable status",
         {std::unexpected(HTTPError::decodingFailed("Failed to decode Status: bad"))},
         options(300),
         1,
         {},
         "Output decoding failed: Failed to decode Status: bad"},
        {"time runs out, events on the last attempt too",
         {running()},
         options(6, 2),
         3,
         {1, 2, 3},
         "Task timeout after 6.0s"},
        {"a time-out shorter than the interval still fetches once",
         {running()},
         options(1, 2),
         1,
         {1},
         "Task timeout after 1.0s"},
        {"a negative time-out too", {running()}, options(-5, 2), 1, {1}, "Task timeout after -5.0s"},
        {"no positive interval: the adapter's 2 s", {running()}, options(5, 0), 2, {1, 2}, "Task timeout after 5.0s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        provider.script = c.script;
        provider.fetchTimes.clear();
        events.clear();
        const auto result = run(c.options);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.failure);
        EXPECT_EQ(provider.fetches(), c.fetches);
        std::vector<PipelineEvent> expected{PipelineEvent::TaskCreated{"t-1"}};
        for (const std::int64_t attempt : c.polledAttempts) {
            expected.push_back(PipelineEvent::TaskPolling{"t-1", attempt});
        }
        EXPECT_EQ(events, expected);
    }
}

TEST_F(PollableTaskTest, FailedSubmitEndsWithoutEventsOrFetches) {
    const std::pair<std::expected<Submitted, HTTPError>, PipelineError> cases[] = {
        {std::unexpected(HTTPError::authenticationFailed(401)), PipelineError(PipelineError::AuthenticationFailed{})},
        // A status request for no name would ask for the list of every task.
        {Submitted{""}, PipelineError(PipelineError::OutputDecodingFailed{"the provider's reply names no task"})},
    };
    for (const auto& [submitted, failure] : cases) {
        SCOPED_TRACE(failure.message());
        provider.script = {succeeded()};
        provider.fetchTimes.clear();
        events.clear();
        const auto result = run(options(300), submitted);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), failure);
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(provider.fetches(), 0u);
    }
}

TEST_F(PollableTaskTest, WithoutResultsOrEventSinkStillSucceeds) {
    provider.clock = &clock;
    provider.results = {};
    provider.script = {running(0.5), succeeded()};
    const auto finished =
        provider.pollTask(Submitted{"t-2"}, testing::makeContext({}, model, nullptr, options(300)), {});
    ASSERT_TRUE(finished.has_value()) << finished.error().message();
    EXPECT_TRUE(finished->outputs().empty());
    EXPECT_FALSE(finished->intermediateResult<PriceUsage>(context_keys::priceUsage).has_value());
}

TEST_F(PollableTaskTest, CancellingEndsTheWaitAtOnce) {
    ManualClock manual;
    provider.clock = &manual;
    provider.script = {running()};
    std::stop_source stop;
    std::optional<std::expected<PipelineContext, PipelineError>> result;
    std::thread runner([&] {
        result = provider.pollTask(Submitted{"t-3"}, testing::makeContext({}, model, nullptr, options(300)),
                                   stop.get_token());
    });
    ASSERT_TRUE(manual.waitForSleepers(1));
    stop.request_stop();
    runner.join();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error(), PipelineError(PipelineError::TaskCancelled{}));
    EXPECT_EQ(provider.fetches(), 1u);
}

}  // namespace
}  // namespace tolms
