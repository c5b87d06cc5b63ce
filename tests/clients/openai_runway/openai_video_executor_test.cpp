/*
 * Runs the video job from creation through status checks to the download, on a clock that moves
 * only when a test moves it. The job works on a second thread while run() on the test's thread
 * watches the reported events and advances the clock at each wait. The event list is therefore
 * shared and guarded by a mutex. A test adds its inputs, scripts the server and sets its options
 * before it calls run(), then checks the requests, the pack's files and the events. The last test
 * covers only the choice of the video size.
 */
#include "clients/openai_runway/openai_video_executor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>

#include "clients/openai_runway/openai_job_test_support.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/main_thread.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::clients {
namespace {

namespace fs = std::filesystem;
using records::GenerationEvent;
using records::LLMError;
using records::RuckPack;
using tamsel::testing::Answer;
using tamsel::testing::Route;
using tamsel::testing::TempDir;

// The tests look for this text in the raw request record, where it must not appear, and in the
// Authorization header, where it must.
constexpr std::string_view kKey = "sk-video-key-0123456789";
const std::string kPNG = "\x89PNG\r\n\x1a\nreference";
// The length is given because the text starts with NUL bytes, at which a plain conversion would
// stop and give an empty string: 4 bytes and then 18 make 22. The literal is split after \x18
// since the f of "ftyp" would otherwise be read as another hex digit.
const std::string kMP4 = std::string(
    "\0\0\0\x18"
    "ftypmp42 the video",
    22);

// A video job as the provider would describe it, with only status and id open to the caller. It
// carries no "seconds", so a test that wants the provider to state a length adds that itself.
nlohmann::json job(std::string status, std::string id = "video_68d7") {
    return {{"id", std::move(id)}, {"object", "video"},        {"model", "sora-2"}, {"status", std::move(status)},
            {"progress", 0},       {"created_at", 1758941485}, {"size", "1280x720"}};
}

// Which events arrived, by kind, with the attempt numbers of the status checks.
std::string eventName(const GenerationEvent::Value& event) {
    // There is one overload for each event and no catch-all, so a new kind of event stops the
    // build here until it is given a name.
    struct Name {
        std::string operator()(const GenerationEvent::PreparingGeneration& e) const {
            // The casts to int keep decimals out of the text, which gives "preparing 1280x720".
            return "preparing " + std::to_string(int(e.expectedWidth)) + "x" + std::to_string(int(e.expectedHeight));
        }
        std::string operator()(const GenerationEvent::CheckingGenerationStatus& e) const {
            return "checking " + std::to_string(e.attemptNumber);
        }
        std::string operator()(const GenerationEvent::GenerationComplete&) const { return "complete"; }
        std::string operator()(const GenerationEvent::GenerationFailed&) const { return "failed"; }
        std::string operator()(const GenerationEvent::ValidatingGeneration&) const { return "validating"; }
        std::string operator()(const GenerationEvent::CancelingGeneration&) const { return "canceling"; }
        std::string operator()(const GenerationEvent::StartingGeneration&) const { return "starting"; }
        std::string operator()(const GenerationEvent::GenerationQueued&) const { return "queued"; }
        std::string operator()(const GenerationEvent::ProcessingGenerationResult&) const { return "processing"; }
        std::string operator()(const GenerationEvent::GenerationWarning&) const { return "warning"; }
    };
    return std::visit(Name{}, event);
}

// The services made here point back to this fixture and are used from the worker thread, so the
// fixture's options should be set before run() and left alone until it returns.
class OpenAIVideoExecutorTest : public testing::OpenAIJobTest {
protected:
    // The first eight digits of the id come back in lower case in the output name,
    // out_openai_vid_3f2a9c1b.mp4.
    OpenAIVideoExecutorTest()
        : OpenAIJobTest("3F2A9C1B-5717-4562-B3FC-2C963F66AFA6", "RUCK_3F2A9C1B", records::Ruck::OutputKind::video) {}

