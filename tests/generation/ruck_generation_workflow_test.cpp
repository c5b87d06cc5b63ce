/*
 * Drives RuckGenerationWorkflow from a canvas selection to the end of the job, with scripted
 * executors instead of providers and a clock moved by hand. The fixture owns the folder,
 * coordinator, registry, analytics and clock that its workflows share; a test swaps stages in the
 * workflow's services, runs it, then reads what the executor saw, what analytics counted, which
 * events were sent and what the manifest on disk says. run() comes back when the job has ended, so
 * a job that needs an answer from the main thread runs on a worker while the test pumps the main
 * thread. Smaller tests check the parameters JSON, the job record, the registry and the reference
 * image stage by themselves.
 */
#include "generation/ruck_generation_workflow.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "clients/executor_services_test_support.hpp"
#include "clients/google/gemini_ruck_executor.hpp"
#include "clients/openai_runway/openai_ruck_executor.hpp"
#include "clients/openai_runway/runway/runway_ruck_executor.hpp"
#include "generation/local_ruck_executors.hpp"
#include "jobs/generation_status_tracker.hpp"
#include "jobs/ruck_test_support.hpp"
#include "jobs/video_ruck_parameters.hpp"
#include "platform/atomic_file.hpp"
#include "platform/await_main_thread.hpp"
#include "platform/base64.hpp"
#include "platform/main_thread.hpp"
#include "platform/settings_store.hpp"
#include "records/interaction_manifest.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::generation {

using records::GenerationEvent;
namespace {

namespace fs = std::filesystem;
using jobs::failureDescription;
using jobs::GenerationStatusTracker;
using jobs::RuckFailure;
using jobs::SelectionSnapshotImage;
using jobs::videoParameters;
using jobs::testing::FakeCoordinator;
using jobs::testing::ScriptedExecutor;
using jobs::testing::textShape;
using platform::kMainThreadAnswerLimit;
using platform::Uuid;
using records::APIService;
using records::Ruck;
using records::RuckPack;
using records::RuckResult;
using records::Tolm;
using Results = std::expected<std::vector<RuckResult>, RuckFailure>;
using Kind = RuckOperation::Kind;
using ImageShapeArguments = canvas::page::functions::KivoCreateTldrawImageShape::Arguments;

using tamsel::testing::pngBytes;

// A text result with a fresh id; its inline text equals what the scripted executor writes into its
// output file.
Tolm textItem(const RuckPack&) {
    Tolm item;
    item.id = Uuid::random();
    item.kind = Tolm::Kind::text;
    item.dataRef = "done";
    return item;
}

// The JSON is compared as text, so the order of the keys, the absence of modelId when no model was
// chosen and the writing of "/" as "\/" are all part of the expectation. A transition over 2
// frames sets the dual flag, one over 3 the triple flag, and one over 4 neither, just as for jobs
// that are no transition.
TEST(RuckParametersTest, TransitionsForceTheirFrameCountAndTheChosenModelIsKept) {
    struct Case {
        RuckOperation operation;
        std::optional<std::string> model;
        std::string expected;
    };
    const Case cases[] = {
        {RuckOperation::generateTransition(2), "gen4_turbo",
         R"({"forceDualImage":true,"forceTripleImage":false,"modelId":"gen4_turbo"})"},
        {RuckOperation::generateTransition(3), std::nullopt, R"({"forceDualImage":false,"forceTripleImage":true})"},
        {RuckOperation::generateTransition(4), std::nullopt, R"({"forceDualImage":false,"forceTripleImage":false})"},
        {RuckOperation::generateText(), std::nullopt, R"({"forceDualImage":false,"forceTripleImage":false})"},
        {RuckOperation::generateImage(), "a \"quoted\" id/2",
         R"({"forceDualImage":false,"forceTripleImage":false,"modelId":"a \"quoted\" id\/2"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RuckGenerationWorkflow::makeParametersJSON(c.operation, c.model), c.expected);
    }
}

// The output kind follows the operation, while the provider follows the service. Screenshot and
// compose are the two rows in local mode; the others go through a provider's API.
TEST(RuckParametersTest, TheJobTakesItsKindModeAndProviderFromOperationAndService) {
    struct Case {
        RuckOperation operation;
        APIService service;
        Ruck::OutputKind kind;
        Ruck::Mode mode;
        Ruck::Provider provider;
    };
    const Case cases[] = {
        {RuckOperation::generateTransition(2), APIService::runway, Ruck::OutputKind::video, Ruck::Mode::api,
         Ruck::Provider::runway},
        {RuckOperation::generateText(), APIService::openAI, Ruck::OutputKind::text, Ruck::Mode::api,
         Ruck::Provider::openAI},
        {RuckOperation::generateImage(), APIService::gemini, Ruck::OutputKind::image, Ruck::Mode::api,
         Ruck::Provider::gemini},
        {RuckOperation::generateVideo(), APIService::waveSpeed, Ruck::OutputKind::video, Ruck::Mode::api,
         Ruck::Provider::waveSpeed},
        {RuckOperation::screenshot(), APIService::screenshot, Ruck::OutputKind::image, Ruck::Mode::local,
         Ruck::Provider::screenshot},
        {RuckOperation::compose(), APIService::compose, Ruck::OutputKind::composite, Ruck::Mode::local,
         Ruck::Provider::compose},
    };
    // One selection and one item serve all rows. The item's id must come back as the job's single
    // input, and the selection's geometry must be carried into the job, because a screenshot is
    // later placed by it.
    const auto selection = canvas::SelectionContext::make({textShape("shape:a", "one", 0, 0)});
    Tolm item;
    item.id = Uuid::random();
    for (const Case& c : cases) {
        const Ruck ruck = RuckGenerationWorkflow::makeRuck(c.operation, c.service, "m", selection, {item});
        EXPECT_EQ(ruck.outputKind, c.kind);
        EXPECT_EQ(ruck.mode, c.mode);
        EXPECT_EQ(ruck.provider, c.provider);
        EXPECT_EQ(ruck.state, Ruck::State::pending);
        EXPECT_EQ(ruck.inputTolmIDs, std::vector{item.id});
        EXPECT_TRUE(ruck.outputTolmIDs.empty());
        ASSERT_TRUE(ruck.interactionId.has_value());
        // The interaction has an id of its own, apart from the job's. The manifest is looked up by
        // the interaction id, so mixing up the two would search for the wrong one.
        EXPECT_NE(*ruck.interactionId, ruck.id);
        EXPECT_EQ(ruck.selectionGeometry, selection.selectionGeometry);
    }
    // Reads the parameters back through the job instead of comparing their text: a transition over
    // 2 frames must still ask for two images once makeRuck has stored it.
    const Ruck transition = RuckGenerationWorkflow::makeRuck(RuckOperation::generateTransition(2), APIService::runway,
                                                             std::nullopt, selection, {});
    EXPECT_TRUE(videoParameters(transition).forceDualImage);
}

// Puts the three kinds of call into one list, so a test checks their order and number together,
// such as "started" followed by "succeeded". It has no lock: tests that run a job on a worker join
// it before they read the lines.
class RecordingAnalytics : public GenerationAnalytics {
public:
    void ruckStarted(Ruck::Provider, Ruck::OutputKind) override { lines.push_back("started"); }
    void ruckSucceeded(Ruck::Provider, Ruck::OutputKind) override { lines.push_back("succeeded"); }
    void ruckFailed(Ruck::Provider, Ruck::OutputKind, const std::string& error) override {
        lines.push_back("failed: " + error);
    }
    std::vector<std::string> lines;
};

class RuckGenerationWorkflowTest : public ::testing::Test {
protected:
    // The tests pump the main thread from their own thread, so it has to be set up before a job
    // can post to it or wait for it.
    void SetUp() override { platform::MainThread::initialize(); }

