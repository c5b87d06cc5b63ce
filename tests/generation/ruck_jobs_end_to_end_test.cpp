// Generation jobs from the selection to the final manifest, headless: the workflow builds the job,
// the registry's real executors talk to a fake provider server over HTTP, and the job's texts and
// seconds come back on the main context, as the canvas would receive them.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accounts/service_test_support.hpp"
#include "clients/google/gemini_ruck_executor.hpp"
#include "clients/openai_runway/openai_ruck_executor.hpp"
#include "clients/openai_runway/runway/runway_ruck_executor.hpp"
#include "clients/provider_job_test_support.hpp"
#include "generation/ruck_generation_workflow.hpp"
#include "jobs/generation_status_tracker.hpp"
#include "jobs/ruck_test_support.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/enum_text.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/settings_store.hpp"
#include "platform/sha256.hpp"
#include "records/interaction_manifest.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::generation {

using records::GenerationEvent;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clients::testing::chatReply;
using clients::testing::Credential;
using clients::testing::soraJob;
using jobs::GenerationStatusTracker;
using jobs::RuckUICoordinator;
using jobs::testing::FakeCoordinator;
using jobs::testing::textShape;
using platform::Uuid;
using records::APIService;
using records::GenerationStatusEvent;
using records::Ruck;
using records::Tolm;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::RecordedRequest;
using tamsel::testing::Route;

// Each provider has a key of its own, so a header check shows which credential a request carried.
// The third test also looks for these exact strings in files, events and log lines.
constexpr std::string_view kOpenAIKey = "sk-workflow-key-0123456789";
constexpr std::string_view kGeminiKey = "AIza-workflow-key";
constexpr std::string_view kRunwayKey = "rw-workflow-key";
// Built from a plain literal, so the string ends at the first null byte; neither this nor kMP4
// contains one. A payload with a null byte needs an explicit length, as the two-byte Gemini
// picture below has.
const std::string kPNG = "\x89PNG\r\n\x1a\nworkflow picture";
const std::string kMP4 = "....ftypmp42 workflow video";

// The reply nests the text at candidates[0].content.parts[0].text. The extra brace levels matter:
// they make candidates and parts one-element arrays, where one level fewer would give plain
// objects.
nlohmann::json geminiText(const std::string& text) {
    return {{"candidates", {{{"content", {{"parts", {{{"text", text}}}}}}, {"finishReason", "STOP"}}}}};
}

// The seconds of a job as the canvas receives them, and whether they came on the main context.
struct Tick {
    Uuid interactionId;
    // Taken inside the tick handler at the moment of delivery; asked later, from the test body, it
    // would describe the test's thread instead.
    bool onMainThread = false;
};

// Three kinds of thread meet here: the test thread acting as main context, one worker per job, and
// the server's handlers. They share the event lists, pending and released, all guarded by mutex.
// Job time comes from a manual clock that moves only while drive() runs, so a test that waits for
// a job without drive() would leave its polling and elapsed time standing still.
class RuckJobsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the subscriptions and any job, because the tick handler asks isMainThread()
        // and drive() delivers posted work on this thread.
        platform::MainThread::initialize();
        const auto notifier = coordinator.statusNotifier();
        // The manifest is read back from disk inside the completion event itself. A check after
        // the job ended could not tell whether the record was written before or after the canvas
        // heard of the success.
        statusSubscription = notifier.statusEvents().subscribe([this](const GenerationStatusEvent& event) {
            // What the job folder said when the canvas learnt of the success.
            std::optional<std::string> recorded;
            if (event.event.is<GenerationEvent::GenerationComplete>()) {
                const auto written = manifest(event.interactionId);
                // A missing manifest is noted as "none" rather than skipped, so a completion sent
                // too early leaves a visible wrong entry in manifestAtCompletion.
                recorded = written ? written->status : "none";
            }
            // Locked only after the manifest has been read, so file access does not hold up the
            // server handlers that wait on the same mutex.
            const std::lock_guard lock(mutex);
            statuses.push_back(event);
            if (recorded) manifestAtCompletion.push_back(*recorded);
        });
        tickSubscription = notifier.elapsedTimeEvents().subscribe([this](const records::ElapsedTime& tick) {
            const std::lock_guard lock(mutex);
            ticks.push_back({tick.interactionId, platform::MainThread::isMainThread()});
            // Wakes the handler made by afterFirstTick, which holds the provider's answer until
            // ticks is no longer empty.
            changed.notify_all();
        });
        // Gives each test the user's own keys at normal speed; a test that needs another route or
        // time scale calls registerExecutors again before it starts a job.
        registerExecutors(Credential::userKey);
    }

    // A test that leaves early on a failed ASSERT can leave an answer held on a server thread.
    // Releasing it here, before the members are destroyed, ends that wait at once instead of after
    // its 20 seconds.
    void TearDown() override { release(); }

    // The application's executors, each on this test's server, clock and credential route, their
    // transfers waiting `timeScale` times as long as the application's.
    void registerExecutors(Credential route, double timeScale = 1.0) {
        // The executors keep this pointer, so it must name a loader that outlives the jobs: both
        // candidates, loader and scaledLoader, are fixture members and not locals.
        const accounts::ServiceLoader* jobLoader = &loader;
        if (timeScale != 1.0) {
            // Scaled transfers run on Clock::real() because the fake server delays its answers in
            // real time. The fixture's manual clock jumps a second per drive() round, so limits
            // counted on it would bear no relation to those delays. emplace destroys an earlier
            // scaled loader, so no job may still be using one.
            scaledLoader.emplace(accounts::ServiceLoader::withTimeScale(
                timeScale, std::make_shared<accounts::testing::AlwaysOnline>(), platform::Clock::real()));
            jobLoader = &*scaledLoader;
        }
        // The registry gets a factory, not an executor. Tests call this again for a service
        // already registered and count on the new factory taking the old one's place, which is how
        // a table row switches its credential route.
        registry.registerExecutor(APIService::openAI, [this, route, jobLoader] {
            return std::make_unique<clients::OpenAIRuckExecutor>([this, route, jobLoader](std::stop_token) {
                return clients::testing::openAIJobEnvironment(
                    [this, route, jobLoader]() -> std::optional<clients::OpenAIAPIInteractor> {
                        // Runs when the job asks for its interactor, not at registration. The
                        // route and loader pointer were captured by value, while server, dir and
                        // clock are reached through the fixture, which must therefore outlive the
                        // job.
                        return clients::testing::openAIInteractor(server, route, kOpenAIKey, *jobLoader, dir.path());
                    },
                    clock);
            });
        });
        registry.registerExecutor(APIService::gemini, [this, route, jobLoader] {
            return std::make_unique<clients::GeminiRuckExecutor>(
                userDefaults, [this, route, jobLoader](std::stop_token) -> std::optional<clients::GeminiJobServices> {
                    clients::GeminiJobServices services;
                    services.authorization = clients::testing::geminiAuthorization(server, route, kGeminiKey);
                    // Holds the address of the fixture's clock and of the chosen loader, so Gemini
                    // jobs follow the same manual time and the same time scale as the OpenAI ones.
                    services.interactor = {clients::testing::geminiProviderBase(server), &clock, jobLoader};
                    return services;
                });
        });
        // Takes the time scale but not the route: whichever credential registerExecutors was
        // called with, Runway jobs get the user's key. The scale goes straight into the service
        // options instead of through jobLoader.
        registry.registerExecutor(APIService::runway, [this, timeScale] {
            return std::make_unique<clients::RunwayRuckExecutor>(
                [this, timeScale](RuckUICoordinator& jobCoordinator,
                                  std::stop_token) -> std::optional<clients::RunwayJobServices> {
                    clients::RunwayJobServices services;
                    services.notifier = jobCoordinator.statusNotifier();
                    // Each call makes a separate tracker for its context and model. The returned
                    // function owns it through the shared_ptr, so the tracker lives as long as any
                    // copy of that function does.
                    services.tracker = [this, notifier = services.notifier](const records::GenerationContext& context,
                                                                            const std::string& model) {
                        auto tracker = std::make_shared<GenerationStatusTracker>(context, model, notifier, clock);
                        return [tracker](const GenerationEvent::Value& event) { tracker->handle(event); };
                    };
                    services.key = [](std::stop_token) -> std::optional<accounts::KeyService::KeyResult> {
                        return std::string(kRunwayKey);
                    };
                    services.service = clients::testing::runwayServiceOptions(server, clock, dir.path(), timeScale);
                    return services;
                });
        });
    }

    // Every job gets a workflow of its own, but all of them share the fixture's registry, clock,
    // workspace and coordinator. That sharing is what the test with two simultaneous jobs puts
    // under load.
    RuckGenerationWorkflow workflow() {
        RuckGenerationWorkflow::Services services;
        services.registry = &registry;
        services.clock = &clock;
        return RuckGenerationWorkflow{workspace, coordinator, records::PreprocessingBackgroundMode::transparent,
                                      platform::Logger{"com.kivoden", "Workflow"}, services};
    }

    // A job on a worker of its own, as the shell runs it; stopping the thread stops the job.
    struct Job {
        // Shared between the worker and the test, so the flag stays valid when the Job is moved
        // out of start().
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
        // Declared after done and so destroyed first: jthread's destructor requests a stop and
        // joins. A Job that goes out of scope on a failed ASSERT therefore does not leave its
        // worker running into the next test.
        std::jthread thread;
    };
    Job start(RuckOperation operation, APIService service, const std::string& prompt) {
        Job job;
        // The shape's id is the prompt behind "shape:", so "a harbour" becomes "shape:a harbour".
        // The simultaneous-jobs test reads the prompt back out of the manifest this way.
        const auto selection = canvas::SelectionContext::make({textShape("shape:" + prompt, prompt, 0, 0)});
        // Everything is captured by value, since start() returns while the worker runs. jthread
        // passes its own stop token as the argument, which is how request_stop() on the Job
        // reaches flow.run.
        job.thread =
            std::jthread([flow = workflow(), operation, service, selection, done = job.done](std::stop_token stop) {
                flow.run(operation, service, std::nullopt, selection, {}, stop);
                *done = true;
            });
        return job;
    }

    // This thread is the main context while jobs run: it delivers what they post and moves the
    // clock on a second at a time, which paces their polling and their elapsed time alike.
    bool drive(const std::function<bool()>& until, std::chrono::seconds limit = 30s) {
        // Measured on the real steady clock: the manual clock is moved by this very loop and could
        // not detect a job that hangs.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!until()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            (void)platform::MainThread::runUntil(until, 10ms);
            // One simulated second follows each wait of at most 10 ms for messages. A job that
            // polls every five simulated seconds, for example, comes due after five rounds, about
            // 50 ms of real time.
            clock.advance(1s);
        }
        return true;
    }

    // The provider keeps its answer until the job's elapsed time has counted on the main context.
    FakeHttpServer::Handler afterFirstTick(Answer answer) {
        return [this, answer](const RecordedRequest&) {
            std::unique_lock lock(mutex);
            // Runs on a server thread while drive() produces the ticks. After 10 seconds it
            // answers anyway, so a job whose time does not count fails the check on its seconds
            // instead of hanging. Ticks left from an earlier job would satisfy the wait at once,
            // hence forgetEvents() before each row.
            changed.wait_for(lock, 10s, [this] { return !ticks.empty(); });
            return answer;
        };
    }
    // The provider keeps its answer until the test releases it.
    FakeHttpServer::Handler heldUntilReleased(Answer answer) {
        return [this, answer](const RecordedRequest&) {
            std::unique_lock lock(mutex);
            // Counted under the lock before waiting, so a test that sees pending reach 1 knows the
            // request has arrived and its answer is being held.
            ++pending;
            changed.notify_all();
            // released stays true once set, so a later held answer would go out immediately unless
            // the test resets the flag first. The 20 seconds only bound the wait when nobody
            // releases it.
            changed.wait_for(lock, 20s, [this] { return released; });
            return answer;
        };
    }
    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    // Returns copies made under the lock, so callers can look through them freely while later
    // events are still being added.
    std::vector<GenerationStatusEvent> eventsOf(const Uuid& interactionId) {
        const std::lock_guard lock(mutex);
        std::vector<GenerationStatusEvent> found;
        for (const auto& event : statuses) {
            if (event.interactionId == interactionId) found.push_back(event);
        }
        return found;
    }
    std::vector<Tick> ticksOf(const Uuid& interactionId) {
        const std::lock_guard lock(mutex);
        std::vector<Tick> found;
        for (const auto& tick : ticks) {
            if (tick.interactionId == interactionId) found.push_back(tick);
        }
        return found;
    }
    // The interaction of every job that reported, in the order each first reported.
    std::vector<Uuid> interactions() {
        const std::lock_guard lock(mutex);
        std::vector<Uuid> found;
        for (const auto& event : statuses) {
            if (std::find(found.begin(), found.end(), event.interactionId) == found.end()) {
                found.push_back(event.interactionId);
            }
        }
        return found;
    }
    // Returns a list so that a success reported twice shows up as two items. The lock is taken
    // inside eventsOf, and the mutex is not recursive, so the caller must not already hold it.
    std::vector<Tolm> completed(const Uuid& interactionId) {
        std::vector<Tolm> items;
        for (const auto& event : eventsOf(interactionId)) {
            if (const auto* complete = event.event.get<GenerationEvent::GenerationComplete>()) {
                items.push_back(complete->tolm);
            }
        }
        return items;
    }
    // Clears what the handlers collected, but neither pending and released nor the coordinator's
    // own list of processing notices. Tests therefore look only at the last notice.
    void forgetEvents() {
        const std::lock_guard lock(mutex);
        statuses.clear();
        ticks.clear();
        manifestAtCompletion.clear();
    }
    // Reads the file anew on each call and touches no shared list, so it needs no lock and can be
    // called from the status handler.
    std::optional<records::InteractionManifest> manifest(const Uuid& interactionId) const {
        return records::loadInteractionManifest(interactionId, workspace.interactionsFolder());
    }

    // Declared first and so destroyed last: the workspace, the settings file and the executors'
    // working files all lie below this directory.
    tamsel::testing::TempDir dir;
    workspace::Workspace workspace{dir / "Workspace"};
    platform::ManualClock clock;
    accounts::ServiceLoader loader = accounts::testing::directLoader();
    // Filled only for a time scale other than 1.0. It is a member because registered executors
    // keep pointing at it after registerExecutors has returned.
    std::optional<accounts::ServiceLoader> scaledLoader;
    platform::SettingsStore userDefaults{dir / "settings.json"};
    FakeCoordinator coordinator;
    RuckExecutorRegistry registry{RuckExecutorRegistry::Empty{}};

    // Guards the three event lists, pending and released, and is the mutex that every wait on
    // changed uses.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<GenerationStatusEvent> statuses;
    std::vector<Tick> ticks;
    std::vector<std::string> manifestAtCompletion;
    int pending = 0;
    bool released = false;
    // The subscriptions are declared after the mutex and lists their handlers write to, so they
    // are destroyed before them.
    platform::Subscription statusSubscription;
    platform::Subscription tickSubscription;
    // Last, so it is gone before what its held answers wait on.
    FakeHttpServer server;
};

// The table holds one row per service, operation and credential route. Each row runs one whole job
// and compares three views of it: the events the canvas received, the manifest on disk, and the
// request the provider saw.
TEST_F(RuckJobsEndToEndTest, EveryExecutorRunsAJobFromSelectionToFinalManifestOnEachCredentialRoute) {
    using Headers = std::map<std::string, std::optional<std::string>>;
    struct Row {
        APIService service;
        RuckOperation operation;
        Credential route;
        // The provider request the job starts with; its answer waits for the first second.
        Route first;
        Answer firstAnswer;
        // What the provider answers to the job's further requests.
        std::vector<std::pair<Route, std::vector<Answer>>> then;
        // A value of nullopt means the header must be absent. It is compared directly with the
        // optional that header() returns, so a row can also state which credential must not be
        // sent.
        Headers headers;
        // The text the manifest records, which differs by provider: "chat/completions" without a
        // slash, "/" for Gemini, "/v1/text_to_image" with one for Runway.
        std::string endpoint;
        Tolm::Kind produced;
        std::string outputPrefix;
        std::string extension;
        std::string content;
        // Empty for text jobs, whose item carries the text itself; otherwise the item's dataRef is
        // expected to be a data URL of this type.
        std::string mimeType;
    };
    const std::string key = "Bearer " + std::string(kOpenAIKey);
    const std::string pass = clients::testing::vantapassBearer();
    const auto openAI = [](Credential route, const std::string& path) {
        return Route::exact("POST", clients::testing::openAIRoutePrefix(route) + path);
    };
    // The first status check answers in_progress and the second completed, so the job has to poll
    // at least twice before it fetches the content. This exercises the waiting as well as the
    // download.
    const auto sora = [](Credential route) {
        const std::string prefix = clients::testing::openAIRoutePrefix(route);
        return std::vector<std::pair<Route, std::vector<Answer>>>{
            {Route::exact("GET", prefix + "/videos/video_1"),
             {Answer::json(200, soraJob("in_progress")), Answer::json(200, soraJob("completed"))}},
            {Route::exact("GET", prefix + "/videos/video_1/content"), {Answer::text(200, kMP4, "video/mp4")}}};
    };
    // Gemini's prefix ends in a slash, so "models/" follows it directly, whereas the OpenAI paths
    // bring their own leading slash. On the user's key the result is /v1beta/models/ followed by
    // the model and :generateContent.
    const auto gemini = [](Credential route, const std::string& model) {
        return Route::exact("POST",
                            clients::testing::geminiRoutePrefix(route) + "models/" + model + ":generateContent");
    };
    // Written as raw JSON with the data already encoded; the rows that use it expect a picture of
    // just the two bytes 0 and 1.
    const Answer geminiImage = Answer::rawJson(
        200, R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":"AAE="}}]}}]})");
    const Answer openAIImage =
        Answer::json(200, {{"data", {{{"b64_json", platform::base64Encode(std::string_view(kPNG))}}}}});
    // Points back at this test's own server, so the download stays local. The signed query is
    // there so that the scan of the job folders has something to look for.
    const std::string runwayOutput = server.baseUrl() + "/outputs/picture.png?_jwt=signed";
    const Headers geminiKey{{"x-goog-api-key", std::string(kGeminiKey)}, {"Authorization", std::nullopt}};
    const Headers geminiPass{{"x-goog-api-key", std::nullopt}, {"Authorization", pass}};

    // The same text and image jobs on either route; only the credential the provider sees differs.
    std::vector<Row> rows;
    for (const Credential route : {Credential::userKey, Credential::vantapass}) {
        const bool ownKey = route == Credential::userKey;
        // x-tamsel-model is expected only on the Vantapass route; with the user's own key the
        // header must be missing altogether.
        const auto openAIHeaders = [&](const std::string& model) {
            return Headers{{"Authorization", ownKey ? key : pass},
                           {"x-tamsel-model", ownKey ? std::nullopt : std::optional(model)}};
        };
        rows.push_back({APIService::openAI,
                        RuckOperation::generateText(),
                        route,
                        openAI(route, "/chat/completions"),
                        Answer::json(200, chatReply("A kite.")),
                        {},
                        openAIHeaders("gpt-4o"),
                        "chat/completions",
                        Tolm::Kind::text,
                        "out_openai_",
                        ".txt",
                        "A kite.",
                        ""});
        rows.push_back({APIService::openAI,
                        RuckOperation::generateImage(),
                        route,
                        openAI(route, "/images/generations"),
                        openAIImage,
                        {},
                        openAIHeaders("gpt-image-1"),
                        "images/generations",
                        Tolm::Kind::image,
                        "out_openai_",
                        ".png",
                        kPNG,
                        "image/png"});
        rows.push_back({APIService::gemini,
                        RuckOperation::generateText(),
                        route,
                        gemini(route, "gemini-2.5-flash"),
                        Answer::json(200, geminiText("Once upon a time")),
                        {},
                        ownKey ? geminiKey : geminiPass,
                        "/",
                        Tolm::Kind::text,
                        "out_txt_",
                        ".txt",
                        "Once upon a time",
                        ""});
        rows.push_back({APIService::gemini,
                        RuckOperation::generateImage(),
                        route,
                        gemini(route, "gemini-2.5-flash-image"),
                        geminiImage,
                        {},
                        ownKey ? geminiKey : geminiPass,
                        "/",
                        Tolm::Kind::image,
                        "out_img_",
                        ".png",
                        std::string("\0\1", 2),
                        "image/png"});
    }
    // The video jobs, whose Vantapass request also tells the proxy the video's length and size, and
    // the Runway job.
    rows.insert(
        rows.end(),
        {
            {APIService::openAI,
             RuckOperation::generateVideo(),
             Credential::userKey,
             openAI(Credential::userKey, "/videos"),
             Answer::json(200, soraJob("queued")),
             sora(Credential::userKey),
             {{"Authorization", key},
              {"x-tamsel-model", std::nullopt},
              {"x-tamsel-output-video-seconds", std::nullopt}},
             "videos",
             Tolm::Kind::video,
             "out_openai_vid_",
             ".mp4",
             kMP4,
             "video/mp4"},
            {APIService::openAI,
             RuckOperation::generateVideo(),
             Credential::vantapass,
             openAI(Credential::vantapass, "/videos"),
             Answer::json(200, soraJob("queued")),
             sora(Credential::vantapass),
             {{"Authorization", pass},
              {"x-tamsel-model", "sora-2"},
              {"x-tamsel-output-video-seconds", "8"},
              {"x-tamsel-openai-output-video-size", "1280x720"}},
             "videos",
             Tolm::Kind::video,
             "out_openai_vid_",
             ".mp4",
             kMP4,
             "video/mp4"},
            // Runway jobs run on the user's own key only.
            {APIService::runway,
             RuckOperation::generateImage(),
             Credential::userKey,
             Route::exact("POST", "/v1/text_to_image"),
             Answer::rawJson(200, R"({"id":"task-1"})"),
             {{Route::exact("GET", "/v1/tasks/task-1"),
               {Answer::rawJson(200, R"({"id":"task-1","status":"RUNNING"})"),
                Answer::rawJson(200, R"({"id":"task-1","status":"SUCCEEDED","output":[")" + runwayOutput + R"("]})")}},
              {Route::exact("GET", "/outputs/picture.png"), {Answer::text(200, kPNG, "image/png")}}},
             {{"Authorization", "Bearer " + std::string(kRunwayKey)}, {"X-Runway-Version", "2024-11-06"}},
             "/v1/text_to_image",
             Tolm::Kind::image,
             "out_img_",
             ".png",
             kPNG,
             "image/png"},
        });
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(platform::rawValue(row.service)) + " " +
                     std::string(platform::rawValue(row.produced)) + " with " +
                     std::string(clients::testing::credentialName(row.route)));
        // The order matters: old ticks and requests go first, then the executors take the row's
        // route, and the answers are in place before start(). Old ticks would release the first
        // answer too early, and old requests could be mistaken for this job's.
        forgetEvents();
        server.clearRequests();
        registerExecutors(row.route);
        server.handle(row.first, afterFirstTick(row.firstAnswer));
        for (const auto& [route, answers] : row.then) server.answerSequence(route, answers);

        Job job = start(row.operation, row.service, "a lighthouse at dusk");
        ASSERT_TRUE(drive([&] { return job.done->load(); }));
        job.thread.join();

        const auto jobs = interactions();
        ASSERT_EQ(jobs.size(), 1u);
        const Uuid interaction = jobs.front();

        // What reaches the canvas: the texts, ending with the produced item, and the seconds.
        const auto events = eventsOf(interaction);
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(events.back().event.is<GenerationEvent::GenerationComplete>()) << events.back().message;
        for (const auto& event : events) {
            EXPECT_FALSE(event.event.is<GenerationEvent::GenerationFailed>()) << event.message;
        }
        // Every executor's success reaches the canvas once, from the frame: after the job is recorded.
        const auto items = completed(interaction);
        ASSERT_EQ(items.size(), 1u);
        // Exactly one entry equal to "success" proves two things: the completion was delivered
        // once, and the manifest already said so at that moment.
        EXPECT_EQ(manifestAtCompletion, std::vector<std::string>{"success"});
        // The coordinator keeps notices from earlier rows, so the last one is taken and its
        // interaction id is compared to make sure it belongs to this job.
        const auto notices = coordinator.processing();
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back().interactionId, interaction);
        EXPECT_EQ(notices.back().status, records::ProcessingComplete::Status::success);
        const Tolm& item = items.front();
        EXPECT_EQ(item.kind, row.produced);
        // For text the item holds "A kite." itself; for pictures and videos it holds the bytes
        // wrapped as a data URL, built here from the same content the server sent.
        EXPECT_EQ(item.dataRef, row.mimeType.empty() ? row.content : platform::makeDataURL(row.mimeType, row.content));
        const auto seconds = ticksOf(interaction);
        EXPECT_FALSE(seconds.empty()) << "the elapsed time counted while the provider answered";
        for (const Tick& tick : seconds) EXPECT_TRUE(tick.onMainThread);

        // What the job folder keeps: a final manifest naming the item the canvas received.
        const auto done = manifest(interaction);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->status, "success");
        EXPECT_EQ(done->provider, platform::rawValue(records::ruckProvider(row.service)));
        EXPECT_EQ(done->endpoint, row.endpoint);
        EXPECT_FALSE(done->error.has_value());
        ASSERT_EQ(done->outputs.size(), 1u);
        const auto& output = done->outputs.front();
        EXPECT_EQ(output.tolmId, item.id);
        // The file name contains the ruck's id, which the test cannot know beforehand. It is
        // parsed from the manifest and put between the row's prefix and extension to rebuild the
        // expected name.
        const auto ruckID = Uuid::parse(output.originRuckId);
        ASSERT_TRUE(ruckID.has_value()) << output.originRuckId;
        EXPECT_EQ(output.file,
                  "outputs/" + records::RuckPack::outputFileName(row.outputPrefix, *ruckID, row.extension));
        // The digest covers the raw content, not the data URL the canvas holds, so it matches the
        // bytes of the output file.
        EXPECT_EQ(output.sha256, records::digestText(platform::sha256Hex(std::string_view(row.content))));
        ASSERT_EQ(done->inputs.size(), 1u);
        EXPECT_EQ(done->inputs.front().kind, "text");
        // The output address's signature stays out of the record.
        for (const auto& entry : fs::recursive_directory_iterator(workspace.interactionsFolder())) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(platform::readFile(entry.path()).value_or("").find("_jwt"), std::string::npos)
                    << entry.path();
            }
        }

        // What the provider received, paid for by the row's credential.
        const auto sent = server.requests();
        // A video or Runway job also sends status checks and a download, so the starting request
        // is picked by method and path instead of by position.
        const auto first = std::find_if(sent.begin(), sent.end(),
                                        [&](const RecordedRequest& r) { return row.first.matches(r.method, r.path); });
        ASSERT_NE(first, sent.end());
        for (const auto& [name, value] : row.headers) {
            EXPECT_EQ(first->header(name), value) << name;
        }
        // Keys travel in headers, so neither the OpenAI nor the Gemini key may occur in the body
        // of any request the job sent, follow-ups included.
        for (const RecordedRequest& request : sent) {
            EXPECT_EQ(request.body.find(kOpenAIKey), std::string::npos) << request.path;
            EXPECT_EQ(request.body.find(kGeminiKey), std::string::npos) << request.path;
        }
    }
}

// Every row runs twice with one slow request: once answered late but within its limit, once held
// beyond every limit. The first run must succeed and the second must end in a time-out the person
// can read.
TEST_F(RuckJobsEndToEndTest, AProviderThatTakesLongerThanAQuickReplyIsWaitedForAndOneThatNeverAnswersTimesOut) {
    // A hundredth of the real limits: a status check may keep its answer back 0.6 s, a request for
    // the provider's work or its result 3 s, a whole transfer 6 s.
    constexpr double kScale = 0.01;
    // Longer than the 0.6 s a status check is allowed, yet well below the 3 s for work and
    // results. A job that applied the short limit to these requests would fail here.
    constexpr auto kLate = 1500ms;
    // Longer than every scaled limit and also than drive()'s 30 seconds, so the job can only
    // finish in time by giving up on its own.
    constexpr auto kNever = 60s;
    registerExecutors(Credential::userKey, kScale);
    struct Row {
        const char* name;
        APIService service;
        RuckOperation operation;
        // The request whose answer is late, and that answer.
        Route slow;
        Answer answer;
        // What the provider answers at once.
        std::vector<std::pair<Route, Answer>> quick;
        Tolm::Kind produced;
        // What the person reads when the slow answer never comes.
        std::string timedOut;
    };
    const std::string runwayOutput = server.baseUrl() + "/outputs/picture.png?_jwt=signed";
    // The Runway exchanges are shared by two rows that swap roles: one delays the creation of the
    // task, the other the download, while the remaining requests are answered at once.
    const std::pair<Route, Answer> runwayCreated{Route::exact("POST", "/v1/text_to_image"),
                                                 Answer::rawJson(200, R"({"id":"task-1"})")};
    // The task has succeeded by the first status check, so polling adds next to nothing and the
    // delay under test comes from the slow request alone.
    const std::pair<Route, Answer> runwayDone{
        Route::exact("GET", "/v1/tasks/task-1"),
        Answer::rawJson(200, R"({"id":"task-1","status":"SUCCEEDED","output":[")" + runwayOutput + R"("]})")};
    const Route runwayDownload = Route::exact("GET", "/outputs/picture.png");
    const Answer picture = Answer::text(200, kPNG, "image/png");
    // The Parts' text for a timed-out request; Runway's failure shows the platform's own words.
    const std::string requestTimedOut = "Request timed out. Please try again.";
    const std::string platformTimedOut = "The request timed out.";
    const std::vector<Row> rows = {
        {"Gemini image",
         APIService::gemini,
         RuckOperation::generateImage(),
         Route::exact("POST", "/v1beta/models/gemini-2.5-flash-image:generateContent"),
         Answer::rawJson(200, R"({"candidates":[{"content":{"parts":[)"
                              R"({"inlineData":{"mimeType":"image/png","data":"AAE="}}]}}]})"),
         {},
         Tolm::Kind::image,
         requestTimedOut},
        {"OpenAI image",
         APIService::openAI,
         RuckOperation::generateImage(),
         Route::exact("POST", "/v1/images/generations"),
         Answer::json(200, {{"data", {{{"b64_json", platform::base64Encode(std::string_view(kPNG))}}}}}),
         {},
         Tolm::Kind::image,
         requestTimedOut},
        {"Runway task",
         APIService::runway,
         RuckOperation::generateImage(),
         runwayCreated.first,
         runwayCreated.second,
         {runwayDone, {runwayDownload, picture}},
         Tolm::Kind::image,
         platformTimedOut},
        {"Runway output download",
         APIService::runway,
         RuckOperation::generateImage(),
         runwayDownload,
         picture,
         {runwayCreated, runwayDone},
         Tolm::Kind::image,
         platformTimedOut},
        {"Sora video download",
         APIService::openAI,
         RuckOperation::generateVideo(),
         Route::exact("GET", "/v1/videos/video_1/content"),
         Answer::text(200, kMP4, "video/mp4"),
         {{Route::exact("POST", "/v1/videos"), Answer::json(200, soraJob("queued"))},
          {Route::exact("GET", "/v1/videos/video_1"), Answer::json(200, soraJob("completed"))}},
         Tolm::Kind::video,
         requestTimedOut},
    };
    for (const Row& row : rows) {
        for (const bool answers : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (answers ? ", answered late" : ", never answered"));
            forgetEvents();
            server.clearRequests();
            // Set again on every pass because routes keep their answers between rows. The "Runway
            // task" row leaves the creation request held for 60 s, and the download row after it
            // needs that same request answered at once.
            for (const auto& [route, answer] : row.quick) server.answer(route, answer);
            // The delay is put on a copy, since the row's own answer is const and serves both
            // passes.
            server.answer(row.slow, Answer(row.answer).after(answers ? kLate : kNever));

            Job job = start(row.operation, row.service, "a lighthouse at dusk");
            ASSERT_TRUE(drive([&] { return job.done->load(); }));
            job.thread.join();
            const auto jobs = interactions();
            ASSERT_EQ(jobs.size(), 1u);
            const auto events = eventsOf(jobs.front());
            ASSERT_FALSE(events.empty());
            const auto done = manifest(jobs.front());
            ASSERT_TRUE(done.has_value());

            if (answers) {
                EXPECT_TRUE(events.back().event.is<GenerationEvent::GenerationComplete>()) << events.back().message;
                const auto items = completed(jobs.front());
                ASSERT_EQ(items.size(), 1u);
                EXPECT_EQ(items.front().kind, row.produced);
                EXPECT_EQ(done->status, "success");
                // Everything below in the loop body concerns the pass that is never answered.
                continue;
            }
            // The canvas and the job's record tell of a time-out, not of a broken network.
            EXPECT_TRUE(events.back().event.is<GenerationEvent::GenerationFailed>()) << events.back().message;
            EXPECT_EQ(events.back().message, row.timedOut);
            // Earlier passes leave their notices behind, so only the last one speaks for this job.
            // Its failure is asserted to exist before it is read.
            const auto notices = coordinator.processing();
            ASSERT_FALSE(notices.empty());
            ASSERT_TRUE(notices.back().failure.has_value());
            EXPECT_EQ(notices.back().failure->userMessage, row.timedOut);
            EXPECT_EQ(done->status, "error");
        }
    }
}

// The fake provider repeats the credential it received, and the test then searches every place the
// job could have written it to: files under the temporary directory, event texts and captured log
// lines.
TEST_F(RuckJobsEndToEndTest, ACredentialTheProviderQuotesBackReachesNoFileLogOrText) {
    // The credential the request carried, as the provider saw it.
    const auto credentialOf = [](const RecordedRequest& request) {
        // Takes Authorization if present, otherwise x-goog-api-key. A Gemini job on the user's key
        // sends only the latter; on the Vantapass route the bearer token is found first.
        return request.header("Authorization").value_or(request.header("x-goog-api-key").value_or(""));
    };
    // A 4xx that names the key it refuses, and a 500 page that repeats the request's headers.
    const std::vector<std::pair<std::string, FakeHttpServer::Handler>> echoes = {
        {"a refusal naming the key",
         [credentialOf](const RecordedRequest& request) {
             // The credential appears twice, inside the message sentence and as a field by itself,
             // so removing it from the displayed message alone would not be enough if the body
             // were kept.
             return Answer::json(401, {{"error",
                                        {{"message", "Incorrect API key provided: " + credentialOf(request)},
                                         {"key", credentialOf(request)}}}});
         }},
        {"an error page repeating the headers",
         [](const RecordedRequest& request) {
             return Answer::text(
                 500, "upstream failed for\nAuthorization: " + request.header("Authorization").value_or("-") +
                          "\nx-goog-api-key: " + request.header("x-goog-api-key").value_or("-"));
         }},
    };
    struct Row {
        std::string name;
        APIService service;
        RuckOperation operation;
        Credential route;
        Route first;
        // The bare secret without "Bearer ", so it is found whether or not the scheme was written
        // along with it.
        std::string key;
    };
    // Cuts off the seven characters of "Bearer " so that a value such as "Bearer abc" is searched
    // for as "abc".
    const std::string passToken = clients::testing::vantapassBearer().substr(std::string_view("Bearer ").size());
    std::vector<Row> rows;
    for (const Credential route : {Credential::userKey, Credential::vantapass}) {
        const bool ownKey = route == Credential::userKey;
        const std::string openAI = clients::testing::openAIRoutePrefix(route);
        const std::string gemini = clients::testing::geminiRoutePrefix(route);
        // On the Vantapass route both providers receive the same token, so it is the secret to
        // look for in OpenAI and Gemini rows alike.
        const std::string openAIKey = ownKey ? std::string(kOpenAIKey) : passToken;
        const std::string geminiKey = ownKey ? std::string(kGeminiKey) : passToken;
        rows.push_back({"OpenAI text", APIService::openAI, RuckOperation::generateText(), route,
                        Route::exact("POST", openAI + "/chat/completions"), openAIKey});
        rows.push_back({"OpenAI image", APIService::openAI, RuckOperation::generateImage(), route,
                        Route::exact("POST", openAI + "/images/generations"), openAIKey});
        rows.push_back({"Sora video", APIService::openAI, RuckOperation::generateVideo(), route,
                        Route::exact("POST", openAI + "/videos"), openAIKey});
        rows.push_back({"Gemini text", APIService::gemini, RuckOperation::generateText(), route,
                        Route::exact("POST", gemini + "models/gemini-2.5-flash:generateContent"), geminiKey});
        rows.push_back({"Gemini image", APIService::gemini, RuckOperation::generateImage(), route,
                        Route::exact("POST", gemini + "models/gemini-2.5-flash-image:generateContent"), geminiKey});
    }
    // Must stay the last row: the loop over runwayWaits starts its jobs from rows.back().
    rows.push_back({"Runway image", APIService::runway, RuckOperation::generateImage(), Credential::userKey,
                    Route::exact("POST", "/v1/text_to_image"), std::string(kRunwayKey)});
    // Runway's wait quotes the key too: in a task's failure, a refusal, and an answer that is no
    // status at all (which is kept for inspection). An output address's signature is a secret of
    // the same kind.
    const std::string runwayKey(kRunwayKey);
    // One answer to Runway's status check, together with the secret hidden in it that must not
    // come out anywhere.
    struct Wait {
        std::string name;
        Answer answer;
        std::string secret;
    };
    const std::vector<Wait> runwayWaits = {
        {"a failed task",
         Answer::rawJson(200,
                         R"({"id":"task-1","status":"FAILED","failure":"Key )" + runwayKey + R"( is over its limit"})"),
         runwayKey},
        {"a refused check",
         Answer::rawJson(401, R"({"error":"Incorrect API key provided: Bearer )" + runwayKey + R"("})"), runwayKey},
        {"no status", Answer::text(200, "<html>Bearer " + runwayKey + "</html>"), runwayKey},
        {"an output address naming no file",
         Answer::rawJson(200, R"({"id":"task-1","status":"SUCCEEDED","output":[")" + server.baseUrl() +
                                  R"(/outputs/?_jwt=signed-token#part"]})"),
         "signed-token"},
    };

    // Set up before the first job starts, so it captures the lines of every run; it is cleared
    // before each one so that a hit belongs to the current run.
    platform::LogCapture log;
    // Shared by both loops below. It also demands a reported failure and an "error" manifest,
    // since a job that did nothing would pass the searches without proving anything.
    const auto expectNowhere = [&](const std::string& key, const Uuid& interaction) {
        // Searches the whole temporary directory, not just the interactions, so the settings file
        // and whatever the OpenAI and Runway services put under dir.path() are covered too.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (!entry.is_regular_file()) continue;
            const std::string text = platform::readFile(entry.path()).value_or("");
            EXPECT_EQ(text.find(key), std::string::npos) << entry.path();
        }
        bool failed = false;
        for (const auto& event : eventsOf(interaction)) {
            EXPECT_EQ(event.message.find(key), std::string::npos) << event.message;
            if (const auto* failure = event.event.get<GenerationEvent::GenerationFailed>()) {
                failed = true;
                // The event carries the text shown to the person and a separate error object; the
                // secret could sit in either, so both are searched.
                EXPECT_EQ(failure->error.message().find(key), std::string::npos);
            }
        }
        EXPECT_TRUE(failed) << "the canvas was told of the failure";
        for (const auto& line : log.records()) {
            EXPECT_EQ(line.message.find(key), std::string::npos) << line.message;
        }
        const auto done = manifest(interaction);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->status, "error");
    };
    // Uses EXPECT because gtest's ASSERT macros return without a value, which does not compile in
    // a lambda that returns an optional. A job that reported nothing gives nullopt, and the caller
    // asserts on that.
    const auto runJob = [&](const Row& row) -> std::optional<Uuid> {
        Job job = start(row.operation, row.service, "a lighthouse at dusk");
        EXPECT_TRUE(drive([&] { return job.done->load(); }));
        job.thread.join();
        const auto jobs = interactions();
        EXPECT_EQ(jobs.size(), 1u);
        return jobs.empty() ? std::nullopt : std::optional(jobs.front());
    };

    for (const Row& row : rows) {
        for (const auto& [echo, handler] : echoes) {
            SCOPED_TRACE(row.name + " with " + std::string(clients::testing::credentialName(row.route)) + ": " + echo);
            forgetEvents();
            log.clear();
            registerExecutors(row.route);
            // The first request already fails, so this single handler is all the job needs from
            // the provider.
            server.handle(row.first, handler);
            const auto interaction = runJob(row);
            ASSERT_TRUE(interaction.has_value());
            expectNowhere(row.key, *interaction);
        }
    }
    for (const Wait& wait : runwayWaits) {
        SCOPED_TRACE("Runway's wait: " + wait.name);
        forgetEvents();
        log.clear();
        registerExecutors(Credential::userKey);
        // Replaces the echoing handler the last row left on this route. The task has to be created
        // successfully, or the job would not reach the status check this loop is about.
        server.answer(Route::exact("POST", "/v1/text_to_image"), Answer::rawJson(200, R"({"id":"task-1"})"));
        server.answer(Route::exact("GET", "/v1/tasks/task-1"), wait.answer);
        const auto interaction = runJob(rows.back());
        ASSERT_TRUE(interaction.has_value());
        expectNowhere(wait.secret, *interaction);
    }
}

// Two Gemini text jobs are held at the provider until both have arrived, which guarantees that
// they overlap. Their events, manifests and folders are then checked against each other for any
// mixing.
TEST_F(RuckJobsEndToEndTest, JobsRunningAtOnceEachWriteOnlyIntoTheirOwnFolder) {
    // Each prompt gets its own answer, and neither is answered before both jobs are waiting.
    const auto answeredAlone = std::make_shared<std::atomic<bool>>(false);
    // Works as a meeting point: each request raises pending and waits for 2. The flag is shared
    // because the handler stays registered with the server, a fixture member that outlives the
    // test body.
    server.handle(Route::exact("POST", "/v1beta/models/gemini-2.5-flash:generateContent"),
                  [this, answeredAlone](const RecordedRequest& request) {
                      std::unique_lock lock(mutex);
                      ++pending;
                      changed.notify_all();
                      // Waiting releases the mutex, so the second request can enter and raise
                      // pending. If it does not come within 10 seconds, the first is answered
                      // alone and the flag makes the test fail without hanging.
                      if (!changed.wait_for(lock, 10s, [this] { return pending >= 2; })) *answeredAlone = true;
                      // Taken from the request itself, so each answer depends on the prompt that
                      // was sent: "a harbour" comes back as "Story of a harbour".
                      const std::string prompt = request.json()["contents"][0]["parts"][0]["text"];
                      return Answer::json(200, geminiText("Story of " + prompt));
                  });
    Job lighthouse = start(RuckOperation::generateText(), APIService::gemini, "a lighthouse");
    Job harbour = start(RuckOperation::generateText(), APIService::gemini, "a harbour");
    ASSERT_TRUE(drive([&] { return lighthouse.done->load() && harbour.done->load(); }));
    lighthouse.thread.join();
    harbour.thread.join();
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_FALSE(answeredAlone->load()) << "both jobs waited on the provider at the same time";

    const auto jobs = interactions();
    ASSERT_EQ(jobs.size(), 2u);
    std::vector<fs::path> folders;
    std::vector<std::string> answers;
    for (const Uuid& interaction : jobs) {
        const auto done = manifest(interaction);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->status, "success");
        const auto items = completed(interaction);
        ASSERT_EQ(items.size(), 1u);
        ASSERT_EQ(done->outputs.size(), 1u);
        EXPECT_EQ(done->outputs.front().tolmId, items.front().id);
        // For a text job dataRef is the text itself, so hashing it gives the digest recorded for
        // the output.
        EXPECT_EQ(done->outputs.front().sha256,
                  records::digestText(platform::sha256Hex(std::string_view(items.front().dataRef))));
        // The answer belongs to the job's own prompt, whose shape is named after it.
        ASSERT_EQ(done->inputs.size(), 1u);
        // Dropping "shape:" from "shape:a harbour" leaves "a harbour", which must lead to "Story
        // of a harbour". Had the jobs exchanged their inputs or answers, the two sides would
        // differ.
        EXPECT_EQ("Story of " + done->inputs.front().shapeId.substr(std::string_view("shape:").size()),
                  items.front().dataRef);
        answers.push_back(items.front().dataRef);
        const fs::path folder = workspace.interactionsFolder() / records::packFolderName(interaction);
        EXPECT_TRUE(fs::is_directory(folder));
        folders.push_back(folder);
        const auto ruckID = Uuid::parse(done->outputs.front().originRuckId);
        ASSERT_TRUE(ruckID.has_value());
        EXPECT_EQ(done->outputs.front().file,
                  "outputs/" + records::RuckPack::outputFileName("out_txt_", *ruckID, ".txt"));
    }
    EXPECT_NE(folders[0], folders[1]);
    // Which job reports first depends on thread timing, so the answers are sorted before they are
    // compared with a fixed list.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"Story of a harbour", "Story of a lighthouse"}));
    // Nothing but the two job folders was written among the interactions.
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(workspace.interactionsFolder())) written.push_back(entry.path());
    // directory_iterator promises no order, so both lists are sorted. Equality then rules out a
    // stray file as well as a missing folder.
    std::sort(written.begin(), written.end());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(written, folders);
}

// Each job is stopped while its first request is held at the provider. It has to end without the
// answer, send nothing further, and leave a manifest that says it was cancelled.
TEST_F(RuckJobsEndToEndTest, AJobStoppedWhileItsProviderAnswersSendsNothingMoreAndIsRecordedAsCancelled) {
    struct Row {
        const char* name;
        APIService service;
        RuckOperation operation;
        Route first;
        Answer answer;
    };
    const Row rows[] = {
        {"OpenAI text", APIService::openAI, RuckOperation::generateText(), Route::exact("POST", "/v1/chat/completions"),
         Answer::json(200, chatReply("Too late."))},
        {"Sora video", APIService::openAI, RuckOperation::generateVideo(), Route::exact("POST", "/v1/videos"),
         Answer::json(200, soraJob("completed"))},
        {"Gemini image", APIService::gemini, RuckOperation::generateImage(),
         Route::exact("POST", "/v1beta/models/gemini-2.5-flash-image:generateContent"),
         Answer::json(200, geminiText("Too late."))},
        {"Runway image", APIService::runway, RuckOperation::generateImage(), Route::exact("POST", "/v1/text_to_image"),
         Answer::rawJson(200, R"({"id":"task-1"})")},
    };
    // Whatever a job would ask next is answered at once.
    server.answer(Route::prefix("GET", "/"), Answer::rawJson(200, R"({"id":"task-1","status":"SUCCEEDED"})"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        forgetEvents();
        server.clearRequests();
        {
            // The row before left pending at 1 and released at true. Without this reset the test
            // would take the new request as already arrived, and its answer would not be held at
            // all.
            const std::lock_guard lock(mutex);
            pending = 0;
            released = false;
        }
        server.handle(row.first, heldUntilReleased(row.answer));

        Job job = start(row.operation, row.service, "a lighthouse");
        // Waits until the request has reached the provider, so the stop falls in the middle of the
        // exchange and not before the job has sent anything.
        ASSERT_TRUE(drive([&] {
            const std::lock_guard lock(mutex);
            return pending == 1;
        }));
        job.thread.request_stop();
        // The job ends while its provider still holds the answer.
        ASSERT_TRUE(drive([&] { return job.done->load(); }, 5s));
        release();
        job.thread.join();
        // Anything the job would still send would arrive now.
        std::this_thread::sleep_for(100ms);
        // Only the held request may have been counted. Follow-up GETs, such as a status check for
        // the Sora or Runway job, would be answered by the catch-all route and raise the count.
        EXPECT_EQ(server.requestCount(), 1u);

        const auto jobs = interactions();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_TRUE(completed(jobs.front()).empty());
        const auto done = manifest(jobs.front());
        ASSERT_TRUE(done.has_value());
        // A cancelled job has no status of its own in the manifest: it is recorded as "error", and
        // only the error text tells it apart from a failure.
        EXPECT_EQ(done->status, "error");
        EXPECT_EQ(done->error, "Generation cancelled");
        EXPECT_TRUE(done->outputs.empty());
    }
}

}  // namespace
}  // namespace tamsel::generation
