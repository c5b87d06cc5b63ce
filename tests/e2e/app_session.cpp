/*
 * Holds the steps the end-to-end tests share on top of AppDriver: bringing the application up,
 * working its canvas and widgets, and answering its web requests from a fake server. The canvas is
 * read as the page's whole store, which the shape and image helpers then filter. Waiting is mostly
 * polling with a short sleep between reads, while loads and saves are awaited as events, each of
 * which serves one wait. Helpers that return nothing stop at a failed ASSERT but do not stop their
 * caller, so a test that cannot go on has to check for that itself.
 */
#include "e2e/app_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "accounts/keychain_provider.hpp"
#include "canvas/model/page_contract.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/test_run.hpp"
#include "platform/uuid.hpp"
#include "support/test_image.hpp"

namespace tamsel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
namespace functions = canvas::page::functions;

// The driver keeps messages it meets early, so it does not matter which of the two arrives first.
// Both are used up here, and a later wait for canvasLoaded gets the next load.
void startAndLoad(AppDriver& app) {
    ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor (its stderr follows)";
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", kPageAnswerLimit)) << "the collection did not load";
}

void startWithKeys(AppDriver& app) {
    // A failed ASSERT only leaves the function it stands in; this wrapper makes its failure end
    // this function too.
    ASSERT_NO_FATAL_FAILURE(startAndLoad(app));
    // Compares the event's body, so the test fails both when another body arrives and when nothing
    // arrives in time.
    ASSERT_EQ(app.waitForEvent("credentialsLoaded", kPageAnswerLimit), "true") << "the keys were not read";
}

void startWithoutKeys(AppDriver& app) {
    ASSERT_NO_FATAL_FAILURE(startAndLoad(app));
    // Here the body does not matter: it is enough that reading the keys has finished.
    ASSERT_TRUE(app.waitForEvent("credentialsLoaded", kPageAnswerLimit));
    const auto isOpen = [](const json& state) { return state.value("open", false); };
    // Nothing here opens the window, the application has to. The condition is tested once more
    // because settingsOnceItIs() returns the last state even when its time ran out.
    ASSERT_TRUE(isOpen(settingsOnceItIs(app, isOpen, 60s))) << "the settings window did not open";
}

void storeKey(std::string_view account, const std::string& key) {
    setenv(platform::kTestRunVariable.data(), "", 1);
    const accounts::KeychainProvider keychain(accounts::KeychainProvider::defaultAttributes());
    // A refused store is followed by an update, and only when that is refused too does the test
    // fail.
    if (!keychain.storeString(account, key)) {
        ASSERT_TRUE(keychain.updateString(account, key)) << "could not store the key of " << account;
    }
}

// Puts the text at a fixed x of 500 and width of 300, so callers keep their texts apart through y.
// Each call sends the same interaction id, unlike selectPrompt(), which draws a new one. A failure
// is recorded, but the test goes on.
void placeText(AppDriver& app, const std::string& text, double y) {
    const functions::KivoCreateTldrawTextShape::Arguments arguments{
        .text = text,
        .x = 500,
        .y = y,
        .width = 300,
        .interactionId = platform::Uuid::parse("6F1C2B9E-3D4A-4E5B-8C7D-9A0B1C2D3E4F").value()};
    std::string error;
    EXPECT_TRUE(app.call(std::string(functions::KivoCreateTldrawTextShape::kName),
                         platform::jsonValueOf(arguments).dump(), kPageAnswerLimit, &error))
        << error;
}

fs::path screenshotPath(const fs::path& home, const std::string& name) {
    const char* folder = std::getenv("TAMSEL_E2E_SCREENSHOTS");
    // An unset variable and an empty one both mean home: the name "start" then gives
    // home/start.png.
    return (folder != nullptr && *folder != '\0' ? fs::path(folder) : home) / (name + ".png");
}

fs::path workspaceFolder(const fs::path& home) {
    // The data folder is the one the driver sets as XDG_DATA_HOME. A test that sets another in its
    // environment is not followed here.
    return home / "data" / "Kivoden";
}

json canvasStore(AppDriver& app) {
    std::string error;
    const auto answer = app.call(std::string(functions::KivoGetCanvasState::kName), "[]", kPageAnswerLimit, &error);
    EXPECT_TRUE(answer) << error;
    // Parsed twice: the answer is a JSON string whose content is again JSON text. After a failed
    // call the store is an empty object, so callers find no shapes instead of breaking off.
    return answer ? json::parse(json::parse(*answer).get<std::string>())["store"] : json::object();
}

std::vector<json> shapesOfType(const json& store, std::string_view type) {
    std::vector<json> found;
    for (const auto& [id, record] : store.items()) {
        // Both fields are needed: tldraw also keeps an image's asset in the store, with type
        // "image" but typeName "asset".
        if (record.value("typeName", "") == "shape" && record.value("type", "") == type) found.push_back(record);
    }
    return found;
}

// What counts as new is an id missing from the earlier list, so an image that was moved or changed
// since is still an old one.
std::vector<json> newImages(const json& store, const std::vector<std::string>& before) {
    std::vector<json> found;
    for (json& image : shapesOfType(store, "image")) {
        if (std::find(before.begin(), before.end(), image["id"].get<std::string>()) == before.end())
            found.push_back(std::move(image));
    }
    return found;
}

// Fetches the whole store on each round. The limit is looked at between rounds, so a slow answer
// can carry the call past it, and a timeout of 0 reads nothing. After a failed read the condition
// is given an empty object. Running out of time is not itself a failure; the caller decides.
std::optional<json> waitForStore(AppDriver& app, std::chrono::milliseconds timeout,
                                 const std::function<bool(const json&)>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        json store = canvasStore(app);
        if (ready(store)) return store;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// Creates the prompt's text shape, clicks it inside the page and waits until the page reports it
// as selected. Returns the shape's id, or an empty string when a step failed.
std::string selectPrompt(AppDriver& app, const std::string& prompt, double y) {
    const functions::KivoCreateTldrawTextShape::Arguments arguments{
        .text = prompt, .x = 80, .y = y, .width = 280, .interactionId = platform::Uuid::random()};
    std::string error;
    const auto answer = app.call(std::string(functions::KivoCreateTldrawTextShape::kName),
                                 platform::jsonValueOf(arguments).dump(), kPageAnswerLimit, &error);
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
    // The answer is JSON text, so the string is compared with its quotes.
    EXPECT_EQ(clicked, "\"clicked\"") << error;
    // The native side knows the selection once the page reported it.
    for (;;) {
        // Reports from before the click may still be kept and come first; they are passed over
        // until one names this shape. Each wait has its own 10 seconds.
        const auto selection = app.waitForMessage("selectionHandler", 10s);
        EXPECT_TRUE(selection) << "the click selected nothing";
        if (!selection) return {};
        if (selection->find(id) != std::string::npos) return id;
    }
}

// Reads the placeholders from the page's elements, because the texts are wanted as they are
// displayed. A script that fails is recorded as a failure; running out of time only returns
// nothing.
std::optional<Placeholder> waitForPlaceholder(AppDriver& app, std::chrono::milliseconds timeout,
                                              const std::function<bool(const Placeholder&)>& wanted) {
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
            // A placeholder whose two lines are not both there yet is skipped and read again in
            // the next round.
            if (lines.size() < 2) continue;
            Placeholder shown{.id = shape["id"], .status = lines[0], .detail = lines[1]};
            const auto dot = shown.detail.rfind(" · ");
            // What follows the last separator is the time: "Fast · 12s" gives "12s". The dot takes
            // two bytes in UTF-8, so with its two spaces the separator is 4 bytes long. Without
            // one, the whole detail is used.
            shown.elapsed = dot == std::string::npos ? shown.detail : shown.detail.substr(dot + 4);
            // Asked before the position is filled in, so the condition can use the texts but not
            // x, y, w or h.
            if (!wanted(shown)) continue;
            // Where it lies, from the page's record of it.
            const json store = canvasStore(app);
            // The placeholder may have gone between the two reads; its position then keeps its
            // initial values.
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

// Loads the picture in the page itself and returns its width in pixels, -1 when the page could not
// load it, or nothing when no result came within 30 seconds.
std::optional<int> imageWidthAt(AppDriver& app, const std::string& url) {
    std::string error;
    // The script returns before the picture has loaded, so the result is left in a window variable
    // and polled below. It is set to null first, or the width from an earlier call would be taken
    // for this one's.
    const auto started = app.evaluate(
        "(() => { window.loadedWidth = null; const image = new Image();"
        " image.onload = () => { window.loadedWidth = image.naturalWidth; };"
        " image.onerror = () => { window.loadedWidth = -1; };"
        " image.src = " +
            json(url).dump() + "; return true; })()",
        kPageAnswerLimit, &error);
    EXPECT_TRUE(started) << error;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        const auto width = app.evaluate("window.loadedWidth", kPageAnswerLimit, &error);
        if (!width) break;
        if (*width != "null") return json::parse(*width).get<int>();
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// Returns the first matching file in whatever order the folder lists them. The text is compared
// with the raw file, so characters that JSON escapes must be given in their escaped form. The
// workspace folder must exist, or the iterator throws.
std::optional<fs::path> collectionFileHolding(const fs::path& home, const std::string& text) {
    for (const auto& entry : fs::directory_iterator(workspaceFolder(home))) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || !name.starts_with("canvas-") || !name.ends_with(".tldr.json")) continue;
        const auto contents = platform::readFile(entry.path());
        if (contents && contents->find(text) != std::string::npos) return entry.path();
    }
    return std::nullopt;
}

std::optional<fs::path> waitForSaveHolding(AppDriver& app, const fs::path& home, const std::string& text,
                                           std::chrono::seconds limit) {
    // A save that began before the edit may end after it: the one that follows has it.
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        // Each save event is used up by one search. The limit is looked at only between events, so
        // with a limit of 10 seconds a wait begun at second 9 may last until second 39.
        const auto saved = app.waitForEvent("canvasSaved", 30s);
        if (!saved) break;
        // Any other body is not taken as a finished save, so the files are not searched.
        if (*saved != "true") continue;
        if (auto file = collectionFileHolding(home, text)) return file;
    }
    return std::nullopt;
}