    // The executor of every provider service in these tests.
    void useExecutor(ScriptedExecutor::Work work) {
        // WaveSpeed is left out on purpose of the list: the registry starts empty, so this is the
        // service for which a job finds no executor even after useExecutor has run.
        for (const APIService service : {APIService::openAI, APIService::gemini, APIService::runway,
                                         APIService::screenshot, APIService::compose}) {
            // The registry gets a factory, and each call of it builds a new ScriptedExecutor. The
            // script is copied into the factory, so it outlives this call, but whatever the script
            // captured by reference must still exist when the job runs.
            registry.registerExecutor(service, [this, work] {
                auto executor = std::make_unique<ScriptedExecutor>(
                    [this, work](const RuckPack& pack, const Ruck& ruck, std::stop_token stop) -> Results {
                        // The lock is held until the script has returned, not just while the
                        // fields are written. A test that took this mutex during a job would wait
                        // for the whole job, so tests read the recorded fields after the job has
                        // ended.
                        const std::lock_guard lock(mutex);
                        ++executorCalls;
                        seenRuck = ruck;
                        seenInputs = RuckPack::inputTolms(pack.inputs);
                        seenSteps = pack.preprocessingSteps;
                        return work(pack, ruck, stop);
                    });
                return executor;
            });
        }
    }

    // Each call gives a new workflow over the same fixture members, so events, analytics lines and
    // executor calls add up when a test runs several jobs. The services point into the fixture and
    // must not outlive it. The stages and the asset server are not set here; a test that cares
    // about them assigns them on the returned workflow before it calls run().
    RuckGenerationWorkflow workflow() {
        RuckGenerationWorkflow::Services services;
        services.registry = &registry;
        services.analytics = &analytics;
        services.callPage = [this](const ImageShapeArguments& arguments) { pageCalls.push_back(arguments); };
        services.clock = &clock;
        return RuckGenerationWorkflow{
            workspace, coordinator, records::PreprocessingBackgroundMode::black, {"com.kivoden", "Workflow"}, services};
    }