    // Bundles what the job needs from outside. Without a credential the interactor maker returns
    // nothing, which is how the test of a missing key is set up.
    OpenAIVideoJobServices services(std::optional<accounts::APIAuthenticator> credential) {
        OpenAIVideoJobServices s;
        s.makeInteractor = interactorMaker(std::move(credential));
        // Reads each image from the file that its item names and numbers the images alone. With
        // in_02.png as the first image after a text, the part is called img1.png, the file name
        // that the form then carries.
        s.imageParts = [](const std::vector<records::Tolm>& items) {
            std::vector<records::ImagePart> parts;
            int number = 0;
            for (const auto& item : items) {
                if (item.kind != records::Tolm::Kind::image) continue;
                const std::string name = "img" + std::to_string(++number) + ".png";
                parts.push_back({"img", name, "image/png", platform::readFile(pack_file(item)).value_or("")});
            }
            return parts;
        };
        s.report = [this](const GenerationEvent::Value& event) {
            // The job reports from the worker thread while checkCount() reads the list from the
            // test's thread.
            const std::lock_guard lock(mutex);
            events.push_back(eventName(event));
        };
        s.clock = &clock;
        // Both settings are read when the job asks for them, so a test may change the fields after
        // the fixture is built, as long as run() has not begun.
        s.highFidelity = [this] { return hiFi; };
        s.videoSettings = [this] { return settings; };
        return s;
    }
    static fs::path pack_file(const records::Tolm& item) {
        const std::string url = item.meta.at("fileURL");
        return url.substr(std::string_view("file://").size());
    }

    // Runs the job on a worker while this thread moves the clock past every 4 s wait.
    auto run(std::optional<accounts::APIAuthenticator> credential =
                 accounts::APIAuthenticator::providerKey(std::string(kKey))) {
        // Declared before the future because the worker uses it by reference. Locals are destroyed
        // in reverse order, and a future from std::async waits for its thread in its destructor,
        // so the services outlast the job even if this function is left early.
        const auto jobServices = services(std::move(credential));
        auto running = std::async(std::launch::async, [&] {
            return OpenAIVideoRuckExecutor{}.execute(pack, ruck, jobServices, stopSource.get_token());
        });
        // A wait follows a status check; one wait per check, counted once. The check count is read
        // before the sleeper is seen, so the sleeper is the wait after that check, not the one
        // before it still leaving.
        std::size_t checksWaitedFor = 0;
        while (running.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            const std::size_t checks = checkCount();
            // Look again if no check has come since the last counted wait, if nobody falls asleep
            // within 20 ms, or if another check came in meanwhile. For example, "checking 1" and a
            // sleeper give wait 1 and a step of 4 s; until "checking 2" arrives, the count equals
            // checksWaitedFor and the clock stays put.
            if (checks == checksWaitedFor || !clock.waitForSleepers(1, std::chrono::milliseconds(20)) ||
                checkCount() != checks) {
                continue;
            }
            checksWaitedFor = checks;
            ++waits;
            // When onWait returns true the clock is not moved, so something else, such as a stop,
            // has to wake the job.
            if (!onWait || !onWait(waits)) clock.advance(std::chrono::seconds(4));
        }
        // Also rethrows here, on the test's thread, anything the job threw on the worker.
        return running.get();
    }
    // Counts over the whole list, events of an earlier run included, unless the test has cleared
    // it.
    std::size_t checkCount() {
        const std::lock_guard lock(mutex);
        return std::ranges::count_if(events, [](const std::string& e) { return e.starts_with("checking"); });
    }
    std::string file(std::string_view name) { return platform::readFile(pack.dir / name).value_or("<missing>"); }
    // The checks are answered in turn and the last answer is repeated after that, so a single
    // in_progress keeps a job polling for as long as it likes. A test can script one of these
    // routes again afterwards to break just that step.
    void scriptSuccess(const std::string& prefix, std::vector<Answer> checks) {
        server.answer("POST", prefix + "/videos", Answer::json(200, job("queued")));
        server.answerSequence(Route::exact("GET", prefix + "/videos/video_68d7"), std::move(checks));
        server.answer("GET", prefix + "/videos/video_68d7/content", Answer::text(200, kMP4, "video/mp4"));
    }

    // Time stands still until run() advances it, so the 4 s waits cost almost no real time.
    platform::ManualClock clock;
    std::stop_source stopSource;
    bool hiFi = false;
    SoraVideoSettings settings{{1280, 720}, ReferenceFitPolicy::fill, records::PreprocessingBackgroundMode::black};
    std::mutex mutex;
    std::vector<std::string> events;
    // Counted by run() on the test's thread alone, so it needs no lock. It is not reset between
    // two runs of one test.
    int waits = 0;
    // Called at each wait of the job; true leaves the clock where it is.
    std::function<bool(int)> onWait;
};

TEST_F(OpenAIVideoExecutorTest, OwnKeyCreatesPollsAndDownloadsTheVideo) {
    addInput("text", "in_01.txt", "  a fox runs  ");
    addInput("image", "in_02.png", kPNG);
    addInput("text", "in_03.txt", "through snow\n");
    // Only the first image may travel as the reference; this second one must not appear in the
    // form.
    addInput("image", "in_04.png", "second image");
    auto finished = job("completed");
    // The provider gives the length as a string, while the job's own records below hold the number
    // 8.
    finished["seconds"] = "8";
    scriptSuccess("/v1", {Answer::json(200, job("in_progress")), Answer::json(200, finished)});
    fs::create_directories(pack.dir / "outputs");
    // An old file already sits under the output's name, which shows that the download replaces it
    // and does not fail on it or pick another name.
    ASSERT_TRUE(platform::writeFileAtomically(pack.dir / "outputs" / "out_openai_vid_3f2a9c1b.mp4", "old").has_value());

    auto results = run();
    ASSERT_TRUE(results.has_value()) << std::get<jobs::APIExecutionError>(results.error()).message();

    const auto created = server.requestsTo("POST", "/v1/videos");
    ASSERT_EQ(created.size(), 1u);
    const auto& form = created[0];
    std::vector<std::string> names;
    for (const auto& part : form.parts) names.push_back(part.name);
    // The list is compared in order and in full, so a second input_reference or an extra field
    // would fail here.
    EXPECT_EQ(names, (std::vector<std::string>{"model", "prompt", "size", "seconds", "input_reference"}));
    EXPECT_EQ(form.part("model")->content, "sora-2");
    // Each text is trimmed and the results are joined with a newline: "  a fox runs  " and
    // "through snow\n" give "a fox runs\nthrough snow". The text job, by contrast, keeps outer
    // spaces.
    EXPECT_EQ(form.part("prompt")->content, "a fox runs\nthrough snow");
    EXPECT_EQ(form.part("size")->content, "1280x720");
    EXPECT_EQ(form.part("seconds")->content, "8");
    EXPECT_EQ(form.part("input_reference")->content, kPNG);
    EXPECT_EQ(form.part("input_reference")->filename, "img1.png");
    EXPECT_EQ(form.part("input_reference")->contentType, "image/png");
    EXPECT_NE(form.header("Content-Type").value_or("").find("multipart/form-data; boundary=----kivoden-"),
              std::string::npos);
    EXPECT_EQ(form.header("Authorization"), "Bearer " + std::string(kKey));

    const auto checks = server.requestsTo("GET", "/v1/videos/video_68d7");
    EXPECT_EQ(checks.size(), 2u);
    const auto content = server.requestsTo("GET", "/v1/videos/video_68d7/content");
    ASSERT_EQ(content.size(), 1u);
    EXPECT_EQ(content[0].queryValue("variant"), "video");
    // With the user's own key, no request may carry a header meant for the proxy, be it the
    // creation, a check or the download.
    for (const auto& request : server.requests()) {
        for (const auto& [name, value] : request.headers) {
            EXPECT_FALSE(name.starts_with("x-tamsel")) << request.path << " " << name;
        }
    }

    const std::string raw = file("request_raw.txt");
    EXPECT_NE(raw.find("Authorization: <redacted>"), std::string::npos) << raw;
    EXPECT_EQ(raw.find(kKey), std::string::npos);
    // The creation is a multipart form, so the raw record puts this note in place of the body;
    // what was asked for is kept in request.json instead.
    EXPECT_NE(raw.find("[Request body was not JSON, so it was not included]"), std::string::npos);
    // After a success this file holds the short summary of the form. A failed job leaves the
    // fuller payload with target_width there, as the tests of failures show.
    EXPECT_EQ(nlohmann::json::parse(file("request.json")), (nlohmann::json{{"model", "sora-2"},
                                                                           {"prompt", "a fox runs\nthrough snow"},
                                                                           {"size", "1280x720"},
                                                                           {"seconds", 8},
                                                                           {"has_reference_image", true}}));

    ASSERT_EQ(results->size(), 1u);
    const records::RuckResult& result = results->front();
    EXPECT_EQ(result.file, pack.dir / "outputs" / "out_openai_vid_3f2a9c1b.mp4");
    EXPECT_EQ(platform::readFile(result.file).value_or(""), kMP4);
    EXPECT_EQ(result.tolm.kind, records::Tolm::Kind::video);
    // The item carries the whole video as a data URL besides the file on disk, and both must hold
    // the same bytes, NULs included.
    EXPECT_EQ(result.tolm.dataRef, "data:video/mp4;base64," + platform::base64Encode(std::string_view(kMP4)));
    EXPECT_EQ(result.tolm.createdBy, ruck.id);
    // The whole map is compared, so a new metadata key has to be added here as well. All values
    // are strings, even width and duration.
    EXPECT_EQ(result.tolm.meta, (std::map<std::string, std::string>{{"filename", "out_openai_vid_3f2a9c1b.mp4"},
                                                                    {"width", "1280"},
                                                                    {"height", "720"},
                                                                    {"duration", "8"},
                                                                    {"model", "sora-2"},
                                                                    {"size", "1280x720"},
                                                                    {"provider", "OpenAI"},
                                                                    {"reference_mode", "fill"},
                                                                    {"has_reference_image", "true"},
                                                                    {"reference_background", "black"}}));
    EXPECT_EQ(result.endpoint, "videos");
    EXPECT_EQ(result.method, "POST");
    EXPECT_EQ(result.request, (nlohmann::json{{"model", "sora-2"},
                                              {"prompt", "a fox runs\nthrough snow"},
                                              {"seconds", 8},
                                              {"size", "1280x720"},
                                              {"target_width", 1280},
                                              {"target_height", 720},
                                              {"reference_mode", "fill"},
                                              {"reference_background", "black"},
                                              {"has_reference_image", true},
                                              {"has_video_reference", false},
                                              {"reference_filename", "img1.png"}}));
    // The recorded response is the last status reply, the one that said completed, and not the
    // reply to the creation.
    EXPECT_EQ(result.response, nlohmann::json(finished));
    EXPECT_EQ(result.extractedFrom, "videos/video_68d7/content");
    EXPECT_EQ(result.promptText, "a fox runs\nthrough snow");
    EXPECT_FALSE(result.responseText.has_value());
    // The list ends with "processing": the executor reports progress only and leaves the news of
    // success to its caller.
    EXPECT_EQ(events, (std::vector<std::string>{"validating", "preparing 1280x720", "starting", "queued", "checking 1",
                                                "checking 2", "processing"}));
    // Two checks make one wait, between them. The job does not wait before the first check or
    // after the one that finds the video completed.
    EXPECT_EQ(waits, 1);
}

TEST_F(OpenAIVideoExecutorTest, VantapassMetersTheCreationAndNamesTheModelOnEveryRequest) {
    // The high fidelity option turns the model from sora-2 into sora-2-pro, which must then show
    // in the form, the headers and the records alike.
    hiFi = true;
    settings = {{720, 1280}, ReferenceFitPolicy::fit, records::PreprocessingBackgroundMode::white};
    scriptSuccess("/proxy/openai/v1", {Answer::json(200, job("completed"))});
    auto results = run(accounts::APIAuthenticator::tamselCoupon(platform::Uuid::random(), platform::Uuid::random()));
    ASSERT_TRUE(results.has_value());

    const auto created = server.requestsTo("POST", "/proxy/openai/v1/videos");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].header("x-tamsel-model"), "sora-2-pro");
    // Length and size are announced to the proxy with the creation alone; the checks and the
    // download name only the model, as the loop below verifies.
    EXPECT_EQ(created[0].header("x-tamsel-output-video-seconds"), "8");
    EXPECT_EQ(created[0].header("x-tamsel-openai-output-video-size"), "720x1280");
    EXPECT_EQ(created[0].part("model")->content, "sora-2-pro");
    EXPECT_EQ(created[0].part("size")->content, "720x1280");
    // No input was added to the pack, so the job falls back to its default prompt and sends no
    // reference image.
    EXPECT_EQ(created[0].part("prompt")->content, OpenAIVideoRuckExecutor::kDefaultPrompt);
    EXPECT_EQ(created[0].part("input_reference"), nullptr);
    for (const std::string path :
         {"/proxy/openai/v1/videos/video_68d7", "/proxy/openai/v1/videos/video_68d7/content"}) {
        const auto sent = server.requestsTo("GET", path);
        ASSERT_EQ(sent.size(), 1u) << path;
        EXPECT_EQ(sent[0].header("x-tamsel-model"), "sora-2-pro");
        EXPECT_FALSE(sent[0].header("x-tamsel-output-video-seconds").has_value());
        EXPECT_FALSE(sent[0].header("x-tamsel-openai-output-video-size").has_value());
    }

    const records::RuckResult& result = results->front();
    EXPECT_EQ(result.tolm.meta.at("model"), "sora-2-pro");
    EXPECT_EQ(result.tolm.meta.at("width"), "720");
    EXPECT_EQ(result.tolm.meta.at("duration"), "8");  // the job gave no seconds
    EXPECT_EQ(result.tolm.meta.at("has_reference_image"), "false");
    EXPECT_EQ(result.tolm.meta.at("reference_background"), "white");
    EXPECT_EQ(result.tolm.meta.at("reference_mode"), "fit");
    EXPECT_FALSE(result.request.contains("reference_filename"));
    EXPECT_EQ(nlohmann::json::parse(file("request.json"))["model"], "sora-2-pro");
    EXPECT_EQ(events, (std::vector<std::string>{"validating", "preparing 720x1280", "starting", "queued", "checking 1",
                                                "processing"}));
    // The very first check finds the video completed, so the clock never has to move.
    EXPECT_EQ(waits, 0);
}

TEST_F(OpenAIVideoExecutorTest, AFailedJobEndsWithTheProvidersMessageAsA422) {
    addInput("text", "in_01.txt", "a fox");
    auto failed = job("failed");
    failed["error"] = {{"code", "moderation_blocked"}, {"message", "Your request was blocked by moderation."}};
    // A job the provider gave up on can never finish: it ends at once instead of being asked again.
    auto cancelled = job("cancelled");
    cancelled["error"] = {{"message", "The job was cancelled."}};
    for (const auto& [ended, message] : {std::pair{failed, "Your request was blocked by moderation."},
                                         std::pair{cancelled, "The job was cancelled."}}) {
        SCOPED_TRACE(ended["status"].get<std::string>());
        // Both cases share one server and one event list, and the counts and the last event below
        // are meant for a single run.
        server.clearRequests();
        events.clear();
        // The first check still says queued, which must lead to another check; only the second
        // brings the final status.
        scriptSuccess("/v1", {Answer::json(200, job("queued")), Answer::json(200, ended)});

        auto result = run();
        ASSERT_FALSE(result.has_value());
        const auto* error = std::get_if<jobs::APIExecutionError>(&result.error());
        ASSERT_NE(error, nullptr);
        // All the replies were HTTP 200. The job itself reports 422 because the provider accepted
        // the request and then gave up on it.
        EXPECT_EQ(error->httpStatusCode, 422);
        EXPECT_EQ(error->endpoint, "videos");
        EXPECT_EQ(error->responsePayload, nlohmann::json(ended));
        // The payload is an optional JSON value, so it is dereferenced first and then indexed.
        EXPECT_EQ((*error->requestPayload)["target_height"], 720);
        EXPECT_EQ(file("outputs/error.txt"), message);
        EXPECT_EQ(nlohmann::json::parse(file("response.json"))["body"], nlohmann::json(ended));
        EXPECT_FALSE(fs::exists(pack.dir / "outputs" / OpenAIVideoRuckExecutor::outputFileName(ruck.id)));
        EXPECT_TRUE(server.requestsTo("GET", "/v1/videos/video_68d7/content").empty());
        EXPECT_EQ(server.requestsTo("GET", "/v1/videos/video_68d7").size(), 2u);
        // The executor adds no "failed" event of its own, so the last check remains the last thing
        // reported.
        EXPECT_EQ(events.back(), "checking 2");
    }
}

TEST_F(OpenAIVideoExecutorTest, AJobThatNeverFinishesTimesOutAfterSixtyChecksAsA504) {
    addInput("text", "in_01.txt", "a fox");
    // This one answer is repeated for every check, so only the job's own limit can end the
    // polling.
    scriptSuccess("/v1", {Answer::json(200, job("in_progress"))});

    auto result = run();
    ASSERT_FALSE(result.has_value());
    const auto* error = std::get_if<jobs::APIExecutionError>(&result.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->httpStatusCode, 504);
    EXPECT_FALSE(error->responsePayload.has_value());
    EXPECT_EQ(server.requestsTo("GET", "/v1/videos/video_68d7").size(), 60u);
    // 60 checks have 59 gaps of 4 s between them, 236 s on the manual clock. The job must not
    // sleep once more after the last check.
    EXPECT_EQ(waits, 59);
    EXPECT_EQ(events.back(), "checking 60");
    const auto placeholder = nlohmann::json::parse(file("placeholder_error.json"));
    // A timeout is marked as worth another try in the placeholder that is left in the pack.
    EXPECT_EQ(placeholder["is_retryable"], true);
}

TEST_F(OpenAIVideoExecutorTest, RefusedExchangesAreRecordedWithTheProvidersStatusAndMessage) {
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        Answer answer;
        // The provider's HTTP status for a refusal, or the number of the LLMError case when a 200
        // reply cannot be used.
        std::int64_t status;
        std::string message;
    };
    const nlohmann::json refusal = {{"error", {{"message", "Billing hard limit has been reached."}}}};
    // Each row breaks one step and leaves the ones before it working, so the failures move from
    // the creation through the check to the download. In the last two rows the creation succeeds
    // as HTTP but its body is unusable.
    const Case cases[] = {
        {"creation refused", "POST", "/v1/videos", Answer::json(429, refusal), 429,
         "Billing hard limit has been reached."},
        {"check refused", "GET", "/v1/videos/video_68d7", Answer::json(500, refusal), 500,
         "Billing hard limit has been reached."},
        {"expired video", "GET", "/v1/videos/video_68d7/content",
         Answer::json(404, {{"error", {{"message", "Video content has expired."}}}}), 404,
         "Video content has expired."},
        {"creation not a job", "POST", "/v1/videos", Answer::json(200, {{"object", "video"}}),
         static_cast<std::int64_t>(LLMError::Case::jsonParsingFailed),
         "Failed to parse JSON response: Could not parse response from OpenAI"},
        {"job id leaves its folder", "POST", "/v1/videos", Answer::json(200, job("queued", "../../files")),
         static_cast<std::int64_t>(LLMError::Case::unexpectedResponse),
         "Unexpected response from the server: OpenAI returned an unusable video id"},
    };
    addInput("text", "in_01.txt", "a fox");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        scriptSuccess("/v1", {Answer::json(200, job("completed"))});
        // Must come after scriptSuccess, because it replaces one of the answers set there.
        server.answer(c.method, c.path, c.answer);
        auto result = run();
        ASSERT_FALSE(result.has_value());
        const auto* error = std::get_if<jobs::APIExecutionError>(&result.error());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->httpStatusCode, c.status);
        EXPECT_EQ(file("outputs/error.txt"), c.message);
        EXPECT_EQ(nlohmann::json::parse(file("response.json"))["http_status"], c.status);
        EXPECT_EQ(nlohmann::json::parse(file("request.json"))["target_width"], 1280);
        EXPECT_FALSE(fs::exists(pack.dir / "outputs" / OpenAIVideoRuckExecutor::outputFileName(ruck.id)));
        // The id becomes part of the path of later requests, and "../../files" would lead out of
        // the videos folder. The job has to refuse the id before it builds such a path.
        for (const auto& request : server.requests()) {
            EXPECT_EQ(request.path.find(".."), std::string::npos);
        }
    }
}

TEST_F(OpenAIVideoExecutorTest, AStopDuringAWaitEndsTheJobAtOnce) {
    addInput("text", "in_01.txt", "a fox");
    scriptSuccess("/v1", {Answer::json(200, job("in_progress"))});
    // At the first wait this returns false, so the clock moves and a second check follows. At the
    // second wait it requests a stop and holds the clock, so only the stop can wake the job; if it
    // did not, run() would go on looping.
    onWait = [this](int wait) {
        if (wait == 2) {
            stopSource.request_stop();
            return true;
        }
        return false;
    };
    auto result = run();
    ASSERT_FALSE(result.has_value());
    // At this level a stop during a wait is recorded as a failed exchange with a placeholder in
    // the pack, since the creation had already been sent.
    ASSERT_NE(std::get_if<jobs::APIExecutionError>(&result.error()), nullptr);
    EXPECT_EQ(server.requestsTo("GET", "/v1/videos/video_68d7").size(), 2u);
    EXPECT_TRUE(fs::exists(pack.dir / "placeholder_error.json"));
}

TEST_F(OpenAIVideoExecutorTest, JobsThatCannotStartSendNothing) {
    addInput("text", "in_01.txt", "a fox");
    // Without a credential the job gets as far as "validating", finds no interactor and reports
    // "canceling" before it returns the error.
    auto noKey = run(std::nullopt);
    ASSERT_FALSE(noKey.has_value());
    EXPECT_EQ(std::get<LLMError>(noKey.error()), LLMError::apiKeyMissing());
    EXPECT_EQ(events, (std::vector<std::string>{"validating", "canceling"}));

    events.clear();
    // A ruck without an interaction id is turned away even earlier, before the first event, which
    // is why the list must stay empty here.
    ruck.interactionId.reset();
    auto noInteraction = run();
    ASSERT_FALSE(noInteraction.has_value());
    EXPECT_EQ(std::get<LLMError>(noInteraction.error()), LLMError::unknown("Missing interaction ID"));
    EXPECT_TRUE(events.empty());
    // The server is never cleared in this test, so the zero covers both runs.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(fs::exists(pack.dir / "request_raw.txt"));
}

TEST(OpenAIVideoSettingsTest, WideShapesGetLandscapeAndTheOthersPortrait) {
    platform::MainThread::initialize();
    TempDir folder;
    platform::SettingsStore store(folder / "settings.json");
    MediaDimensionSettings settings(store);
    using R = UserAspectRatio;
    // There are only two sizes to choose from. Shapes wider than they are tall, 4:3 included, get
    // 1280x720; a square counts with the tall ones and gets 720x1280.
    const std::pair<R, MediaSize> cases[] = {
        {R::landscape, {1280, 720}}, {R::widescreen, {1280, 720}}, {R::fourThree, {1280, 720}},
        {R::portrait, {720, 1280}},  {R::square, {720, 1280}},     {R::fourFive, {720, 1280}},
        {R::threeFour, {720, 1280}},
    };
    for (const auto& [ratio, size] : cases) {
        SCOPED_TRACE(platform::rawValue(ratio));
        settings.setSelectedAspectRatio(ratio);
        // The size is worked out from the settings on each call, so the ratio set just above must
        // show at once.
        EXPECT_EQ(soraVideoSettings(settings).size, size);
    }
}

}  // namespace
}  // namespace tamsel::clients
