// A generation in the real window: a text shape selected on the canvas is the prompt, the job's
// placeholder shows its status and a running time while the provider works, the result takes the
// placeholder's place and the collection file keeps it.
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "accounts/keychain_provider.hpp"
#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "platform/percent_encoding.hpp"
#include "records/abandoned_jobs.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include "e2e/x_input.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
namespace functions = canvas::page::functions;

// Also waits for the keys, and opens a page of its own, so that nothing of the walkthrough lies
// over the prompts.
void startWithKeysAndLoad(AppDriver& app) {
    ASSERT_NO_FATAL_FAILURE(startWithKeys(app));
    ASSERT_NO_FATAL_FAILURE(openEmptyPage(app));
}

void startGeneration(AppDriver& app, const json& request) {
    std::string error;
    const auto started = app.generate(request.dump(), kPageAnswerLimit, &error);
    ASSERT_TRUE(started) << error;
}

// The application on a home of its own, with Gemini at `gemini` under the user's key.
AppDriver::Options geminiApplication(const TempDir& home, const FakeHttpServer& gemini) {
    storeKey(accounts::keychain_account::geminiAPIKey, "AIza-e2e-key");
    return {home.path(), {{"TAMSEL_GEMINI_BASE_URL", gemini.baseUrl() + "/v1beta/"}}};
}

// Starts an image job on `prompt` and returns once it has asked `gemini`, whose answer is held back.
void startAJobThatWaits(AppDriver& app, const FakeHttpServer& gemini, const std::string& prompt) {
    ASSERT_NO_FATAL_FAILURE(startWithKeysAndLoad(app));
    ASSERT_FALSE(selectPrompt(app, prompt, 80).empty());
    ASSERT_NO_FATAL_FAILURE(startGeneration(app, {{"operation", "generateImage"}, {"service", "gemini"}}));
    ASSERT_TRUE(gemini.waitForRequests(1, 10s)) << "the job never asked the provider";
}

TEST(Generation, APromptOnTheCanvasBecomesAPlaceholderThenTheResultTheCollectionKeeps) {
    FakeHttpServer gemini;
    // The window shows a job's running time from its second second on and renews it each second:
    // the provider answers once two of them were seen.
    HeldAnswer provider(geminiPicture(0ms));
    gemini.handle(Route::exact("POST", std::string(kGeminiImageRoute)), provider.handler());
    TempDir home;
    AppDriver app(geminiApplication(home, gemini));
    ASSERT_NO_FATAL_FAILURE(startWithKeysAndLoad(app));
    // The first start opens the walkthrough, which holds images of its own.
    std::vector<std::string> before;
    for (const json& image : shapesOfType(canvasStore(app), "image")) before.push_back(image["id"]);
    ASSERT_FALSE(selectPrompt(app, "a lighthouse at dusk", 80).empty());

    startGeneration(app, {{"operation", "generateImage"}, {"service", "gemini"}});

    // While the provider works, the placeholder tells what happens and how long it has run.
    const auto seen = waitForPlaceholder(app, 20s, [](const Placeholder& shown) { return !shown.elapsed.empty(); });
    ASSERT_TRUE(seen) << "no placeholder with a running time";
    EXPECT_FALSE(seen->status.empty());
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "generation-placeholder"), kPageAnswerLimit));
    const auto later = waitForPlaceholder(app, 10s, [&](const Placeholder& shown) {
        return shown.id == seen->id && !shown.elapsed.empty() && shown.elapsed != seen->elapsed;
    });
    EXPECT_TRUE(later) << "the running time stood still at " << seen->elapsed;
    provider.release();

    // The result takes the placeholder's place.
    const auto resultStore = waitForStore(app, 20s, [&](const json& store) {
        return shapesOfType(store, kPlaceholderType).empty() && !newImages(store, before).empty();
    });
    ASSERT_TRUE(resultStore) << "the result was not placed: " << canvasStore(app).dump();
    const auto images = newImages(*resultStore, before);
    ASSERT_EQ(images.size(), 1u);
    const json& result = images[0];
    // Inside the rectangle the placeholder held.
    const double x = result["x"], y = result["y"], w = result["props"]["w"], h = result["props"]["h"];
    EXPECT_GT(w, 0);
    EXPECT_TRUE(x >= seen->x && y >= seen->y && x + w <= seen->x + seen->w + 0.5 && y + h <= seen->y + seen->h + 0.5)
        << result.dump() << " outside " << seen->x << "," << seen->y << " " << seen->w << "x" << seen->h;
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "generation-result"), kPageAnswerLimit));

    // The provider was asked with the selected text, with the user's key.
    const auto asked = gemini.requestsTo("POST", kGeminiImageRoute);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].body.find("a lighthouse at dusk"), std::string::npos) << asked[0].body;
    EXPECT_EQ(asked[0].header("x-goog-api-key"), "AIza-e2e-key");

    // The collection file keeps the result after the save.
    const std::string resultId = result["id"].get<std::string>();
    for (;;) {
        const auto saved = app.waitForEvent("canvasSaved", 30s);
        ASSERT_TRUE(saved) << "no save after the result";
        if (*saved == "true" && collectionFileHolding(home.path(), resultId)) break;
    }
    EXPECT_EQ(app.quit(20s), 0);
}

TEST(Generation, QuittingCallsOffARunningJob) {
    FakeHttpServer gemini;
    // Far longer than quitting may take.
    gemini.answer(Route::exact("POST", std::string(kGeminiImageRoute)), geminiPicture(120s));
    TempDir home;
    AppDriver app(geminiApplication(home, gemini));
    ASSERT_NO_FATAL_FAILURE(startAJobThatWaits(app, gemini, "a slow lighthouse"));

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(app.quit(15s), 0) << "the application did not end while its job waited";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 15s);
}

TEST(Generation, APersonQuittingWhileOneJobRunsIsAskedAboutThatOneJob) {
    FakeHttpServer gemini;
    // Far longer than the test takes.
    gemini.answer(Route::exact("POST", std::string(kGeminiImageRoute)), geminiPicture(120s));
    TempDir home;
    AppDriver app(geminiApplication(home, gemini));
    ASSERT_NO_FATAL_FAILURE(startAJobThatWaits(app, gemini, "a patient lighthouse"));

    // As Ctrl+Q asks.
    std::string error;
    ASSERT_TRUE(app.activateAction("app.quit", 10s, &error)) << error;
    constexpr std::string_view kQuestion = "alert.quitWithRunningJobs";
    const auto question =
        waitForWidget(app, kQuestion, [](const auto& read) { return read && read->value("mapped", false); });
    ASSERT_TRUE(question);
    const std::string text = question->value("text", "");
    EXPECT_NE(text.find("A generation is still running."), std::string::npos) << text;
    EXPECT_NE(text.find("Quitting now cancels it; its result will not appear on the canvas."), std::string::npos)
        << text;
    EXPECT_TRUE(app.windowOfWidgetSnapshot(std::string(kQuestion), screenshotPath(home.path(), "quit-one-job"),
                                           kPageAnswerLimit, &error))
        << error;
    EXPECT_EQ(app.quit(15s), 0);
}

// A provider sends nothing of a generation's answer until the work is done, which may take it
// longer than a status check may take to answer: the job waits for it, and a provider that never
// answers ends the job as a time-out. At a twentieth of the real limits: 3 s for a quick reply,
// 15 s for a generation's.
TEST(Generation, AProviderSlowerThanAQuickReplyIsWaitedForAndOneThatNeverAnswersTimesOut) {
    FakeHttpServer gemini;
    gemini.answerSequence(Route::exact("POST", std::string(kGeminiImageRoute)),
                          {geminiPicture(6s), geminiPicture(120s)});
    TempDir home;
    AppDriver::Options options = geminiApplication(home, gemini);
    options.environment["TAMSEL_TIMEOUT_SCALE"] = "0.05";
    AppDriver app(options);
    ASSERT_NO_FATAL_FAILURE(startWithKeysAndLoad(app));
    const auto before = imageIds(app);
    ASSERT_FALSE(selectPrompt(app, "a lighthouse worth the wait", 80).empty());

    ASSERT_NO_FATAL_FAILURE(startGeneration(app, {{"operation", "generateImage"}, {"service", "gemini"}}));

    const auto result = waitForResult(app, before, 60s);
    ASSERT_TRUE(result) << "the late answer was not placed: " << canvasStore(app).dump();
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "slow-provider-result"), kPageAnswerLimit));

    ASSERT_FALSE(selectPrompt(app, "a lighthouse never drawn", 400).empty());
    ASSERT_NO_FATAL_FAILURE(startGeneration(app, {{"operation", "generateImage"}, {"service", "gemini"}}));
    const auto failed = waitForPlaceholder(
        app, 60s, [](const Placeholder& shown) { return shown.status == "Request timed out. Please try again."; });
    ASSERT_TRUE(failed) << "no time-out on the placeholder: " << canvasStore(app).dump();
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "slow-provider-timeout"), kPageAnswerLimit));
    EXPECT_EQ(gemini.requestsTo("POST", kGeminiImageRoute).size(), 2u);
    EXPECT_EQ(app.quit(20s), 0);
}

TEST(Generation, EachLibraryModelPlacesItsResult) {
    struct Case {
        std::string model;
        // Where the library sends the model's job on WaveSpeed.
        std::string route;
    };
    const std::vector<Case> cases = {
        {"nano-banana", "google/gemini-2.5-flash-image/text-to-image"},
        {"seedream", "bytedance/seedream-v4.5"},
        {"flux-2-pro", "wavespeed-ai/flux-2-pro/text-to-image"},
    };
    FakeHttpServer wavespeed;
    const auto envelope = [](json data) {
        return Answer::json(200, {{"code", 200}, {"message", "success"}, {"data", std::move(data)}});
    };
    wavespeed.answer(Route::prefix("POST", "/api/v3/"), envelope({{"id", "task-1"}, {"status", "created"}}));
    wavespeed.answer(
        Route::exact("GET", "/api/v3/predictions/task-1/result"),
        envelope({{"id", "task-1"}, {"status", "completed"}, {"outputs", {wavespeed.baseUrl() + "/files/out.png"}}}));
    wavespeed.answer(Route::exact("GET", "/files/out.png"),
                     Answer::text(200, pngBytes(40, 40, {.red = 220, .green = 120, .blue = 40}), "image/png"));
    storeKey(accounts::keychain_account::wavespeedAPIKey, "ws-e2e-key");
    TempDir home;
    AppDriver app({home.path(), {{"TAMSEL_WAVESPEED_BASE_URL", wavespeed.baseUrl() + "/api/v3"}}});
    ASSERT_NO_FATAL_FAILURE(startWithKeysAndLoad(app));

    std::vector<std::string> placed;
    for (const json& image : shapesOfType(canvasStore(app), "image")) placed.push_back(image["id"]);
    double y = 80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string prompt = "a kite by " + c.model;
        ASSERT_FALSE(selectPrompt(app, prompt, y).empty());
        y += 150;
        wavespeed.clearRequests();

        startGeneration(app, {{"libraryModel", c.model}});

        const auto store = waitForStore(app, 20s, [&](const json& store) {
            return shapesOfType(store, kPlaceholderType).empty() && newImages(store, placed).size() == 1;
        });
        ASSERT_TRUE(store) << "the result was not placed: " << canvasStore(app).dump();
        placed.push_back(newImages(*store, placed)[0]["id"].get<std::string>());
        const auto submitted = wavespeed.requestsTo("POST", "/api/v3/" + c.route);
        ASSERT_EQ(submitted.size(), 1u) << "the job went elsewhere";
        EXPECT_EQ(submitted[0].json()["prompt"], prompt);
        EXPECT_EQ(submitted[0].header("Authorization"), "Bearer ws-e2e-key");
    }
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "library-results"), kPageAnswerLimit));
    EXPECT_EQ(app.quit(20s), 0);
}

// A service may quote the request back in its error, the key with it: the failure the window shows
// on the job's placeholder holds no key.
TEST(Generation, ALibraryJobsFailureShowsNoKey) {
    FakeHttpServer wavespeed;
    wavespeed.answer(Route::prefix("POST", "/api/v3/"),
                     Answer::text(400, R"({"code":400,"message":"key ws-e2e-key may not draw this"})"));
    storeKey(accounts::keychain_account::wavespeedAPIKey, "ws-e2e-key");
    TempDir home;
    AppDriver app({home.path(), {{"TAMSEL_WAVESPEED_BASE_URL", wavespeed.baseUrl() + "/api/v3"}}});
    ASSERT_NO_FATAL_FAILURE(startWithKeysAndLoad(app));
    ASSERT_FALSE(selectPrompt(app, "a kite the service refuses", 80).empty());

    startGeneration(app, {{"libraryModel", "nano-banana"}});

    const auto failed = waitForPlaceholder(
        app, 20s, [](const Placeholder& shown) { return shown.status.find("may not draw") != std::string::npos; });
    ASSERT_TRUE(failed) << "no failure on the placeholder: " << canvasStore(app).dump();
    EXPECT_EQ(failed->status.find("ws-e2e-key"), std::string::npos) << failed->status;
    EXPECT_NE(failed->status.find("<redacted>"), std::string::npos) << failed->status;
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "library-failure"), kPageAnswerLimit));
    EXPECT_EQ(app.quit(20s), 0);
}

// A provider that quotes the request back in its error, and names files of its own: what analytics
// hears of the failed job holds no form of the prompt and no path, while the job's placeholder still
// tells the person what went wrong.
TEST(Generation, AFailureTheProviderQuotesReachesAnalyticsWithoutThePromptOrAPath) {
    const std::string prompt = "a \"lighthouse\" at 1/2 dusk, café, as in file:///home/alice/My%20Pictures/ref.png";
    FakeHttpServer gemini;
    gemini.handle(Route::exact("POST", std::string(kGeminiImageRoute)), [](const RecordedRequest& request) {
        std::string asked;
        try {
            asked = request.json()["contents"][0]["parts"][0]["text"];
        } catch (const json::exception&) {
        }
        const std::string message =
            "Invalid value in " + request.body + "; prompt=" +
            platform::percentEncoded(asked, [](unsigned char c) { return platform::isUnreservedURLCharacter(c); }) +
            "; logged to /home/gemini/requests/4711.json (file:///home/gemini/requests/4711.json)";
        return Answer::json(400, {{"error", {{"code", 400}, {"message", message}, {"status", "INVALID_ARGUMENT"}}}});
    });
    FakeHttpServer analytics;
    analytics.answer(Route::prefix("POST", "/batch"), Answer::json(200, {{"status", 1}}));
    TempDir home;
    AppDriver::Options options = geminiApplication(home, gemini);
    options.environment["TAMSEL_ANALYTICS_KEY"] = "phc_e2e";
    options.environment["TAMSEL_ANALYTICS_ENDPOINT"] = analytics.baseUrl() + "/batch/";
    AppDriver app(options);
    ASSERT_NO_FATAL_FAILURE(startWithKeysAndLoad(app));
    ASSERT_FALSE(selectPrompt(app, prompt, 80).empty());

    startGeneration(app, {{"operation", "generateImage"}, {"service", "gemini"}});

    const auto failed = waitForPlaceholder(
        app, 30s, [](const Placeholder& shown) { return shown.status.find("Invalid value") != std::string::npos; });
    ASSERT_TRUE(failed) << "no failure on the placeholder: " << canvasStore(app).dump();
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "quoted-failure"), kPageAnswerLimit));
    // The quote holds the body as the client wrote it, "/" as "\/".
    const auto asked = gemini.requestsTo("POST", kGeminiImageRoute);
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(asked[0].body.find(R"(1\/2 dusk)"), std::string::npos) << asked[0].body;

    // The client sends its queue on its interval.
    std::optional<json> event;
    for (const auto until = std::chrono::steady_clock::now() + 120s; !event && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(250ms)) {
        for (const RecordedRequest& sent : analytics.requests()) {
            for (const json& each : sent.json().value("batch", json::array())) {
                if (each.value("event", "") == "ruckFailed") event = each;
            }
        }
    }
    ASSERT_TRUE(event) << "analytics heard of no failed job";
    const std::string error = (*event)["properties"].value("error", "");
    EXPECT_NE(error.find("Gemini API error (400): Invalid value in {"), std::string::npos) << error;
    EXPECT_NE(error.find("; prompt=<redacted>; logged to <redacted> (<redacted>)"), std::string::npos) << error;
    for (const std::string leaked : {"lighthouse", "caf", "dusk", "alice", "Pictures", "/home", "home%2F", "file:"}) {
        EXPECT_EQ(error.find(leaked), std::string::npos) << leaked << " in " << error;
    }
    EXPECT_EQ(app.quit(20s), 0);
}

// Every file of a job's folder with its bytes, but its manifest.
std::map<std::string, std::string> filesBesideManifest(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (!entry.is_regular_file() || name.starts_with("RuckManifest_")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

std::optional<json> manifestIn(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.path().filename().string().starts_with("RuckManifest_")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const json manifest = json::parse(in, nullptr, false);
        if (!manifest.is_discarded()) return manifest;
    }
    return std::nullopt;
}

// The folder of the one job that ran on `home`; empty when there is none.
fs::path onlyJobFolder(const fs::path& home) {
    fs::path folder;
    for (const auto& entry : fs::directory_iterator(workspaceFolder(home) / "interactions")) folder = entry.path();
    return folder;
}

// A job the application's end cut short (a crash, a kill) says "running" in its folder for ever;
// the next start ends its manifest as a failed job's, and leaves the rest of the folder as it was.
TEST(Generation, AJobCutShortByTheApplicationsEndIsEndedAtTheNextStart) {
    FakeHttpServer gemini;
    HeldAnswer provider(geminiPicture(0ms));
    gemini.handle(Route::exact("POST", std::string(kGeminiImageRoute)), provider.handler());
    TempDir home;
    fs::path folder;
    {
        AppDriver app(geminiApplication(home, gemini));
        ASSERT_NO_FATAL_FAILURE(startWithKeysAndLoad(app));
        ASSERT_FALSE(selectPrompt(app, "a lighthouse cut short", 80).empty());
        startGeneration(app, {{"operation", "generateImage"}, {"service", "gemini"}});
        ASSERT_TRUE(gemini.waitForRequests(1, 20s)) << "the job never asked the provider";
        folder = onlyJobFolder(home.path());
        ASSERT_FALSE(folder.empty()) << "the job has no folder";
        const auto running = manifestIn(folder);
        ASSERT_TRUE(running) << folder;
        ASSERT_EQ((*running)["status"], "running");
        app.killNow();
    }
    std::map<std::string, std::string> before = filesBesideManifest(folder);
    ASSERT_FALSE(before.empty()) << "the job left its inputs";
    // The killed process's claim on its folder is all that goes with its job.
    EXPECT_EQ(before.erase(std::string(records::kJobClaimFileName)), 1u);

    AppDriver again(geminiApplication(home, gemini));
    ASSERT_NO_FATAL_FAILURE(startAndLoad(again));
    std::optional<json> ended = manifestIn(folder);
    for (const auto limit = std::chrono::steady_clock::now() + 30s;
         ended && (*ended)["status"] == "running" && std::chrono::steady_clock::now() < limit;
         ended = manifestIn(folder)) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(ended) << folder;
    EXPECT_EQ((*ended)["status"], "error");
    EXPECT_EQ((*ended)["error"], "The application stopped during the job");
    EXPECT_EQ((*ended)["httpStatus"], -1);
    EXPECT_EQ((*ended)["promptText"], "a lighthouse cut short");
    EXPECT_EQ(filesBesideManifest(folder), before);
    EXPECT_TRUE(again.windowSnapshot(screenshotPath(home.path(), "after-cut-short-job"), kPageAnswerLimit));
    EXPECT_EQ(again.quit(20s), 0);
}

// Two instances of the application on one workspace: the same person in a second desktop session,
// or under another application id, where a second start does not hand over to the first. The
// second's start-up leaves the first's running job alone, and the job ends as it would have.
TEST(Generation, AJobRunningInOneInstanceOutlivesTheStartOfAnother) {
    FakeHttpServer gemini;
    HeldAnswer provider(geminiPicture(0ms));
    gemini.handle(Route::exact("POST", std::string(kGeminiImageRoute)), provider.handler());
    TempDir home;
    const std::string ids = "com.tamsel.test.TwoInstances" + std::to_string(getpid());
    AppDriver::Options firstOptions = geminiApplication(home, gemini);
    firstOptions.environment["TAMSEL_AUTOMATION_APP_ID"] = ids + ".first";
    AppDriver first(firstOptions);
    ASSERT_NO_FATAL_FAILURE(startAJobThatWaits(first, gemini, "a lighthouse two windows share"));
    const std::vector<std::string> before = imageIds(first);
    const fs::path folder = onlyJobFolder(home.path());
    ASSERT_FALSE(folder.empty()) << "the job has no folder";
    ASSERT_EQ((*manifestIn(folder))["status"], "running");

    AppDriver::Options secondOptions = firstOptions;
    secondOptions.environment["TAMSEL_AUTOMATION_APP_ID"] = ids + ".second";
    secondOptions.stderrName = "second-stderr.log";
    AppDriver second(secondOptions);
    // Its start-up has looked at the job once it says what it made of it, well before its page has
    // loaded; the provider answers then, as the first one's request would time out on a busy machine
    // while the second page loads.
    std::string said;
    for (const auto limit = std::chrono::steady_clock::now() + 90s; std::chrono::steady_clock::now() < limit;) {
        said = platform::readFile(second.stderrPath()).value_or("");
        if (said.find("runs in another process") != std::string::npos ||
            said.find("jobs the last run left running") != std::string::npos)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(said.find("runs in another process"), std::string::npos) << said;
    EXPECT_EQ((*manifestIn(folder))["status"], "running") << "the second instance ended the first one's job";

    provider.release();
    const auto result = waitForResult(first, before);
    ASSERT_TRUE(result) << "the first instance's result was not placed";
    // The picture shows where the job's placeholder was.
    const auto shown = snapshotShowing(first, screenshotPath(home.path(), "first-instance-result"), 0.02, 30s);
    ASSERT_TRUE(shown);
    EXPECT_GT(shown->nonBackgroundFraction, 0.02);
    const std::optional<json> ended = manifestIn(folder);
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["status"], "success");
    EXPECT_FALSE(ended->contains("error")) << ended->dump();
    EXPECT_FALSE(fs::exists(folder / records::kJobClaimFileName)) << "the finished job still claims its folder";
    ASSERT_NO_FATAL_FAILURE(startAndLoad(second));
    EXPECT_TRUE(second.windowSnapshot(screenshotPath(home.path(), "second-instance"), kPageAnswerLimit));
    EXPECT_EQ(second.quit(20s), 0);
    EXPECT_EQ(first.quit(20s), 0);
}

// A collection of `count` boxes in rows below the prompts, with the records a saved document holds
// besides its shapes.
json boxesDocument(int count) {
    std::ifstream in(fs::path(TAMSEL_SOURCE_DIR) / "tests" / "fixtures" / "canvas" / "all-kinds.json",
                     std::ios::binary);
    const json fixture = json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    json store;
    for (const auto& [id, record] : fixture["store"].items()) {
        if (record["typeName"] != "shape" && record["typeName"] != "asset") store[id] = record;
    }
    const json& box = fixture["store"]["shape:geo"];
    for (int i = 0; i < count; ++i) {
        const std::string id = "shape:box" + std::to_string(i);
        json copy = box;
        copy["id"] = id;
        copy["parentId"] = "page:page";
        copy["x"] = 40 * (i % 100);
        copy["y"] = 700 + 40 * (i / 100);
        copy["props"]["w"] = 24;
        copy["props"]["h"] = 24;
        store[id] = std::move(copy);
    }
    return {{"schema", fixture["schema"]}, {"store", store}};
}

// A page far fuller than the editor takes by its own limit still takes a job's placeholder and
// its result.
TEST(Generation, AJobOnAPageOfTenThousandShapesPlacesItsResult) {
    FakeHttpServer gemini;
    gemini.answer(Route::exact("POST", std::string(kGeminiImageRoute)), geminiPicture(0ms));
    TempDir home;
    home.writeFile("data/Kivoden/canvas-main.tldr.json", boxesDocument(10'000).dump());
    AppDriver app(geminiApplication(home, gemini));
    ASSERT_NO_FATAL_FAILURE(startWithKeys(app));
    ASSERT_EQ(shapesOfType(canvasStore(app), "geo").size(), 10'000u) << "the collection did not load whole";
    ASSERT_FALSE(selectPrompt(app, "a lighthouse at dusk", 80).empty());

    startGeneration(app, {{"operation", "generateImage"}, {"service", "gemini"}});

    const auto result = waitForResult(app, {}, 120s);
    ASSERT_TRUE(result) << "the result was not placed";
    EXPECT_GT((*result)["props"]["w"].get<double>(), 0);
    const json store = canvasStore(app);
    EXPECT_EQ(shapesOfType(store, "geo").size(), 10'000u);
    EXPECT_EQ(shapesOfType(store, "text").size(), 1u);
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "result-on-a-full-page"), kPageAnswerLimit));
    EXPECT_EQ(app.quit(60s), 0);
}

// The plain text of a text shape's rich text: its paragraphs, one a line.
std::string plainText(const json& node) {
    if (node.contains("text")) return node["text"].get<std::string>();
    std::string text;
    if (!node.contains("content")) return text;
    for (const json& child : node["content"]) {
        if (!text.empty() && child.value("type", "") == "paragraph") text += '\n';
        text += plainText(child);
    }
    return text;
}

// A provider's text far longer than a shape takes: the shape shows its beginning and says where the
// whole text is, the job's folder keeps it, and the canvas goes on answering.
TEST(Generation, AVeryLongTextIsPlacedAsItsBeginningAndKeptWhole) {
    const std::string line = "The keeper noted the wind, the ships and the gulls, as every evening.\n";
    std::string story;
    while (story.size() + line.size() <= 2'000'000) story += line;
    story += std::string(2'000'000 - story.size(), '.');
    FakeHttpServer gemini;
    gemini.answer(Route::exact("POST", "/v1beta/models/gemini-2.5-flash:generateContent"),
                  Answer::json(200, {{"candidates",
                                      {{{"content", {{"parts", {{{"text", story}}}}}}, {"finishReason", "STOP"}}}}}));
    TempDir home;
    AppDriver app(geminiApplication(home, gemini));
    ASSERT_NO_FATAL_FAILURE(startWithKeysAndLoad(app));
    std::vector<std::string> before;
    for (const json& text : shapesOfType(canvasStore(app), "text")) before.push_back(text["id"]);
    const std::string promptId = selectPrompt(app, "the keeper's diary", 80);
    ASSERT_FALSE(promptId.empty());
    before.push_back(promptId);

    startGeneration(app, {{"operation", "generateText"}, {"service", "gemini"}});

    const auto placed = waitForStore(app, 60s, [&](const json& store) {
        return shapesOfType(store, kPlaceholderType).empty() && shapesOfType(store, "text").size() > before.size();
    });
    ASSERT_TRUE(placed) << "the text was not placed";
    std::optional<json> result;
    for (const json& text : shapesOfType(*placed, "text")) {
        if (std::ranges::find(before, text["id"].get<std::string>()) == before.end()) result = text;
    }
    ASSERT_TRUE(result);
    // The shape says first what it holds, then holds it.
    const std::string shown = plainText((*result)["props"]["richText"]);
    const std::string notice =
        "[This shape holds the first 100000 of the text's 2000000 characters. The whole text is in ";
    ASSERT_TRUE(shown.starts_with(notice)) << shown.substr(0, 300);
    const auto end = shown.find(".]\n\n");
    ASSERT_NE(end, std::string::npos) << shown.substr(0, 300);
    EXPECT_EQ(shown.substr(end + 4), story.substr(0, 100'000));
    const fs::path whole = shown.substr(notice.size(), end - notice.size());
    EXPECT_TRUE(whole.string().starts_with((workspaceFolder(home.path()) / "interactions").string())) << whole;
    EXPECT_EQ(platform::readFile(whole).value_or(""), story) << whole;

    // The canvas still answers, and shows the text where the placeholder stood.
    std::string error;
    EXPECT_TRUE(app.call(std::string(functions::KivoGetSelectionBoundingBox::kName), "[]", kPageAnswerLimit, &error))
        << error;
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "long-text-result"), kPageAnswerLimit));
    EXPECT_EQ(app.quit(20s), 0);
}

// Which of the named shapes the store holds.
std::set<std::string> present(const json& store, const std::map<std::string, std::string>& named) {
    std::set<std::string> names;
    for (const auto& [name, id] : named) {
        if (store.contains(id)) names.insert(name);
    }
    return names;
}

// A person drops a picture, writes a prompt with the text tool, selects both and runs a job; once
// its result is on the canvas, each Ctrl+Z takes back one step: the result alone first, then the
// person's own edits, newest first, and each Ctrl+Shift+Z brings one back.
TEST(Generation, OneUndoAfterAResultTakesBackTheResultAloneThenThePersonsEditsInOrder) {
    FakeHttpServer gemini;
    gemini.answer(Route::exact("POST", std::string(kGeminiImageRoute)), geminiPicture(0ms));
    TempDir home;
    const fs::path dropped = home / "outside" / "harbour.png";
    fs::create_directories(dropped.parent_path());
    std::ofstream(dropped, std::ios::binary) << pngBytes(160, 120, {.red = 30, .green = 60, .blue = 220});
    AppDriver app(geminiApplication(home, gemini));
    ASSERT_NO_FATAL_FAILURE(startWithKeysAndLoad(app));
    std::map<std::string, std::string> named;

    std::string error;
    ASSERT_EQ(app.insertFiles({dropped}, kPageAnswerLimit, &error), "1") << error;
    const auto drop = app.waitForMessage("dropComplete", kPageAnswerLimit);
    ASSERT_TRUE(drop);
    named["picture"] = json::parse(*drop)["shapeIds"][0];

    // The prompt, typed into a text the text tool makes where the person clicks, away from the picture.
    constexpr std::string_view kCanvas = "WebKitWebView";
    std::set<std::string> texts;
    for (const json& text : shapesOfType(canvasStore(app), "text")) texts.insert(text["id"]);
    // As a person waits to see the tool taken and the text cursor before going on.
    const auto waitFor = [&](const std::string& message, const json& body) {
        for (;;) {
            const auto seen = app.waitForMessage(message, 10s);
            if (!seen) return false;
            if (json::parse(*seen) == body) return true;
        }
    };
    ASSERT_TRUE(xClick(app, "toolbar.tool.text"));
    ASSERT_TRUE(waitFor("toolChanged", "text")) << "the text tool was not taken";
    ASSERT_TRUE(xClick(app, kCanvas, 0.1, 0.2));
    ASSERT_TRUE(waitFor("editingStateChanged", true)) << "the click made no text to type into";
    xType("a lighthouse at dusk");
    const auto written = waitForStore(app, 20s, [&](const json& store) {
        for (const json& text : shapesOfType(store, "text")) {
            if (!texts.contains(text["id"]) && plainText(text["props"]["richText"]) == "a lighthouse at dusk") {
                named["prompt"] = text["id"];
                return true;
            }
        }
        return false;
    });
    ASSERT_TRUE(written) << "the typing made no prompt: " << canvasStore(app).dump();
    xPress({XK_Escape});
    ASSERT_TRUE(waitFor("editingStateChanged", false));

    xPress({XK_Control_L, XK_a});
    for (;;) {
        const auto selection = app.waitForMessage("selectionHandler", 10s);
        ASSERT_TRUE(selection) << "Ctrl+A did not select the picture and the prompt";
        if (selection->find(named["picture"]) != std::string::npos &&
            selection->find(named["prompt"]) != std::string::npos)
            break;
    }
    const std::vector<std::string> before = imageIds(app);
    startGeneration(app, {{"operation", "generateImage"}, {"service", "gemini"}});
    const auto result = waitForResult(app, before);
    ASSERT_TRUE(result) << "the result was not placed: " << canvasStore(app).dump();
    named["result"] = (*result)["id"];
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "undo-before"), kPageAnswerLimit));

    struct Press {
        std::string keys;
        std::set<std::string> present;
    };
    const std::vector<Press> presses = {
        {"Ctrl+Z", {"picture", "prompt"}},
        {"Ctrl+Z", {"picture"}},
        {"Ctrl+Z", {}},
        {"Ctrl+Shift+Z", {"picture"}},
        {"Ctrl+Shift+Z", {"picture", "prompt"}},
        {"Ctrl+Shift+Z", {"picture", "prompt", "result"}},
    };
    for (std::size_t i = 0; i < presses.size(); ++i) {
        const Press& press = presses[i];
        SCOPED_TRACE(press.keys + " number " + std::to_string(i + 1));
        if (press.keys == "Ctrl+Z") {
            xPress({XK_Control_L, XK_z});
        } else {
            xPress({XK_Control_L, XK_Shift_L, XK_z});
        }
        const auto store =
            waitForStore(app, 10s, [&](const json& store) { return present(store, named) == press.present; });
        ASSERT_TRUE(store) << "the canvas holds " << ::testing::PrintToString(present(canvasStore(app), named));
        if (i == 0) {
            EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "undo-after-the-first"), kPageAnswerLimit));
        }
    }
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing
