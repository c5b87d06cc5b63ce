// What follows a load of the canvas, against a page of stubs in a real web view: the load's
// statistics and failure reasons, the state the page's answer leaves, the checkpoints, and the
// placeholders of jobs that ran while the collection was closed.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "canvas/bridge/canvas_analytics.hpp"
#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/web_view_test_support.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/main_thread.hpp"
#include "records/in_progress_rucks.hpp"
#include "records/pending_results.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"
#include "workspace/preferences.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::canvas {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using platform::MainThread;
using platform::Uuid;
using namespace std::chrono_literals;

// Pads the number to the twelve digits of the last group, so 7 ends in 000000000007. Small numbers
// thus name jobs that can be told apart in the cases and in the output of a failure.
Uuid uuid(int n) {
    return Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012d}", n)).value();
}

// The placeholders' removal answers the bounds set for their jobs; the others it leaves out.
constexpr std::string_view kPlaceholderBounds = R"(
  const bounds = {};
  window.kivoRemovePlaceholders = (ids) => {
    calls.push(['kivoRemovePlaceholders', ids]);
    return ids.filter((id) => bounds[id]).map((id) => ({ interactionId: id, bounds: bounds[id] }));
  };
  window.boundsOf = (id, value) => { bounds[id] = value; };)";

// Makes a shape as the canvas file stores it. Its parent is page:a, the page that both text
// builders below put into the store, so the shape does not hang from a missing page.
json shapeRecord(const std::string& id, const std::string& type, json props) {
    return {{"id", id},
            {"typeName", "shape"},
            {"type", type},
            {"parentId", "page:a"},
            {"x", 100},
            {"y", 100},
            {"rotation", 0},
            {"index", "a1"},
            {"opacity", 1},
            {"isLocked", false},
            {"meta", json::object()},
            {"props", std::move(props)}};
}

// The interaction id in the props is what ties a placeholder to its job; the shape id plays no
// part in that. The id is a plain string so that a test can also write one that is no UUID.
json placeholder(const std::string& shapeId, const std::string& interactionId, std::optional<bool> isError = {}) {
    json props = {{"w", 400}, {"h", 300}, {"interactionId", interactionId}, {"statusMessage", "Generating"}};
    // The member is left out unless given, so an ordinary placeholder has no isError at all, not
    // one that is false.
    if (isError) props["isError"] = *isError;
    return shapeRecord(shapeId, "rovaz-placeholder", std::move(props));
}

// Writes a whole canvas file with page:a and the given records, each under its own id; a repeated
// id would replace the earlier record. This json type sorts its keys, so the schema comes before
// the store in the text.
std::string snapshotText(const std::vector<json>& records) {
    json store = json::object();
    store["page:a"] = {
        {"id", "page:a"}, {"typeName", "page"}, {"name", "Page 1"}, {"index", "a1"}, {"meta", json::object()}};
    for (const json& record : records) store[record["id"].get<std::string>()] = record;
    return json{{"schema", {{"schemaVersion", 2}, {"sequences", json::object()}}}, {"store", store}}.dump();
}

// The page's answer to a load that went well. Tests copy it and alter single members, such as
// success or zoom, to act out other answers.
const json kLoaded = {{"success", true},
                      {"tool", "select"},
                      {"geoShape", "rectangle"},
                      {"color", "black"},
                      {"zoom", 100},
                      {"pages", {{"pages", json::array()}, {"totalPages", 1}, {"canCreateMore", true}}}};

// Joins a real workspace in a temporary folder, the coordinator's save session and a web view
// whose page only records calls and gives prepared answers. Tests write a canvas file, call
// load(), and then look at the calls, the files and the events.
class LoadReconciliationTest : public testing::StubPageCanvasTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(showPage(testing::recordingPage(kPlaceholderBounds)));
        ASSERT_TRUE(space.createSubfolders());
        coordinator.setWorkspace(space);
        coordinator.generation().setPendingResults(pending);
        // The session takes its time from the test's clock, which makes the times in checkpoint
        // names predictable.
        session().now = [this] { return clock; };
        // The answers must be in place before the page reports itself ready below, because that
        // report starts the first load.
        answerWith(page::functions::KivoLoadSnapshot::kName, kLoaded);
        answerWith(page::functions::KivoGetCanvasState::kName, kSavedText);
        answerWith(page::functions::KivoCreateTldrawImageShape::kName, "shape:placed");
        // The signal fires when the work after a load has ended, and its argument tells whether
        // the page's document was changed. The count lets load() wait for a new end, not an old
        // one.
        connections.push_back(coordinator.placeholderReconciliation().reconciled.connect([this](bool changed) {
            ++reconciliations;
            lastChanged = changed;
        }));
        connections.push_back(session().loadFailed.connect([this](const LoadFailure&) { ++failures; }));
        session().open(space, preferences);
        testing::runScript(view, "post('editorStatus', 'ready')");
        // The first load, of a collection without a file, ends in a reconciliation with nothing to do.
        ASSERT_TRUE(MainThread::runUntil([&] { return reconciliations == 1; }, 30s));
        // Events and recorded calls of the first load are dropped here, so the counts in a test
        // cover only its own loads.
        analytics.events.clear();
        (void)takeCalls();
    }

    // The handlers write to members of this class, while the coordinator belongs to the base class
    // and outlives them. They are therefore disconnected before anything is taken down.
    void TearDown() override {
        for (auto& connection : connections) connection.disconnect();
        StubPageCanvasTest::TearDown();
    }

    CanvasSaveSession& session() { return coordinator.saveSession(); }
    fs::path canvasFile() const { return space.canvasFilePath("main"); }
    // The folder helper takes a path relative to its root, whereas the workspace gives the full
    // one.
    void writeCanvas(std::string_view text) { folder.writeFile(canvasFile().lexically_relative(folder.path()), text); }

    // The value is pasted into the script as JSON, which JavaScript reads as a literal. A null
    // makes the stub answer nothing of use, which is how a page that fails to deliver is played.
    void answerWith(std::string_view function, const json& value) {
        testing::runScript(view, fmt::format("answerWith('{}', {})", function, value.dump()));
    }
    void boundsOf(const Uuid& id, const json& bounds) {
        testing::runScript(view, fmt::format("boundsOf('{}', {})", id.text(), bounds.dump()));
    }

    // Fetches the calls the stub page has recorded. The evaluation is asynchronous, so the main
    // loop runs until its callback has stored an answer; the initial nullopt means that none has
    // come yet.
    json takeCalls() {
        std::optional<std::string> answer;
        coordinator.channel().evaluateFunction("takeCalls", ordered_json::array(), [&](JavaScriptResult result) {
            // A failed evaluation is stored as "null" too, which ends the wait. It parses to a
            // JSON null, in which callsOf finds no calls.
            answer = result ? result->value_or("null") : "null";
        });
        EXPECT_TRUE(MainThread::runUntil([&] { return answer.has_value(); }, 30s));
        return json::parse(answer.value_or("[]"));
    }
    // A recorded call is an array with the function's name first and its arguments after it, so
    // call[1] is the first argument.
    static std::vector<json> callsOf(const json& calls, std::string_view function) {
        std::vector<json> found;
        for (const auto& call : calls) {
            if (call[0] == function) found.push_back(call);
        }
        return found;
    }

    // Loads the collection's file and waits until what follows the load has ended, or the load failed.
    void load() {
        // Both counters are read before the load starts and compared for growth, since they add up
        // over the loads of a test.
        const int reconciledBefore = reconciliations;
        const int failedBefore = failures;
        // Moves on one second per load, so that each checkpoint gets a name of its own.
        clock += 1s;
        session().loadCanvasSnapshot();
        // A failed load never reaches the reconciliation, so waiting for that alone would run into
        // the 30 seconds. A fatal failure here leaves only this function, which is why some
        // callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(
            MainThread::runUntil([&] { return reconciliations > reconciledBefore || failures > failedBefore; }, 30s));
    }

    // A result stored for job `n` whose placeholder was gone, its image in the workspace's assets.
    void storeResult(int n, const std::string& filename) {
        const std::string png = testing::pngBytes(64, 64);
        folder.writeFile(fs::path("assets") / filename, png);
        const records::GenerationContext context{.interactionId = uuid(n),
                                                 .provider = records::Ruck::Provider::openAI,
                                                 .outputKind = records::Ruck::OutputKind::image};
        // The result's own id is 100 + n, so it cannot be mistaken for that of job n when a file
        // is searched.
        const records::Tolm result{.id = uuid(100 + n),
                                   .kind = records::Tolm::Kind::image,
                                   .dataRef = "data:image/png;base64," + platform::base64Encode(png),
                                   .meta = {{"filename", filename}}};
        pending->savePendingResult(context, "main", std::nullopt, result);
    }
    // What the stores' files hold now, read afresh.
    bool isPending(int n) const {
        // A new tracker reads the store from disk, so the answer does not rest on what the shared
        // tracker holds in memory.
        return records::PendingResultTracker(space.assetsFolder()).hasPendingResult(uuid(n));
    }
    std::string orphanedFile() const {
        // A file that was not written reads as empty text, so "nothing orphaned" needs no case of
        // its own.
        return platform::readFile(space.assetsFolder() / records::PendingResultTracker::kOrphanedFileName).value_or("");
    }

    // What the page hands over when a save asks for the document: a page without shapes. It
    // differs from the files with shapes that the tests write, so finding it on disk proves that a
    // save went through.
    const std::string kSavedText = snapshotText({});
    testing::TempDir folder;
    // Declared after the folder because members are initialised in order, and the workspace needs
    // the folder's path.
    workspace::Workspace space{folder.path()};
    workspace::WorkspacePreferencesStore preferences{space, std::string("test-machine")};
    CanvasStateModel& state = coordinator.canvasState();
    // Starts at 09:00:00 on 7 March 2025; the first load() of a test therefore runs at 09:00:01.
    workspace::Date clock{std::chrono::sys_days{std::chrono::year{2025} / 3 / 7} + 9h};
    records::InProgressRuckTracker& inProgress = coordinator.inProgress;
    // Shared with the coordinator in SetUp, so results stored by a test are the ones the
    // reconciliation finds.
    std::shared_ptr<records::PendingResultTracker> pending =
        std::make_shared<records::PendingResultTracker>(space.assetsFolder());
    tamsel::testing::RecordingCanvasAnalytics& analytics = coordinator.canvasAnalytics;
    std::vector<sigc::connection> connections;
    int reconciliations = 0;
    int failures = 0;
    // Tells whether the latest reconciliation changed the page's document, not whether the file
    // was written.
    bool lastChanged = false;
};

// One file holds a placeholder for each outcome, seven in all and a text shape, and a single load
// has to sort them out. The expectations then check the page's calls, the file, the pending and
// orphaned stores and the statistics.
TEST_F(LoadReconciliationTest, EndedJobsPlaceholdersGiveWayToTheirResultsOrGoAndTheCanvasIsSavedOnce) {
    storeResult(1, "result-1.png");  // replaced by its result at its place
    storeResult(3, "result-3.png");  // its image is gone: the placeholder goes, and so does the entry
    storeResult(4, "result-4.png");  // its placeholder gives no place: the result is orphaned
    // Only the file goes; the stored entry for job 3 remains and now points at a missing image.
    fs::remove(space.assetsFolder() / "result-3.png");
    // Job 6 is registered as running, which is the only thing that sets its placeholder apart from
    // the stale one of job 2.
    inProgress.add(uuid(6), {.collectionSlug = "main", .pageId = std::nullopt, .provider = "openAI"});
    // Only job 1 gets bounds. The stub leaves job 4 out of its answer, so its result has no place
    // to go.
    boundsOf(uuid(1), {{"x", 100}, {"y", 100}, {"width", 400}, {"height", 300}, {"pageId", "page:a"}});
    writeCanvas(snapshotText({
        placeholder("shape:p1", uuid(1).text()),
        placeholder("shape:p2", uuid(2).text()),  // no job, no result: stale
        placeholder("shape:p3", uuid(3).text()),
        placeholder("shape:p4", uuid(4).text()),
        placeholder("shape:p5", uuid(5).text(), true),  // a failed job keeps its error
        placeholder("shape:p6", uuid(6).text()),        // still running
        placeholder("shape:p7", "not-an-id"),
        shapeRecord("shape:text", "text", json::object()),
    }));

    load();
    ASSERT_EQ(failures, 0);
    EXPECT_TRUE(lastChanged);
    const json calls = takeCalls();
    // All in one call: each call is a change of the document, which costs a large one dearly.
    const auto removals = callsOf(calls, page::functions::KivoRemovePlaceholders::kName);
    ASSERT_EQ(removals.size(), 1u) << calls.dump();
    EXPECT_TRUE(callsOf(calls, page::functions::KivoRemovePlaceholderAndReturnPosition::kName).empty());
    auto removed = removals[0][1].get<std::vector<std::string>>();
    // Sorted because the order of the ids within the call is of no importance; which ids are there
    // is. Jobs 5 and 6 and the one that is not an id must be missing.
    std::ranges::sort(removed);
    EXPECT_EQ(removed, (std::vector<std::string>{uuid(1).text(), uuid(2).text(), uuid(3).text(), uuid(4).text()}));

    const auto images = callsOf(calls, page::functions::KivoCreateTldrawImageShape::kName);
    // Of the three stored results only the first has both an image and a place, so one image is
    // created.
    ASSERT_EQ(images.size(), 1u) << calls.dump();
    // The 64×64 image fills the height of the 400×300 placeholder, centred across.
    EXPECT_EQ(images[0][1]["src"].get<std::string>().substr(0, 22), "data:image/png;base64,");
    // The scale is the smaller of 400/64 and 300/64, which makes a square of 300. Across, 100 are
    // left over, half on each side, so x is 100 + 50 = 150, while y stays at 100. The last
    // argument links the image to its job.
    EXPECT_EQ((std::vector<json>{images[0][3], images[0][4], images[0][5], images[0][6], images[0][7]}),
              (std::vector<json>{150, 100, 300, 300, uuid(1).text()}));
    EXPECT_TRUE(coordinator.tolms().contains("shape:placed")) << "the placed result's provenance is known";

    // One save, after the last placeholder.
    EXPECT_EQ(callsOf(calls, page::functions::KivoGetCanvasState::kName).size(), 1u);
    // The file holds what the page answered to the save, so the save really replaced the text
    // written above.
    EXPECT_EQ(platform::readFile(canvasFile()).value_or(""), kSavedText);
    // The three entries leave the pending store for different reasons: placed, image missing, and
    // moved to the orphaned file. Only the last may turn up there.
    EXPECT_FALSE(isPending(1));
    EXPECT_FALSE(isPending(3));
    EXPECT_FALSE(isPending(4));
    EXPECT_NE(orphanedFile().find(uuid(4).text()), std::string::npos);
    EXPECT_EQ(orphanedFile().find(uuid(1).text()), std::string::npos);
    // The eight shapes are those of the file as it was loaded, seven placeholders and the text,
    // counted before four of them were removed.
    EXPECT_EQ(analytics.events,
              (std::vector<json>{{"snapshotLoadSuccess", {{"pages", 1}, {"shapes", 8}, {"assets", 0}}}}));
}

// The file in the page's compact form (store first, members in order), as the page's saves write it.
std::string compactText(const std::vector<json>& records) {
    ordered_json store = ordered_json::object();
    store["page:a"] = {
        {"id", "page:a"}, {"typeName", "page"}, {"name", "Page 1"}, {"index", "a1"}, {"meta", json::object()}};
    for (const json& record : records) store[record["id"].get<std::string>()] = record;
    ordered_json text = ordered_json::object();
    text["store"] = std::move(store);
    text["schema"] = {{"schemaVersion", 2}, {"sequences", json::object()}};
    return text.dump();
}

// Here the stale placeholder is taken out of the text before the page gets it, and the file is
// then written from that same text. In the first test a stale placeholder still went through a
// removal call to the page.
TEST_F(LoadReconciliationTest, PlaceholdersNoJobWillFillNeverReachThePageAndTheFileIsWrittenWithoutAskingThePage) {
    inProgress.add(uuid(6), {.collectionSlug = "main", .pageId = std::nullopt, .provider = "openAI"});
    const std::vector<json> kept = {
        placeholder("shape:p5", uuid(5).text(), true),  // a failed job keeps its error
        placeholder("shape:p6", uuid(6).text()),        // still running
        shapeRecord("shape:text", "text", json::object()),
    };
    std::vector<json> all = kept;
    // Placed between two records that stay, so that taking it out must leave the text on both
    // sides joined correctly.
    all.insert(all.begin() + 1, placeholder("shape:p2", uuid(2).text()));  // no job, no result: stale
    writeCanvas(compactText(all));
    json answer = kLoaded;
    // This answer also carries an epoch and a version, which kLoaded lacks; in this test the file
    // has to be written without reading the document back from the page.
    answer["taken"] = {{"epoch", "loaded"}, {"version", 1}};
    answerWith(page::functions::KivoLoadSnapshot::kName, answer);
    int written = 0;
    int failed = 0;
    // Successful and failed saves are counted apart, so that a failed one ends the wait below and
    // then shows as a failure, not as a timeout.
    connections.push_back(session().saveFinished.connect([&](bool saved) { ++(saved ? written : failed); }));

    load();
    ASSERT_EQ(failures, 0);
    EXPECT_FALSE(lastChanged) << "the page had nothing left to change";
    // The write is waited for on its own, because load() returns at the end of the reconciliation,
    // which says nothing about the save.
    ASSERT_TRUE(MainThread::runUntil([&] { return written + failed > 0; }, 30s));
    EXPECT_EQ(written, 1);
    EXPECT_EQ(failed, 0);
    // Equal to the text built without the stale record, so the removal touched nothing else, not
    // even the order of members.
    EXPECT_EQ(platform::readFile(canvasFile()).value_or(""), compactText(kept));

    const json calls = takeCalls();
    const auto loads = callsOf(calls, page::functions::KivoLoadSnapshot::kName);
    ASSERT_EQ(loads.size(), 1u);
    // The page received the shortened text as its first argument, so it had no stale placeholder
    // to draw and then delete.
    EXPECT_EQ(loads[0][1], compactText(kept));
    // Neither a deletion nor a read of the document: the page may still be drawing it.
    for (const auto function :
         {page::functions::KivoRemovePlaceholders::kName, page::functions::KivoTakeCanvasChanges::kName,
          page::functions::KivoGetCanvasState::kName}) {
        EXPECT_TRUE(callsOf(calls, function).empty()) << function << " in " << calls.dump();
    }
    // Three shapes, not four: the statistics describe the document the page was given.
    EXPECT_EQ(analytics.events,
              (std::vector<json>{{"snapshotLoadSuccess", {{"pages", 1}, {"shapes", 3}, {"assets", 0}}}}));
}

// Covers the placeholders that must stay: one failed, one running, and one that failed although a
// result is stored for its job. The error wins in the last case, so its result is not placed and
// remains pending.
TEST_F(LoadReconciliationTest, PlaceholdersOfRunningAndFailedJobsChangeNothing) {
    storeResult(7, "result-7.png");
    inProgress.add(uuid(6), {.collectionSlug = "main", .pageId = std::nullopt, .provider = "openAI"});
    const std::string text =
        snapshotText({placeholder("shape:p5", uuid(5).text(), true), placeholder("shape:p6", uuid(6).text()),
                      placeholder("shape:p7", uuid(7).text(), true)});
    writeCanvas(text);
    load();
    EXPECT_FALSE(lastChanged);
    const json calls = takeCalls();
    EXPECT_TRUE(callsOf(calls, page::functions::KivoRemovePlaceholders::kName).empty());
    EXPECT_TRUE(callsOf(calls, page::functions::KivoRemovePlaceholderAndReturnPosition::kName).empty());
    EXPECT_TRUE(callsOf(calls, page::functions::KivoGetCanvasState::kName).empty()) << "nothing saved";
    // The text is compared as a whole, so even a rewrite with the same meaning but another layout
    // would be noticed.
    EXPECT_EQ(platform::readFile(canvasFile()).value_or(""), text);
    EXPECT_TRUE(isPending(7));
}

// A stored result may be let go only once the file that shows it is on disk. Dropping it when the
// image is placed in the page would lose it if the save then failed.
TEST_F(LoadReconciliationTest, ResultsStayStoredWhenTheSaveDoesNotWriteTheFile) {
    storeResult(1, "result-1.png");
    boundsOf(uuid(1), {{"x", 0}, {"y", 0}, {"width", 64}, {"height", 64}});
    const std::string text = snapshotText({placeholder("shape:p1", uuid(1).text())});
    writeCanvas(text);
    // The page answers null when asked for its document, so the save has nothing it could write.
    answerWith(page::functions::KivoGetCanvasState::kName, nullptr);
    load();
    // The page was changed, placeholder out and image in, and this is reported although the save
    // came to nothing.
    EXPECT_TRUE(lastChanged);
    EXPECT_EQ(callsOf(takeCalls(), page::functions::KivoCreateTldrawImageShape::kName).size(), 1u);
    // The file still holds the placeholder, so the next load places the result again.
    EXPECT_EQ(platform::readFile(canvasFile()).value_or(""), text);
    // The result is neither dropped nor orphaned: it did find its place, only the file does not
    // show it yet.
    EXPECT_TRUE(isPending(1));
    EXPECT_EQ(orphanedFile(), "");
}

// Each case pairs a file with an answer of the page and names the events expected. Success reports
// counts, a page that refuses the document gives the reason "tldraw", and a missing answer or
// unreadable file gives "native".
TEST_F(LoadReconciliationTest, StatisticsAndFailureReasonsFollowWhatTheLoadMet) {
    // With page:a, which snapshotText adds, this makes two pages, seven shapes and three assets.
    // The binding and the camera are there to show that other kinds of record enter none of the
    // three counts.
    std::vector<json> records;
    for (int i = 0; i < 7; ++i) records.push_back(shapeRecord(fmt::format("shape:{}", i), "geo", json::object()));
    records.push_back(
        {{"id", "page:b"}, {"typeName", "page"}, {"name", "Page 2"}, {"index", "a2"}, {"meta", json::object()}});
    for (int i = 0; i < 3; ++i) {
        records.push_back({{"id", fmt::format("asset:{}", i)},
                           {"typeName", "asset"},
                           {"type", "image"},
                           {"meta", json::object()},
                           {"props", {{"w", 1}, {"h", 1}, {"name", "a.png"}, {"isAnimated", false}}}});
    }
    records.push_back({{"id", "binding:1"}, {"typeName", "binding"}});
    records.push_back(
        {{"id", "camera:page:a"}, {"typeName", "camera"}, {"x", 0}, {"y", 0}, {"z", 1}, {"meta", json::object()}});
    // The page does answer, but with success set to false, which is told apart from no usable
    // answer at all.
    json refused = kLoaded;
    refused["success"] = false;

    struct Case {
        std::string name;
        std::optional<std::string> file;  // none: no file
        json answer;
        std::vector<json> events;
    };
    // Two loads succeed without an event: one without a file, and one whose shape record lacks
    // nearly all its members. The latter still reaches the page, but gives no counts to report.
    const Case cases[] = {
        {"a stored snapshot",
         snapshotText(records),
         kLoaded,
         {{"snapshotLoadSuccess", {{"pages", 2}, {"shapes", 7}, {"assets", 3}}}}},
        {"no file", std::nullopt, kLoaded, {}},
        {"a file that breaks the model but opens",
         R"({"schema":{"schemaVersion":2,"sequences":{}},"store":{"shape:x":{"typeName":"shape"}}})",
         kLoaded,
         {}},
        {"a page that refuses the document",
         snapshotText(records),
         refused,
         {{"snapshotLoadFailure", {{"reason", "tldraw"}}}}},
        {"a page that answers nothing",
         snapshotText(records),
         nullptr,
         {{"snapshotLoadFailure", {{"reason", "native"}}}}},
        {"a file that is no JSON", "{\"schema\":", kLoaded, {{"snapshotLoadFailure", {{"reason", "native"}}}}},
    };
    for (const auto& c : cases) {
        if (c.file) {
            writeCanvas(*c.file);
        } else {
            // The case before left its file behind, so it has to be deleted for this one to start
            // without any.
            fs::remove(canvasFile());
        }
        answerWith(page::functions::KivoLoadSnapshot::kName, c.answer);
        // Cleared for each case because the list gathers events over all loads of the test.
        analytics.events.clear();
        ASSERT_NO_FATAL_FAILURE(load()) << c.name;
        EXPECT_EQ(analytics.events, c.events) << c.name;
        if (!c.file) {
            const auto loads = callsOf(takeCalls(), page::functions::KivoLoadSnapshot::kName);
            ASSERT_EQ(loads.size(), 1u) << c.name;
            // Without a file the page is still asked to load, with an empty text for the document.
            EXPECT_EQ(loads[0][1], "") << c.name;
        }
        (void)takeCalls();
    }
}

// Feeds the page's answer with known, unknown and extreme values and checks what the state makes
// of them. The cases build on one another, since a refused zoom leaves the one from the case
// before.
TEST_F(LoadReconciliationTest, ThePagesAnswerSetsTheToolsAndAZoomOutOfRangeIsNeverWrapped) {
    struct Case {
        json tool, geoShape, color, zoom;
        CanvasTool expectedTool;
        GeoShapeType expectedGeo;
        CanvasColor expectedColor;
        // Optional because the state's zoom is; it is compared with that field directly.
        std::optional<int> expectedZoom;
    };
    // Unknown names fall back to the pointer, the rectangle and black, and do not spoil the zoom
    // of 80 beside them. 1LL << 40 is 1099511627776, whose low 32 bits are all zero: cut down it
    // would become 0, so INT_MAX shows that it was held at the limit.
    const Case cases[] = {
        {"geo", "x-box", "red", 150, CanvasTool::shapes, GeoShapeType::xBox, CanvasColor::red, 150},
        {"lasso", "blob", "mauve", 80, CanvasTool::pointer, GeoShapeType::rectangle, CanvasColor::black, 80},
        // A negative zoom means nothing and leaves the last one; a huge one is held at the largest.
        {"select", "rectangle", "black", -20, CanvasTool::pointer, GeoShapeType::rectangle, CanvasColor::black, 80},
        {"select", "rectangle", "black", 1LL << 40, CanvasTool::pointer, GeoShapeType::rectangle, CanvasColor::black,
         INT_MAX},
    };
    writeCanvas(snapshotText({}));
    for (const auto& c : cases) {
        json answer = kLoaded;
        answer["tool"] = c.tool;
        answer["geoShape"] = c.geoShape;
        answer["color"] = c.color;
        answer["zoom"] = c.zoom;
        // The file stays the same throughout; only this answer differs, so each change of the
        // state comes from it.
        answerWith(page::functions::KivoLoadSnapshot::kName, answer);
        ASSERT_NO_FATAL_FAILURE(load());
        EXPECT_EQ(state.currentTool.get(), c.expectedTool) << c.tool;
        EXPECT_EQ(state.currentGeoShape.get(), c.expectedGeo) << c.geoShape;
        EXPECT_EQ(state.currentColor.get(), c.expectedColor) << c.color;
        EXPECT_EQ(state.zoomPercentage.get(), c.expectedZoom) << c.zoom;
        // Both flags must be down after each load, even where single values of the answer were not
        // usable.
        EXPECT_FALSE(state.isLoadingSnapshot.get());
        EXPECT_FALSE(state.loadSnapshotFailed.get());
    }
}

// Six loads run at 09:00:01 to 09:00:06 by the test's clock, one second apart. With five kept, the
// checkpoint of the first has to be the one that went, so the names start at 02.
TEST_F(LoadReconciliationTest, EveryLoadOfAFileLeavesACheckpointAndFiveAreKept) {
    writeCanvas(snapshotText({}));
    for (int i = 0; i < 6; ++i) ASSERT_NO_FATAL_FAILURE(load());
    std::vector<std::string> names;
    // The whole folder is listed, without a filter, so any other file left among the backups would
    // fail the comparison as well.
    for (const auto& entry : fs::directory_iterator(space.backupsFolder())) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order. The times in the names have fixed widths, so
    // sorting by name also sorts by age.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"canvas-main-2025-03-07T09-00-02Z-checkpoint.tldr.json",
                                               "canvas-main-2025-03-07T09-00-03Z-checkpoint.tldr.json",
                                               "canvas-main-2025-03-07T09-00-04Z-checkpoint.tldr.json",
                                               "canvas-main-2025-03-07T09-00-05Z-checkpoint.tldr.json",
                                               "canvas-main-2025-03-07T09-00-06Z-checkpoint.tldr.json"}));
}

}  // namespace
}  // namespace tamsel::canvas
