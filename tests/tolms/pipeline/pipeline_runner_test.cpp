#include "tolms/pipeline/pipeline_runner.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "pipeline_fixtures.hpp"

using namespace tolms;
using namespace tolms::testing;
using E = PipelineEvent;

namespace {

std::shared_ptr<LambdaStep> passing(std::string name) {
    return std::make_shared<LambdaStep>(name, [](const PipelineContext& c, std::stop_token) { return StepResult(c); });
}

}  // namespace

TEST(PipelineRunnerTest, ReportsEveryStepInOrderAndCompletesWithTheOutputs) {
    auto c = std::make_shared<LambdaStep>("C", [](const PipelineContext& context, std::stop_token) {
        return StepResult(context.adding(PipelineOutput::text("made by C")));
    });
    const RunRecord run = record(pipeline({passing("A"), passing("B"), c}, makeContext()));

    ASSERT_FALSE(run.failure);
    ASSERT_EQ(run.events.size(), 8u);
    EXPECT_EQ(run.events[0], PipelineEvent(E::Started{}));
    EXPECT_EQ(run.events[1], PipelineEvent(E::StepStarted{"A", 0, 3}));
    EXPECT_EQ(run.events[2], PipelineEvent(E::StepCompleted{"A", 0, 3}));
    EXPECT_EQ(run.events[3], PipelineEvent(E::StepStarted{"B", 1, 3}));
    EXPECT_EQ(run.events[4], PipelineEvent(E::StepCompleted{"B", 1, 3}));
    EXPECT_EQ(run.events[5], PipelineEvent(E::StepStarted{"C", 2, 3}));
    EXPECT_EQ(run.events[6], PipelineEvent(E::StepCompleted{"C", 2, 3}));
    const auto* completed = run.completed();
    ASSERT_NE(completed, nullptr);
    EXPECT_EQ(completed->outputs, std::vector<PipelineOutput>{PipelineOutput::text("made by C")});
    ASSERT_EQ(completed->steps.size(), 3u);
    EXPECT_EQ(completed->steps[2].name, "C");
    EXPECT_GE(completed->steps[0].duration, 0.0);
}

// A media output in memory reaches the reader as the very bytes its step made: the later steps'
// contexts and the completion event share them rather than copy them.
TEST(PipelineRunnerTest, OutputBytesInMemoryAreSharedUpToTheReader) {
    const std::string* made = nullptr;
    auto image = std::make_shared<LambdaStep>("Image", [&made](const PipelineContext& context, std::stop_token) {
        PipelineOutput output = PipelineOutput::imageData(kPngBytes, ImageFormat::png);
        made = &output.as<PipelineOutput::ImageData>()->data.bytes();
        return StepResult(context.adding(std::move(output)));
    });
    const RunRecord run = record(pipeline({image, passing("After")}, makeContext()));

    ASSERT_NE(run.completed(), nullptr);
    ASSERT_EQ(run.completed()->outputs.size(), 1u);
    const auto* data = run.completed()->outputs[0].as<PipelineOutput::ImageData>();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data, kPngBytes);
    EXPECT_EQ(&data->data.bytes(), made);
}

TEST(PipelineRunnerTest, AFailingStepEndsTheRunWithOneWrappedFailure) {
    std::atomic<bool> cRan = false;
    auto b = std::make_shared<LambdaStep>("B", [](const PipelineContext& context, std::stop_token) -> StepResult {
        context.emit(E::Progress{0.5, "half"});
        return std::unexpected(PipelineError(PipelineError::TaskTimeout{300}));
    });
    auto c = std::make_shared<LambdaStep>("C", [&](const PipelineContext& context, std::stop_token) {
        cRan = true;
        return StepResult(context);
    });
    const RunRecord run = record(pipeline({passing("A"), b, c}, makeContext()));

    ASSERT_EQ(run.events.size(), 5u);
    EXPECT_EQ(run.events[3], PipelineEvent(E::StepStarted{"B", 1, 3}));
    // A step's own events come between its start and its end.
    EXPECT_EQ(run.events[4], PipelineEvent(E::Progress{0.5, "half"}));
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(*run.failure, PipelineError::stepFailed("B", PipelineError::TaskTimeout{300}));
    EXPECT_EQ(run.failure->message(), "Step 'B' failed: Task timeout after 300.0s");
    EXPECT_FALSE(cRan);
}

TEST(PipelineRunnerTest, EmptyStepListAndOutputsAlreadyPresent) {
    const RunRecord empty = record(pipeline({}, makeContext()));
    ASSERT_EQ(empty.events.size(), 2u);
    EXPECT_EQ(empty.events[0], PipelineEvent(E::Started{}));
    EXPECT_EQ(empty.events[1], PipelineEvent(E::Completed{}));

    PipelineContext withOutput = makeContext().adding(PipelineOutput::text("earlier"));
    const RunRecord kept = record(pipeline({passing("A")}, withOutput));
    ASSERT_NE(kept.completed(), nullptr);
    EXPECT_EQ(kept.completed()->outputs, std::vector<PipelineOutput>{PipelineOutput::text("earlier")});
}

TEST(PipelineRunnerTest, TheCallersEventSinkIsReplacedByTheStream) {
    std::atomic<int> callerSaw = 0;
    auto reporting = std::make_shared<LambdaStep>("R", [](const PipelineContext& context, std::stop_token) {
        context.emit(E::TaskCreated{"t1"});
        return StepResult(context);
    });
    const PipelineContext context = makeContext().withEventSink([&](const PipelineEvent&) { ++callerSaw; });
    const RunRecord run = record(pipeline({reporting}, context));
    EXPECT_EQ(callerSaw, 0);
    EXPECT_EQ(run.events[2], PipelineEvent(E::TaskCreated{"t1"}));
}

TEST(PipelineRunnerTest, TheRunGoesOnWhenNobodyReads) {
    std::atomic<bool> lastRan = false;
    auto last = std::make_shared<LambdaStep>("Last", [&](const PipelineContext& context, std::stop_token) {
        lastRan = true;
        return StepResult(context);
    });
    { auto dropped = pipeline({passing("A"), last}, makeContext()); }
    for (int i = 0; i < 500 && !lastRan; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(lastRan);
}

TEST(PipelineRunnerTest, CancellingStopsTheStepUnderWayAndNoLaterStepRuns) {
    std::atomic<bool> started = false;
    std::atomic<bool> laterRan = false;
    auto waiting =
        std::make_shared<LambdaStep>("Wait", [&](const PipelineContext&, std::stop_token stop) -> StepResult {
            started = true;
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return std::unexpected(PipelineError(PipelineError::TaskCancelled{}));
        });
    auto later = std::make_shared<LambdaStep>("Later", [&](const PipelineContext& c, std::stop_token) {
        laterRan = true;
        return StepResult(c);
    });
    PipelineStream stream = pipeline({waiting, later}, makeContext());
    while (!started) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stream.cancel();
    const RunRecord run = record(std::move(stream));
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message(), "Step 'Wait' failed: Task cancelled");
    EXPECT_FALSE(laterRan);

    // A stop requested through the caller's token before a step starts fails that step unrun.
    std::stop_source source;
    source.request_stop();
    const RunRecord stopped = record(pipeline({later}, makeContext(), source.get_token()));
    ASSERT_TRUE(stopped.failure);
    EXPECT_EQ(*stopped.failure, PipelineError::stepFailed("Later", PipelineError::TaskCancelled{}));
    EXPECT_FALSE(laterRan);
}

