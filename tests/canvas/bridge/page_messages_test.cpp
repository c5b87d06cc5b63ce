// What the page's reports do to the canvas state: each message moves only its own field, a body of
// the wrong form changes nothing and is logged, and the work of other parts reaches their hooks.

#include "canvas/bridge/page_messages.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <fmt/format.h>

#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/own_coordinator.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"

namespace tamsel::canvas {
namespace {

using nlohmann::json;
using platform::LogCapture;
using platform::LogLevel;
namespace messages = page::messages;

// The fields the messages write, as one line.
std::string describe(CanvasWebView::Coordinator& coordinator) {
    // The whole state goes into one string, so a test can compare before and after and notice a
    // message that moved a field other than its own.
    CanvasStateModel& state = coordinator.canvasState();
    // Serves the optional enum fields: an unset one reads "none", a set one its raw value, which
    // is the same spelling the page sends, such as "arrow-right".
    const auto text = [](const auto& value) -> std::string {
        if (!value) return "none";
        return std::string(rawValue(*value));
    };
    std::string bounds = "none";
    if (const auto& rect = state.selectionBounds.get()) {
        bounds = fmt::format("{},{},{},{}", rect->origin.x, rect->origin.y, rect->size.width, rect->size.height);
    }
    // Pages are written in the order the state holds them, so the line also shows whether the
    // report's pages were put in order.
    std::string pages;
    for (const Page& page : state.canvasPages.get()) pages += page.id + ":" + page.name + ";";
    // The labels here are what the case table matches as text, for example "count=7" or
    // "current=page:b more=false". Renaming or reordering them breaks those expectations.
    return fmt::format(
        "zoom={} count={} tool={} geo={} playback={} bounds={} pages={} current={} more={} selected={} ready={} "
        "dirty={}",
        state.zoomPercentage.get() ? std::to_string(*state.zoomPercentage.get()) : "none", state.totalShapeCount.get(),
        text(state.currentTool.get()), text(state.currentGeoShape.get()), rawValue(state.mediaPlaybackMode.get()),
        bounds, pages, state.currentCanvasPageId.get().value_or("none"), state.canCreateAdditionalCanvasPages.get(),
        fmt::join(state.selectedShapeIDs(), ","), state.isEditorReady.get(), state.isCanvasDirty.get());
}

// Builds well-formed JSON of arrays within arrays: a depth of 2 gives "[[]]". At 100000 levels the
// body has to be refused as unreadable, not followed down level by level until the stack runs out.
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Holds one coordinator without a web view, and delivers messages through its channel by name and
// raw JSON text.
class PageMessagesStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MainThread::initialize();
        // Document changes are ignored while a snapshot is loading, so the flag is lowered here; a
        // test that needs a running load raises it again itself.
        coordinator.canvasState().isLoadingSnapshot.set(false);
    }

    // The body is JSON text, so a string value needs its own quotes within the C++ literal:
    // "\"ready\"" is a string, "125" a number.
    void receive(std::string_view name, const std::string& body) { coordinator.channel().receive(name, body); }

    tamsel::testing::OwnCoordinator coordinator;
};

// Runs each message against a new coordinator and compares the state line before and after. A case
// names the fragment that must appear, or none if the whole line must stay as it was, and may name
// a log entry that must have been written.
TEST_F(PageMessagesStateTest, EachReportMovesItsFieldAndABodyOfTheWrongFormChangesNothing) {
    struct Case {
        std::string_view name;
        std::string body;
        std::string changed;  // what the state line shows of the field afterwards; empty: unchanged
        // An empty text means the log is not looked at, which is how the plain successes and the
        // unknown playback mode are written.
        std::pair<LogLevel, std::string> logged{LogLevel::debug, ""};
    };
    // Page b is listed first but carries index 1 and key a2, while page a carries index 0 and key
    // a1. The expected line has page a first, so the order must come from those values and not
    // from the order of arrival.
    const std::string pages =
        R"({"currentPageId":"page:b","pages":[{"id":"page:b","name":"Two","index":1,"indexKey":"a2"},)"
        R"({"id":"page:a","name":"One","index":0,"indexKey":"a1"}],"totalPages":2,"canCreateMore":false})";
    // Only the common start of the log line is given, so one expectation serves each message whose
    // body does not have the expected form.
    const std::string unreadable = "Could not read the body of the page message";
    // Numbers are tried at the edges of their types: 4294967396 is 2^32 + 100 and would pass for a
    // zoom of 100 if cut to 32 bits, and 1e400 is beyond the range of a double. The tool name with
    // the byte 0xff is not valid UTF-8, so it fails as unreadable, while "lasso" is readable but
    // unknown and gets only a debug entry.
    const std::vector<Case> cases = {
        {messages::ZoomChanged::kName, "125", "zoom=125"},
        {messages::ZoomChanged::kName,
         "\"125\"",
         "",
         {LogLevel::error, "Invalid zoom percentage received from JS: \"125\""}},
        {messages::ZoomChanged::kName, "87.5", "", {LogLevel::error, "Invalid zoom percentage received from JS: 87.5"}},
        {messages::ZoomChanged::kName, "-20", "", {LogLevel::error, "Invalid zoom percentage received from JS: -20"}},
        {messages::ZoomChanged::kName,
         "4294967396",
         "",
         {LogLevel::error, "Invalid zoom percentage received from JS: 4294967396"}},
        {messages::ShapeCount::kName, "7", "count=7"},
        {messages::ShapeCount::kName, "[7]", "", {LogLevel::error, "Invalid shape count received from JS: [7]"}},
        {messages::ShapeCount::kName, "1e400", "", {LogLevel::error, "Invalid shape count received from JS: 1e400"}},
        {messages::ToolChanged::kName,
         "\"draw\"",
         "tool=draw",
         {LogLevel::info, "🛠️ Coordinator: Tool changed to: draw"}},
        {messages::ToolChanged::kName,
         "\"lasso\"",
         "",
         {LogLevel::debug, "Coordinator: Tool 'lasso' not mapped to CanvasTool, ignoring"}},
        {messages::ToolChanged::kName, "\"dr\xff\"", "", {LogLevel::error, unreadable}},
        {messages::GeoShapeChanged::kName,
         "\"arrow-right\"",
         "geo=arrow-right",
         {LogLevel::info, "🔷 Coordinator: Geo shape changed to: arrow-right"}},
        {messages::GeoShapeChanged::kName,
         "\"blob\"",
         "",
         {LogLevel::debug, "Coordinator: Geo shape 'blob' not mapped to GeoShapeType, ignoring"}},
        {messages::MediaPlaybackState::kName, "\"playSelected\"", "playback=playSelected"},
        {messages::MediaPlaybackState::kName, "\"dance\"", ""},
        {messages::MediaPlaybackState::kName, "true", "", {LogLevel::error, unreadable}},
        {messages::SelectionBounds::kName, R"({"x":1,"y":2.5,"width":30,"height":40,"rotation":9})",
         "bounds=1,2.5,30,40"},
        {messages::SelectionBounds::kName, R"({"x":1,"y":2})", "", {LogLevel::error, unreadable}},
        {messages::CanvasPages::kName, pages, "pages=page:a:One;page:b:Two; current=page:b more=false"},
        {messages::CanvasPages::kName,
         R"({"pages":[],"canCreateMore":true})",
         "",
         {LogLevel::error, "Coordinator: Failed to decode canvasPages payload {\"pages\""}},
        {messages::SelectionHandler::kName, nested(100000), "", {LogLevel::error, unreadable}},
        {messages::SelectionHandler::kName, R"({"id":"shape:a"})", "", {LogLevel::error, unreadable}},
        {messages::EditorStatus::kName, "\"ready\"", "ready=true"},
        {messages::EditorStatus::kName, "{}", "", {LogLevel::error, unreadable}},
        {messages::CanvasState::kName,
         "{}",
         "",
         {LogLevel::error,
          "canvasState message received. This has been disabled because JS should not trigger a save."}},
        {messages::PageCommandError::kName,
         "\"No page page:x\"",
         "",
         {LogLevel::error, "Canvas page command error: No page page:x"}},
        {messages::PageCommandError::kName,
         "5",
         "",
         {LogLevel::error, "Canvas page command error received with unexpected payload: 5"}},
        {messages::DropComplete::kName,
         R"({"assetIds":["asset:a","asset:b"],"shapeIds":["shape:a"]})",
         "",
         {LogLevel::info, "Drop import completed: 2 assets, 1 shapes"}},
        {messages::DropComplete::kName,
         R"({"assetIds":[]})",
         "",
         {LogLevel::error, "Failed to parse dropComplete message"}},
        {messages::DropFailed::kName, R"({"message":"too big"})", "", {LogLevel::error, "Drop import failed: too big"}},
        {messages::DropFailed::kName, "\"too big\"", "", {LogLevel::error, "Drop import failed: too big"}},
        {messages::DropFailed::kName,
         "[1]",
         "",
         {LogLevel::error, "Drop import failed with unrecognized payload: [1]"}},
        {messages::Snapshot::kName,
         "{}",
         "",
         {LogLevel::error, "CanvasWebView.Coordinator: Received unexpected JS message name 'snapshot'"}},
        {messages::KivoRerun::kName,
         "{}",
         "",
         {LogLevel::error, "CanvasWebView.Coordinator: Received unexpected JS message name 'kivoRerun'"}},
        {"notInTheContract", "1", "", {LogLevel::error, "Received unexpected JS message name 'notInTheContract'"}},
    };
    for (const Case& c : cases) {
        // The trace is cut to 80 characters because one body is 200000 brackets long and would
        // bury the failure it belongs to.
        SCOPED_TRACE(fmt::format("{} {}", c.name, c.body.substr(0, 80)));
        // A coordinator per case keeps an earlier success from leaking in: after "zoom=125" had
        // been set once, a later case could not show that its own message set it.
        tamsel::testing::OwnCoordinator fresh;
        fresh.canvasState().isLoadingSnapshot.set(false);
        const std::string before = describe(fresh);
        // Captured only from here, after the set-up, so that the entries come from handling this
        // one message.
        LogCapture logs;
        fresh.channel().receive(c.name, c.body);
        const std::string after = describe(fresh);
        if (c.changed.empty()) {
            // Comparing the full line also catches a refused body that moved some unrelated field.
            EXPECT_EQ(after, before);
        } else {
            EXPECT_NE(after.find(c.changed), std::string::npos) << after;
            // Finding the fragment is not enough, since it might have been in the line from the
            // start; the line must also have changed.
            EXPECT_NE(after, before);
        }
        if (!c.logged.second.empty()) {
            EXPECT_TRUE(logs.contains(c.logged.first, c.logged.second));
        }
    }
}

// A page can send a body of any length, and the error that quotes it must stay short. The log
// keeps the beginning and adds the full size, here 1048576 letters and two quotes, 1048578 bytes.
TEST_F(PageMessagesStateTest, AHugeBodyIsLoggedShortly) {
    LogCapture logs;
    receive(messages::ShapeCount::kName, "\"" + std::string(1 << 20, 'x') + "\"");
    EXPECT_TRUE(logs.contains(LogLevel::error, "Invalid shape count received from JS: \"xxx"));
    EXPECT_TRUE(logs.contains(LogLevel::error, fmt::format("… ({} bytes)", (1 << 20) + 2)));
    // No run of 1024 letters may appear, which bounds the quoted part without fixing its exact
    // length.
    EXPECT_FALSE(logs.contains(LogLevel::error, std::string(1024, 'x')));
}

// The slot index moves on as placeholders are laid out and belongs to the current selection. The
// test sets it by hand, sends selections, and looks at whether it went back to 0, while counting
// how often listeners were told.
TEST_F(PageMessagesStateTest, ANewSelectionStartsThePlaceholderSlotsAgain) {
    CanvasStateModel& state = coordinator.canvasState();
    // Carries the fields a shape needs in order to be read; the unreadable objects further down
    // have nothing but a number for an id.
    const auto shape = [](const char* id) {
        return json{{"id", id}, {"type", "geo"}, {"x", 0}, {"y", 0}, {"rotation", 0}, {"props", json::object()}};
    };
    const auto select = [&](const json& shapes) { receive(messages::SelectionHandler::kName, shapes.dump()); };
    int notified = 0;
    state.selectedShapesChanged().connect([&](const std::vector<TldrawShape>&) { ++notified; });

    select(json::array({shape("shape:a"), shape("shape:b")}));
    EXPECT_EQ(state.selectedShapeIDs(), (std::vector<std::string>{"shape:a", "shape:b"}));
    // Any value other than 0 will do, so that a restart can be told from an untouched index.
    state.placeholderOffsetIndex.set(3);
    // The same shapes in another order keep the slot count, but are stored and told anyway.
    select(json::array({shape("shape:b"), shape("shape:a")}));
    // The comparison with the former selection must ignore order, while the stored list must
    // follow the new one.
    EXPECT_EQ(state.placeholderOffsetIndex.get(), 3);
    EXPECT_EQ(state.selectedShapeIDs(), (std::vector<std::string>{"shape:b", "shape:a"}));
    EXPECT_EQ(notified, 2);
    // Other shapes start again.
    select(json::array({shape("shape:c")}));
    EXPECT_EQ(state.placeholderOffsetIndex.get(), 0);

    // Objects that cannot be read leave the selection empty, which restarts the slots only when
    // something was selected before.
    state.placeholderOffsetIndex.set(2);
    // The id is a number where a string is expected, so the object is dropped and the selection
    // ends up empty. Since shape:c was selected before, this counts as a change and the slots
    // restart.
    select(json::array({json{{"id", 5}}}));
    EXPECT_TRUE(state.selectedShapeIDs().empty());
    EXPECT_EQ(state.placeholderOffsetIndex.get(), 0);
    state.placeholderOffsetIndex.set(2);
    select(json::array({json{{"id", 5}}}));
    // The same body a second time goes from nothing selected to nothing selected, so the index
    // stays at 2.
    EXPECT_EQ(state.placeholderOffsetIndex.get(), 2);
    // An empty selection always does.
    select(json::array());
    EXPECT_EQ(state.placeholderOffsetIndex.get(), 0);
    // One notification for each of the six selections sent, including those that changed nothing
    // and those whose objects could not be read.
    EXPECT_EQ(notified, 6);
}

// Loading a snapshot changes the document too, and taking such a change for an edit would mark the
// canvas dirty and ask for a save. The test sends the same report during and after a load.
TEST_F(PageMessagesStateTest, EditsCountOnlyOutsideALoadAndEveryReportOfTheEditorAsksForALoad) {
    CanvasStateModel& state = coordinator.canvasState();
    PageMessages& hooks = coordinator.pageMessages();
    int saves = 0;
    int loads = 0;
    // The hooks only count here; the state fields are written by the message handling itself,
    // whether or not anything is connected.
    hooks.documentChanged.connect([&] { ++saves; });
    hooks.editorReady.connect([&] { ++loads; });

    state.isLoadingSnapshot.set(true);
    LogCapture logs;
    receive(messages::DocumentDidChange::kName, "\"changed\"");
    // An ignored report must leave both traces out: neither the dirty flag nor a signal to save.
    EXPECT_FALSE(state.isCanvasDirty.get());
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(logs.contains(LogLevel::debug, "Ignoring documentDidChange - canvas not loaded yet"));

    state.isLoadingSnapshot.set(false);
    for (int i = 0; i < 3; ++i) receive(messages::DocumentDidChange::kName, "\"changed\"");
    EXPECT_TRUE(state.isCanvasDirty.get());
    // Each report is passed on, even when the canvas is already dirty, so any merging of saves has
    // to happen behind the hook.
    EXPECT_EQ(saves, 3);

    receive(messages::EditorStatus::kName, "\"ready\"");
    receive(messages::EditorStatus::kName, "\"ready\"");
    EXPECT_TRUE(state.isEditorReady.get());
    // A second "ready" asks for a load again although the flag is already true, so the signal must
    // not depend on the flag changing.
    EXPECT_EQ(loads, 2);
}

// Each hook appends one word and one field of its typed argument to a shared list, which shows at
// once which hooks ran, in what order, and that the body was decoded into the right fields.
TEST_F(PageMessagesStateTest, AssetClipboardAndExportWorkReachesItsHooksTyped) {
    PageMessages& hooks = coordinator.pageMessages();
    std::vector<std::string> seen;
    hooks.importAssetRequested.connect(
        [&](const page::ImportAsset& asset) { seen.push_back("import " + asset.assetId); });
    hooks.clipboardItemsCopied.connect(
        [&](const page::ClipboardItems& items) { seen.push_back("copy " + items.tldrawClipboardData); });
    hooks.videoAssetInventoryReceived.connect([&](const page::VideoAssetInventory& inventory) {
        seen.push_back("inventory " + std::to_string(inventory.assets.size()));
    });
    hooks.videoPosterRequested.connect(
        [&](const page::CaptureVideoPosterRequest& request) { seen.push_back("poster " + request.videoFilename); });
    hooks.exportRequested.connect([&] { seen.push_back("export"); });

    receive(messages::ImportAsset::kName, R"({"assetId":"asset:a","dataUrl":"data:image/png;base64,AA"})");
    // Without its dataUrl the import is incomplete and must not reach the hook. The clipboard
    // message with a plain string for shapeIds is held back in the same way.
    receive(messages::ImportAsset::kName, R"({"assetId":"asset:a"})");
    receive(messages::KivoAddClipboardItems::kName, R"({"shapeIds":["shape:a"],"tldrawClipboardData":"clip"})");
    receive(messages::KivoAddClipboardItems::kName, R"({"shapeIds":"shape:a","tldrawClipboardData":"clip"})");
    receive(messages::VideoAssetInventory::kName,
            R"({"reason":"load","assets":[{"assetId":"asset:v","mimeType":"video/mp4"}]})");
    receive(messages::CaptureVideoPoster::kName, R"({"shapeId":"shape:v","videoFilename":"v.mp4","timeSeconds":1.5})");
    // The export hook takes no argument, so a body of null is enough to set it off.
    receive(messages::ExportSelectedAsset::kName, "null");

    // Seven messages give five entries; the two malformed ones left no trace and did not hold up
    // those after them.
    EXPECT_EQ(seen, (std::vector<std::string>{"import asset:a", "copy clip", "inventory 1", "poster v.mp4", "export"}));
}

// The flag is kept with the web view and not with the coordinator, so replacing the coordinator's
// view neither carries it over nor clears it on the old one.
TEST(PageMessagesEditing, TheEditingFlagBelongsToTheViewThatReportedIt) {
    // GTK has to be initialised before any widget, and so before the web views below.
    gtk_init();
    platform::MainThread::initialize();
    tamsel::testing::OwnCoordinator coordinator;
    // Without a web view there is nothing to mark.
    coordinator.channel().receive(messages::EditingStateChanged::kName, "true");

    // A new widget starts with a floating reference. Sinking it gives the test a reference of its
    // own, released at the end, so both views outlive the switch between them.
    WebKitWebView* first = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    WebKitWebView* second = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    coordinator.setWebView(first);
    EXPECT_FALSE(PageMessages::isEditingText(first));
    coordinator.channel().receive(messages::EditingStateChanged::kName, "true");
    EXPECT_TRUE(PageMessages::isEditingText(first));
    // A string is no boolean: the body is refused, and the flag stays true instead of falling back
    // to false.
    coordinator.channel().receive(messages::EditingStateChanged::kName, "\"yes\"");
    EXPECT_TRUE(PageMessages::isEditingText(first));

    coordinator.setWebView(second);
    EXPECT_FALSE(PageMessages::isEditingText(second));
    // The report now concerns the second view, so it must not clear the mark on the first, which
    // the coordinator no longer shows.
    coordinator.channel().receive(messages::EditingStateChanged::kName, "false");
    EXPECT_TRUE(PageMessages::isEditingText(first));
    // A null view is a valid question and answers false.
    EXPECT_FALSE(PageMessages::isEditingText(nullptr));
    g_object_unref(first);
    g_object_unref(second);
}

}  // namespace
}  // namespace tamsel::canvas
