/*
 * Runs jobs through the executor's shared frame, with a scripted function in place of the provider
 * work, and checks what the frame leaves behind. A job's outcome shows in four places: the value
 * handed back, the manifest and files in its folder, the processing notices and the canvas status
 * events. The tests compare these with each other for success, failure, cancellation, blocked
 * manifests and inputs that stop a job early. The fixture supplies a temporary workspace, a
 * recording coordinator and a clock that is moved by hand, so folders and elapsed times are exact.
 */
#include "jobs/ruck_executor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <thread>

#include "jobs/ruck_test_support.hpp"
#include "platform/atomic_file.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "records/abandoned_jobs.hpp"
#include "records/interaction_manifest.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::jobs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Uuid;
using records::GenerationError;
using records::GenerationEvent;
using records::Ruck;
using records::RuckPack;
using records::RuckResult;
using records::Tolm;
using testing::FakeCoordinator;
using testing::ScriptedExecutor;
using testing::textItem;
using Results = std::expected<std::vector<RuckResult>, RuckFailure>;
using Status = records::ProcessingComplete::Status;

// Copies the ids of the inputs as they are now, so items added to the list later are not named by
// the job. The provider and output kind chosen here come back in the expected texts, such as
// "gemini" and "Image generation complete".
Ruck makeRuck(const std::vector<Tolm>& inputs) {
    Ruck ruck;
    ruck.id = Uuid::random();
    ruck.interactionId = Uuid::random();
    ruck.provider = Ruck::Provider::gemini;
    ruck.outputKind = Ruck::OutputKind::image;
    for (const Tolm& item : inputs) ruck.inputTolmIDs.push_back(item.id);
    ruck.parametersJSON = "{}";
    return ruck;
}

// One produced item written into the job's "outputs" folder, as an executor leaves it.
RuckResult writtenResult(const RuckPack& pack, const std::string& name, const std::string& text) {
    // The folder is taken without a check, so the pack must be able to create it. The item
    // returned below and the file carry the same text, and the endpoint and answer text are built
    // from the name and text, which lets a test tell which result a recorded value came from.
    const fs::path file = *pack.createOutputsDirectory() / name;
    EXPECT_TRUE(platform::writeFileAtomically(file, text).has_value());
    Tolm item = textItem(text);
    return RuckResult{item,
                      file,
                      "models/" + name + ":generate",
                      "POST",
                      {{"prompt", text}},
                      {{{"ok", true}}},
                      std::nullopt,
                      std::nullopt,
                      "said " + text};
}

// Carries two different messages on purpose: "busy" in the response payload and "The provider
// refused" in the described error. The failure cases expect "busy" as the text for the user, which
// shows that the message in the response is preferred there.
APIExecutionError exchangeFailure(std::int64_t status) {
    return APIExecutionError{nlohmann::json{{"model", "gpt-image-1"}}, nlohmann::json{{"error", {{"message", "busy"}}}},
                             "images/generations", status,
                             describeFailure(records::LLMError::unknown("The provider refused"))};
}

class RuckFrameTest : public ::testing::Test {
protected:
    void SetUp() override { platform::MainThread::initialize(); }

    // The false argument lets the frame remove the work folders once the job is recorded. The
    // side-by-side test passes true in its place and can still read its outputs afterwards.
    std::expected<std::vector<Tolm>, RuckFailure> run(ScriptedExecutor& executor, std::stop_token stop = {}) {
        return executor.run(ruck, inputs, workspace, false, {}, coordinator, stop, {}, clock);
    }

    // Reads from disk on each call, so it gives the manifest as it stands at that moment, even
    // from inside a running executor. Tests check for an empty result before using the fields.
    std::optional<records::InteractionManifest> manifest() const {
        return records::loadInteractionManifest(*ruck.interactionId, workspace.interactionsFolder());
    }

    // Follows the fixture's current ruck: after a test replaces it, this names the new job's
    // folder.
    fs::path packDir() const { return workspace.interactionsFolder() / ("RUCK_" + ruck.interactionId->text()); }

    // Where the job's processing stood last: after a job that ran, the second and last notice.
    records::ProcessingComplete finalNotification() {
        const auto notices = coordinator.processing();
        EXPECT_EQ(notices.size(), 2u);
        // The size check above does not stop the function, so an empty list has to leave here
        // before front() and back() are called on it.
        if (notices.empty()) return {};
        EXPECT_EQ(notices.front().status, Status::running);
        EXPECT_EQ(notices.front().interactionId, *ruck.interactionId);
        return notices.back();
    }

    // Member order matters from here down: the workspace is built from this folder's path, and the
    // ruck is built from the inputs.
    tamsel::testing::TempDir dir;
    workspace::Workspace workspace{dir.path()};
    std::vector<Tolm> inputs{textItem("a red kite")};
    Ruck ruck = makeRuck(inputs);
    FakeCoordinator coordinator;
    platform::ManualClock clock;
};

TEST_F(RuckFrameTest, AFailedExchangeLeavesNoCredentialInTheJobFolder) {
    // The same payload is used for request and response, so both files are tested for leaks. The
    // prompt sits beside the credentials because it must survive: without that check, an empty
    // file would pass.
    const nlohmann::json payload = {
        {"headers", {{"Authorization", "Bearer sk-secret"}, {"x-goog-api-key", "AIza-secret"}}},
        {"prompt", "a red kite"}};
    ScriptedExecutor executor([&](const RuckPack&, const Ruck&, std::stop_token) -> Results {
        APIExecutionError failure = exchangeFailure(401);
        failure.requestPayload = payload;
        failure.responsePayload = payload;
        return std::unexpected(failure);
    });
    ASSERT_FALSE(run(executor).has_value());
    for (const char* name : {"request.json", "response.json"}) {
        const auto text = platform::readFile(packDir() / name);
        ASSERT_TRUE(text.has_value()) << name;
        EXPECT_EQ(text->find("secret"), std::string::npos) << name;
        EXPECT_NE(text->find("a red kite"), std::string::npos) << name;
    }
}

TEST_F(RuckFrameTest, ResultsAreRecordedInOrderAndTheFirstOneNamesTheExchange) {
    ScriptedExecutor executor([&](const RuckPack& pack, const Ruck&, std::stop_token) -> Results {
        // The manual clock moves only by this step while the work runs, which gives the manifest
        // exactly 2500 ms.
        clock.advance(2500ms);
        return std::vector{writtenResult(pack, "one.txt", "first"), writtenResult(pack, "two.txt", "second"),
                           writtenResult(pack, "three.txt", "third")};
    });
    const auto items = run(executor);

    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[0].dataRef, "first");
    EXPECT_EQ((*items)[2].dataRef, "third");

    const auto written = manifest();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->status, "success");
    EXPECT_EQ(written->httpStatus, 200);
    EXPECT_EQ(written->elapsedMs, 2500);
    // Three results share one manifest, and its endpoint comes from the first: "one.txt" gives
    // "models/one.txt:generate". The response text in the final notice follows the same rule and
    // reads "said first".
    EXPECT_EQ(written->endpoint, "models/one.txt:generate");
    EXPECT_EQ(written->method, "POST");
    ASSERT_EQ(written->outputs.size(), 3u);
    EXPECT_EQ(written->outputs[0].tolmId, (*items)[0].id);
    EXPECT_EQ(written->outputs[1].tolmId, (*items)[1].id);
    EXPECT_EQ(written->outputs[0].originRuckId, ruck.id.text());
    // The digest belongs to the content of the first output, so changing the text "first" above
    // means changing this value too.
    EXPECT_EQ(written->outputs[0].sha256,
              records::digestText("a7937b64b8caa58f03721bb6bacf5c78cb235febe0e70b1b84cd99541461a08e"));
    EXPECT_FALSE(fs::exists(packDir() / "outputs")) << "the job's work folders go once recorded";

    const records::ProcessingComplete done = finalNotification();
    EXPECT_EQ(done.interactionId, *ruck.interactionId);
    EXPECT_EQ(done.status, Status::success);
    EXPECT_EQ(done.responseText, "said first");
    EXPECT_FALSE(done.failure.has_value());
    // The canvas learns of the success once, with the first item.
    const auto events = coordinator.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].interactionId, *ruck.interactionId);
    EXPECT_EQ(events[0].context.provider, Ruck::Provider::gemini);
    EXPECT_EQ(events[0].message, "Image generation complete");
    const auto* complete = events[0].event.get<GenerationEvent::GenerationComplete>();
    ASSERT_NE(complete, nullptr);
    EXPECT_EQ(complete->tolm.id, (*items)[0].id);
}