// What a host does at shutdown: every run still going is stopped and waited for, and no run starts
// after it. It closes the process's owner for good, so it runs in a process of its own.
TEST(PipelineRunnerTest, ShutdownStopsEveryRunAndWaitsForItsEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<int> started = 0;
            std::atomic<int> ended = 0;
            auto waiting =
                std::make_shared<LambdaStep>("Wait", [&](const PipelineContext&, std::stop_token stop) -> StepResult {
                    ++started;
                    while (!stop.stop_requested()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    ++ended;
                    return std::unexpected(PipelineError(PipelineError::TaskCancelled{}));
                });
            PipelineStream first = pipeline({waiting}, makeContext());
            PipelineStream second = pipeline({waiting}, makeContext());
            while (started < 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            pipelineRuns().stopAndJoin();
            const bool joined = ended == 2 && pipelineRuns().running() == 0;
            const RunRecord cancelled = record(std::move(first));
            const RunRecord afterwards = record(pipeline({waiting}, makeContext()));
            const bool refused = afterwards.events.empty() && afterwards.failure &&
                                 *afterwards.failure == PipelineError(PipelineError::TaskCancelled{}) && started == 2;
            std::exit(joined && cancelled.failure && refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PipelineRunnerTest, AReaderWaitingOnAnotherThreadSeesTheEnd) {
    auto slow = std::make_shared<LambdaStep>("Slow", [](const PipelineContext& c, std::stop_token) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return StepResult(c);
    });
    PipelineStream stream = pipeline({slow}, makeContext());
    std::vector<PipelineResult> seen;
    std::thread reader([&] { seen = stream.collect(); });
    reader.join();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen.back() && seen.back()->as<E::Completed>());
}

TEST(PipelineRunnerTest, AStreamMadeFailedHoldsOnlyThatFailureAndHasEnded) {
    const PipelineError refusal(PipelineError::ProviderNotSupported{"Acme"});
    PipelineStream waiting = PipelineStream::failed(refusal);
    const auto first = waiting.tryNext();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, PipelineResult(std::unexpected(refusal)));
    EXPECT_FALSE(waiting.next());  // ended: returns at once instead of waiting

    PipelineStream cancelled = PipelineStream::failed(refusal);
    cancelled.cancel();  // nothing to stop; the failure stays
    EXPECT_EQ(cancelled.collect(), std::vector<PipelineResult>{std::unexpected(refusal)});
}

TEST(PipelineContextTest, UsageIsStoredOnlyWhenItHasAFigure) {
    const PipelineContext base = makeContext().setting(PriceUsage::contextKey, PriceUsage{.inputTokens = 7});
    EXPECT_EQ(base.with(PriceUsage{}).intermediateResult<PriceUsage>(PriceUsage::contextKey),
              PriceUsage{.inputTokens = 7});
    EXPECT_EQ(base.with(PriceUsage{.outputTokens = 3}).intermediateResult<PriceUsage>(PriceUsage::contextKey),
              PriceUsage{.outputTokens = 3});
}

TEST(PipelineContextTest, IntermediateResultsAreTypedAndCopiesAreIndependent) {
    const PipelineContext base = makeContext().setting("answer", std::int64_t{42});
    EXPECT_EQ(base.intermediateResult<std::int64_t>("answer"), 42);
    EXPECT_FALSE(base.intermediateResult<double>("answer"));
    EXPECT_FALSE(base.intermediateResult<std::int64_t>("missing"));

    PipelineContext changed = base.adding(PipelineOutput::text("x"));
    changed.setIntermediateResult("answer", std::nullopt);
    EXPECT_TRUE(base.outputs().empty());
    EXPECT_TRUE(base.intermediateResult<std::int64_t>("answer"));
    EXPECT_FALSE(changed.intermediateResult<std::int64_t>("answer"));

    struct Base {
        virtual ~Base() = default;
        int value = 1;
    };
    struct Derived : Base {};
    const AnySendable boxed(Derived{});
    EXPECT_EQ(boxed.get<Base>(), nullptr);
    ASSERT_NE(boxed.asBase<Base>(), nullptr);
    EXPECT_EQ(boxed.asBase<Base>()->value, 1);
    EXPECT_EQ(AnySendable(3).asBase<Base>(), nullptr);
}