// Builds a complete Gemini reply around a small generated PNG of 64 by 48 pixels, carried inside
// the JSON as base64. The delay lets a test look at the canvas while the request is still running.
Answer geminiPicture(std::chrono::milliseconds delay) {
    const std::string picture = pngBytes(64, 48, {.red = 30, .green = 140, .blue = 220});
    const json part = {
        {"inlineData", {{"mimeType", "image/png"}, {"data", platform::base64Encode(std::string_view(picture))}}}};
    const json candidate = {{"content", {{"parts", {part}}}}, {"finishReason", "STOP"}};
    return Answer::json(200, {{"candidates", {candidate}}}).after(delay);
}

// Sets up the three requests of a Veo video in turn: the start returns an operation's name, asking
// for that operation says it is done and gives an address, and the address returns the video. The
// first question already gets the finished result, so no progress can be seen this way.
void answerVeoWith(FakeHttpServer& gemini, const std::string& video) {
    const std::string operation = "models/veo/operations/op-1";
    gemini.answer(Route::prefix("POST", "/v1beta/models/veo-3.1"), Answer::json(200, {{"name", operation}}));
    const json samples = {{{"video", {{"uri", gemini.baseUrl() + "/v1beta/files/v1:download?alt=media"}}}}};
    gemini.answer(Route::exact("GET", "/v1beta/" + operation),
                  Answer::json(200, {{"name", operation},
                                     {"done", true},
                                     {"response", {{"generateVideoResponse", {{"generatedSamples", samples}}}}}}));
    // The route is given without the query that the address above carries.
    gemini.answer(Route::exact("GET", "/v1beta/files/v1:download"), Answer::text(200, video, "video/mp4"));
}

// The shared future is taken from letGo_, so that member has to be declared before released_.
HeldAnswer::HeldAnswer(Answer answer) : released_(letGo_.get_future().share()), answer_(std::move(answer)) {}

HeldAnswer::~HeldAnswer() {
    // A test that leaves early still lets go of the requests being held.
    release();
}

FakeHttpServer::Handler HeldAnswer::handler() const {
    // Captures copies, not this, so the handler may outlive the object. A shared future can be
    // waited on by several requests at once, and those that come after the release are answered
    // immediately.
    return [released = released_, answer = answer_](const RecordedRequest&) {
        released.wait();
        return answer;
    };
}

void HeldAnswer::release() {
    // Setting a promise twice throws; call_once lets a test release the answer itself and the
    // destructor call this again.
    std::call_once(once_, [this] { letGo_.set_value(); });
}

// The widget's state, or nothing while no widget of that name exists.
std::optional<json> widgetState(AppDriver& app, std::string_view name) {
    const auto answer = app.widgetState(std::string(name), 10s);
    // A command that failed or timed out reads the same as a widget that does not exist.
    if (!answer) return std::nullopt;
    json state = json::parse(*answer);
    if (!state.value("found", false)) return std::nullopt;
    return state;
}

// A single look without waiting; a widget that exists but is not mapped counts as not shown.
bool isShown(AppDriver& app, std::string_view name) {
    const auto state = widgetState(app, name);
    return state && (*state)["mapped"] == true;
}

std::optional<json> waitForWidget(AppDriver& app, std::string_view name,
                                  const std::function<bool(const std::optional<json>&)>& wanted,
                                  std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<json> read;
    while (std::chrono::steady_clock::now() < deadline) {
        read = widgetState(app, name);
        // The condition also gets to see an absent widget, so a caller can wait for one to
        // disappear.
        if (wanted(read)) return read;
        std::this_thread::sleep_for(100ms);
    }
    // Records the failure but lets the test go on, and the caller still gets the last state that
    // was read.
    ADD_FAILURE() << name << " never as wanted; last read: " << (read ? read->dump() : "absent");
    return read;
}

// Does not fail when the time runs out: the last state is returned and the caller has to test it
// again.
json settingsOnceItIs(AppDriver& app, const std::function<bool(const json&)>& wanted, std::chrono::seconds limit) {
    json state;
    // A window still starting on a loaded machine may answer late: only the whole wait is bounded.
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        std::string error;
        const auto answer = app.settingsState(10s, &error);
        // A failed read becomes an object that holds just the error, so the condition must cope
        // with missing fields, and a test's message can show why.
        state = answer ? json::parse(*answer) : json{{"error", error}};
        if (wanted(state)) break;
        std::this_thread::sleep_for(100ms);
    }
    return state;
}

// Clicks the control once it is shown and enabled; the last refusal when it never was.
::testing::AssertionResult clickWhenReady(AppDriver& app, std::string_view name, std::chrono::seconds limit) {
    std::string error;
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        // A refusal is tried again until the limit, which covers a control that is still hidden or
        // disabled. The result is an AssertionResult, so the caller's ASSERT_TRUE prints the
        // reason.
        if (app.click(std::string(name), 10s, &error)) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(100ms);
    }
    return ::testing::AssertionFailure() << "could not click " << name << ": " << error;
}

// Opens the menu, chooses the create entry, fills in the name and confirms. The field is awaited
// before typing because type() asks just once, while clickWhenReady() repeats.
void createCollectionFromMenu(AppDriver& app, const std::string& name) {
    ASSERT_TRUE(clickWhenReady(app, "toolbar.collectionMenu"));
    ASSERT_TRUE(clickWhenReady(app, "toolbar.collectionMenu.create"));
    waitForWidget(app, "toolbar.collectionMenu.nameInput", shown, 10s);
    std::string error;
    ASSERT_TRUE(app.type("toolbar.collectionMenu.nameInput", name, 10s, &error)) << error;
    ASSERT_TRUE(clickWhenReady(app, "toolbar.collectionMenu.nameInput"));  // Return: create
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", kPageAnswerLimit)) << "the new collection did not load";
}

// A page of its own, so that nothing of the walkthrough lies over the prompts.
void openEmptyPage(AppDriver& app) {
    std::string error;
    ASSERT_TRUE(app.call(std::string(canvas::page::functions::TldrawCreatePage::kName), R"(["Road"])", kPageAnswerLimit,
                         &error))
        << error;
}

// To be taken before a generation starts: the list is what waitForResult() compares the canvas
// with afterwards.
std::vector<std::string> imageIds(AppDriver& app) {
    std::vector<std::string> ids;
    for (const json& image : shapesOfType(canvasStore(app), "image")) ids.push_back(image["id"]);
    return ids;
}

// Waits until the new image is on the canvas and no placeholder is left; the image.
std::optional<json> waitForResult(AppDriver& app, const std::vector<std::string>& before, std::chrono::seconds limit) {
    const auto store = waitForStore(app, limit, [&](const json& store) {
        // Exactly one new image is wanted; with two the wait runs to its limit and gives nothing.
        // Both conditions are tested on the same store, so they hold at the same moment.
        return shapesOfType(store, kPlaceholderType).empty() && newImages(store, before).size() == 1;
    });
    if (!store) return std::nullopt;
    return newImages(*store, before)[0];
}

// Clicks the half of the toggle that carries the wanted label, then waits until that half has the
// class "selected", since the click's answer alone does not show that the choice took effect.
void setHiFi(AppDriver& app, bool on) {
    const std::string half =
        std::string("toolbar.resolutionToggle/") + (on ? "High resolution output" : "Low resolution output (faster)");
    ASSERT_TRUE(clickWhenReady(app, half));
    for (const auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        const auto state = widgetState(app, half);
        ASSERT_TRUE(state) << "no " << half;
        if (std::ranges::count((*state)["classes"], "selected") == 1) return;
        std::this_thread::sleep_for(100ms);
    }
    FAIL() << half << " was not chosen";
}

std::vector<std::string> toasts(AppDriver& app) {
    std::string error;
    // A toast still sliding in reaches past the window's right edge and is left out: at a width of
    // 1200, one ending at 1300 does not count yet. Runs of white space become one space, so line
    // breaks do not matter when comparing.
    const auto answer = app.evaluate(
        "[...document.querySelectorAll('.tlui-toast__container')]"
        ".filter((toast) => toast.getBoundingClientRect().right <= innerWidth)"
        ".map((toast) => toast.querySelector('.tlui-toast__content').innerText.replace(/\\s+/g, ' ').trim())",
        kPageAnswerLimit, &error);
    EXPECT_TRUE(answer) << error;
    return answer ? json::parse(*answer).get<std::vector<std::string>>() : std::vector<std::string>{};
}

// Fits waitForWidget() as its condition: an absent widget counts as not shown, so the wait goes
// on.
bool shown(const std::optional<json>& read) {
    return read && read->at("mapped").get<bool>();
}

// Waits for the first toast to slide in whole; every toast then shown.
std::vector<std::string> toldOnceShown(AppDriver& app) {
    std::vector<std::string> told;
    // The toasts are read in the loop's last part, after the sleep, and the first that are found
    // end it. After 30 seconds without one the list comes back empty, and the caller has to check
    // for that.
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         told.empty() && std::chrono::steady_clock::now() < until; told = toasts(app)) {
        std::this_thread::sleep_for(100ms);
    }
    return told;
}

}  // namespace tamsel::testing