TEST_F(RuckFrameTest, TheJobIsNoticedAsRunningOnlyOnceItsFirstManifestIsWritten) {
    // Both are filled from inside the executor, because after the run the notices and the manifest
    // already show the finished state.
    std::vector<records::ProcessingComplete> beforeWork;
    std::optional<records::InteractionManifest> manifestBeforeWork;
    ScriptedExecutor executor([&](const RuckPack&, const Ruck&, std::stop_token) -> Results {
        beforeWork = coordinator.processing();
        manifestBeforeWork = manifest();
        // An empty brace list here is a success with no results, not a failure.
        return {};
    });
    ASSERT_TRUE(run(executor).has_value());
    ASSERT_EQ(beforeWork.size(), 1u);
    EXPECT_EQ(beforeWork[0].interactionId, *ruck.interactionId);
    EXPECT_EQ(beforeWork[0].status, Status::running);
    EXPECT_FALSE(beforeWork[0].failure.has_value());
    ASSERT_TRUE(manifestBeforeWork.has_value());
    EXPECT_EQ(manifestBeforeWork->status, "running");

    // A job whose first manifest cannot be written is never noticed as running, only as failed.
    FakeCoordinator blocked;
    // A new ruck has a new interaction id and so a folder of its own, untouched by the first run.
    // The separate coordinator keeps the first job's notices out of the count.
    ruck = makeRuck(inputs);
    // A folder with something in it stands where the manifest file should go, so the file cannot
    // take its place.
    fs::create_directories(packDir() / records::manifestFileName(*ruck.interactionId) / "blocked");
    ASSERT_FALSE(executor.run(ruck, inputs, workspace, false, {}, blocked, {}, {}, clock).has_value());
    // Still 1 from the first job: the second one ended before its work was called.
    EXPECT_EQ(executor.calls, 1);
    const auto notices = blocked.processing();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].status, Status::error);
}

// A start-up that looks at the job folders while a job runs must not take its "running" manifest
// for one that its process left behind: the frame holds the folder until the job has ended, against
// this process and against another instance on the workspace, which knows nothing of this
// process's jobs (a table of its own stands for it). The finished folder keeps nothing of the claim.
TEST_F(RuckFrameTest, AStartUpSweepLeavesARunningJobsFolderAlone) {
    records::RunningJobs anotherProcess;
    std::vector<Uuid> endedByThisProcess;
    std::vector<Uuid> endedByAnother;
    ScriptedExecutor executor([&](const RuckPack&, const Ruck&, std::stop_token) -> Results {
        // The sweeps run while the work is in progress, when the manifest says "running". The
        // first shares the coordinator's table of running jobs; the second has an empty table and
        // must be held off by something other than that table.
        endedByThisProcess = records::endAbandonedJobs(workspace.interactionsFolder(), coordinator.runningJobs());
        endedByAnother = records::endAbandonedJobs(workspace.interactionsFolder(), anotherProcess);
        return {};
    });
    ASSERT_TRUE(run(executor).has_value());
    EXPECT_TRUE(endedByThisProcess.empty());
    EXPECT_TRUE(endedByAnother.empty());
    EXPECT_EQ(manifest()->status, "success");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(packDir())) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before comparing. The exact
    // list also proves that no extra file is left in the folder.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{records::manifestFileName(*ruck.interactionId), "request.json",
                                               "response.json"}));
}

// With no first result to take values from, the manifest falls back to "unknown" as endpoint, POST
// as method and 200 as status, and the job still counts as a success.
TEST_F(RuckFrameTest, NoResultsIsAnUnknownExchangeWithoutAnswerText) {
    ScriptedExecutor executor([](const RuckPack&, const Ruck&, std::stop_token) -> Results { return {}; });
    const auto items = run(executor);

    ASSERT_TRUE(items.has_value());
    EXPECT_TRUE(items->empty());
    const auto written = manifest();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->status, "success");
    EXPECT_EQ(written->httpStatus, 200);
    EXPECT_EQ(written->endpoint, "unknown");
    EXPECT_EQ(written->method, "POST");
    EXPECT_TRUE(written->outputs.empty());
    const records::ProcessingComplete done = finalNotification();
    EXPECT_EQ(done.status, Status::success);
    EXPECT_FALSE(done.responseText.has_value());
    EXPECT_TRUE(coordinator.events().empty()) << "there is no item for the canvas to place";
}

// One failure and what should become of it. The manifest writes -1 when there is no status, while
// the event leaves the status empty, so the two are listed separately. The user text is expected
// in both the status event and the processing notice.
struct FailureCase {
    const char* name;
    RuckFailure failure;
    std::int64_t manifestStatus;
    std::optional<std::int64_t> eventStatus;
    bool retryable;
    const char* userText;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase. Failure messages then show the case name.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class RuckFrameFailureTest : public RuckFrameTest, public ::testing::WithParamInterface<FailureCase> {};

// The failure must keep its variant alternative and its description on the way through the frame.
// The same description is then expected in the manifest and in the notice, while the event carries
// the status, the retry flag and the user text.
TEST_P(RuckFrameFailureTest, TheFailureIsRecordedReportedOnceAndHandedBackUnchanged) {
    const FailureCase& c = GetParam();
    ScriptedExecutor executor(
        [&](const RuckPack&, const Ruck&, std::stop_token) -> Results { return std::unexpected(c.failure); });
    const auto items = run(executor);

    ASSERT_FALSE(items.has_value());
    EXPECT_EQ(items.error().index(), c.failure.index());
    EXPECT_EQ(failureDescription(items.error()), failureDescription(c.failure));
    // Applies to the cases built by exchangeFailure; the others hold a different alternative and
    // skip these checks.
    if (const auto* exchange = std::get_if<APIExecutionError>(&items.error())) {
        EXPECT_EQ(exchange->httpStatusCode, c.manifestStatus);
        EXPECT_EQ(exchange->endpoint, "images/generations");
        EXPECT_EQ(exchange->requestPayload, (nlohmann::json{{"model", "gpt-image-1"}}));
    }

    const auto written = manifest();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->status, "error");
    EXPECT_EQ(written->httpStatus, c.manifestStatus);
    EXPECT_EQ(written->error, failureDescription(c.failure));
    EXPECT_TRUE(written->outputs.empty());

    const auto events = coordinator.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].interactionId, *ruck.interactionId);
    EXPECT_EQ(events[0].context.provider, Ruck::Provider::gemini);
    EXPECT_EQ(events[0].context.inputTolmIDs, ruck.inputTolmIDs);
    const auto* failed = events[0].event.get<GenerationEvent::GenerationFailed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error.errorCase(), GenerationError::Case::apiError);
    EXPECT_EQ(failed->error.httpStatus(), c.eventStatus);
    EXPECT_EQ(failed->error.isRetryable(), c.retryable);

    const records::ProcessingComplete done = finalNotification();
    EXPECT_EQ(done.status, Status::error);
    EXPECT_FALSE(done.responseText.has_value());
    ASSERT_TRUE(done.failure.has_value());
    EXPECT_EQ(done.failure->isRetryable, c.retryable);
    EXPECT_EQ(done.failure->provider, "gemini");
    EXPECT_EQ(events[0].message, c.userText);
    EXPECT_EQ(done.failure->userMessage, c.userText);
    EXPECT_EQ(done.failure->error, failureDescription(c.failure));
}

