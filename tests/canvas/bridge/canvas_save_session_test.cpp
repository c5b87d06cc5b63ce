// The canvas's save and load against a page of stubs in a real web view: what reaches the disk and
// the page, backups and checkpoints, and what a failed load holds back.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "canvas/bridge/canvas_save_session.hpp"
#include "canvas/bridge/canvas_state_read.hpp"
#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/web_app_scheme_handler.hpp"
#include "canvas/bridge/web_view_test_support.hpp"
#include "canvas/model/canvas_state_model.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_lock.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "records/asset_paths.hpp"
#include "support/temp_dir.hpp"
#include "workspace/disk_utils.hpp"
#include "workspace/local_asset_server.hpp"
#include "workspace/preferences.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::canvas {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::MainThread;
using namespace std::chrono_literals;

TEST(BackupRule, DueOnTheFirstSaveAfterTenMinutesAndOnLifecycleSavesOfEdits) {
    const workspace::Date last{std::chrono::hours(480000)};
    struct Case {
        bool lifecycle;
        bool dirty;
        std::optional<workspace::Date> lastBackup;
        std::chrono::seconds since;
        bool due;
    };
    const Case cases[] = {
        {false, false, std::nullopt, 0s, true}, {false, false, last, 599s, false}, {false, false, last, 600s, false},
        {false, false, last, 601s, true},       {false, true, last, 10s, false},   {true, true, last, 10s, true},
        {true, false, last, 10s, false},        {true, false, last, 601s, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BackupRule::isDue(c.lifecycle, c.dirty, c.lastBackup, last + c.since), c.due)
            << "lifecycle " << c.lifecycle << ", dirty " << c.dirty << ", first " << !c.lastBackup << ", after "
            << c.since.count() << " s";
    }
}

// Records every call of the two functions the session uses and answers what the test set.
constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html><body><script>
  let calls = [];
  const answers = {};
  for (const name of ['kivoGetCanvasState', 'kivoLoadSnapshot', 'kivoSetProvenanceData', 'kivoSetProvenanceMode',
                     'kivoSendVideoAssets', 'kivoUpdateAssetUrls', 'kivoShowNotice', 'kivoEndNotice',
                     'kivoSetReadOnly']) {
    window[name] = (...args) => { calls.push([name, ...args]); return answers[name]; };
  }
  window.answerWith = (name, value) => { answers[name] = value; };
  window.takeCalls = () => calls.splice(0);
  window.post = (name, body) => window.webkit.messageHandlers[name].postMessage(body);
</script></body></html>)";

std::string page() {
    std::string text(kPage);
    text.insert(text.find("</script>"), testing::kCanvasStateInParts);
    return text;
}

constexpr std::string_view kSaved =
    R"({"schema":{"schemaVersion":2,"sequences":{}},"store":{"shape:a":{"typeName":"shape"}}})";
// Characters of several bytes, which the page's parts must not cut.
constexpr std::string_view kEdited =
    R"({"schema":{"schemaVersion":2,"sequences":{}},"store":{"shape:b":{"typeName":"shape","text":"Ünï 😀 €"}}})";

constexpr std::string_view kInlinePicture =
    "data:image/"
    "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// A document that holds one picture asset, "asset:NAME" of "NAME.png", at `src`.
std::string documentWithPicture(const std::string& name, const std::string& src) {
    return json{{"schema", {{"schemaVersion", 2}, {"sequences", json::object()}}},
                {"store",
                 {{"asset:" + name,
                   {{"id", "asset:" + name},
                    {"typeName", "asset"},
                    {"type", "image"},
                    {"props", {{"name", name + ".png"}, {"src", src}, {"mimeType", "image/png"}}},
                    {"meta", json::object()}}}}}}
        .dump();
}

const json kLoaded = {
    {"success", true},     {"tool", "geo"},
    {"geoShape", "x-box"}, {"color", "red"},
    {"zoom", 150},         {"pages", {{"pages", json::array()}, {"totalPages", 1}, {"canCreateMore", true}}}};

class CanvasSaveSessionTest : public testing::StubPageCanvasTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(showPage(page()));
        ASSERT_TRUE(space.createSubfolders());
        session().setEditDelay(50ms);
        session().now = [this] { return clock; };
    }

    CanvasSaveSession& session() { return coordinator.saveSession(); }
    fs::path canvasFile() const { return space.canvasFilePath("main"); }

    void writeCanvas(std::string_view text) { folder.writeFile(canvasFile().filename(), text); }
    void script(const std::string& text) { testing::runScript(view, text); }
    void answerWith(std::string_view function, const json& value) {
        script(fmt::format("answerWith('{}', {})", function, value.dump()));
    }
    void post(std::string_view name, const json& body) { script(fmt::format("post('{}', {})", name, body.dump())); }

    json takeCalls() {
        std::optional<std::string> answer;
        coordinator.channel().evaluateFunction(
            "takeCalls", nlohmann::ordered_json::array(),
            [&](JavaScriptResult result) { answer = result ? result->value_or("null") : "null"; });
        EXPECT_TRUE(MainThread::runUntil([&] { return answer.has_value(); }, 30s));
        return json::parse(answer.value_or("null"));
    }
    std::vector<json> callsOf(std::string_view function) {
        std::vector<json> found;
        for (const auto& call : takeCalls()) {
            if (call[0] == function) found.push_back(call);
        }
        return found;
    }

    // Opens the collection and lets the editor say it is ready; waits until the load ended.
    void openAndLoad() {
        session().open(space, preferences);
        post(page::messages::EditorStatus::kName, "ready");
        ASSERT_TRUE(MainThread::runUntil(
            [&] { return !state.isLoadingSnapshot.get() || state.loadSnapshotFailed.get(); }, 30s));
    }

    bool save(bool lifecycle) {
        std::optional<bool> saved;
        session().saveCanvasSnapshot(lifecycle, [&](bool result) { saved = result; });
        EXPECT_TRUE(MainThread::runUntil([&] { return saved.has_value(); }, 30s));
        return saved.value_or(false);
    }

    std::vector<std::string> backupNames() const {
        std::vector<std::string> names;
        if (!fs::exists(space.backupsFolder())) return names;
        for (const auto& entry : fs::directory_iterator(space.backupsFolder())) {
            names.push_back(entry.path().filename().string());
        }
        std::ranges::sort(names);
        return names;
    }

    testing::TempDir folder;
    workspace::Workspace space{folder.path()};
    workspace::WorkspacePreferencesStore preferences{space, std::string("test-machine")};
    CanvasStateModel& state = coordinator.canvasState();
    workspace::Date clock{std::chrono::sys_days{std::chrono::year{2025} / 3 / 7} + 9h + 5min + 2s};
};

TEST_F(CanvasSaveSessionTest, TheFileReachesThePageAsAnArgumentAndEditsAreSavedOnceABurstEnds) {
    writeCanvas(kSaved);
    answerWith("kivoLoadSnapshot", kLoaded);
    openAndLoad();
    ASSERT_FALSE(state.loadSnapshotFailed.get());
    EXPECT_EQ(state.currentTool.get(), CanvasTool::shapes);
    EXPECT_EQ(state.currentGeoShape.get(), GeoShapeType::xBox);
    EXPECT_EQ(state.currentColor.get(), CanvasColor::red);
    EXPECT_EQ(state.zoomPercentage.get(), 150);

    const auto loads = callsOf("kivoLoadSnapshot");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0][1], kSaved);
    // The load kept what was on disk.
    EXPECT_EQ(backupNames(), std::vector<std::string>{"canvas-main-2025-03-07T09-05-02Z-checkpoint.tldr.json"});

    answerWith("kivoGetCanvasState", std::string(kEdited));
    std::optional<bool> saved;
    session().saveFinished.connect([&](bool result) { saved = result; });
    for (int i = 0; i < 3; ++i) post(page::messages::DocumentDidChange::kName, "changed");
    EXPECT_TRUE(state.isCanvasDirty.get());
    ASSERT_TRUE(MainThread::runUntil([&] { return saved.has_value(); }, 30s));
    EXPECT_TRUE(*saved);
    MainThread::runUntil([] { return false; }, 200ms);
    EXPECT_EQ(callsOf("kivoGetCanvasState").size(), 1u) << "one save for the burst";

    EXPECT_EQ(platform::readFile(canvasFile()).value(), kEdited);
    EXPECT_FALSE(state.isCanvasDirty.get());
    EXPECT_EQ(state.saveCount.get(), 1);
    // The first save of the run backed up the file as it was.
    const fs::path backup = space.backupsFolder() / "canvas-main-2025-03-07T09-05-02Z.tldr.json";
    EXPECT_EQ(platform::readFile(backup).value_or(""), kSaved);
    EXPECT_EQ(session().lastBackupDate(), clock);

    // A page that answers nothing: nothing written, the edit still unsaved.
    answerWith("kivoGetCanvasState", nullptr);
    post(page::messages::DocumentDidChange::kName, "changed");
    EXPECT_FALSE(save(false));
    EXPECT_EQ(platform::readFile(canvasFile()).value(), kEdited);
    EXPECT_TRUE(state.isCanvasDirty.get());
}

// A save on quitting must not wait a turn of the page per part: it takes the text in one answer,
// while a save during work still reads it in parts. Either way the file holds the whole text.
TEST_F(CanvasSaveSessionTest, ALifecycleSaveTakesTheSnapshotInOneAnswer) {
    writeCanvas(kSaved);
    answerWith("kivoLoadSnapshot", kLoaded);
    openAndLoad();
    answerWith("kivoGetCanvasState", std::string(kEdited));
    for (const bool lifecycle : {true, false}) {
        script("window.canvasStateParts = undefined");
        ASSERT_TRUE(save(lifecycle));
        EXPECT_EQ(platform::readFile(canvasFile()).value(), kEdited);
        std::optional<std::string> parts;
        coordinator.channel().evaluateFunction(
            "eval", nlohmann::ordered_json::array({"typeof window.canvasStateParts"}),
            [&](JavaScriptResult result) { parts = result ? result->value_or("") : "failed"; });
        ASSERT_TRUE(MainThread::runUntil([&] { return parts.has_value(); }, 30s));
        EXPECT_EQ(*parts, lifecycle ? "\"undefined\"" : "\"object\"") << "lifecycle " << lifecycle;
    }
}

TEST_F(CanvasSaveSessionTest, OnlyADocumentThePageTookIsAskedForItsVideoAssets) {
    writeCanvas(kSaved);
    json refused = kLoaded;
    refused["success"] = false;
    answerWith("kivoLoadSnapshot", refused);
    openAndLoad();
    ASSERT_TRUE(state.loadSnapshotFailed.get());
    EXPECT_EQ(callsOf("kivoSendVideoAssets"), std::vector<json>{});

    answerWith("kivoLoadSnapshot", kLoaded);
    session().loadCanvasSnapshot();
    ASSERT_TRUE(
        MainThread::runUntil([&] { return !state.isLoadingSnapshot.get() && !state.loadSnapshotFailed.get(); }, 30s));
    EXPECT_EQ(callsOf("kivoSendVideoAssets"), std::vector<json>{json::array({"kivoSendVideoAssets", "snapshotLoad"})});
}

TEST_F(CanvasSaveSessionTest, AFileThatIsNoDocumentIsNeverReplaced) {
    const std::string truncated(kSaved.substr(0, 30));
    writeCanvas(truncated);
    answerWith("kivoLoadSnapshot", kLoaded);
    answerWith("kivoGetCanvasState", std::string(kEdited));
    openAndLoad();

    EXPECT_TRUE(state.loadSnapshotFailed.get());
    EXPECT_TRUE(callsOf("kivoLoadSnapshot").empty()) << "the page keeps its empty document";
    post(page::messages::DocumentDidChange::kName, "changed");
    EXPECT_FALSE(save(true));
    MainThread::runUntil([] { return false; }, 200ms);
    EXPECT_TRUE(callsOf("kivoGetCanvasState").empty());
    EXPECT_EQ(platform::readFile(canvasFile()).value(), truncated);
}

TEST_F(CanvasSaveSessionTest, AfterThePageRefusedTheDocumentNothingIsSaved) {
    writeCanvas(kSaved);
    json refused = kLoaded;
    refused["success"] = false;
    answerWith("kivoLoadSnapshot", refused);
    answerWith("kivoGetCanvasState", std::string(kEdited));
    openAndLoad();

    EXPECT_TRUE(state.loadSnapshotFailed.get());
    EXPECT_TRUE(state.isLoadingSnapshot.get());
    EXPECT_FALSE(save(true));
    EXPECT_EQ(platform::readFile(canvasFile()).value(), kSaved);

    // A load that then succeeds lets the saves through again.
    answerWith("kivoLoadSnapshot", kLoaded);
    session().loadCanvasSnapshot();
    ASSERT_TRUE(MainThread::runUntil([&] { return !state.isLoadingSnapshot.get(); }, 30s));
    EXPECT_FALSE(state.loadSnapshotFailed.get());
    EXPECT_TRUE(save(false));
    EXPECT_EQ(platform::readFile(canvasFile()).value(), kEdited);
}

TEST_F(CanvasSaveSessionTest, ACollectionWithoutAFileOpensEmptyAndItsFirstSaveMakesIt) {
    answerWith("kivoLoadSnapshot", kLoaded);
    answerWith("kivoGetCanvasState", std::string(kEdited));
    openAndLoad();
    ASSERT_FALSE(state.loadSnapshotFailed.get());
    const auto loads = callsOf("kivoLoadSnapshot");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0][1], "");
    EXPECT_TRUE(backupNames().empty()) << "no checkpoint of a file that is not there";

    EXPECT_TRUE(save(false));
    EXPECT_EQ(platform::readFile(canvasFile()).value(), kEdited);
    // The backup had nothing to copy, so the next save tries again.
    EXPECT_EQ(session().lastBackupDate(), std::nullopt);
    clock += 1s;
    EXPECT_TRUE(save(false));
    EXPECT_EQ(backupNames(), std::vector<std::string>{"canvas-main-2025-03-07T09-05-03Z.tldr.json"});
}

// Records the page could not hold are left out of its document; the file keeps them all the same.
TEST_F(CanvasSaveSessionTest, WhatTheLoadLeftOutIsInEverySavedFileAsItWas) {
    const std::string cycle = R"("shape:c":{"typeName":"shape","parentId":"shape:c","props":{"text":"Ünï 😀"}})";
    const std::string binding = R"("binding:b":{"typeName":"binding", "toId":"shape:c"})";
    writeCanvas(R"({"schema":{"schemaVersion":2,"sequences":{}},"store":{"shape:a":{"typeName":"shape"},)" + cycle +
                "," + binding + "}}");
    json leftOut = kLoaded;
    leftOut["omittedShapeIds"] = {"shape:c"};
    leftOut["omittedRecordIds"] = {"binding:b"};
    answerWith("kivoLoadSnapshot", leftOut);
    answerWith("kivoGetCanvasState", std::string(kEdited));
    openAndLoad();
    ASSERT_FALSE(state.loadSnapshotFailed.get());

    const std::string whole = std::string(kEdited.substr(0, kEdited.size() - 2)) + "," + cycle + "," + binding + "}}";
    for (const bool lifecycle : {false, true}) {
        ASSERT_TRUE(save(lifecycle));
        EXPECT_EQ(platform::readFile(canvasFile()).value(), whole) << "lifecycle " << lifecycle;
    }

    // The next load took everything: nothing more is added.
    answerWith("kivoLoadSnapshot", kLoaded);
    session().loadCanvasSnapshot();
    ASSERT_TRUE(MainThread::runUntil([&] { return !state.isLoadingSnapshot.get(); }, 30s));
    ASSERT_TRUE(save(false));
    EXPECT_EQ(platform::readFile(canvasFile()).value(), kEdited);
}

// A handler on a test's locals, gone with them.
struct SignalHandler {
    WebKitWebView* view;
    gulong id;
    ~SignalHandler() { g_signal_handler_disconnect(view, id); }
};

// A page busy for ever with its load (a document it goes round in) must not leave the canvas dead:
// after the time limit the load has failed as not answered, which blames nothing on the file, and
// the page is left as it is until the person chooses. Retrying ends it and brings a fresh one.
TEST_F(CanvasSaveSessionTest, APageBusyForEverWithItsLoadIsReportedAndRetryingEndsItAndBringsItBack) {
    writeCanvas(kSaved);
    session().setLoadLimits({.quiet = 30s, .ceiling = 300ms});
    std::vector<LoadFailure> failures;
    session().loadFailed.connect([&](const LoadFailure& failure) { failures.push_back(failure); });
    bool ended = false;
    const SignalHandler endedHandler{
        view, g_signal_connect(view, "web-process-terminated",
                               G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer ended) {
                                   *static_cast<bool*>(ended) = true;
                               }),
                               &ended)};
    script("window.kivoLoadSnapshot = () => { for (;;) {} }");
    openAndLoad();

    EXPECT_TRUE(state.loadSnapshotFailed.get());
    EXPECT_EQ(failures, (std::vector<LoadFailure>{
                            {LoadFailure::Kind::notAnswered,
                             "The canvas is still working on the collection, for longer than a load is given."}}));
    EXPECT_FALSE(ended) << "the page may still answer";
    EXPECT_FALSE(save(true));
    EXPECT_EQ(platform::readFile(canvasFile()).value(), kSaved);

    bool reloaded = false;
    const SignalHandler reloadedHandler{
        view, g_signal_connect(view, "load-changed",
                               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer reloaded) {
                                   if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(reloaded) = true;
                               }),
                               &reloaded)};
    // The page the retry loads is watched too: with room for a busy machine.
    session().setLoadLimits({.quiet = 30s, .ceiling = 120s});
    session().retryLoad();
    EXPECT_FALSE(state.loadSnapshotFailed.get()) << "the failure is over while the load runs again";
    EXPECT_TRUE(MainThread::runUntil([&] { return ended; }, 30s)) << "the busy page is ended";
    ASSERT_TRUE(MainThread::runUntil([&] { return reloaded; }, 60s)) << "the retry reloads the page";
    answerWith("kivoLoadSnapshot", kLoaded);
    post(page::messages::EditorStatus::kName, "ready");
    ASSERT_TRUE(MainThread::runUntil([&] { return !state.isLoadingSnapshot.get(); }, 30s));
    EXPECT_FALSE(state.loadSnapshotFailed.get());
    EXPECT_EQ(failures.size(), 1u) << "the ended page's own answer belongs to no load";
}

// However long it takes, a page that works through its load is waited for: what its web process
// does, not the time alone, tells it from a page that stopped answering.
TEST_F(CanvasSaveSessionTest, APageStillWorkingThroughItsLoadIsWaitedForPastTheQuietLimit) {
    writeCanvas(kSaved);
    session().setLoadLimits({.quiet = 500ms, .ceiling = 120s});
    std::vector<LoadFailure> failures;
    session().loadFailed.connect([&](const LoadFailure& failure) { failures.push_back(failure); });
    script(fmt::format(R"(window.kivoLoadSnapshot = () => {{
        const until = Date.now() + 4000;
        while (Date.now() < until) {{}}
        return {};
    }})",
                       kLoaded.dump()));
    openAndLoad();
    EXPECT_FALSE(state.loadSnapshotFailed.get());
    EXPECT_FALSE(state.isLoadingSnapshot.get());
    EXPECT_TRUE(failures.empty()) << failures.front().reason;
}

// A page on its way owes the word that its editor is ready as it owes a load's answer: one that
// neither says it nor works is told as not answered, never left blank without a word, whether it
// began loading before the collection was opened or after; the word, once it comes, loads the
// collection.
TEST_F(CanvasSaveSessionTest, APageThatStopsBeforeItsEditorIsReadyIsToldAsNotAnswered) {
    writeCanvas(kSaved);
    answerWith("kivoLoadSnapshot", kLoaded);
    session().setLoadLimits({.quiet = 500ms, .ceiling = 120s});
    std::vector<LoadFailure> failures;
    session().loadFailed.connect([&](const LoadFailure& failure) { failures.push_back(failure); });
    for (const bool pageFirst : {true, false}) {
        SCOPED_TRACE(pageFirst ? "the page began loading first" : "the collection was opened first");
        failures.clear();
        if (pageFirst) {
            session().pageLoadStarted();
            session().open(space, preferences);
        } else {
            session().open(space, preferences);
            session().pageLoadStarted();
        }

        ASSERT_TRUE(MainThread::runUntil([&] { return state.loadSnapshotFailed.get(); }, 30s));
        EXPECT_EQ(failures,
                  (std::vector<LoadFailure>{{LoadFailure::Kind::notAnswered,
                                             "The canvas stopped answering while it loaded the collection."}}));
        EXPECT_FALSE(save(true)) << "nothing is saved while the page has not loaded the collection";

        session().waitLonger();
        EXPECT_FALSE(state.loadSnapshotFailed.get());
        post(page::messages::EditorStatus::kName, "ready");
        ASSERT_TRUE(MainThread::runUntil(
            [&] { return !state.isLoadingSnapshot.get() && !state.loadSnapshotFailed.get(); }, 30s));
        EXPECT_EQ(state.currentTool.get(), CanvasTool::shapes) << "the collection was loaded";
        state.currentTool.set(std::nullopt);
    }
}

// A page that neither answers nor works has stopped answering: the load fails as not answered,
// the page is left as it is, and its answer still counts when it comes, after the person chose to
// wait longer or before.
TEST_F(CanvasSaveSessionTest, APageThatStoppedAnsweringFailsTheLoadYetItsLateAnswerStillCounts) {
    writeCanvas(kSaved);
    session().setLoadLimits({.quiet = 500ms, .ceiling = 120s});
    std::vector<LoadFailure> failures;
    session().loadFailed.connect([&](const LoadFailure& failure) { failures.push_back(failure); });
    answerWith("kivoGetCanvasState", std::string(kEdited));
    // The load's answer waits until the test lets it go.
    script(fmt::format(R"(window.kivoLoadSnapshot = () => new Promise((resolve) => {{
        window.answerLoad = () => resolve({});
    }}))",
                       kLoaded.dump()));
    for (const bool waitLonger : {true, false}) {
        failures.clear();
        if (waitLonger) {
            openAndLoad();
        } else {
            session().loadCanvasSnapshot();
            ASSERT_TRUE(MainThread::runUntil([&] { return state.loadSnapshotFailed.get(); }, 30s));
        }
        ASSERT_TRUE(state.loadSnapshotFailed.get()) << waitLonger;
        EXPECT_EQ(failures,
                  (std::vector<LoadFailure>{{LoadFailure::Kind::notAnswered,
                                             "The canvas stopped answering while it loaded the collection."}}))
            << waitLonger;
        EXPECT_FALSE(save(true)) << "nothing is saved over the file while its load is not answered";

        if (waitLonger) {
            session().waitLonger();
            EXPECT_FALSE(state.loadSnapshotFailed.get());
            EXPECT_TRUE(state.isLoadingSnapshot.get());
            // Watched afresh: still without an answer, it fails again.
            ASSERT_TRUE(MainThread::runUntil([&] { return state.loadSnapshotFailed.get(); }, 30s));
            EXPECT_EQ(failures.size(), 2u);
            session().waitLonger();
        }
        script("answerLoad()");
        ASSERT_TRUE(MainThread::runUntil(
            [&] { return !state.isLoadingSnapshot.get() && !state.loadSnapshotFailed.get(); }, 30s))
            << waitLonger;
        EXPECT_EQ(state.currentTool.get(), CanvasTool::shapes) << "the page's answer is the loaded state";
        EXPECT_TRUE(save(true)) << waitLonger;
    }
    // Waiting longer has nothing to wait for after a load that ended.
    session().waitLonger();
    EXPECT_FALSE(state.isLoadingSnapshot.get());
}

// A picture the document holds inline is moved into the assets by the save; the page then gets its
// address, so that its next snapshot, and the next save, name the file instead.
TEST_F(CanvasSaveSessionTest, MediaASaveMovedIntoFilesReachThePageByTheirAddressesOnceTheFileIsWritten) {
    writeCanvas(kSaved);
    answerWith("kivoLoadSnapshot", kLoaded);
    openAndLoad();
    const auto documentWith = [](const std::string& src) { return documentWithPicture("inline", src); };
    const auto assetFiles = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(space.assetsFolder())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    };

    answerWith("kivoGetCanvasState", documentWith(std::string(kInlinePicture)));
    ASSERT_TRUE(save(false));
    const auto moved = assetFiles();
    ASSERT_EQ(moved.size(), 1u);
    const std::string written = platform::readFile(canvasFile()).value();
    EXPECT_EQ(json::parse(written)["store"]["asset:inline"]["props"]["src"], "/assets/" + moved[0]);
    const std::string address = coordinator.assets.assetURL(moved[0]);
    EXPECT_EQ(callsOf("kivoUpdateAssetUrls"),
              std::vector<json>{json::array(
                  {"kivoUpdateAssetUrls", json::array({{{"assetId", "asset:inline"}, {"dataUrl", address}}})})});

    // The page holds the address now: nothing is moved again, and the file names the same file.
    answerWith("kivoGetCanvasState", documentWith(address));
    ASSERT_TRUE(save(false));
    EXPECT_EQ(assetFiles(), moved);
    EXPECT_EQ(json::parse(platform::readFile(canvasFile()).value()), json::parse(written));
    EXPECT_EQ(callsOf("kivoUpdateAssetUrls"), std::vector<json>{json::array({"kivoUpdateAssetUrls", json::array()})});

    // A save that could not write its file tells the page nothing: the file still names what it named.
    fs::remove(canvasFile());
    fs::create_directory(canvasFile());
    answerWith("kivoGetCanvasState", documentWith(std::string(kInlinePicture)));
    EXPECT_FALSE(save(false));
    EXPECT_EQ(callsOf("kivoUpdateAssetUrls"), std::vector<json>{});
}

// A picture pasted from another run of the application, or with another spelling of the loopback
// host, names a file of the assets folder: the file holds it relative, and the page gets this run's
// address for it at once rather than showing it broken until the next start. An address whose host
// is another machine is none of ours: it stays, and the page is told nothing.
TEST_F(CanvasSaveSessionTest, ALoopbackAddressOfAnotherRunReachesThePageAsThisRunsAddress) {
    writeCanvas(kSaved);
    answerWith("kivoLoadSnapshot", kLoaded);
    openAndLoad();
    const auto documentWith = [](const std::string& src) { return documentWithPicture("pasted", src); };
    const std::string key(records::kServedAssetKeyLength, 'f');
    const std::string upperKey(records::kServedAssetKeyLength, 'F');
    const json toThisRun = json::array(
        {"kivoUpdateAssetUrls",
         json::array({{{"assetId", "asset:pasted"}, {"dataUrl", coordinator.assets.assetURL("pasted.png")}}})});
    struct Case {
        std::string src;
        std::string written;
        json told;
    };
    const Case cases[] = {
        {"http://localhost:5555/" + key + "/assets/pasted.png", "/assets/pasted.png", toThisRun},
        {"http://localhost:5555/assets/pasted.png", "/assets/pasted.png", toThisRun},
        {"HTTP://LOCALHOST:5555/" + upperKey + "/assets/pasted.png", "/assets/pasted.png", toThisRun},
        {"http://127.0.0.1:5555/" + key + "/assets/pasted.png", "/assets/pasted.png", toThisRun},
        {"http://127.1:5555/assets/pasted.png", "/assets/pasted.png", toThisRun},
        {"http://[::1]:5555/" + key + "/assets/pasted.png", "/assets/pasted.png", toThisRun},
        {coordinator.assets.assetURL("pasted.png"), "/assets/pasted.png",
         json::array({"kivoUpdateAssetUrls", json::array()})},
        {"http://localhost:5555@example.org/assets/pasted.png", "http://localhost:5555@example.org/assets/pasted.png",
         json::array({"kivoUpdateAssetUrls", json::array()})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        answerWith("kivoGetCanvasState", documentWith(c.src));
        ASSERT_TRUE(save(false));
        EXPECT_EQ(json::parse(platform::readFile(canvasFile()).value())["store"]["asset:pasted"]["props"]["src"],
                  c.written);
        EXPECT_EQ(callsOf("kivoUpdateAssetUrls"), std::vector<json>{c.told});
    }
}

// The page as the real one answers takes of changes: each take answers the next of `takes`, and a
// whole text in it is kept to be read in parts.
constexpr std::string_view kScriptedTakes = R"(
  window.takes = [];
  window.kivoTakeCanvasChanges = (epoch, version) => {
    calls.push(['kivoTakeCanvasChanges', epoch, version]);
    const take = window.takes.shift();
    if (take.whole === undefined) return take;
    window.canvasStateParts = take.whole.match(/[\s\S]{1,7}/gu);
    return { epoch: take.epoch, version: take.version, parts: window.canvasStateParts.length, schema: '', count: 0,
             removed: [], changed: [] };
  };
)";

constexpr std::string_view kSchemaText = R"({"schemaVersion":2,"sequences":{"com.tldraw.shape":4}})";

std::string compact(std::string_view members) {
    return R"({"store":{)" + std::string(members) + R"(},"schema":)" + std::string(kSchemaText) + "}";
}

json added(std::string_view id, std::string_view text, std::optional<std::string_view> after) {
    json record{{"id", id}, {"text", fmt::format(R"("{}":{})", id, text)}, {"added", true}};
    if (after) record["after"] = *after;
    return record;
}

json changes(std::string_view epoch, int version, int count, json removed, json changed) {
    return {{"epoch", epoch},
            {"version", version},
            {"parts", 0},
            {"schema", kSchemaText},
            {"count", count},
            {"removed", std::move(removed)},
            {"changed", std::move(changed)}};
}

// After one whole read, a save asks only for what changed since the last take and writes the held
// document with it; changes that do not fit, a failed take and a load each make the next take a
// whole one, and no file is ever written from records the page does not hold.
TEST_F(CanvasSaveSessionTest, SavesAfterTheFirstTakeOnlyWhatChanged) {
    writeCanvas(kSaved);
    answerWith("kivoLoadSnapshot", kLoaded);
    openAndLoad();
    script(std::string(kScriptedTakes));
    const std::string a = R"("shape:a":{"id":"shape:a","typeName":"shape","x":1})";
    const std::string b = R"({"id":"shape:b","typeName":"shape","t":"Ünï 😀"})";
    const auto take = [&](const json& answer) { script(fmt::format("window.takes.push({})", answer.dump())); };
    const auto takesAsked = [&] {
        std::vector<json> arguments;
        for (const json& call : callsOf("kivoTakeCanvasChanges")) arguments.push_back({call[1], call[2]});
        return arguments;
    };

    take({{"whole", compact(a)}, {"epoch", "e1"}, {"version", 1}});
    ASSERT_TRUE(save(false));
    EXPECT_EQ(takesAsked(), std::vector<json>{json::array({"", 0})});
    EXPECT_EQ(platform::readFile(canvasFile()).value(), compact(a));

    struct Step {
        const char* name;
        std::vector<json> answers;
        std::vector<json> expectedCalls;
        std::string expectedFile;
        bool lifecycle = false;
    };
    const std::string aMoved = R"("shape:a":{"id":"shape:a","typeName":"shape","x":2})";
    const std::string c = R"("shape:c":{"id":"shape:c","typeName":"shape"})";
    const auto assetAt = [](std::string_view src) {
        return fmt::format(R"({{"id":"asset:l","typeName":"asset","type":"image","props":{{"src":"{}"}}}})", src);
    };
    const Step steps[] = {
        {"an added record",
         {changes("e1", 2, 2, json::array(), json::array({added("shape:b", b, "shape:a")}))},
         {{"e1", 1}},
         compact(a + R"(,"shape:b":)" + b)},
        {"a lifecycle save takes changes too",
         {changes("e1", 3, 1, json::array({"shape:b"}),
                  json::array({{{"id", "shape:a"}, {"text", aMoved}, {"added", false}}}))},
         {{"e1", 2}},
         compact(aMoved),
         true},
        {"changes to a record not held are read whole",
         {changes("e1", 4, 1, json::array(), json::array({{{"id", "shape:x"}, {"text", c}, {"added", false}}})),
          {{"whole", compact(c)}, {"epoch", "e1"}, {"version", 5}}},
         {{"e1", 3}, {"", 0}},
         compact(c)},
        {"a count that differs is read whole",
         {changes("e1", 6, 5, json::array(), json::array()), {{"whole", compact(a)}, {"epoch", "e2"}, {"version", 1}}},
         {{"e1", 5}, {"", 0}},
         compact(a)},
        {"back to changes", {changes("e2", 2, 1, json::array(), json::array())}, {{"e2", 1}}, compact(a)},
        {"an address of this run's asset server in a change is made relative",
         {changes("e2", 3, 2, json::array(),
                  json::array({added("asset:l", assetAt(coordinator.assets.assetURL("x.png")), "shape:a")}))},
         {{"e2", 2}},
         compact(a + R"(,"asset:l":)" + assetAt("/assets/x.png"))},
        {"a change that is no JSON is read whole",
         {changes("e2", 4, 2, json::array(),
                  json::array({{{"id", "shape:a"}, {"text", R"("shape:a":{"id":)"}, {"added", false}}})),
          {{"whole", compact(c)}, {"epoch", "e3"}, {"version", 1}}},
         {{"e2", 3}, {"", 0}},
         compact(c)},
    };
    for (const Step& step : steps) {
        for (const json& answer : step.answers) take(answer);
        EXPECT_TRUE(save(step.lifecycle)) << step.name;
        EXPECT_EQ(takesAsked(), step.expectedCalls) << step.name;
        EXPECT_EQ(platform::readFile(canvasFile()).value(), step.expectedFile) << step.name;
    }

    // A take that fails writes nothing, and the next take is whole.
    take("Error: gone");
    EXPECT_FALSE(save(false));
    take({{"whole", compact(c)}, {"epoch", "e3"}, {"version", 1}});
    EXPECT_TRUE(save(false));
    EXPECT_EQ(takesAsked(), (std::vector<json>{{"e3", 1}, {"", 0}}));
    EXPECT_EQ(platform::readFile(canvasFile()).value(), compact(c));

    // After a load the page holds another document.
    session().loadCanvasSnapshot();
    ASSERT_TRUE(MainThread::runUntil([&] { return !state.isLoadingSnapshot.get(); }, 30s));
    take({{"whole", compact(a)}, {"epoch", "e4"}, {"version", 1}});
    EXPECT_TRUE(save(false));
    EXPECT_EQ(takesAsked(), std::vector<json>{json::array({"", 0})});
    EXPECT_EQ(platform::readFile(canvasFile()).value(), compact(a));
}

// A load the page counts as taken: the records of the text it was handed are held from the load on,
// and the first save asks only for what changed since. A text the page could not count, or one the
// session cannot hold as records, makes that first take a whole one.
TEST_F(CanvasSaveSessionTest, TheFirstSaveAfterALoadThePageCountedAsTakenAsksOnlyForChanges) {
    const std::string a = R"("shape:a":{"id":"shape:a","typeName":"shape","x":1})";
    const std::string aMoved = R"("shape:a":{"id":"shape:a","typeName":"shape","x":2})";
    const std::string asset =
        R"("asset:l":{"id":"asset:l","typeName":"asset","type":"image","props":{"src":"/assets/x.png"}})";
    const json taken = {{"epoch", "loaded"}, {"version", 3}};
    struct Case {
        const char* name;
        std::string file;
        bool counted;
        json expectedTake;
        json answer;
        std::string expectedFile;
    };
    const Case cases[] = {
        {"a changed record",
         compact(a + "," + asset),
         true,
         {"loaded", 3},
         changes("loaded", 4, 2, json::array(), json::array({{{"id", "shape:a"}, {"text", aMoved}, {"added", false}}})),
         compact(aMoved + "," + asset)},
        // The page was handed the asset by the asset server's address; the file keeps its own.
        {"nothing changed",
         compact(a + "," + asset),
         true,
         {"loaded", 3},
         changes("loaded", 4, 2, json::array(), json::array()),
         compact(a + "," + asset)},
        {"a text the page did not count",
         compact(a),
         false,
         {"", 0},
         {{"whole", compact(aMoved)}, {"epoch", "e1"}, {"version", 1}},
         compact(aMoved)},
        {"a text the session cannot hold as records",
         std::string(kSaved),
         true,
         {"", 0},
         {{"whole", compact(aMoved)}, {"epoch", "loaded"}, {"version", 4}},
         compact(aMoved)},
    };
    // The page gets the workspace's files by the asset server's addresses.
    ASSERT_TRUE(coordinator.assets.start(space.folderURL).has_value());
    writeCanvas(cases[0].file);
    answerWith("kivoLoadSnapshot", kLoaded);
    openAndLoad();
    script(std::string(kScriptedTakes));
    (void)takeCalls();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeCanvas(c.file);
        json loaded = kLoaded;
        if (c.counted) loaded["taken"] = taken;
        answerWith("kivoLoadSnapshot", loaded);
        session().loadCanvasSnapshot();
        ASSERT_TRUE(MainThread::runUntil([&] { return !state.isLoadingSnapshot.get(); }, 30s));
        const auto loads = callsOf("kivoLoadSnapshot");
        ASSERT_EQ(loads.size(), 1u);
        if (c.file.find("/assets/") != std::string::npos) {
            EXPECT_EQ(loads[0][1].get<std::string>().find(R"("/assets/)"), std::string::npos);
        }
        script(fmt::format("window.takes.push({})", c.answer.dump()));
        ASSERT_TRUE(save(false));
        const auto takes = callsOf("kivoTakeCanvasChanges");
        ASSERT_EQ(takes.size(), 1u);
        EXPECT_EQ(json::array({takes[0][1], takes[0][2]}), c.expectedTake);
        EXPECT_EQ(platform::readFile(canvasFile()).value(), c.expectedFile);
    }
}

// Once a save wrote the records held, a save whose take brings no change has nothing to write: it
// ends saved and leaves the file alone, on quitting too. The next change is written again.
TEST_F(CanvasSaveSessionTest, ASaveThatTakesNoChangeSinceTheLastWriteLeavesTheFileAlone) {
    writeCanvas(kSaved);
    answerWith("kivoLoadSnapshot", kLoaded);
    openAndLoad();
    script(std::string(kScriptedTakes));
    const auto take = [&](const json& answer) { script(fmt::format("window.takes.push({})", answer.dump())); };
    const std::string a = R"("shape:a":{"id":"shape:a","typeName":"shape","x":1})";
    const std::string aMoved = R"("shape:a":{"id":"shape:a","typeName":"shape","x":2})";
    const std::string elsewhere = "written elsewhere";

    take({{"whole", compact(a)}, {"epoch", "e1"}, {"version", 1}});
    ASSERT_TRUE(save(false));
    EXPECT_EQ(platform::readFile(canvasFile()).value(), compact(a));
    for (const bool lifecycle : {false, true}) {
        writeCanvas(elsewhere);
        take(changes("e1", lifecycle ? 3 : 2, 1, json::array(), json::array()));
        EXPECT_TRUE(save(lifecycle)) << "lifecycle " << lifecycle;
        EXPECT_EQ(platform::readFile(canvasFile()).value(), elsewhere) << "lifecycle " << lifecycle;
    }
    take(changes("e1", 4, 1, json::array(), json::array({{{"id", "shape:a"}, {"text", aMoved}, {"added", false}}})));
    ASSERT_TRUE(save(false));
    EXPECT_EQ(platform::readFile(canvasFile()).value(), compact(aMoved));
    // A change of the schema alone is a change.
    json schemaOnly = changes("e1", 5, 1, json::array(), json::array());
    schemaOnly["schema"] = R"({"schemaVersion":2,"sequences":{"com.tldraw.shape":5}})";
    take(schemaOnly);
    ASSERT_TRUE(save(false));
    EXPECT_NE(platform::readFile(canvasFile()).value().find(R"("com.tldraw.shape":5)"), std::string::npos);
}

// Another program's version that cannot be read cannot be kept: the save fails rather than write
// over it. (The kernel's memory file of a process stands as a regular file whose first bytes no read
// gets, whoever runs the test.)
TEST_F(CanvasSaveSessionTest, AChangedFileThatCannotBeReadIsNeverWrittenOver) {
    writeCanvas(kSaved);
    answerWith("kivoLoadSnapshot", kLoaded);
    answerWith("kivoGetCanvasState", std::string(kEdited));
    openAndLoad();
    fs::remove(canvasFile());
    fs::create_symlink("/proc/self/mem", canvasFile());

    post(page::messages::DocumentDidChange::kName, "changed");
    const platform::LogCapture logs;
    EXPECT_FALSE(save(true));
    EXPECT_TRUE(fs::is_symlink(canvasFile()));
    // Refused for that reason, and not for another that would also fail the save.
    EXPECT_TRUE(
        logs.contains(platform::LogLevel::error, "the file was changed by another program and could not be read: "))
        << "no log of why the save failed";
    EXPECT_TRUE(logs.contains(platform::LogLevel::error, canvasFile().string()));
}

// A save that cannot write the file tells the person once, whatever number of saves then fail, and
// is tried again without another edit; the save that writes the file takes the notice away.
TEST_F(CanvasSaveSessionTest, ASaveThatCannotWriteIsToldOnceAndTriedAgainUntilOneWrites) {
    writeCanvas(kSaved);
    answerWith("kivoLoadSnapshot", kLoaded);
    answerWith("kivoGetCanvasState", std::string(kEdited));
    openAndLoad();
    takeCalls();
    // A folder where the file should be: no save can replace it.
    fs::remove(canvasFile());
    fs::create_directories(canvasFile() / "blocker");
    int failed = 0;
    session().saveFinished.connect([&](bool saved) { failed += saved ? 0 : 1; });

    post(page::messages::DocumentDidChange::kName, "changed");
    ASSERT_TRUE(MainThread::runUntil([&] { return failed >= 2; }, 30s)) << "the save was not tried again";
    const auto told = callsOf("kivoShowNotice");
    ASSERT_EQ(told.size(), 1u) << told.size();
    EXPECT_EQ(told[0][1], "saveFailure");
    EXPECT_EQ(told[0][2], "The canvas could not be saved");
    const std::string why = told[0][3];
    EXPECT_TRUE(why.starts_with("Is a directory. ")) << why;
    EXPECT_NE(why.find(canvasFile().string()), std::string::npos) << why;
    EXPECT_TRUE(state.isCanvasDirty.get());

    fs::remove_all(canvasFile());
    ASSERT_TRUE(MainThread::runUntil([&] { return fs::is_regular_file(canvasFile()); }, 30s));
    EXPECT_EQ(platform::readFile(canvasFile()).value(), kEdited);
    MainThread::runUntil([&] { return !state.isCanvasDirty.get(); }, 10s);
    const auto calls = takeCalls();
    EXPECT_EQ(std::ranges::count_if(calls, [](const json& call) { return call[0] == "kivoEndNotice"; }), 1);
    EXPECT_EQ(std::ranges::count_if(calls, [](const json& call) { return call[0] == "kivoShowNotice"; }), 0);
}

// Another process has the collection open (its lock beside the file, which the kernel lets go with
// that process): this one shows the document, read-only, and never writes it; once the other lets
// go, the collection is loaded again, with what the other saved last, and saved as ever.
TEST_F(CanvasSaveSessionTest, ACollectionAnotherProcessHoldsIsNeverWrittenAndLoadsAgainOnceLetGo) {
    writeCanvas(kSaved);
    answerWith("kivoLoadSnapshot", kLoaded);
    answerWith("kivoGetCanvasState", std::string(kEdited));
    auto other = std::optional(platform::FileLock::tryAcquire(folder / ".canvas-main.tldr.json.lock"));
    ASSERT_TRUE(other->has_value()) << other->error().message();
    openAndLoad();
    EXPECT_TRUE(session().isHeldElsewhere());
    post(page::messages::DocumentDidChange::kName, "changed");
    EXPECT_FALSE(save(true));
    EXPECT_EQ(platform::readFile(canvasFile()).value(), kSaved);
    auto calls = takeCalls();
    const auto called = [&](std::string_view name) {
        std::vector<json> found;
        std::ranges::copy_if(calls, std::back_inserter(found), [&](const json& call) { return call[0] == name; });
        return found;
    };
    EXPECT_EQ(called("kivoSetReadOnly"), std::vector<json>{json::array({"kivoSetReadOnly", true})});
    ASSERT_EQ(called("kivoShowNotice").size(), 1u);
    EXPECT_EQ(called("kivoShowNotice")[0][1], "collectionHeldElsewhere");
    EXPECT_TRUE(called("kivoGetCanvasState").empty());

    // The other process saved last, then ended.
    const std::string theirs =
        R"({"schema":{"schemaVersion":2,"sequences":{}},"store":{"shape:theirs":{"typeName":"shape"}}})";
    writeCanvas(theirs);
    other.reset();
    ASSERT_TRUE(
        MainThread::runUntil([&] { return !session().isHeldElsewhere() && !state.isLoadingSnapshot.get(); }, 30s));
    calls = takeCalls();
    ASSERT_EQ(called("kivoLoadSnapshot").size(), 1u);
    EXPECT_EQ(called("kivoLoadSnapshot")[0][1], theirs);
    EXPECT_EQ(called("kivoSetReadOnly"), std::vector<json>{json::array({"kivoSetReadOnly", false})});
    EXPECT_EQ(called("kivoEndNotice"), std::vector<json>{json::array({"kivoEndNotice", "collectionHeldElsewhere"})});

    post(page::messages::DocumentDidChange::kName, "changed");
    EXPECT_TRUE(save(false));
    EXPECT_EQ(platform::readFile(canvasFile()).value(), kEdited);
    // A load of the same collection keeps the lock this process holds, and finds it no other's.
    session().loadCanvasSnapshot();
    ASSERT_TRUE(MainThread::runUntil([&] { return !state.isLoadingSnapshot.get(); }, 30s));
    EXPECT_FALSE(session().isHeldElsewhere());
    EXPECT_FALSE(platform::FileLock::tryAcquire(folder / ".canvas-main.tldr.json.lock").has_value());
}

// Loads of one collection run apart and end in whichever order the machine lets them. Here the
// first one reads a large document and the second, begun while the first holds the lock, a small
// one, so the second ends first: it must find the lock the first took as this process's own.
TEST_F(CanvasSaveSessionTest, ALoadEndingBeforeAnEarlierLoadOfTheSameCollectionFindsTheLockItsOwn) {
    json large = json::parse(kSaved);
    for (int i = 0; i < 40000; ++i)
        large["store"]["shape:" + std::to_string(i)] = {{"typeName", "shape"}, {"text", std::string(100, 'x')}};
    const std::string largeText = large.dump();
    const fs::path lockFile = folder.path() / ".canvas-main.tldr.json.lock";
    const fs::path copy = space.backupsFolder() / workspace::WorkspaceDiskUtils::checkpointFileName("main", clock);
    answerWith("kivoLoadSnapshot", kLoaded);
    openAndLoad();
    // Another collection first, so that the next load has to take the lock anew.
    preferences.setActiveCollectionSlug("other");
    session().loadCanvasSnapshot();
    ASSERT_TRUE(MainThread::runUntil([&] { return !state.isLoadingSnapshot.get(); }, 30s));
    ASSERT_FALSE(fs::exists(lockFile));
    writeCanvas(largeText);
    fs::remove(copy);
    preferences.setActiveCollectionSlug("main");

    session().loadCanvasSnapshot();
    // The main loop does not run until the second load has begun, so the first one's answer waits.
    // The first load copies the file aside before it reads it: once the copy is whole, the small
    // document takes the large one's place for the second load.
    const auto until = std::chrono::steady_clock::now() + 20s;
    const auto copied = [&] {
        std::error_code error;
        return fs::exists(lockFile) && fs::file_size(copy, error) == largeText.size();
    };
    while (!copied() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(copied());
    folder.writeFile("small.json", kSaved);
    fs::rename(folder.path() / "small.json", canvasFile());
    session().loadCanvasSnapshot();
    ASSERT_TRUE(MainThread::runUntil([&] { return !state.isLoadingSnapshot.get(); }, 30s));
    EXPECT_FALSE(session().isHeldElsewhere());
    EXPECT_FALSE(platform::FileLock::tryAcquire(lockFile).has_value());
}

// A count of parts that no text of the page can have, or a negative one among changes, is no answer:
// nothing is held on its word or read for it, the save fails and the next take is whole.
TEST_F(CanvasSaveSessionTest, APartCountNoTextCanHaveFailsTheSaveAndNothingMore) {
    writeCanvas(kSaved);
    answerWith("kivoLoadSnapshot", kLoaded);
    openAndLoad();
    script(std::string(kScriptedTakes));
    script(R"(
      const partOf = window.kivoCanvasStatePart;
      window.kivoCanvasStatePart = (index) => { calls.push(['kivoCanvasStatePart', index]); return partOf(index); };
    )");
    const auto take = [&](const json& answer) { script(fmt::format("window.takes.push({})", answer.dump())); };
    const std::string a = R"("shape:a":{"id":"shape:a","typeName":"shape"})";
    take({{"whole", compact(a)}, {"epoch", "e1"}, {"version", 1}});
    ASSERT_TRUE(save(false));
    (void)takeCalls();

    for (const std::int64_t parts : {std::int64_t{-1}, kMostCanvasStateParts + 1, std::int64_t{1} << 50,
                                     std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(parts);
        json answer = changes("e1", 2, 1, json::array(), json::array());
        answer["parts"] = parts;
        take(answer);
        EXPECT_FALSE(save(false));
        EXPECT_EQ(callsOf("kivoCanvasStatePart"), std::vector<json>{});
        EXPECT_EQ(platform::readFile(canvasFile()).value(), compact(a));
        // The next take asks for the whole document.
        take({{"whole", compact(a)}, {"epoch", "e1"}, {"version", 1}});
        EXPECT_TRUE(save(false));
        const auto takes = callsOf("kivoTakeCanvasChanges");
        ASSERT_EQ(takes.size(), 1u);
        EXPECT_EQ(takes[0], json::array({"kivoTakeCanvasChanges", "", 0}));
    }

    // The whole text's own count, read alone.
    script("window.kivoTakeCanvasState = () => 1125899906842624");
    std::optional<std::expected<std::string, CanvasStateReadFailure>> read;
    readCanvasState(coordinator.channel(), CanvasStateReading::inParts, [&](auto text) { read = std::move(text); });
    ASSERT_TRUE(MainThread::runUntil([&] { return read.has_value(); }, 30s));
    ASSERT_FALSE(read->has_value());
    EXPECT_EQ(read->error().function, "kivoTakeCanvasState");
    EXPECT_EQ(callsOf("kivoCanvasStatePart"), std::vector<json>{});
}

// However many records a load leaves out, its log line counts them all and names only the first few.
TEST_F(CanvasSaveSessionTest, ALoadThatLeavesOutManyRecordsLogsTheirCountAndTheFirstFew) {
    writeCanvas(kSaved);
    json leftOut = kLoaded;
    std::vector<std::string> ids;
    for (int i = 0; i < 5000; ++i) ids.push_back(fmt::format("shape:left-out-{}", i));
    leftOut["omittedShapeIds"] = ids;
    answerWith("kivoLoadSnapshot", leftOut);
    const platform::LogCapture logs;
    openAndLoad();
    ASSERT_FALSE(state.loadSnapshotFailed.get());
    std::vector<std::string> lines;
    for (const auto& record : logs.records()) {
        if (record.message.find("left out") != std::string::npos) lines.push_back(record.message);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("left out 5000 records"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("shape:left-out-0, shape:left-out-1,"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("shape:left-out-4999"), std::string::npos);
    EXPECT_LT(lines[0].size(), 1000u);
}

}  // namespace
}  // namespace tamsel::canvas
