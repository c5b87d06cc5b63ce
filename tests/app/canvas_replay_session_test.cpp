// The replay recording of the open collection, fed as the page feeds it (its messages through the
// page channel), headless.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "app/canvas_replay_session.hpp"
#include "canvas/bridge/canvas_save_session.hpp"
#include "canvas/bridge/page_channel.hpp"
#include "canvas/bridge/page_messages.hpp"
#include "platform/atomic_file.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "replay/change_entries.hpp"
#include "replay/chunks.hpp"
#include "support/temp_dir.hpp"
#include "workspace/preferences.hpp"

namespace tamsel::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Returns the lines that end in a newline. An unfinished last line is dropped: "a\nb\nc" gives "a"
// and "b", because the search from offset 4 finds no further newline. A file that cannot be read
// gives an empty list, which the size checks of the callers then report.
std::vector<std::string> lines(const std::filesystem::path& file) {
    std::vector<std::string> found;
    const std::string text = platform::readFile(file).value_or("");
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        found.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

// Reads a line through the entry type's own fromJson, so the tests see what a reader of the
// recording would see. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
template <class T>
T decoded(const std::string& line) {
    auto document = platform::parseJson(line);
    EXPECT_TRUE(document.has_value()) << line;
    auto value = T::fromJson(platform::JsonValue(*document));
    EXPECT_TRUE(value.has_value()) << line;
    return *value;
}

// The body of a "canvasDiff" message as the page posts it.
std::string changeBody(const std::string& source, const std::string& diff) {
    // The diff travels as a string that itself holds JSON, so it is encoded twice: a diff of {}
    // becomes {"diff":"{}","source":"user"}.
    return json{{"source", source}, {"diff", diff}}.dump();
}

// Connects the page channel, the messages, the save session and the recorder without a web view.
// Tests play the page by calling receive on the channel and by emitting the signals of the save
// session; the files are read only after the recording has ended.
class CanvasReplaySessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MainThread::initialize();
        // Uncompressed files can be split into lines and parsed as they are. This is set before
        // open, ahead of any recorder being made.
        replay.adjustOptions = [](replay::CanvasReplayRecorderOptions& options) { options.compressed = false; };
        replay.open(workspace, preferences);
    }

    // The one recording of the collection, once finished.
    std::filesystem::path recording(const std::string& slug) {
        // Waits for the pending writes; the files below may be incomplete until this returns.
        EXPECT_TRUE(replay.finishAll(10s));
        const auto folder = CanvasReplaySession::recordingsFolder(workspace, slug);
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(*folder)) found.push_back(entry.path());
        // A second folder would mean that the recording had been split or started again.
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::filesystem::path() : found.front();
    }

    // The order of the members matters: each is built from those above it, and destruction runs
    // backwards, so the replay session goes first and the folder on disk last.
    const ::tamsel::testing::TempDir home;
    const workspace::Workspace workspace{home.path()};
    workspace::WorkspacePreferencesStore preferences{workspace, std::string("machine")};
    canvas::CanvasStateModel state;
    canvas::PageChannel channel;
    canvas::PageMessages messages{channel, state};
    canvas::CanvasSaveSession save{channel, messages, state};
    CanvasReplaySession replay{channel, save, state};
};

TEST_F(CanvasReplaySessionTest, RecordsTheLoadedCollectionUntilItsSessionEnds) {
    channel.receive("canvasDiff", changeBody("user", R"({"added":{"shape:early":{}}})"));
    EXPECT_EQ(replay.recorder(), nullptr) << "nothing is recorded before the collection has loaded";

    // This text is compared byte for byte with snapshot.json below, so it must be stored as
    // received and not formatted anew.
    save.snapshotLoaded.emit(R"({"store":{},"schema":{}})");
    ASSERT_NE(replay.recorder(), nullptr);
    channel.receive("canvasDiff", changeBody("user", R"({"added":{"shape:a":{"x":1,"typeName":"shape"}}})"));
    channel.receive("cameraChanged", R"({"x":10,"y":20,"z":1.5})");
    channel.receive("canvasDiff", changeBody("remote", R"({"updated":{"shape:a":[{"x":1},{"x":2}]}})"));
    state.apply(canvas::Pages{.currentPageId = "page:2", .pages = {}, .totalPages = 2, .canCreateMore = true});
    canvas::TldrawShape shape;
    shape.id = "shape:a";
    state.setSelectedShapes({shape});
    state.setSelectedShapes({shape});  // the same selection again is no change

    // Another collection: a new canvas session, which ends the recording.
    preferences.setActiveCollectionSlug("other");
    EXPECT_EQ(replay.recorder(), nullptr);
    // Sent after the end of the recording. Neither this change nor the early one may show up among
    // the two canvas events counted below.
    channel.receive("canvasDiff", changeBody("user", R"({"added":{"shape:late":{}}})"));

    // The finished recording stays under the slug it was made for, although the active collection
    // is now "other".
    const auto folder = recording("main");
    EXPECT_EQ(folder.parent_path(), workspace.hiddenFolder() / "replay" / "main");
    const auto info = decoded<replay::CanvasReplaySessionInfo>(platform::readFile(folder / "session.json").value());
    EXPECT_EQ(info.collectionSlug, "main");
    EXPECT_EQ(platform::readFile(folder / "snapshot.json").value_or(""), R"({"store":{},"schema":{}})");

    const auto canvas = lines(folder / info.canvasEventsFile);
    ASSERT_EQ(canvas.size(), 2u);
    const auto added = decoded<replay::CanvasChangeEntry>(canvas[0]);
    const auto updated = decoded<replay::CanvasChangeEntry>(canvas[1]);
    EXPECT_EQ(added.header.origin, replay::CanvasEventOrigin::user);
    EXPECT_EQ(added.diff.added.at("shape:a").fields.at("x").value(), 1);
    // The page's source "remote" is recorded as the origin "system".
    EXPECT_EQ(updated.header.origin, replay::CanvasEventOrigin::system);
    // An update carries a pair of the old and the new record; "to" is the second one, with x at 2.
    EXPECT_EQ(updated.diff.updated.at("shape:a").to.fields.at("x").value(), 2);
    EXPECT_EQ(updated.recordIds, std::vector<std::string>{"shape:a"});

    const auto camera = lines(folder / info.cameraChunksFile);
    ASSERT_EQ(camera.size(), 1u);
    // The camera's x of 10 is stored as the whole number 100, so the chunk keeps tenths.
    EXPECT_EQ(decoded<replay::CameraChunkV1>(camera[0]).x0q, 100);
    const auto pages = lines(folder / *info.pageChangesFile);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(decoded<replay::PageChangeEntry>(pages[0]).pageId, "page:2");
    const auto selections = lines(folder / *info.selectionChangesFile);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(decoded<replay::SelectionChangeEntry>(selections[0]).selectedShapeIds,
              std::vector<std::string>{"shape:a"});
}

// What the page sends that does not read is refused with a log line and leaves a gap in the log;
// the recording goes on.
TEST_F(CanvasReplaySessionTest, RefusesHostileChangesAndKeepsRecording) {
    const platform::LogCapture logs;
    save.snapshotLoaded.emit("{}");
    std::string deep;
    // The brackets are not closed anywhere, so the texts that use them are malformed as well as
    // deeply nested.
    for (int i = 0; i < 600; ++i) deep += "[";
    // One body for each way of not reading: a byte over the size limit, unclosed nesting inside
    // the diff, a broken UTF-8 sequence, a lone surrogate with unclosed nesting around the diff,
    // an unknown source, a diff that is an object instead of a string, a record that is no object,
    // a diff that is no JSON, and a body that is null.
    const std::vector<std::string> hostile = {
        std::string(CanvasReplaySession::kMaximumChangeBytes + 1, ' '),
        changeBody("user", R"({"added":{"a":{"v":)" + deep + "}}}"),
        "{\"source\":\"user\",\"diff\":\"{\\\"added\\\":{\\\"a\\\":{\\\"t\\\":\\\"\xc3\x28\\\"}}}\"}",
        R"({"source":"user","diff":"{\"added\":{\"a\":{\"t\":\"\\ud800\\u0000\"}}}", "x":)" + deep,
        R"({"source":"admin","diff":"{}"})",
        R"({"source":"user","diff":{"added":{}}})",
        changeBody("user", R"({"added":{"a":"not a record"}})"),
        changeBody("user", "not json"),
        "null",
    };
    for (const std::string& body : hostile) channel.receive("canvasDiff", body);
    channel.receive("canvasDiff", changeBody("user", R"({"added":{"shape:ok":{}}})"));

    const auto folder = recording("main");
    const auto canvas = lines(folder / "canvas-events.jsonl");
    ASSERT_EQ(canvas.size(), 1u);
    const auto entry = decoded<replay::CanvasChangeEntry>(canvas[0]);
    // Each refused change uses up a sequence number. Nine are refused, so the accepted one has
    // number 10, and a reader can tell from the gap that changes are missing.
    EXPECT_EQ(entry.header.seq, static_cast<std::int64_t>(hostile.size()) + 1);
    EXPECT_TRUE(entry.diff.added.contains("shape:ok"));
    std::size_t refused = 0;
    for (const auto& record : logs.records("CanvasReplayRecorder")) {
        if (record.level == platform::LogLevel::error && record.message.starts_with("Refused a canvas change")) {
            ++refused;
        }
    }
    // Exactly one line for each refusal: none is dropped silently and none is logged twice.
    EXPECT_EQ(refused, hostile.size());
    EXPECT_TRUE(logs.contains(platform::LogLevel::error, "more than the"));
}

TEST_F(CanvasReplaySessionTest, ALoadThatFailsOrBeginsEndsTheRecordingAndOnlyPlainSlugsAreRecorded) {
    save.snapshotLoaded.emit("{}");
    ASSERT_NE(replay.recorder(), nullptr);
    save.loadFailed.emit("broken");
    EXPECT_EQ(replay.recorder(), nullptr);
    // The session is still usable after a failed load: the next loaded snapshot starts a new
    // recording.
    save.snapshotLoaded.emit("{}");
    ASSERT_NE(replay.recorder(), nullptr);
    // Set to false first so that the next line is a real change, whatever the value was before.
    state.isLoadingSnapshot.set(false);
    state.isLoadingSnapshot.set(true);
    EXPECT_EQ(replay.recorder(), nullptr);

    // The slug becomes a folder name, so an empty name, the dot names and names with a separator
    // would point somewhere other than one folder below the recordings. A space is allowed.
    for (const std::string slug : {"", ".", "..", "a/b", "../x"}) {
        EXPECT_FALSE(CanvasReplaySession::recordingsFolder(workspace, slug).has_value()) << slug;
    }
    EXPECT_TRUE(CanvasReplaySession::recordingsFolder(workspace, "my collection").has_value());
}

}  // namespace
}  // namespace tamsel::app