// Codes 503 and 429 may be retried, 401 and 400 may not. Transfer errors keep their negative code
// as status: -1009 and -1001 are retryable, -1004 is not. A wrapped provider error keeps the inner
// status, so the 503 inside an unknown error is still found. The last case has the transfer
// domain's name and code -1009 but was not built as a transfer error, so it counts as having no
// status: -1 in the manifest, empty in the event. Case names become test names, so they must be
// unique and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, RuckFrameFailureTest,
    ::testing::Values(
        FailureCase{"unavailableIsRetryable", exchangeFailure(503), 503, 503, true, "busy"},
        FailureCase{"rateLimitIsRetryable", exchangeFailure(429), 429, 429, true, "busy"},
        FailureCase{"refusedKeyIsNot", exchangeFailure(401), 401, 401, false, "busy"},
        FailureCase{"plainErrorHasNoStatus", records::ErrorValue{"No prompt", "LLMError", 8}, -1, std::nullopt, false,
                    "No prompt"},
        FailureCase{"offlineTransferIsRetryable",
                    records::ErrorValue::urlLoading("The Internet connection appears to be offline.", -1009), -1009,
                    -1009, true, "No internet connection. Please check your network."},
        FailureCase{
            "timedOutTransferIsRetryable",
            describeFailure(jobs::transferError(tolms::URLError{tolms::URLError::Code::timedOut, "slow"})).errorValue(),
            -1001, -1001, true, "Request timed out. Please try again."},
        FailureCase{
            "describedTransferErrorKeepsItsCode",
            describeFailure(tolms::URLError{tolms::URLError::Code::cannotConnectToHost, "refused"}).errorValue(), -1004,
            -1004, false, "Cannot connect to service. Please check your network."},
        FailureCase{"busyProviderKeepsItsStatusAndItsText",
                    describeFailure(records::LLMError::unknown(
                                        "Gemini API error (503): The model is overloaded",
                                        records::ErrorValue::httpStatus("The model is overloaded", "GeminiError", 503)))
                        .errorValue(),
                    503, 503, true, "An unknown error occurred: Gemini API error (503): The model is overloaded"},
        FailureCase{"refusingProviderKeepsItsStatus",
                    records::ErrorValue::httpStatus("Gemini API error (400): Bad prompt", "GeminiError", 400), 400, 400,
                    false, "Gemini API error (400): Bad prompt"},
        FailureCase{"domainNameAloneIsNoTransferError",
                    records::ErrorValue{"Offline?", std::string(kURLErrorDomain), -1009}, -1, std::nullopt, false,
                    "Offline?"}),
    [](const auto& info) { return std::string(info.param.name); });

// The executor reports an ordinary error after the stop, yet the caller must receive Cancelled,
// and "Operation was aborted" must not reach the manifest or the event. A cancelled job is also
// marked as not retryable.
TEST_F(RuckFrameTest, ACancelledJobStopsAndSaysSo) {
    std::stop_source stop;
    ScriptedExecutor executor([&](const RuckPack&, const Ruck&, std::stop_token token) -> Results {
        // Stands for a request in flight: it ends when the job is stopped, however the provider
        // client words that.
        std::jthread canceller([&] { stop.request_stop(); });
        while (!token.stop_requested()) std::this_thread::yield();
        return std::unexpected(records::ErrorValue{"Operation was aborted", "tolms", 42});
    });
    // The token passed in must be linked to the one the executor receives, or its waiting loop
    // would never end.
    const auto items = run(executor, stop.get_token());

    ASSERT_FALSE(items.has_value());
    EXPECT_TRUE(std::holds_alternative<platform::Cancelled>(items.error()));
    const auto written = manifest();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->status, "error");
    EXPECT_EQ(written->error, "Generation cancelled");
    const auto events = coordinator.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "Generation cancelled");
    EXPECT_EQ(events[0].event.get<GenerationEvent::GenerationFailed>()->error.errorCase(),
              GenerationError::Case::cancelled);
    const records::ProcessingComplete done = finalNotification();
    ASSERT_TRUE(done.failure.has_value());
    EXPECT_FALSE(done.failure->isRetryable);
}

// The manifest's place is taken by a folder once the job runs, so no final manifest can be written.
void blockManifest(const fs::path& packDir, const Uuid& interactionId) {
    const fs::path manifest = packDir / records::manifestFileName(interactionId);
    // The frame has already written a manifest file here, and a folder cannot be created over it,
    // so the file goes first. The inner folder keeps the new one from being empty, so that a file
    // cannot replace it.
    fs::remove(manifest);
    fs::create_directories(manifest / "blocked");
}

TEST_F(RuckFrameTest, AnUnwritableSuccessManifestStillDeliversTheOutputs) {
    const platform::LogCapture logs;
    ScriptedExecutor executor([&](const RuckPack& pack, const Ruck&, std::stop_token) -> Results {
        // Called from inside the work because the first manifest must succeed: blocked any
        // earlier, the job would end before the executor ran.
        blockManifest(pack.dir, *ruck.interactionId);
        return std::vector{writtenResult(pack, "one.txt", "first")};
    });
    const auto items = run(executor);

    // The results matter more than their record: a lost final manifest is logged as an error, but
    // the items, the success notice and the completion event still arrive.
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(finalNotification().status, Status::success);
    const auto events = coordinator.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].event.is<GenerationEvent::GenerationComplete>());
    EXPECT_TRUE(logs.contains(platform::LogLevel::error, "Could not write the final manifest"));
}

TEST_F(RuckFrameTest, AnUnwritableErrorManifestStillReportsTheExecutorsFailure) {
    const platform::LogCapture logs;
    ScriptedExecutor executor([&](const RuckPack& pack, const Ruck&, std::stop_token) -> Results {
        blockManifest(pack.dir, *ruck.interactionId);
        return std::unexpected(exchangeFailure(500));
    });
    const auto items = run(executor);

    // The caller must see the provider's failure with its status 500, not the manifest write error
    // that came after it. That second error appears in the log.
    ASSERT_FALSE(items.has_value());
    ASSERT_TRUE(std::holds_alternative<APIExecutionError>(items.error()));
    const auto events = coordinator.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event.get<GenerationEvent::GenerationFailed>()->error.httpStatus(), 500);
    EXPECT_EQ(finalNotification().status, Status::error);
    EXPECT_TRUE(logs.contains(platform::LogLevel::error, "Could not write the error manifest"));
}

TEST_F(RuckFrameTest, AJobWhoseInputsCannotBeGatheredNeverRunsAndSaysSo) {
    Tolm foreign;
    foreign.id = Uuid::random();
    foreign.kind = Tolm::Kind::image;
    foreign.dataRef = "file:///etc/passwd";
    // The image refers to a file outside the workspace, which makes gathering the inputs fail. It
    // is added after the ruck was made, so the ruck does not list its id, but run() is given the
    // whole input list.
    inputs.push_back(foreign);
    ScriptedExecutor executor([](const RuckPack&, const Ruck&, std::stop_token) -> Results { return {}; });
    const auto items = run(executor);

    ASSERT_FALSE(items.has_value());
    EXPECT_EQ(executor.calls, 0);
    const auto written = manifest();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->status, "error");
    EXPECT_EQ(written->error, failureDescription(items.error()));
    const auto events = coordinator.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].event.get<GenerationEvent::GenerationFailed>(), nullptr);
    // The job never ran: its end is its only notice.
    const auto notices = coordinator.processing();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].status, Status::error);
    // Walks the whole temporary folder, not just the job's own, to show that no file of that name
    // was copied in.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().filename(), "passwd");
    }
}

// Some forms of request carry any bytes (a multipart field), so a prompt that is no UTF-8 would be
// sent and paid for before the job's record of it failed: no executor sees such a job.
TEST_F(RuckFrameTest, APromptThatIsNoUTF8NeverReachesTheExecutor) {
    // The last three bytes encode a lone surrogate, U+D83D, as half of a split emoji would leave
    // it. UTF-8 does not allow surrogates, so the whole prompt is invalid although the first item
    // is fine.
    inputs = {textItem("a red kite"), textItem("half an emoji \xED\xA0\xBD")};
    // Rebuilt so that the job lists the ids of the replaced inputs.
    ruck = makeRuck(inputs);
    ScriptedExecutor executor([](const RuckPack&, const Ruck&, std::stop_token) -> Results { return {}; });
    const auto items = run(executor);

    ASSERT_FALSE(items.has_value());
    EXPECT_EQ(executor.calls, 0);
    const std::string why = "Failed to prepare prompt: the prompt is not valid UTF-8 text";
    EXPECT_EQ(failureDescription(items.error()), why);
    const auto written = manifest();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->status, "error");
    EXPECT_EQ(written->error, why);
    const auto events = coordinator.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].event.get<GenerationEvent::GenerationFailed>(), nullptr);
    // This helper expects two notices, so the prompt is checked after the job was announced as
    // running. That differs from inputs that cannot be gathered, where the error is the only
    // notice.
    EXPECT_EQ(finalNotification().status, Status::error);
}

TEST_F(RuckFrameTest, JobsRunSideBySideEachInItsOwnFolder) {
    // Both executors are inside their work at the same moment before either finishes.
    std::barrier bothRunning(2);
    const auto work = [&](const RuckPack& pack, const Ruck& job, std::stop_token) -> Results {
        // Neither job passes until both have arrived. If the frame ran jobs one after the other,
        // the first would wait here forever and the test would hang.
        bothRunning.arrive_and_wait();
        // Both jobs use the same file name but write their own id as text, so a mix-up of folders
        // or results would show.
        return std::vector{writtenResult(pack, "out.txt", job.id.text())};
    };
    // Two executors share one work function because each counts its calls in a plain int, which
    // two threads must not increment together.
    ScriptedExecutor first(work);
    ScriptedExecutor second(work);
    const Ruck other = makeRuck(inputs);
    std::expected<std::vector<Tolm>, RuckFailure> otherItems;
    {
        // The inner block makes this thread join before otherItems is read below, including when
        // an assertion returns early. Passing true keeps the outputs folders for the file checks
        // at the end.
        std::jthread parallel(
            [&] { otherItems = second.run(other, inputs, workspace, true, {}, coordinator, {}, {}, clock); });
        const auto items = first.run(ruck, inputs, workspace, true, {}, coordinator, {}, {}, clock);
        ASSERT_TRUE(items.has_value());
        EXPECT_EQ(items->at(0).dataRef, ruck.id.text());
    }
    ASSERT_TRUE(otherItems.has_value());
    EXPECT_EQ(otherItems->at(0).dataRef, other.id.text());
    const fs::path otherDir = workspace.interactionsFolder() / ("RUCK_" + other.interactionId->text());
    EXPECT_EQ(platform::readFile(packDir() / "outputs" / "out.txt"), ruck.id.text());
    EXPECT_EQ(platform::readFile(otherDir / "outputs" / "out.txt"), other.id.text());
}

}  // namespace
}  // namespace tamsel::jobs
