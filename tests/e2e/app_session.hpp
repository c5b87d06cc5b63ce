#pragma once

// What the end-to-end tests share once the application runs on its own home: waiting for the first
// load, a provider key in the test run's keychain, reading the page's store, selecting a prompt as
// a person clicks it, watching a job's placeholder, and finding the collection file that holds
// something.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/app_driver.hpp"
#include "support/fake_http_server.hpp"

namespace tamsel::testing {

// Waits until the editor runs and the canvas holds the active collection.
void startAndLoad(AppDriver& app);
// startAndLoad, then waits until the page has read the stored keys.
void startWithKeys(AppDriver& app);
// startAndLoad, then waits until the settings window has opened by itself, as it does on a start
// without any key: no window comes up later to take the keyboard from a test that types.
void startWithoutKeys(AppDriver& app);

// Puts a provider's key where the application reads it: the test run's own keychain items.
void storeKey(std::string_view account, const std::string& key);

// Writes `text` on the canvas as a job's text result is placed: an edit that carries no media.
void placeText(AppDriver& app, const std::string& text, double y);

// Where a screenshot of the test goes: TAMSEL_E2E_SCREENSHOTS when set, so a person can look at
// them, else `home`.
std::filesystem::path screenshotPath(const std::filesystem::path& home, const std::string& name);

// The workspace folder of the application on `home`.
std::filesystem::path workspaceFolder(const std::filesystem::path& home);

// The page's store (records by id).
nlohmann::json canvasStore(AppDriver& app);
std::vector<nlohmann::json> shapesOfType(const nlohmann::json& store, std::string_view type);
// The image shapes the store holds besides those in `before`.
std::vector<nlohmann::json> newImages(const nlohmann::json& store, const std::vector<std::string>& before);
// Polls the page until `ready` holds for its store; the last store read.
std::optional<nlohmann::json> waitForStore(AppDriver& app, std::chrono::milliseconds timeout,
                                           const std::function<bool(const nlohmann::json&)>& ready);

// Writes the prompt on the canvas and selects it with a click, as a person would; the shape's id,
// once the native side knows the selection.
std::string selectPrompt(AppDriver& app, const std::string& prompt, double y);

// A job's placeholder as the window shows it: its two lines of text and where it lies on the page.
struct Placeholder {
    std::string id;
    std::string status;
    // The line under the status: "<provider> · <elapsed time>".
    std::string detail;
    std::string elapsed;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};
inline constexpr std::string_view kPlaceholderType = "rovaz-placeholder";
// Polls the window's drawn shapes until a placeholder satisfies `wanted`.
std::optional<Placeholder> waitForPlaceholder(AppDriver& app, std::chrono::milliseconds timeout,
                                              const std::function<bool(const Placeholder&)>& wanted);

// The width of the picture at `url` as the page loads it; -1 when it does not load.
std::optional<int> imageWidthAt(AppDriver& app, const std::string& url);

// The collection file (canvas-*.tldr.json in the workspace) whose text holds `text`.
std::optional<std::filesystem::path> collectionFileHolding(const std::filesystem::path& home, const std::string& text);
// Follows the saves until one has written a collection file that holds `text`; that file.
std::optional<std::filesystem::path> waitForSaveHolding(AppDriver& app, const std::filesystem::path& home,
                                                        const std::string& text,
                                                        std::chrono::seconds limit = std::chrono::seconds(60));

// Gemini's image route and its answer of one picture, given after `delay`.
inline constexpr std::string_view kGeminiImageRoute = "/v1beta/models/gemini-2.5-flash-image:generateContent";
Answer geminiPicture(std::chrono::milliseconds delay);
// Veo on Gemini makes `video`: both of its models start an operation that is done at its first
// check, whose one sample is downloaded from the same server.
void answerVeoWith(FakeHttpServer& gemini, const std::string& video);

// A provider that answers only once the test lets it, so that what a running job shows can be
// watched however slow the machine is. It lets go by itself when it goes, before the server it
// answers for stops: declare it after that server.
class HeldAnswer {
public:
    explicit HeldAnswer(Answer answer);
    ~HeldAnswer();
    HeldAnswer(const HeldAnswer&) = delete;
    HeldAnswer& operator=(const HeldAnswer&) = delete;

    // Waits on the server's thread until `release`; every request after that is answered at once.
    FakeHttpServer::Handler handler() const;
    void release();

private:
    std::promise<void> letGo_;
    std::shared_future<void> released_;
    std::once_flag once_;
    Answer answer_;
};

// The Gemini image button of the services group.
inline constexpr std::string_view kGeminiImageButton = "toolbar.generate.gemini.image";

// A widget's state as the automation reads it (found, text, mapped, sensitive, classes…), or
// nothing while no widget of that name exists.
std::optional<nlohmann::json> widgetState(AppDriver& app, std::string_view name);
bool isShown(AppDriver& app, std::string_view name);
// Reads the widget of that name, in any of the application's windows, until `wanted` holds for the
// reading (nothing while there is no such widget); the last reading. Never as wanted within `limit`
// is a test failure.
std::optional<nlohmann::json> waitForWidget(AppDriver& app, std::string_view name,
                                            const std::function<bool(const std::optional<nlohmann::json>&)>& wanted,
                                            std::chrono::seconds limit = std::chrono::seconds(30));
// Reads the settings window's state ({"open", "tab", "coupon"}; {"error"} when the application
// did not answer) until `wanted` holds for it or `limit` has passed; the last reading.
nlohmann::json settingsOnceItIs(AppDriver& app, const std::function<bool(const nlohmann::json&)>& wanted,
                                std::chrono::seconds limit);
// Clicks the control once it is shown and enabled; the last refusal when it never was.
::testing::AssertionResult clickWhenReady(AppDriver& app, std::string_view name,
                                          std::chrono::seconds limit = std::chrono::seconds(20));

// Creates a collection of that name from the collection menu, as a person does, and waits until
// it is open.
void createCollectionFromMenu(AppDriver& app, const std::string& name);
// A page of its own, so that nothing of the walkthrough lies over the prompts.
void openEmptyPage(AppDriver& app);
// The ids of the image shapes on the canvas.
std::vector<std::string> imageIds(AppDriver& app);
// Waits until one new image is on the canvas and no placeholder is left; the image.
std::optional<nlohmann::json> waitForResult(AppDriver& app, const std::vector<std::string>& before,
                                            std::chrono::seconds limit = std::chrono::seconds(30));

// Turns the toolbar's HiFi setting on or off as a person does: a click on the toggle's half.
void setHiFi(AppDriver& app, bool on);

// The toasts the page shows, title and description, once they have slid in whole.
std::vector<std::string> toasts(AppDriver& app);

// Whether a control read is shown on screen.
bool shown(const std::optional<nlohmann::json>& read);

// Waits for the first toast to slide in whole; every toast then shown.
std::vector<std::string> toldOnceShown(AppDriver& app);

}  // namespace tamsel::testing