    // Lets the main thread deliver what the workflow posted to it.
    void drainMainThread() {
        (void)platform::MainThread::runUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    // The folder is declared first because the workspace is built from its path; members are
    // destroyed in reverse order, so the folder also outlasts the workspace.
    tamsel::testing::TempDir dir;
    workspace::Workspace workspace{dir.path()};
    FakeCoordinator coordinator;
    // Starts without the real executors, so a service has an executor here when the test itself
    // registered one.
    RuckExecutorRegistry registry{RuckExecutorRegistry::Empty{}};
    RecordingAnalytics analytics;
    // Time stands still until a test advances it, which makes waits and elapsed times exact.
    platform::ManualClock clock;
    std::vector<ImageShapeArguments> pageCalls;
    std::mutex mutex;
    int executorCalls = 0;
    std::optional<Ruck> seenRuck;
    std::vector<Tolm> seenInputs;
    std::vector<records::PreprocessingStep> seenSteps;
    // Two text shapes, one above the other. Jobs therefore start with 2 inputs, "a lighthouse"
    // before "at dusk", and have 3 when a stage adds a picture; several tests count on these
    // numbers and this order.
    canvas::SelectionContext selection = canvas::SelectionContext::make(
        {textShape("shape:first", "a lighthouse", 0, 0), textShape("shape:second", "at dusk", 0, 40)});
};

// The note marks which stage made a step, so a test can tell the steps apart and check the order
// in which they reached the executor.
records::PreprocessingStep step(records::PreprocessingStage stage, std::string note) {
    records::PreprocessingStep made;
    made.stage = stage;
    made.metadata = {{"note", std::move(note)}};
    return made;
}

// Preprocessing that brings in a picture besides the selection's items, as a pasted one comes in.
RuckGenerationWorkflow::TransfigureStage addingAPicture(records::StringMap meta = {}) {
    // The stage owns its copy of meta and copies it again into each picture, so it can be called
    // repeatedly. The selection's items keep their places and the picture goes to the end; no
    // steps are reported.
    return [meta = std::move(meta)](const std::vector<Tolm>& tolms, const workspace::Workspace&,
                                    records::PreprocessingBackgroundMode,
                                    std::stop_token) -> std::expected<PreprocessedInputs, records::ErrorValue> {
        Tolm image;
        image.id = Uuid::random();
        image.kind = Tolm::Kind::image;
        image.dataRef = "data:image/png;base64," + platform::base64Encode(pngBytes(4, 4));
        image.meta = meta;
        std::vector<Tolm> items = tolms;
        items.push_back(image);
        return PreprocessedInputs{items, {}};
    };
}

TEST_F(RuckGenerationWorkflowTest, AJobRunsFromSelectionThroughPreprocessingToItsFinalManifest) {
    useExecutor([](const RuckPack&, const Ruck&, std::stop_token) -> Results { return {}; });
    RuckGenerationWorkflow flow = workflow();
    std::vector<std::string> stages;
    // Records the background with the stage's name, so the expected "transfigure black" also
    // proves that the mode given to the workflow's constructor reaches the stage.
    flow.services.transfigure = [&](const std::vector<Tolm>& tolms, const workspace::Workspace&,
                                    records::PreprocessingBackgroundMode background,
                                    std::stop_token) -> std::expected<PreprocessedInputs, records::ErrorValue> {
        stages.push_back("transfigure " + std::string(platform::rawValue(background)));
        return PreprocessedInputs{tolms, {step(records::PreprocessingStage::imageTransfigure, "turned")}};
    };
    flow.services.referenceImages =
        [&](const std::vector<Tolm>& tolms, const workspace::Workspace&, const Ruck& ruck,
            records::PreprocessingBackgroundMode,
            std::stop_token) -> std::expected<std::optional<PreprocessedInputs>, records::ErrorValue> {
        stages.push_back("references for " + std::string(platform::rawValue(ruck.provider)));
        // Reversing the list makes the replacement visible: the selection begins with "a
        // lighthouse", so finding "at dusk" first in the executor means that this stage's list was
        // used and not the one before it.
        std::vector<Tolm> changed(tolms.rbegin(), tolms.rend());
        return PreprocessedInputs{changed, {step(records::PreprocessingStage::imageNormalize, "fitted")}};
    };

    flow.run(RuckOperation::generateImage(), APIService::gemini, std::nullopt, selection, {});

    EXPECT_EQ(stages, (std::vector<std::string>{"transfigure black", "references for gemini"}));
    ASSERT_EQ(executorCalls, 1);
    ASSERT_EQ(seenInputs.size(), 2u);
    EXPECT_EQ(seenInputs[0].dataRef, "at dusk") << "the normalised list replaces the selection's";
    // The steps of both stages are joined, not replaced: "turned" from the first stage stays in
    // front of "fitted" from the second. Checking the size first keeps the two index accesses
    // below within bounds.
    ASSERT_EQ(seenSteps.size(), 2u);
    EXPECT_EQ(seenSteps[0].metadata.at("note"), "turned");
    EXPECT_EQ(seenSteps[1].metadata.at("note"), "fitted");
    ASSERT_EQ(seenRuck->inputTolmIDs.size(), 2u);
    EXPECT_EQ(analytics.lines, (std::vector<std::string>{"started", "succeeded"}));
    const auto manifest = records::loadInteractionManifest(*seenRuck->interactionId, workspace.interactionsFolder());
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->status, "success");
    // Anything the job posted to the main thread must be delivered before the page calls are
    // checked; otherwise an unwanted call could still be waiting there and the list would look
    // empty.
    drainMainThread();
    EXPECT_TRUE(pageCalls.empty()) << "results of provider jobs reach the canvas through their events";
}

TEST_F(RuckGenerationWorkflowTest, TheJobKeepsTheResolutionItWasAskedForThroughItsPreparation) {
    useExecutor([](const RuckPack&, const Ruck&, std::stop_token) -> Results { return {}; });
    // Three states, not two: asked for, declined and not chosen. The empty value must arrive empty
    // and may not turn into false on its way through preparation.
    for (const std::optional<bool> clicked :
         {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        RuckGenerationWorkflow flow = workflow();
        flow.highFidelity = clicked;
        flow.run(RuckOperation::generateImage(), APIService::gemini, std::nullopt, selection, {});
        ASSERT_TRUE(seenRuck.has_value());
        EXPECT_EQ(seenRuck->highFidelity, clicked);
        // What jobs store of themselves is as it always was.
        const std::string stored = platform::jsonValueOf(*seenRuck).dump();
        // Leaves out the first letter of the word so that both "highFidelity" and "fidelity" would
        // be found in the stored JSON.
        EXPECT_EQ(stored.find("idelity"), std::string::npos) << stored;
    }
}

TEST_F(RuckGenerationWorkflowTest, AJobsProgressReachesTheCanvasAsTextsAndSecondsOnTheMainThread) {
    std::vector<records::GenerationStatusEvent> statuses;
    std::vector<records::ElapsedTime> ticks;
    // Guards both lists, because the job runs on a worker while the test's thread counts ticks.
    // The subscriptions below are declared after the lists and so end before them, which keeps a
    // late event from writing into a destroyed list.
    std::mutex seen;
    const auto notifier = coordinator.statusNotifier();
    const platform::Subscription statusSubscription =
        notifier.statusEvents().subscribe([&](const records::GenerationStatusEvent& event) {
            const std::lock_guard lock(seen);
            statuses.push_back(event);
        });
    const platform::Subscription tickSubscription =
        notifier.elapsedTimeEvents().subscribe([&](const records::ElapsedTime& tick) {
            // Ticks must be delivered on the main thread. That is also why the test has to pump it
            // before it can see the count grow.
            EXPECT_TRUE(platform::MainThread::isMainThread());
            const std::lock_guard lock(seen);
            ticks.push_back(tick);
        });
    const auto tickCount = [&] {
        const std::lock_guard lock(seen);
        return ticks.size();
    };
    useExecutor([&](const RuckPack& pack, const Ruck& ruck, std::stop_token stop) -> Results {
        // The script plays the provider's part: it reports that it is preparing, sleeps 2500 ms on
        // the shared clock and then returns a result whose file it has written into the job's
        // outputs folder.
        GenerationStatusTracker tracker(*records::GenerationContext::forRuck(ruck), "Scripted", notifier, clock);
        tracker.handle(GenerationEvent::PreparingGeneration{1024, 1024});
        // The provider takes a while: the test moves the clock on.
        (void)clock.sleepFor(std::chrono::milliseconds(2500), stop);
        RuckResult result{textItem(pack), *pack.createOutputsDirectory() / "out.txt", "scripted", "POST"};
        (void)platform::writeFileAtomically(result.file, "done");
        return std::vector{result};
    });

    std::atomic<bool> done = false;
    // The job sleeps on the manual clock and so would never return if it ran here; on a worker it
    // can wait while this thread moves the time on.
    std::jthread job([&] {
        workflow().run(RuckOperation::generateImage(), APIService::gemini, std::nullopt, selection, {});
        done = true;
    });
    // Both sleepers must be waiting before the clock moves, as a sleep begun after the advance
    // would count from the later time. Each pass then adds one second and pumps until its tick has
    // arrived, so seconds one and two are seen one by one and cannot merge.
    for (std::size_t second = 1; second <= 2; ++second) {
        ASSERT_TRUE(clock.waitForSleepers(2)) << "the timer and the provider both wait";
        clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(platform::MainThread::runUntil([&] { return tickCount() >= second; }));
    }
    // The provider has slept 2000 of its 2500 ms by now. This last half second wakes it, and since
    // it is no full second it brings no third tick. The sum, 1000 + 1000 + 500, is the 2500 ms
    // expected in the manifest.
    clock.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(platform::MainThread::runUntil([&] { return done.load(); }));
    job.join();
    // A timer still running after the job would use these five seconds to send more ticks.
    // Draining the main thread delivers them, so the count of 2 below would then fail.
    clock.advance(std::chrono::seconds(5));
    drainMainThread();

    const std::lock_guard lock(seen);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].message, "Preparing image generation...");
    EXPECT_EQ(statuses[1].message, "Image generation complete");
    EXPECT_EQ(ticks.size(), 2u) << "no second is counted after the job's last text";
    for (const auto& tick : ticks) EXPECT_EQ(tick.interactionId, statuses[0].interactionId);
    const auto manifest = records::loadInteractionManifest(statuses[0].interactionId, workspace.interactionsFolder());
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->status, "success");
    EXPECT_EQ(manifest->elapsedMs, 2500);
}

// Each row ends the job at a different point before the executor: no executor for the service, a
// failing first stage, a failing second stage, and a stop. The last two columns give whether a
// stop is requested and the text expected in the log, the event and the manifest alike.
TEST_F(RuckGenerationWorkflowTest, AJobThatEndsBeforeItsExecutorRunsStillEndsWithItsEventAndManifest) {
    useExecutor([](const RuckPack&, const Ruck&, std::stop_token) -> Results { return {}; });
    using Stage = std::optional<records::ErrorValue>;
    struct Case {
        const char* name;
        APIService service;
        Stage transfigureFails;
        Stage referencesFail;
        bool stopped;
        std::string error;
    };
    const Case cases[] = {
        {"no executor", APIService::waveSpeed, {}, {}, false, "No RuckExecutor registered for provider WaveSpeed"},
        {"transfigure",
         APIService::openAI,
         records::ErrorValue{"The image could not be decoded", "Transfigure", 1},
         {},
         false,
         "The image could not be decoded"},
        {"references",
         APIService::runway,
         {},
         records::ErrorValue{"The reference is unreadable", "Reference", 2},
         false,
         "The reference is unreadable"},
        {"stopped",
         APIService::gemini,
         records::ErrorValue{"Interrupted", "Transfigure", 3},
         {},
         true,
         "Generation cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::stop_source stop;
        RuckGenerationWorkflow flow = workflow();
        flow.services.transfigure = [&](const std::vector<Tolm>& tolms, const workspace::Workspace&,
                                        records::PreprocessingBackgroundMode,
                                        std::stop_token) -> std::expected<PreprocessedInputs, records::ErrorValue> {
            // The stop is requested from inside the stage, so the job is already under way when it
            // comes. This row's stage also returns the error "Interrupted", yet the expected text
            // is "Generation cancelled": a requested stop takes precedence over the error that the
            // stage gives back.
            if (c.stopped) stop.request_stop();
            if (c.transfigureFails) return std::unexpected(*c.transfigureFails);
            return PreprocessedInputs{tolms, {step(records::PreprocessingStage::imageTransfigure, "turned")}};
        };
        flow.services.referenceImages =
            [&](const std::vector<Tolm>&, const workspace::Workspace&, const Ruck&,
                records::PreprocessingBackgroundMode,
                std::stop_token) -> std::expected<std::optional<PreprocessedInputs>, records::ErrorValue> {
            if (c.referencesFail) return std::unexpected(*c.referencesFail);
            // An empty optional is a success that changes nothing, so the job goes on with the
            // list it already had. It is different from the unexpected error above, which ends the
            // job.
            return std::optional<PreprocessedInputs>();
        };
        // The coordinator is shared by all rows and keeps their events, so each row is measured
        // against the count before it: exactly one more event, and the last one is this row's.
        const auto before = coordinator.events().size();
        const platform::LogCapture logs;
        flow.run(RuckOperation::generateVideo(), c.service, std::nullopt, selection, {}, stop.get_token());

        EXPECT_TRUE(logs.contains(platform::LogLevel::error, "❌ Error during ruck execution: " + c.error));
        // The counter is never reset between rows, so zero here also covers the rows before.
        EXPECT_EQ(executorCalls, 0);
        EXPECT_TRUE(analytics.lines.empty()) << "a job that never started is not counted";
        const auto events = coordinator.events();
        ASSERT_EQ(events.size(), before + 1) << "the canvas hears of the end";
        const auto* failed = events.back().event.get<GenerationEvent::GenerationFailed>();
        ASSERT_NE(failed, nullptr);
        // A stop must reach the canvas as a cancellation and not as a provider error, though both
        // travel in the same GenerationFailed event.
        EXPECT_EQ(failed->error.errorCase(),
                  c.stopped ? records::GenerationError::Case::cancelled : records::GenerationError::Case::apiError);
        EXPECT_EQ(events.back().message, c.error);
        const auto manifest =
            records::loadInteractionManifest(events.back().interactionId, workspace.interactionsFolder());
        ASSERT_TRUE(manifest.has_value()) << "the job folder records the end";
        EXPECT_EQ(manifest->status, "error");
        EXPECT_EQ(manifest->error, c.error);
        // The two selected texts are recorded even when preprocessing failed, so the manifest of a
        // broken job still tells what it was asked to work on.
        EXPECT_EQ(manifest->inputs.size(), 2u);
    }
}

TEST_F(RuckGenerationWorkflowTest, AJobWithoutReferenceImagesRunsWithoutAnAnswerFromTheMainThread) {
    useExecutor([](const RuckPack&, const Ruck&, std::stop_token) -> Results { return {}; });
    platform::SettingsStore store(dir / "settings.json");
    const clients::MediaDimensionSettings settings(store);
    RuckGenerationWorkflow flow = workflow();
    // Uses the real stage instead of a scripted one, since the question is whether it leaves the
    // main thread alone for a job that needs no media size.
    flow.services.referenceImages = RuckGenerationWorkflow::referenceImageStage(settings, clock);

    // The main thread is not run until the job ended: a job that asks it waits for its limit.
    std::atomic<bool> done = false;
    std::jthread job([&] {
        flow.run(RuckOperation::generateText(), APIService::openAI, std::nullopt, selection, {});
        done = true;
    });
    // Real time is used here, because the manual clock stands still and the main thread is not
    // pumped: a job that ends in this phase needed neither. The ten seconds merely bound the wait
    // of a failing run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Remembered before the loop below starts to help. Afterwards the job is finished either way,
    // and done could no longer tell whether it ended by itself.
    const bool endedAlone = done;
    // Frees a job that is stuck waiting for the main thread, by letting its limit pass on the
    // manual clock again and again. Without this a failing run would hang in join() instead of
    // reporting the failed expectation.
    while (!done) {
        clock.advance(kMainThreadAnswerLimit);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    job.join();
    drainMainThread();

    EXPECT_TRUE(endedAlone) << "the text job waited for the media settings";
    EXPECT_EQ(executorCalls, 1);
    ASSERT_TRUE(seenRuck.has_value());
    const auto manifest = records::loadInteractionManifest(*seenRuck->interactionId, workspace.interactionsFolder());
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->status, "success");
}

TEST_F(RuckGenerationWorkflowTest, AVideoJobWhoseSettingsDoNotAnswerEndsWithItsEventAndManifest) {
    useExecutor([](const RuckPack&, const Ruck&, std::stop_token) -> Results { return {}; });
    platform::SettingsStore store(dir / "settings.json");
    const clients::MediaDimensionSettings settings(store);
    RuckGenerationWorkflow flow = workflow();
    // An image among the inputs, as a pasted picture becomes one.
    flow.services.transfigure = addingAPicture();
    // The real stage asks the media settings through the main thread, and it gives up by the
    // fixture's clock, so the test decides when the limit is reached.
    flow.services.referenceImages = RuckGenerationWorkflow::referenceImageStage(settings, clock);

    std::atomic<bool> done = false;
    std::jthread job([&] {
        flow.run(RuckOperation::generateVideo(), APIService::runway, std::nullopt, selection, {});
        done = true;
    });
    // Advancing before the job sleeps would be lost on it, so the test first waits until the job
    // is counted as a sleeper. Nothing pumps the main thread in between, hence the question stays
    // unanswered and the limit ends the wait.
    ASSERT_TRUE(clock.waitForSleepers(1)) << "the job waits for the main thread";
    clock.advance(kMainThreadAnswerLimit);
    job.join();
    drainMainThread();  // the question still queued there, while the settings exist

    EXPECT_EQ(executorCalls, 0);
    const auto events = coordinator.events();
    // The failure is the job's single event, and its text names the settings that gave no answer.
    // The executor was not called, so the job did not go on with a guessed size.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].event.get<GenerationEvent::GenerationFailed>(), nullptr);
    EXPECT_EQ(events[0].message, "The media settings did not answer");
    const auto manifest = records::loadInteractionManifest(events[0].interactionId, workspace.interactionsFolder());
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->status, "error");
    // Two texts from the selection and the picture added by preprocessing: the manifest records
    // the list as it stood after the first stage, not just the selection.
    EXPECT_EQ(manifest->inputs.size(), 3u);
}

TEST_F(RuckGenerationWorkflowTest, AFailedJobIsCountedWithItsErrorAndLogged) {
    useExecutor([](const RuckPack&, const Ruck&, std::stop_token) -> Results {
        // Here the executor itself fails, so the job has already been counted as started.
        // Analytics therefore gets a pair of lines, unlike the jobs that end before their executor
        // and leave none.
        return std::unexpected(records::ErrorValue{"Quota exhausted", "Gemini", 3});
    });
    const platform::LogCapture logs;
    workflow().run(RuckOperation::generateText(), APIService::gemini, std::nullopt, selection, {});

    EXPECT_EQ(analytics.lines, (std::vector<std::string>{"started", "failed: Quota exhausted"}));
    EXPECT_TRUE(logs.contains(platform::LogLevel::error, "❌ Error during ruck execution: Quota exhausted"));
    EXPECT_EQ(coordinator.events().size(), 1u) << "the frame told the canvas";
}

// A provider may quote the request back in its error. Analytics hears the failure without the
// job's prompts or input paths (where an input came from, its copy in the workspace), in any of the
// forms a quote gives them (the request body as sent writes "/" as "\/"), and without the paths
// the provider names of its own; the person's own log keeps the whole text.
TEST_F(RuckGenerationWorkflowTest, AFailureCountsForAnalyticsWithoutThePromptsOrInputPaths) {
    // A path shaped like an input's copy in this workspace. No such file is created; the text just
    // has to lie below the workspace folder.
    const std::string copy = (dir.path() / "interactions" / "RUCK_1" / "inputs" / "in_02.png").string();
    // Names the prompt and the picture in different forms. In the JSON part the prompt's "1/2"
    // stands as "1\/2" and its line break as a backslash and an n, so a plain search for the
    // prompt's text would not find it. The picture appears as a file URL with "%20" and as a path
    // with a space, followed by its workspace copy and a log path that belongs to no input.
    const std::string quoted =
        "Rejected {\"text\":\"SECRET-PROMPT-42 draw 1\\/2\\nin blue\"} with file:///home/alice/My%20Files/plan.png "
        "(/home/alice/My Files/plan.png, " +
        copy + "), logged to /var/log/provider/job-7.log";
    useExecutor([&](const RuckPack&, const Ruck&, std::stop_token) -> Results {
        return std::unexpected(records::ErrorValue{quoted, "Gemini", 3});
    });
    // Replaces the fixture's two texts with the prompt that the error quotes, this time with a
    // real line break and an unescaped slash.
    selection = canvas::SelectionContext::make({textShape("shape:prompt", "SECRET-PROMPT-42 draw 1/2\nin blue", 0, 0)});
    RuckGenerationWorkflow flow = workflow();
    // The picture comes in with preprocessing, as a pasted one does.
    flow.services.transfigure = addingAPicture({{"kivoOriginalLocationPath", "/home/alice/My Files/plan.png"}});
    const platform::LogCapture logs;
    flow.run(RuckOperation::generateImage(), APIService::gemini, std::nullopt, selection, {});

    // Five private parts become five marks, while the words, quotes and brackets between them
    // stay, so the reason for the failure can still be read.
    EXPECT_EQ(analytics.lines,
              (std::vector<std::string>{"started",
                                        "failed: Rejected {\"text\":\"<redacted>\"} with <redacted> (<redacted>, "
                                        "<redacted>), logged to <redacted>"}));
    // The same error goes to the log unchanged, which shows that the redaction works on the text
    // for analytics and leaves the error itself as it was.
    EXPECT_TRUE(logs.contains(platform::LogLevel::error, quoted));
}

TEST_F(RuckGenerationWorkflowTest, AScreenshotSkipsPreprocessingAndIsPlacedBesideTheSelection) {
    const std::string png = pngBytes(8, 8);
    // The picture really measures 8 by 8 pixels but is announced as 1600 by 900. The difference
    // shows which size is used: 800 by 450 further down is half of the announced one.
    coordinator.snapshot = SelectionSnapshotImage{"data:image/png;base64," + platform::base64Encode(png), 1600, 900};
    registry.registerExecutor(APIService::screenshot,
                              [this] { return std::make_unique<ScreenshotRuckExecutor>(clock); });
    workspace::LocalAssetServer server{{}};
    ASSERT_TRUE(server.start(dir.path()));
    // The bounds start at (100, 40) and measure 300 by 200, so their right edge lies at 400. The
    // expected place (450, 40) is 50 beyond that edge, level with the top.
    selection.selectionGeometry = records::SelectionGeometry{{{100, 40}, {300, 200}}, std::nullopt, {250, 140}};

    // Served, the picture is a file of the workspace's assets, as every other result; else inline.
    for (const bool served : {true, false}) {
        SCOPED_TRACE(served ? "served" : "inline");
        // The fixture lives through both passes. An old page call would end the pumping below at
        // once, and old analytics lines would spoil the comparison.
        pageCalls.clear();
        analytics.lines.clear();
        RuckGenerationWorkflow flow = workflow();
        // The asset server decides the form of the result: with it the page gets the address of a
        // stored file, without it the picture itself as a data URL.
        if (served) flow.services.assets = &server;
        bool preprocessed = false;
        flow.services.transfigure = [&](const std::vector<Tolm>& tolms, const workspace::Workspace&,
                                        records::PreprocessingBackgroundMode,
                                        std::stop_token) -> std::expected<PreprocessedInputs, records::ErrorValue> {
            preprocessed = true;
            return PreprocessedInputs{tolms, {}};
        };
        // The snapshot comes from the main thread, so the job runs on a worker of its own.
        std::jthread job(
            [&] { flow.run(RuckOperation::screenshot(), APIService::screenshot, std::nullopt, selection, {}); });
        // Pumping serves both the request for the snapshot and the delivery of the page call. The
        // call is appended by the main thread, so this condition can read the list without a lock.
        ASSERT_TRUE(platform::MainThread::runUntil([&] { return !pageCalls.empty(); }));
        job.join();

        EXPECT_FALSE(preprocessed);
        EXPECT_EQ(analytics.lines, (std::vector<std::string>{"started", "succeeded"}));
        ASSERT_EQ(pageCalls.size(), 1u);
        const ImageShapeArguments& arguments = pageCalls[0];
        // The snapshot came in as PNG, so the JPEG type here, together with the stored bytes
        // checked below, shows that the picture is encoded anew on its way.
        EXPECT_EQ(arguments.source.mimeType, "image/jpeg");
        if (served) {
            EXPECT_EQ(arguments.source.type, canvas::page::AssetSourceType::assetUrl);
            const std::string prefix = server.assetURL("");
            // Must hold before the prefix is cut off: what remains is then the plain file name,
            // which is looked up in the workspace's assets folder.
            ASSERT_TRUE(arguments.source.src.starts_with(prefix)) << arguments.source.src;
            const std::string stored = arguments.source.src.substr(prefix.size());
            EXPECT_TRUE(stored.starts_with("screenshot_") && stored.ends_with(".jpg")) << stored;
            const std::string bytes = platform::readFile(workspace.assetsFolder() / stored).value_or("");
            EXPECT_TRUE(bytes.starts_with("\xFF\xD8\xFF")) << "no JPEG stored as " << stored;
        } else {
            EXPECT_EQ(arguments.source.type, canvas::page::AssetSourceType::dataUrl);
            EXPECT_TRUE(arguments.source.src.starts_with("data:image/jpeg;base64,"));
        }
        // The name is "screenshot_" with 11 characters, then 6 characters and ".jpg". Those six
        // are compared below with the beginning of the interaction's id, which ties the file to
        // its job.
        EXPECT_EQ(arguments.name.size(), std::string("screenshot_123456.jpg").size());
        EXPECT_EQ(arguments.name.substr(0, 11), "screenshot_");
        EXPECT_EQ(arguments.x, 450);
        EXPECT_EQ(arguments.y, 40);
        EXPECT_EQ(arguments.width, 800);
        EXPECT_EQ(arguments.height, 450);
        EXPECT_EQ(arguments.name.substr(11, 6), arguments.interactionId.text().substr(0, 6));
        EXPECT_FALSE(arguments.isPlaceholder);
        EXPECT_FALSE(arguments.placeholderSized);
        EXPECT_EQ(arguments.parentId, std::nullopt);
        EXPECT_EQ(arguments.pageId, std::nullopt);
        // It has no placeholder to fill, so the canvas is told of no completion that would file it again.
        EXPECT_TRUE(coordinator.events().empty());
    }
}

// A size from meta or from the pixels is halved: 1600 by 900 becomes 800 by 450, and 640 by 480
// becomes 320 by 240. The fixed square of 1024 is taken as it is.
TEST_F(RuckGenerationWorkflowTest, AScreenshotsSizeComesFromItsMetaElseItsPixelsElseAFixedSquare) {
    const std::string png = pngBytes(640, 480);
    Ruck ruck = RuckGenerationWorkflow::makeRuck(RuckOperation::screenshot(), APIService::screenshot, std::nullopt,
                                                 selection, {});
    struct Case {
        const char* name;
        std::string dataRef;
        records::StringMap meta;
        double width;
        double height;
        const char* mimeType;
    };
    const std::string dataURL = "data:image/png;base64," + platform::base64Encode(png);
    // Width and height from meta count as a pair. With "wide", "0" or "nan" as the width, a good
    // height of 900 is dropped too, and both sides come from the pixels. Bare base64 has no type
    // of its own and is taken as PNG, whereas the unreadable data URL keeps the JPEG type that it
    // names.
    const Case cases[] = {
        {"meta", dataURL, {{"width", "1600"}, {"height", "900"}}, 800, 450, "image/png"},
        {"pixels", dataURL, {}, 320, 240, "image/png"},
        {"badMetaFallsToPixels", dataURL, {{"width", "wide"}, {"height", "900"}}, 320, 240, "image/png"},
        {"zeroMetaFallsToPixels", dataURL, {{"width", "0"}, {"height", "900"}}, 320, 240, "image/png"},
        {"nanMetaFallsToPixels", dataURL, {{"width", "nan"}, {"height", "inf"}}, 320, 240, "image/png"},
        {"bareBase64", platform::base64Encode(png), {}, 320, 240, "image/png"},
        {"notBase64", "data:image/jpeg;base64,%%%not base64%%%", {}, 1024, 1024, "image/jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tolm item;
        item.id = Uuid::random();
        item.kind = Tolm::Kind::image;
        item.dataRef = c.dataRef;
        item.meta = c.meta;
        const auto placement = workflow().screenshotPlacement({item}, ruck, {});
        ASSERT_TRUE(placement.has_value());
        EXPECT_EQ(placement->width, c.width);
        EXPECT_EQ(placement->height, c.height);
        EXPECT_EQ(placement->mimeType, c.mimeType);
    }

    // What the page handed over is no UTF-8: the picture is still placed (the bridge replaces the
    // bytes on the way).
    Tolm garbled;
    garbled.kind = Tolm::Kind::image;
    garbled.dataRef = "data:image/png;base64,\xff\xfe";
    const auto placed = workflow().screenshotPlacement({garbled}, ruck, {});
    ASSERT_TRUE(placed.has_value());
    // Turning the arguments into JSON has to work despite the stray bytes. Eleven members are
    // expected, as many as the argument fields that the placement test above reads.
    EXPECT_EQ(platform::jsonValueOf(placed->pageArguments()).size(), 11u);

    Tolm text;
    text.kind = Tolm::Kind::text;
    // A placement needs a picture and a screenshot job. A text item, an empty result list and a
    // picture from another provider each give none, and the caller then has nothing to put on the
    // canvas.
    EXPECT_FALSE(workflow().screenshotPlacement({text}, ruck, {}).has_value());
    EXPECT_FALSE(workflow().screenshotPlacement({}, ruck, {}).has_value());
    Ruck provider = ruck;
    provider.provider = Ruck::Provider::gemini;
    Tolm image;
    image.kind = Tolm::Kind::image;
    EXPECT_FALSE(workflow().screenshotPlacement({image}, provider, {}).has_value());
}

TEST_F(RuckGenerationWorkflowTest, WithoutStoredGeometryTheLiveSelectionOrAFixedPointPlacesTheScreenshot) {
    // The job carries the screenshot provider but no geometry, which forces the fallback to the
    // shapes that the callback returns.
    Ruck ruck;
    ruck.provider = Ruck::Provider::screenshot;
    const platform::LogCapture logs;
    // Both points are written by the worker and read after join(), so they need no lock.
    records::Point empty;
    records::Point live;
    std::atomic<bool> done = false;
    // Runs on a worker while this thread pumps, so that a request for the live selection can be
    // answered by the main thread.
    std::jthread job([&] {
        empty = workflow().screenshotPlacementPoint(ruck, [] { return std::vector<canvas::TldrawShape>{}; });
        live = workflow().screenshotPlacementPoint(ruck,
                                                   [] { return std::vector{textShape("shape:live", "here", 10, 20)}; });
        done = true;
    });
    ASSERT_TRUE(platform::MainThread::runUntil([&] { return done.load(); }));
    job.join();
    // With no shapes there are no bounds to place beside, so the fixed point (200, 250) is used.
    // With one shape at (10, 20), the x of 160 lies to its right and the y of 20 keeps its top.
    EXPECT_EQ(empty, (records::Point{200, 250}));
    EXPECT_EQ(live, (records::Point{160, 20}));
    // Belongs to the call without shapes. The other message tells that the stored geometry was
    // absent, the step before the live selection is tried.
    EXPECT_TRUE(
        logs.contains(platform::LogLevel::error,
                      "⚠️ Screenshot ruck couldn't derive geometry from live selection; using hardcoded point"));
    EXPECT_TRUE(logs.contains(platform::LogLevel::error,
                              "⚠️ Screenshot ruck missing geometry; falling back to live selection"));
}

}  // namespace
}  // namespace tamsel::generation

namespace tamsel::generation {
namespace {

// Checks the standard registry, built from services instead of starting empty. The concrete class
// is tested with dynamic_cast, as makeExecutor hands out the common base; the temporary owner
// lives until the end of each expectation, and the pointer is compared with null and not kept. For
// a service without an executor the result is null, which the workflow turns into the job's error.
TEST(RuckExecutorRegistryTest, EachServiceHasItsExecutorAndWaveSpeedNone) {
    platform::MainThread::initialize();
    // Declared before the registry, so the services are still there when the registry goes away.
    clients::testing::OwnExecutorServices own;
    const RuckExecutorRegistry registry{own.services()};
    EXPECT_NE(dynamic_cast<clients::OpenAIRuckExecutor*>(registry.makeExecutor(records::APIService::openAI).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<clients::GeminiRuckExecutor*>(registry.makeExecutor(records::APIService::gemini).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<clients::RunwayRuckExecutor*>(registry.makeExecutor(records::APIService::runway).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<ComposeRuckExecutor*>(registry.makeExecutor(records::APIService::compose).get()), nullptr);
    EXPECT_NE(dynamic_cast<ScreenshotRuckExecutor*>(registry.makeExecutor(records::APIService::screenshot).get()),
              nullptr);
    EXPECT_EQ(registry.makeExecutor(records::APIService::waveSpeed), nullptr);
}

}  // namespace
}  // namespace tamsel::generation

namespace tamsel::generation {
namespace {

TEST(ReferenceImageStageTest, VideoJobsGetTheirImagesDrawnAtTheFrameSizeOtherJobsPassUnchanged) {
    platform::MainThread::initialize();
    tamsel::testing::TempDir dir;
    platform::SettingsStore store(dir / "settings.json");
    clients::MediaDimensionSettings settings(store);
    const workspace::Workspace workspace{dir / "Workspace"};
    // Never advanced in this test, so the limit for an answer cannot run out; the stage has to get
    // its answer from the pumped main thread.
    platform::ManualClock clock;
    const auto stage = RuckGenerationWorkflow::referenceImageStage(settings, clock);

    records::Tolm image;
    image.id = platform::Uuid::random();
    image.kind = records::Tolm::Kind::image;
    image.dataRef = "data:image/png;base64," + platform::base64Encode(pngBytes(40, 30));
    const auto selection = canvas::SelectionContext::make({});
    // Both jobs share the picture and the service and differ in their operation, so a different
    // outcome comes from the kind of job and not from the provider or the input.
    const records::Ruck transition = RuckGenerationWorkflow::makeRuck(
        RuckOperation::generateTransition(2), records::APIService::runway, std::nullopt, selection, {image});
    const records::Ruck text = RuckGenerationWorkflow::makeRuck(
        RuckOperation::generateText(), records::APIService::runway, std::nullopt, selection, {image});

    std::expected<std::optional<PreprocessedInputs>, records::ErrorValue> drawn, untouched;
    std::atomic<bool> done = false;
    // The stage waits for the main thread's answer about the frame size. Called from this thread
    // it would block the very thread that has to answer, so a worker calls it while this one
    // pumps.
    std::jthread job([&] {
        drawn = stage({image}, workspace, transition, records::PreprocessingBackgroundMode::black, {});
        untouched = stage({image}, workspace, text, records::PreprocessingBackgroundMode::black, {});
        done = true;
    });
    ASSERT_TRUE(platform::MainThread::runUntil([&] { return done.load(); }));
    job.join();

    ASSERT_TRUE(drawn.has_value());
    // Two layers are checked in turn: the outer one says that the stage did not fail, the inner
    // one that it has a new list. Just one step is reported, and the picture is replaced, not
    // added to, so the list still holds one item.
    ASSERT_TRUE(drawn->has_value());
    ASSERT_EQ((*drawn)->steps.size(), 1u);
    EXPECT_EQ((*drawn)->steps[0].stage, records::PreprocessingStage::imageNormalize);
    EXPECT_EQ((*drawn)->tolms.size(), 1u);
    ASSERT_TRUE(untouched.has_value());
    // Success with an empty inner value tells the workflow to keep its own list, which is how a
    // text job passes through this stage.
    EXPECT_FALSE(untouched->has_value());
}

}  // namespace
}  // namespace tamsel::generation
