// A collection whose file the canvas cannot load: the window says so and why, and the person can
// always go on, whatever they choose and also when they close the alert. Storing it for recovery
// moves the file, bytes untouched, into the workspace's "unloadable" folder, after which the
// canvas works again. A canvas that does not answer its load in time is no damaged file: the person
// may wait for it.
#include <gtest/gtest.h>
#include <signal.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../bench/canvas_document.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "platform/process_activity.hpp"
#include "support/busy_machine.hpp"
#include "support/temp_dir.hpp"

// Xlib last: it defines macros (None, Bool, Status) that other headers use as names.
#include "e2e/x_input.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::string textOf(const std::optional<json>& read) {
    return read ? read->value("text", "") : "";
}

constexpr std::string_view kDamaged = R"({"schema":{"schemaVersion":2,"sequences":{}},"store":{"shape:a":{"typeN)";

bool says(const std::optional<json>& read, std::string_view text) {
    return shown(read) && textOf(read).find(text) != std::string::npos;
}

// The alert of a canvas that did not answer its load, or its page's start.
bool notAnswered(const std::optional<json>& read) {
    return says(read, "The Canvas Did Not Answer");
}

bool takesInput(const std::optional<json>& read) {
    return read && read->value("sensitive", false);
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

TEST(LoadFailure, ADamagedCollectionIsStoredForRecoveryAndTheCanvasGoesOn) {
    TempDir home;
    const std::string damaged(kDamaged);
    const fs::path workspace = workspaceFolder(home.path());
    const fs::path file = home.writeFile("data/Kivoden/canvas-main.tldr.json", damaged);

    AppDriver app({home.path(), {}});
    ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor (its stderr follows)";
    ASSERT_TRUE(app.waitForEvent("canvasLoadFailed", kPageAnswerLimit));

    // The alert names the collection and the cause, and the window behind it takes no input.
    const auto failed = waitForWidget(app, "alert.loadFailure", [](const auto& read) {
        return shown(read) && textOf(read).find("Failed to decode snapshot") != std::string::npos;
    });
    const std::string said = textOf(failed);
    EXPECT_NE(said.find("Unable to Load Collection"), std::string::npos) << said;
    EXPECT_NE(said.find("loading the collection \"Main\""), std::string::npos) << said;
    EXPECT_NE(said.find("Its file is left as it is"), std::string::npos) << said;
    EXPECT_EQ(widgetState(app, "toolbar.collectionMenu").value_or(json::object()).value("sensitive", true), false);
    EXPECT_TRUE(
        app.windowOfWidgetSnapshot("alert.loadFailure", screenshotPath(home.path(), "load-failure-alert"), 20s));

    ASSERT_TRUE(clickWhenReady(app, "alert.loadFailure.Store for Recovery"));
    waitForWidget(app, "alert.loadFailure.Continue", shown);
    EXPECT_NE(textOf(widgetState(app, "alert.loadFailure")).find("Collection Stored"), std::string::npos);
    EXPECT_TRUE(
        app.windowOfWidgetSnapshot("alert.loadFailure", screenshotPath(home.path(), "load-failure-stored"), 20s));
    // The damaged bytes, untouched, in the recovery folder under the collection's name.
    const auto kept = filesIn(workspace / "unloadable");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].filename().string().starts_with("canvas-main-")) << kept[0];
    EXPECT_TRUE(kept[0].filename().string().ends_with(".tldr.json")) << kept[0];
    EXPECT_EQ(platform::readFile(kept[0]).value_or(""), damaged);
    EXPECT_FALSE(fs::exists(file));

    // Continue: the alert goes, the canvas loads afresh and takes edits, which are saved.
    ASSERT_TRUE(clickWhenReady(app, "alert.loadFailure.Continue"));
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", kPageAnswerLimit));
    waitForWidget(app, "alert.loadFailure", [](const auto& read) { return !shown(read); });
    waitForWidget(app, "toolbar.collectionMenu",
                  [](const auto& read) { return read && read->value("sensitive", false); });
    openEmptyPage(app);
    EXPECT_TRUE(waitForSaveHolding(app, home.path(), "\"Road\"")) << "no save after the edit";
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "load-failure-continued"), 20s));
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "load-failure-continued-canvas"), kPageAnswerLimit));
    EXPECT_EQ(platform::readFile(kept[0]).value_or(""), damaged) << "the stored file is never written";
    EXPECT_EQ(app.quit(20s), 0);
}

// The window manager's close (its close button, Alt+F4) on the alert, in each of its states, is an
// answer: the one that neither moves nor gives up anything. The alert never just vanishes and
// leaves the window without a canvas.
TEST(LoadFailure, ClosingTheAlertAsTheWindowManagerDoesIsItsSafeChoiceInEveryState) {
    TempDir home;
    const fs::path main = home.writeFile("data/Kivoden/canvas-main.tldr.json", std::string(kDamaged));
    const fs::path second = home.writeFile("data/Kivoden/canvas-second.tldr.json", std::string(kDamaged));
    const auto unableToLoad = [](const auto& read) { return says(read, "Unable to Load Collection"); };

    AppDriver app({home.path(), {}});
    ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor (its stderr follows)";
    ASSERT_TRUE(app.waitForEvent("canvasLoadFailed", kPageAnswerLimit));
    waitForWidget(app, "alert.loadFailure", unableToLoad);

    // Unable to Load Collection: closing retries, and the file that fails again brings the alert back.
    ASSERT_TRUE(xRequestClose(app, "alert.loadFailure"));
    ASSERT_TRUE(app.waitForEvent("canvasLoadFailed", kPageAnswerLimit)) << "closing did not retry the load";
    waitForWidget(app, "alert.loadFailure", unableToLoad);
    EXPECT_FALSE(takesInput(widgetState(app, "toolbar.collectionMenu")));
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "load-failure-closed-retried"), 20s));

    // Collection Stored: closing continues, and the workspace's other collection, as damaged, opens.
    ASSERT_TRUE(clickWhenReady(app, "alert.loadFailure.Store for Recovery"));
    waitForWidget(app, "alert.loadFailure", [](const auto& read) { return says(read, "Collection Stored"); });
    EXPECT_FALSE(fs::exists(main));
    ASSERT_TRUE(xRequestClose(app, "alert.loadFailure"));
    ASSERT_TRUE(app.waitForEvent("canvasLoadFailed", kPageAnswerLimit)) << "closing did not continue";
    waitForWidget(app, "alert.loadFailure",
                  [](const auto& read) { return says(read, "loading the collection \"Second\""); });

    // Collection Not Found: its file goes before it is stored.
    fs::remove(second);
    ASSERT_TRUE(clickWhenReady(app, "alert.loadFailure.Store for Recovery"));
    waitForWidget(app, "alert.loadFailure", [](const auto& read) { return says(read, "Collection Not Found"); });
    EXPECT_TRUE(
        app.windowOfWidgetSnapshot("alert.loadFailure", screenshotPath(home.path(), "load-failure-not-found"), 20s));
    ASSERT_TRUE(xRequestClose(app, "alert.loadFailure"));
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", kPageAnswerLimit)) << "closing did not leave the failure";
    waitForWidget(app, "alert.loadFailure", [](const auto& read) { return !shown(read); });
    waitForWidget(app, "toolbar.collectionMenu", takesInput);
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "load-failure-closed-went-on"), 20s));
    EXPECT_EQ(app.quit(20s), 0);
}

// A page that stops before it answers its load (as one the system holds back does) is told apart
// from a damaged file: the alert says the canvas did not answer in time, offers to wait longer or
// to retry and never to put the file away; waiting (also by closing the alert) takes the page's
// answer once it comes.
TEST(LoadFailure, ACanvasThatStopsAnsweringItsLoadIsNoDamagedFileAndThePersonMayWaitForIt) {
    TempDir home;
    const std::string document = bench::makeCanvasDocument(false, 3000);
    const fs::path file = home.writeFile("data/Kivoden/canvas-main.tldr.json", document);

    AppDriver app({home.path(), {}});
    ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor (its stderr follows)";
    // The load starts now; the page takes seconds over a document of this size.
    const auto pages = platform::descendantsNamed(app.pid(), "WebKitWebProces");
    ASSERT_EQ(pages.size(), 1u);
    const FrozenProcess frozen(pages[0]);
    ASSERT_TRUE(frozen.stopped());

    const auto alert = waitForWidget(app, "alert.loadFailure", notAnswered, 120s);
    EXPECT_NE(textOf(alert).find("did not answer in time while loading the collection \"Main\""), std::string::npos)
        << textOf(alert);
    EXPECT_NE(textOf(alert).find("The canvas stopped answering"), std::string::npos) << textOf(alert);
    EXPECT_TRUE(isShown(app, "alert.loadFailure.Wait Longer"));
    EXPECT_TRUE(isShown(app, "alert.loadFailure.Retry"));
    EXPECT_FALSE(isShown(app, "alert.loadFailure.Store for Recovery")) << "a late answer is no damaged file";
    EXPECT_FALSE(takesInput(widgetState(app, "toolbar.collectionMenu")));
    EXPECT_TRUE(app.windowOfWidgetSnapshot("alert.loadFailure", screenshotPath(home.path(), "load-not-answered"), 20s));
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "load-not-answered-window"), 20s));
    EXPECT_EQ(platform::readFile(file).value_or(""), document) << "nothing is saved over the file";

    // Closing waits longer: the alert goes, and comes back while the page still does nothing.
    ASSERT_TRUE(xRequestClose(app, "alert.loadFailure"));
    waitForWidget(app, "alert.loadFailure", [](const auto& read) { return !shown(read); });
    waitForWidget(app, "alert.loadFailure", notAnswered, 120s);

    // Waiting once more, with the page going on: its answer loads the collection.
    ASSERT_TRUE(clickWhenReady(app, "alert.loadFailure.Wait Longer"));
    kill(pages[0], SIGCONT);
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", 300s)) << "the page's late answer did not count";
    waitForWidget(app, "alert.loadFailure", [](const auto& read) { return !shown(read); });
    waitForWidget(app, "toolbar.collectionMenu", takesInput);
    EXPECT_TRUE(filesIn(workspaceFolder(home.path()) / "unloadable").empty());
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "load-not-answered-then-loaded"), 20s));
    EXPECT_EQ(app.quit(20s), 0);
}

// A page whose process stops before its editor is ready (held back by the system as the window
// opens) owes an answer as a load does: the window says the canvas did not answer instead of
// showing a blank canvas without a word, and a retry brings the collection.
TEST(LoadFailure, ACanvasStoppedBeforeItsPageIsReadyIsToldAndARetryBringsItBack) {
    TempDir home;
    const std::string document = bench::makeCanvasDocument(false, 20);
    const fs::path file = home.writeFile("data/Kivoden/canvas-main.tldr.json", document);

    AppDriver app({home.path(), {}});
    // The page's process, stopped as soon as it is there: long before its editor can be ready.
    std::vector<pid_t> pages;
    for (const auto until = std::chrono::steady_clock::now() + 90s;
         pages.empty() && std::chrono::steady_clock::now() < until;) {
        pages = platform::descendantsNamed(app.pid(), "WebKitWebProces");
        if (pages.empty()) std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(pages.size(), 1u) << "no page process";
    const FrozenProcess frozen(pages[0]);
    ASSERT_TRUE(frozen.stopped());
    ASSERT_FALSE(app.waitForMessage("editorStatus", 1s)) << "the page was ready before it was stopped";

    const auto alert = waitForWidget(app, "alert.loadFailure", notAnswered, 120s);
    EXPECT_NE(textOf(alert).find("The canvas stopped answering"), std::string::npos) << textOf(alert);
    EXPECT_TRUE(isShown(app, "alert.loadFailure.Wait Longer"));
    EXPECT_TRUE(isShown(app, "alert.loadFailure.Retry"));
    EXPECT_FALSE(isShown(app, "alert.loadFailure.Store for Recovery"))
        << "a page that did not start is no damaged file";
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "page-not-ready-window"), 20s));
    EXPECT_EQ(platform::readFile(file).value_or(""), document) << "nothing is saved over the file";

    // Retrying ends the stopped page and loads a new one, which loads the collection.
    ASSERT_TRUE(clickWhenReady(app, "alert.loadFailure.Retry"));
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", 180s)) << "the retried page did not load the collection";
    waitForWidget(app, "alert.loadFailure", [](const auto& read) { return !shown(read); });
    waitForWidget(app, "toolbar.collectionMenu", takesInput);
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "page-not-ready-then-loaded"), 20s));
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing
