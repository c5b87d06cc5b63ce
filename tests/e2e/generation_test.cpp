// A generation in the real window: a text shape selected on the canvas is the prompt, the job's
// placeholder shows its status and a running time while the provider works, the result takes the
// placeholder's place and the collection file keeps it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accounts/keychain_provider.hpp"
#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/test_run.hpp"
#include "platform/uuid.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
namespace functions = canvas::page::functions;

constexpr std::string_view kPlaceholderType = "rovaz-placeholder";
// The window shows a job's running time from its second second on and renews it each second: the
// provider answers late enough for two of them, also on a busy machine where the first one is late.
constexpr auto kProviderDelay = 6s;

// Puts the providers' keys where the application reads them: the test run's own keychain items.
void storeKey(std::string_view account, const std::string& key) {
    setenv(platform::kTestRunVariable.data(), "", 1);
    const accounts::KeychainProvider keychain(accounts::KeychainProvider::defaultAttributes());
    if (!keychain.storeString(account, key)) {
        ASSERT_TRUE(keychain.updateString(account, key)) << "could not store the key of " << account;
    }
}

// Screenshots go to TAMSEL_E2E_SCREENSHOTS when it is set, so a person can look at them.
fs::path screenshotPath(const TempDir& home, const std::string& name) {
    const char* folder = std::getenv("TAMSEL_E2E_SCREENSHOTS");
    return (folder != nullptr && *folder != '\0' ? fs::path(folder) : home.path()) / (name + ".png");
}

void startAndLoad(AppDriver& app) {
    ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor (its stderr follows)";
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", kPageAnswerLimit)) << "the collection did not load";
    const auto loaded = app.waitForEvent("credentialsLoaded", kPageAnswerLimit);
    ASSERT_EQ(loaded, "true") << "the keys were not read";
    // A page of its own, so that nothing of the walkthrough lies over the prompts.
    std::string error;
    ASSERT_TRUE(
        app.call(std::string(functions::TldrawCreatePage::kName), R"(["Generations"])", kPageAnswerLimit, &error))
        << error;
}

json canvasStore(AppDriver& app) {
    std::string error;
    const auto answer = app.call(std::string(functions::KivoGetCanvasState::kName), "[]", kPageAnswerLimit, &error);
    EXPECT_TRUE(answer) << error;
    return answer ? json::parse(json::parse(*answer).get<std::string>())["store"] : json::object();
}

std::vector<json> shapesOfType(const json& store, std::string_view type) {
    std::vector<json> found;
    for (const auto& [id, record] : store.items()) {
        if (record.value("typeName", "") == "shape" && record.value("type", "") == type) found.push_back(record);
    }
    return found;
}

// Polls the page until `ready` holds for its store; the last store read.
template <class Ready>
std::optional<json> waitForStore(AppDriver& app, std::chrono::milliseconds timeout, Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        json store = canvasStore(app);
        if (ready(store)) return store;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// Writes the prompt on the canvas and selects it with a click, as a person would; the shape's id.
std::string selectPrompt(AppDriver& app, const std::string& prompt, double y) {
    const functions::KivoCreateTldrawTextShape::Arguments arguments{
        .text = prompt, .x = 80, .y = y, .width = 280, .interactionId = platform::Uuid::random()};
    std::string error;
    const auto answer = app.call(std::string(functions::KivoCreateTldrawTextShape::kName), arguments.toJson().dump(),
                                 kPageAnswerLimit, &error);
    EXPECT_TRUE(answer) << error;
    if (!answer) return {};
    const std::string id = json::parse(*answer).get<std::string>();
    // One line: the automation channel reads a command a line.
    const std::string click =
        "(() => { const shape = document.querySelector('.tl-shape[data-shape-id=" + json(id).dump() +
        "]'); if (!shape) return 'no shape element';"
        " const box = shape.getBoundingClientRect();"
        " const x = box.left + box.width / 2, y = box.top + box.height / 2;"
        " const target = document.elementFromPoint(x, y);"
        " const common = { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y,"
        " pointerId: 1, pointerType: 'mouse', isPrimary: true, button: 0 };"
        " target.dispatchEvent(new PointerEvent('pointerdown', { ...common, buttons: 1 }));"
        " target.dispatchEvent(new PointerEvent('pointerup', { ...common, buttons: 0 }));"
        " return 'clicked'; })()";
    const auto clicked = app.evaluate(click, kPageAnswerLimit, &error);
    EXPECT_EQ(clicked, "\"clicked\"") << error;
    // The native side knows the selection once the page reported it.
    for (;;) {
        const auto selection = app.waitForMessage("selectionHandler", 10s);
        EXPECT_TRUE(selection) << "the click selected nothing";
        if (!selection) return {};
        if (selection->find(id) != std::string::npos) return id;
    }
}

// A placeholder as the window shows it: its two lines of text and where it lies on the page.
struct Placeholder {
    std::string id;
    std::string status;
    // The line under the status: "<provider> · <elapsed time>".
    std::string detail;
    std::string elapsed;
    // Its rectangle on the page.
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};

// Polls the window (its drawn shapes, which is cheap) until a placeholder satisfies `wanted`.
template <class Wanted>
std::optional<Placeholder> waitForPlaceholder(AppDriver& app, std::chrono::milliseconds timeout, Wanted wanted) {
    const std::string script =
        "(() => [...document.querySelectorAll('.tl-shape[data-shape-type=rovaz-placeholder]')].map((element) "
        "=> { const lines = [...element.querySelectorAll(':scope > div > div')].map((line) => line.textContent);"
        " const id = element.getAttribute('data-shape-id');"
        " return { id, lines }; }))()";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string error;
        const auto answer = app.evaluate(script, kPageAnswerLimit, &error);
        if (!answer) {
            ADD_FAILURE() << error;
            return std::nullopt;
        }
        for (const json& shape : json::parse(*answer)) {
            const auto& lines = shape["lines"];
            if (lines.size() < 2) continue;
            Placeholder shown{.id = shape["id"], .status = lines[0], .detail = lines[1]};
            const auto dot = shown.detail.rfind(" · ");
            shown.elapsed = dot == std::string::npos ? shown.detail : shown.detail.substr(dot + 4);
            if (!wanted(shown)) continue;
            // Where it lies, from the page's record of it.
            const json store = canvasStore(app);
            if (store.contains(shown.id)) {
                const json& record = store[shown.id];
                shown.x = record["x"];
                shown.y = record["y"];
                shown.w = record["props"]["w"];
                shown.h = record["props"]["h"];
            }
            return shown;
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

void startGeneration(AppDriver& app, const json& request) {
    std::string error;
    const auto started = app.generate(request.dump(), kPageAnswerLimit, &error);
    ASSERT_TRUE(started) << error;
}

// The collection file holding `text`, if one does.
std::optional<std::string> collectionHolding(const TempDir& home, const std::string& text) {
    for (const auto& entry : fs::directory_iterator(home / "data" / "Kivoden")) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("canvas-") || !name.ends_with(".tldr.json")) continue;
        auto contents = platform::readFile(entry.path());
        if (contents && contents->find(text) != std::string::npos) return *contents;
    }
    return std::nullopt;
}

// The image shapes the page holds besides those in `before`.
std::vector<json> newImages(const json& store, const std::vector<std::string>& before) {
    std::vector<json> found;
    for (json& image : shapesOfType(store, "image")) {
        if (std::find(before.begin(), before.end(), image["id"].get<std::string>()) == before.end())
            found.push_back(std::move(image));
    }
    return found;
}

constexpr std::string_view kGeminiImageRoute = "/v1beta/models/gemini-2.5-flash-image:generateContent";

// Gemini's answer of one picture, given after `delay`.
Answer geminiPicture(std::chrono::milliseconds delay) {
    const std::string picture = pngBytes(64, 48, {.red = 30, .green = 140, .blue = 220});
    const json part = {
        {"inlineData", {{"mimeType", "image/png"}, {"data", platform::base64Encode(std::string_view(picture))}}}};
    const json candidate = {{"content", {{"parts", {part}}}}, {"finishReason", "STOP"}};
    return Answer::json(200, {{"candidates", {candidate}}}).after(delay);
}

// The application on a home of its own, with Gemini at `gemini` under the user's key.
AppDriver::Options geminiApplication(const TempDir& home, const FakeHttpServer& gemini) {
    storeKey(accounts::keychain_account::geminiAPIKey, "AIza-e2e-key");
    return {home.path(), {{"TAMSEL_GEMINI_BASE_URL", gemini.baseUrl() + "/v1beta/"}}};
}

TEST(Generation, APromptOnTheCanvasBecomesAPlaceholderThenTheResultTheCollectionKeeps) {
    FakeHttpServer gemini;
    gemini.answer(Route::exact("POST", std::string(kGeminiImageRoute)), geminiPicture(kProviderDelay));
    TempDir home;
    AppDriver app(geminiApplication(home, gemini));
    startAndLoad(app);
    // The first start opens the walkthrough, which holds images of its own.
    std::vector<std::string> before;
    for (const json& image : shapesOfType(canvasStore(app), "image")) before.push_back(image["id"]);
    ASSERT_FALSE(selectPrompt(app, "a lighthouse at dusk", 80).empty());

    startGeneration(app, {{"operation", "generateImage"}, {"service", "gemini"}});

    // While the provider works, the placeholder tells what happens and how long it has run.
    const auto seen = waitForPlaceholder(app, 10s, [](const Placeholder& shown) { return !shown.elapsed.empty(); });
    ASSERT_TRUE(seen) << "no placeholder with a running time";
    EXPECT_FALSE(seen->status.empty());
    EXPECT_TRUE(app.snapshot(screenshotPath(home, "generation-placeholder"), kPageAnswerLimit));
    const auto later = waitForPlaceholder(app, 5s, [&](const Placeholder& shown) {
        return shown.id == seen->id && !shown.elapsed.empty() && shown.elapsed != seen->elapsed;
    });
    EXPECT_TRUE(later) << "the running time stood still at " << seen->elapsed;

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
    EXPECT_TRUE(app.snapshot(screenshotPath(home, "generation-result"), kPageAnswerLimit));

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
        if (*saved == "true" && collectionHolding(home, resultId)) break;
    }
    EXPECT_EQ(app.quit(20s), 0);
}

TEST(Generation, QuittingCallsOffARunningJob) {
    FakeHttpServer gemini;
    // Far longer than quitting may take.
    gemini.answer(Route::exact("POST", std::string(kGeminiImageRoute)), geminiPicture(120s));
    TempDir home;
    AppDriver app(geminiApplication(home, gemini));
    startAndLoad(app);
    ASSERT_FALSE(selectPrompt(app, "a slow lighthouse", 80).empty());
    startGeneration(app, {{"operation", "generateImage"}, {"service", "gemini"}});
    ASSERT_TRUE(gemini.waitForRequests(1, 10s)) << "the job never asked the provider";

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(app.quit(15s), 0) << "the application did not end while its job waited";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 15s);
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
    startAndLoad(app);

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
    EXPECT_TRUE(app.snapshot(screenshotPath(home, "library-results"), kPageAnswerLimit));
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing
