// The application as a person meets it, in the real window: a first start on a fresh home makes the
// workspace and its first collection; a prompt selected on the canvas and the Generate button of the
// services group ask for the AI-features consent once, then the job's placeholder shows its running
// time and the result takes its place; after Ctrl+Q the next start shows the canvas with the result.
// A job keeps its result for its own collection when the person switches to another one meanwhile,
// and a settings link opened on the desktop reaches the running application.
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accounts/keychain_provider.hpp"
#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

// Xlib last: it defines macros (None, Bool, Status) that other headers use as names.
#include "e2e/x_input.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view kConsentCheckbox = "settings.aiConsent.checkbox";
constexpr std::string_view kConsentAcknowledge = "settings.aiConsent.acknowledgeButton";

// The consent alert over the window, answered as a person does: the box ticked, then acknowledged.
void giveConsent(AppDriver& app, const TempDir& home) {
    // Once laid out: a window is shown before it has its size.
    const auto alert = waitForWidget(app, kConsentCheckbox, [](const auto& read) {
        return read && (*read)["mapped"] && read->value("windowWidth", 0) > 0;
    });
    ASSERT_TRUE(alert && alert->contains("windowWidth")) << "the consent was not asked for";
    // At most 560 points of content with 32 on either side.
    EXPECT_LE(alert->at("windowWidth").get<int>(), 560 + 2 * 32);
    EXPECT_TRUE(app.windowOfWidgetSnapshot(std::string(kConsentCheckbox), screenshotPath(home.path(), "road-consent"),
                                           kPageAnswerLimit));
    ASSERT_TRUE(clickWhenReady(app, kConsentCheckbox)) << "the consent was not asked for";
    ASSERT_TRUE(clickWhenReady(app, kConsentAcknowledge));
}

// The application on `home`, with Gemini at `gemini` under the user's key.
AppDriver::Options geminiApplication(const TempDir& home, const FakeHttpServer& gemini,
                                     std::map<std::string, std::string> environment = {}) {
    storeKey(accounts::keychain_account::geminiAPIKey, "AIza-e2e-key");
    environment["TAMSEL_GEMINI_BASE_URL"] = gemini.baseUrl() + "/v1beta/";
    return {home.path(), std::move(environment)};
}

// The collection files of the workspace by slug.
std::vector<std::string> collectionSlugs(const TempDir& home) {
    std::vector<std::string> slugs;
    if (!fs::exists(workspaceFolder(home.path()))) return slugs;
    for (const auto& entry : fs::directory_iterator(workspaceFolder(home.path()))) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("canvas-") && name.ends_with(".tldr.json"))
            slugs.push_back(name.substr(7, name.size() - 7 - std::string_view(".tldr.json").size()));
    }
    return slugs;
}

// The slug of the collection the workspace opens, from its preferences file; empty when none is
// written yet.
std::string activeSlug(const TempDir& home) {
    const fs::path settings = workspaceFolder(home.path()) / ".tamsel";
    if (!fs::exists(settings)) return {};
    for (const auto& entry : fs::directory_iterator(settings)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("preferences-") || !name.ends_with(".json")) continue;
        std::ifstream in(entry.path());
        const json preferences = json::parse(in, nullptr, false);
        if (preferences.is_object()) return preferences.value("activeCollectionSlug", "");
    }
    return {};
}

TEST(ApplicationRoad, AFirstStartGeneratesFromTheToolbarAndTheNextStartShowsTheResult) {
    FakeHttpServer gemini;
    // The provider answers once the window has shown the job's running time.
    HeldAnswer provider(geminiPicture(0ms));
    gemini.handle(Route::exact("POST", std::string(kGeminiImageRoute)), provider.handler());
    TempDir home;
    ASSERT_TRUE(collectionSlugs(home).empty());
    std::string resultId;
    std::string promptId;
    std::string collectionLabel;
    std::vector<std::string> startSlugs;
    {
        AppDriver app(geminiApplication(home, gemini));
        ASSERT_NO_FATAL_FAILURE(startWithKeys(app));
        // The workspace and its first collections, the open one named in the title bar.
        const auto slugs = collectionSlugs(home);
        ASSERT_FALSE(slugs.empty());
        ASSERT_NE(std::ranges::find(slugs, activeSlug(home)), slugs.end());
        startSlugs = slugs;
        const auto menu = widgetState(app, "toolbar.collectionMenu");
        ASSERT_TRUE(menu);
        collectionLabel = (*menu)["text"];
        EXPECT_FALSE(collectionLabel.empty());
        EXPECT_NE(collectionLabel, "Collection") << "the title bar names no open collection";
        // The application's menus are behind the title bar's primary menu button.
        ASSERT_TRUE(clickWhenReady(app, "window.primaryMenu"));
        std::string menus;
        for (const auto until = std::chrono::steady_clock::now() + 10s;
             menus.find("Help") == std::string::npos && std::chrono::steady_clock::now() < until;) {
            menus = widgetState(app, "window.primaryMenu").value_or(json::object()).value("text", "");
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_NE(menus.find("Edit"), std::string::npos) << menus;
        EXPECT_NE(menus.find("Help"), std::string::npos) << menus;
        EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "road-primary-menu"), kPageAnswerLimit));
        ASSERT_TRUE(clickWhenReady(app, "window.primaryMenu"));

        ASSERT_NO_FATAL_FAILURE(openEmptyPage(app));
        const auto before = imageIds(app);
        promptId = selectPrompt(app, "a lighthouse at dusk", 80);
        ASSERT_FALSE(promptId.empty());
        // The button follows the selection: enabled once the prompt is selected.
        ASSERT_TRUE(clickWhenReady(app, kGeminiImageButton));
        ASSERT_NO_FATAL_FAILURE(giveConsent(app, home));

        const auto seen = waitForPlaceholder(app, 15s, [](const Placeholder& shown) { return !shown.elapsed.empty(); });
        ASSERT_TRUE(seen) << "no placeholder with a running time";
        EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "road-placeholder"), kPageAnswerLimit));
        provider.release();
        const auto result = waitForResult(app, before);
        ASSERT_TRUE(result) << "the result was not placed: " << canvasStore(app).dump();
        resultId = (*result)["id"];
        const auto asked = gemini.requestsTo("POST", kGeminiImageRoute);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].body.find("a lighthouse at dusk"), std::string::npos) << asked[0].body;

        // The consent is asked for once: the next Generate starts at once.
        ASSERT_FALSE(selectPrompt(app, "a harbour at dawn", 300).empty());
        const auto withFirst = imageIds(app);
        ASSERT_TRUE(clickWhenReady(app, kGeminiImageButton));
        ASSERT_TRUE(gemini.waitForRequests(2, 15s)) << "the second Generate started nothing";
        EXPECT_FALSE(isShown(app, kConsentCheckbox)) << "the consent was asked for again";
        ASSERT_TRUE(waitForResult(app, withFirst)) << "the second result was not placed";
        EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "road-results"), kPageAnswerLimit));

        // Ctrl+Q.
        std::string error;
        ASSERT_TRUE(app.activateAction("app.quit", 10s, &error)) << error;
        EXPECT_EQ(app.waitForExit(20s), 0);
    }
    EXPECT_TRUE(collectionFileHolding(home.path(), resultId)) << "the result is not in the collection file";

    AppDriver again(geminiApplication(home, gemini));
    ASSERT_NO_FATAL_FAILURE(startWithKeys(again));
    const json store = canvasStore(again);
    EXPECT_TRUE(store.contains(resultId)) << "the result is not back";
    EXPECT_TRUE(store.contains(promptId)) << "the prompt is not back";
    EXPECT_EQ(collectionSlugs(home).size(), startSlugs.size()) << "the restart made a collection";
    const auto menu = widgetState(again, "toolbar.collectionMenu");
    ASSERT_TRUE(menu);
    EXPECT_EQ((*menu)["text"], collectionLabel);
    EXPECT_EQ(again.quit(20s), 0);
}

// Closing the consent alert as a window manager does (its close button, Alt+F4) cancels the
// generation it held: a consent given later, in the settings, runs only what is asked after it.
TEST(ApplicationRoad, ClosingTheConsentAlertDropsTheGenerationItHeld) {
    FakeHttpServer gemini;
    gemini.answer(Route::exact("POST", std::string(kGeminiImageRoute)), geminiPicture(0ms));
    TempDir home;
    AppDriver app(geminiApplication(home, gemini));
    ASSERT_NO_FATAL_FAILURE(startWithKeys(app));
    ASSERT_NO_FATAL_FAILURE(openEmptyPage(app));
    ASSERT_FALSE(selectPrompt(app, "a closed question", 80).empty());
    ASSERT_TRUE(clickWhenReady(app, kGeminiImageButton));
    waitForWidget(app, kConsentCheckbox, shown);
    ASSERT_TRUE(xRequestClose(app, "alert.consent"));
    waitForWidget(app, kConsentCheckbox, [](const auto& read) { return !shown(read); });

    std::string error;
    ASSERT_TRUE(app.openLink("tamsel://settings/google", 10s, &error)) << error;
    ASSERT_TRUE(app.click(std::string(kConsentCheckbox), 10s, &error)) << error;
    ASSERT_TRUE(app.click(std::string(kConsentAcknowledge), 10s, &error)) << error;
    waitForWidget(app, kConsentCheckbox, [](const auto& read) { return !shown(read); });
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "consent-closed-then-given"), kPageAnswerLimit));

    // The next Generate runs at once, and it alone reaches the provider.
    const auto before = imageIds(app);
    ASSERT_FALSE(selectPrompt(app, "an open answer", 300).empty());
    ASSERT_TRUE(clickWhenReady(app, kGeminiImageButton));
    ASSERT_TRUE(waitForResult(app, before)) << "the Generate after the consent placed nothing";
    const auto asked = gemini.requestsTo("POST", kGeminiImageRoute);
    ASSERT_EQ(asked.size(), 1u) << "the closed alert's generation ran after all";
    EXPECT_NE(asked[0].body.find("an open answer"), std::string::npos) << asked[0].body;
    EXPECT_EQ(app.quit(20s), 0);
}

TEST(ApplicationRoad, AJobsResultWaitsForItsCollectionWhileAnotherIsOpen) {
    FakeHttpServer gemini;
    // The provider answers only once the other collection is open, however long opening it takes.
    HeldAnswer provider(geminiPicture(0ms));
    gemini.handle(Route::exact("POST", std::string(kGeminiImageRoute)), provider.handler());
    TempDir home;
    AppDriver app(geminiApplication(home, gemini));
    ASSERT_NO_FATAL_FAILURE(startWithKeys(app));
    const auto slugs = collectionSlugs(home);
    const std::string first = activeSlug(home);
    ASSERT_NE(std::ranges::find(slugs, first), slugs.end());
    ASSERT_NO_FATAL_FAILURE(openEmptyPage(app));
    const auto before = imageIds(app);
    ASSERT_FALSE(selectPrompt(app, "a lantern in the fog", 80).empty());
    ASSERT_TRUE(clickWhenReady(app, kGeminiImageButton));
    ASSERT_NO_FATAL_FAILURE(giveConsent(app, home));
    ASSERT_TRUE(gemini.waitForRequests(1, 15s)) << "the job never asked the provider";

    // A new collection through the collection menu, which opens it.
    ASSERT_TRUE(clickWhenReady(app, "toolbar.collectionMenu"));
    ASSERT_TRUE(clickWhenReady(app, "toolbar.collectionMenu.create"));
    std::string error;
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         !isShown(app, "toolbar.collectionMenu.nameInput") && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(app.type("toolbar.collectionMenu.nameInput", "Elsewhere", 10s, &error)) << error;
    ASSERT_TRUE(clickWhenReady(app, "toolbar.collectionMenu.nameInput"));  // Return: create
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", kPageAnswerLimit)) << "the new collection did not load";
    const auto menu = widgetState(app, "toolbar.collectionMenu");
    ASSERT_TRUE(menu);
    EXPECT_EQ((*menu)["text"], "Elsewhere");

    // The provider answers while the other collection is open: nothing lands there.
    provider.release();
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(newImages(canvasStore(app), {}).empty()) << "the result went to the other collection";

    // Back in its own collection, the result is placed.
    ASSERT_TRUE(clickWhenReady(app, "toolbar.collectionMenu"));
    ASSERT_TRUE(clickWhenReady(app, "toolbar.collectionMenu.collection." + first));
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", kPageAnswerLimit)) << "the first collection did not load";
    EXPECT_TRUE(waitForResult(app, before)) << "the result was not placed on return: " << canvasStore(app).dump();
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "road-result-on-return"), kPageAnswerLimit));
    EXPECT_EQ(app.quit(20s), 0);
}

// Where the desktop looks for the handler of a link's scheme.
fs::path findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
        if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

TEST(ApplicationRoad, ASettingsLinkOpenedOnTheDesktopReachesTheRunningApplication) {
    const fs::path xdgOpen = findProgram("xdg-open");
    const fs::path updateDatabase = findProgram("update-desktop-database");
    if (xdgOpen.empty() || updateDatabase.empty()) GTEST_SKIP() << "xdg-open or update-desktop-database is missing";
    TempDir home;
    // The launcher entry as the build installs it, in the home's applications folder, with the
    // executable it names on the PATH.
    const std::string appId = "com.tamsel.test.Road" + std::to_string(getpid());
    const fs::path built = fs::path(TAMSEL_BINARY_DIR) / "share" / "applications";
    fs::path entry;
    for (const auto& file : fs::directory_iterator(built))
        if (file.path().extension() == ".desktop") entry = file.path();
    ASSERT_FALSE(entry.empty()) << "the build made no launcher entry";
    const fs::path applications = home / "data" / "applications";
    fs::create_directories(applications);
    fs::copy_file(entry, applications / entry.filename());
    fs::create_directories(home / "bin");
    fs::create_symlink(TAMSEL_EXECUTABLE, home / "bin" / "tamsel");
    const std::string desktop = "XDG_DATA_HOME='" + (home / "data").string() + "' XDG_CONFIG_HOME='" +
                                (home / "config").string() + "' HOME='" + home.path().string() + "' ";
    ASSERT_EQ(std::system((desktop + "'" + updateDatabase.string() + "' '" + applications.string() + "'").c_str()), 0);

    AppDriver app({home.path(), {{"TAMSEL_AUTOMATION_APP_ID", appId}}});
    ASSERT_TRUE(app.waitForEvent("credentialsLoaded", 90s));
    const std::string open = desktop + "PATH='" + (home / "bin").string() + ":" + std::getenv("PATH") +
                             "' TAMSEL_AUTOMATION=1 TAMSEL_AUTOMATION_APP_ID=" + appId + " '" + xdgOpen.string() +
                             "' 'tamsel://settings/google' </dev/null >'" + (home / "xdg-open.log").string() + "' 2>&1";
    const auto settingsTab = [&app](const std::string& tab) {
        const json state = settingsOnceItIs(
            app, [&tab](const json& read) { return read.value("tab", "") == tab && read.value("open", false); }, 20s);
        return state.value("tab", "");
    };
    // Another page first: without a key the settings open on the Google page by themselves.
    ASSERT_TRUE(app.openLink("tamsel://settings/openai", 10s));
    ASSERT_EQ(settingsTab("openai"), "openai");
    // The link goes to the running instance, which shows the page it names.
    ASSERT_EQ(std::system(open.c_str()), 0) << platform::readFile(home / "xdg-open.log").value_or("");
    EXPECT_EQ(settingsTab("google"), "google");
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing
