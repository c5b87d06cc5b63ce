// Media brought onto the canvas: chosen in the open chooser, dropped on the web view, pasted from
// the clipboard; and the keys the web view hands to the editor. Against a page that records its
// calls.

#include "canvas/bridge/media_insertion.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "canvas/bridge/canvas_paste.hpp"
#include "canvas/bridge/file_drop.hpp"
#include "canvas/bridge/key_forwarding.hpp"
#include "canvas/bridge/web_view_test_support.hpp"
#include "platform/atomic_file.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/ui/fake_chooser.hpp"
#include "platform/ui/pasteboard.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"
#include "support/test_video.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::canvas {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::LogCapture;
using platform::LogLevel;
using platform::MainThread;
using platform::ui::PasteboardBytes;
using platform::ui::UniformType;
using namespace std::chrono_literals;
namespace functions = page::functions;

// Creates missing parent folders, so a test can write into assets() before anything was imported.
// The stream is a temporary and closes at the end of its statement, so the file is complete on
// return.
void writeFile(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A missing folder counts as empty, since the assets folder need not exist before the first
// import. "Nothing was copied" can then be checked the same way in both cases.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The call of `function` among `calls`; a failed expectation and null when there is none.
json callOf(const json& calls, std::string_view function) {
    // A recorded call is an array with the function's name first and its arguments after it, so
    // call[1] is the first argument. The first match wins.
    for (const json& call : calls) {
        if (call[0] == function) return call;
    }
    // Not an ASSERT, because those return without a value and cannot be used in a function that
    // returns one.
    ADD_FAILURE() << "no call of " << function << " among " << calls.dump();
    return nullptr;
}

// A workspace that starts empty, and a second folder outside it with an image, a text file and a
// video to bring in. Since the sources lie outside the workspace, whatever turns up in assets()
// was put there by the code under test or by the test itself.
class MediaInsertionTest : public testing::RecordingPageCanvasTest {
protected:
    void SetUp() override {
        RecordingPageCanvasTest::SetUp();
        coordinator.setWorkspace(workspace::Workspace{workspaceDir.path()});
        // The fake takes the place of the real dialog, so a test decides itself when and what the
        // user answers.
        coordinator.mediaInsertion().chooser = chooser.runner();
        // The upper-case extension is deliberate: the file has to be recognized as an image all
        // the same.
        writeFile(outside.path() / "photo.PNG", testing::pngBytes(40, 30));
        writeFile(outside.path() / "notes.txt", "plain text");
        testing::writeTestVideo(outside.path() / "clip.mp4", {.width = 64, .height = 48});
    }

    fs::path assets() const { return workspaceDir.path() / "assets"; }
    fs::path file(std::string_view name) const { return outside.path() / name; }

    testing::TempDir workspaceDir;
    testing::TempDir outside;
    platform::ui::FakeChooser chooser;
};

TEST_F(MediaInsertionTest, ChosenFilesAreImportedAndPlacedInTheMiddleOfTheView) {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(window));
    // Before its first layout the view has no width, and its centre would say nothing about where
    // the files should go.
    ASSERT_TRUE(MainThread::runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(view)) > 0; }, 10s));
    const ViewPoint centre = viewCentre(view);

    coordinator.mediaInsertion().insertMedia();
    ASSERT_EQ(chooser.shown.size(), 1u);
    EXPECT_TRUE(chooser.shown[0].selectMultiple);
    EXPECT_EQ(chooser.shown[0].action, GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_EQ(chooser.parents[0], GTK_WINDOW(window));

    // Set up before the answer, so that the message about the refused text file is caught.
    LogCapture logs;
    chooser.answer(platform::ui::ChooserAnswer{.files = {file("photo.PNG"), file("notes.txt"), file("clip.mp4")}});
    const json call = callOf(callsUntil(functions::KivoCreateShapesFromAssetUrls::kName),
                             functions::KivoCreateShapesFromAssetUrls::kName);
    // The function's name, the list of files, then x and y.
    ASSERT_EQ(call.size(), 4u) << call.dump();
    EXPECT_EQ(call[2], centre.x);
    EXPECT_EQ(call[3], centre.y);
    const json& placed = call[1];
    // Two of the three chosen files, in the order they were chosen. The indexes below rely on this
    // count.
    ASSERT_EQ(placed.size(), 2u) << placed.dump();
    EXPECT_EQ(placed[0]["name"], "photo.PNG");
    EXPECT_EQ(placed[0]["width"], 40);
    EXPECT_EQ(placed[0]["height"], 30);
    EXPECT_EQ(placed[0]["isVideo"], false);
    EXPECT_EQ(placed[1]["name"], "clip.mp4");
    EXPECT_EQ(placed[1]["isVideo"], true);
    EXPECT_EQ(placed[1]["mimeType"], "video/mp4");
    EXPECT_EQ(placed[1]["originalLocationPath"], file("clip.mp4").string());
    // Each placed file is a copy in the assets, at the address the page was given; the text file
    // was refused before anything was copied.
    const std::set<std::string> stored = filesIn(assets());
    ASSERT_EQ(stored.size(), 2u);
    for (const json& asset : placed) {
        const std::string url = asset["url"];
        // Takes what follows the last slash, so an address ending in "/assets/x.png" gives
        // "x.png", the name to look for among the stored files.
        const std::string name = url.substr(url.rfind('/') + 1);
        EXPECT_TRUE(stored.contains(name)) << url;
    }
    EXPECT_TRUE(logs.contains(LogLevel::error, "Not an image or video file, left out: notes.txt"));
    // The view belongs to the fixture, so it is taken out first; destroying the window would
    // otherwise take its child along.
    gtk_window_set_child(GTK_WINDOW(window), nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(MediaInsertionTest, ABusyChooserOpensThePagesPickerAndACancelledOneDoesNothing) {
    // Left unanswered, so that the second request finds the chooser busy.
    coordinator.mediaInsertion().insertMedia();
    LogCapture logs;
    coordinator.mediaInsertion().insertMedia();
    EXPECT_TRUE(logs.contains(LogLevel::error,
                              "Failed to present media picker: Another file operation is already in progress."));
    EXPECT_EQ(callsUntil(functions::TldrawInsertMedia::kName), json::array({json::array({"tldrawInsertMedia"})}));
    // Answers the first request, which is still open, with a cancel.
    chooser.answer(std::nullopt);
    EXPECT_EQ(callsWithin(300ms), json::array());
    EXPECT_TRUE(filesIn(assets()).empty());
}

TEST_F(MediaInsertionTest, ADropPlacesItsImagesAndVideosWhereTheyWereDropped) {
    LogCapture logs;
    // Nothing to place: nothing is copied, and the page hears of it with no files, to tell the person.
    coordinator.fileDrop().drop({file("notes.txt")}, {.x = 1, .y = 2});
    EXPECT_TRUE(logs.contains(LogLevel::error, "Dropped files that are no image or video, left out: notes.txt"));
    EXPECT_EQ(callOf(callsUntil(functions::KivoCreateShapesFromAssetUrls::kName),
                     functions::KivoCreateShapesFromAssetUrls::kName),
              json::array({"kivoCreateShapesFromAssetUrls", json::array(), 1, 2}));
    EXPECT_TRUE(filesIn(assets()).empty());

    // Three fates in one drop: notes.txt is left out for its type, photo.PNG is placed, and
    // gone.png passes by its name but fails on import because it does not exist. The failure of
    // one file does not keep the others out.
    coordinator.fileDrop().drop({file("notes.txt"), file("photo.PNG"), file("gone.png")}, {.x = 100, .y = 300});
    const json call = callOf(callsUntil(functions::KivoCreateShapesFromAssetUrls::kName),
                             functions::KivoCreateShapesFromAssetUrls::kName);
    ASSERT_EQ(call[1].size(), 1u) << call.dump();
    EXPECT_EQ(call[1][0]["name"], "photo.PNG");
    EXPECT_EQ(call[2], 100);
    EXPECT_EQ(call[3], 300);
    EXPECT_TRUE(logs.contains(LogLevel::error, "Failed to import dropped file gone.png"));
}

TEST_F(MediaInsertionTest, FilesThatCannotBeImportedStillAskThePageWhichReportsTheFailure) {
    // The name passes as an image, the content does not, so the failure comes from the import and
    // not from the check of the type. The page is still called, with an empty list and the point
    // of the drop.
    writeFile(file("broken.png"), "not a picture");
    LogCapture logs;
    coordinator.mediaInsertion().insertMediaFiles({file("broken.png")}, {.x = 5, .y = 6});
    const json call = callOf(callsUntil(functions::KivoCreateShapesFromAssetUrls::kName),
                             functions::KivoCreateShapesFromAssetUrls::kName);
    EXPECT_EQ(call, json::array({"kivoCreateShapesFromAssetUrls", json::array(), 5, 6}));
    EXPECT_TRUE(logs.contains(LogLevel::error, "Drop interception completed with no importable media files"));
}

// The name alone decides, as no such files are created here. Case does not matter, and the last
// extension counts: "f.png.exe" is refused. So are "c", which has no extension, and ".png", which
// has nothing before the dot.
TEST(MediaFileTypes, OnlyImagesAndVideosAreSupported) {
    for (const char* name : {"a.png", "b.JPG", "c.jpeg", "d.gif", "e.webp", "f.mp4", "g.MOV", "h.webm"}) {
        EXPECT_TRUE(isSupportedMediaFile(name)) << name;
    }
    for (const char* name : {"a.txt", "b.pdf", "c", ".png", "d.mp3", "e.wav", "f.png.exe"}) {
        EXPECT_FALSE(isSupportedMediaFile(name)) << name;
    }
}

// A clipboard that offers what the test put on it.
struct FakeClipboard {
    // A type that is present here can be read. An entry without bytes would be a type that is
    // announced but yields nothing when read.
    std::map<std::string, std::optional<PasteboardBytes>> offered;  // by MIME type

    // The functions returned hold `this`, so the fake has to stay in place for as long as they may
    // be called.
    CanvasPaste::Clipboard clipboard() {
        return {.canRead = [this](const UniformType& type) { return offered.contains(type.mimeType); },
                .read =
                    [this](const UniformType& type, std::function<void(std::optional<PasteboardBytes>)> done) {
                        // Throws for a type that was not offered, so a read has to follow a
                        // canRead that said yes. The bytes are copied now, and a later offer()
                        // does not change a read already under way.
                        auto bytes = offered.at(type.mimeType);
                        // Posted instead of called directly, so the answer arrives after read()
                        // has returned and the code under test has to cope with the wait.
                        MainThread::post([done, bytes] { done(bytes); });
                    }};
    }
    // Replaces what was offered under this type and leaves the other types in place, so a test can
    // build up a clipboard with several of them.
    void offer(const UniformType& type, std::string_view bytes) {
        offered[type.mimeType] = PasteboardBytes(bytes.begin(), bytes.end());
    }
};

// Adds a clipboard under the test's control and a separate temporary folder, where leftovers of a
// paste can be seen. `source` plays the other workspace that content was copied from.
class CanvasPasteTest : public MediaInsertionTest {
protected:
    void SetUp() override {
        MediaInsertionTest::SetUp();
        paste().clipboard = clipboard.clipboard();
        paste().temporaryFolder = temporary.path();
    }

    CanvasPaste& paste() { return coordinator.canvasPaste(); }

    // The application's document, copied in `workspacePath` (none: left out) with these assets.
    void offerDocument(std::optional<fs::path> workspacePath, const std::map<std::string, std::string>& assets) {
        // The canvas data is a string that itself contains JSON, not a nested object; the page has
        // to receive that string unchanged. The assets map an asset's id to its file name.
        json document{{"version", 1}, {"tldrawClipboardData", "{\"shapes\":[]}"}, {"assetFilenames", assets}};
        if (workspacePath) document["workspacePath"] = workspacePath->string();
        clipboard.offer(UniformType::tamselClipboard, document.dump());
    }

    // The asset ids of a paste call, in the order in which the page gets the updates.
    static json updatesOf(const json& call) {
        json ids = json::array();
        for (const json& update : call[2]) ids.push_back(update["assetId"]);
        return ids;
    }

    FakeClipboard clipboard;
    testing::TempDir source;
    testing::TempDir temporary;
};

TEST_F(CanvasPasteTest, TheApplicationsContentIsPastedWithAnUpdatePerAsset) {
    struct Case {
        std::string name;
        std::optional<fs::path> workspacePath;
        std::map<std::string, std::string> assets;
    };
    // None of these needs a file to be copied: the content comes from this workspace, names no
    // workspace, or has no assets. The name with a space checks that the new address is made by
    // assetURL() and not just put together.
    const std::vector<Case> cases = {
        {"copied in this workspace", workspaceDir.path(), {{"asset:a", "a.png"}, {"asset:b", "b b.png"}}},
        {"without a workspace", std::nullopt, {{"asset:a", "a.png"}}},
        {"without assets", workspaceDir.path(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        offerDocument(c.workspacePath, c.assets);
        LogCapture logs;
        // True means that the paste was taken on. The page is called later, once the clipboard has
        // been read, hence the wait below.
        EXPECT_TRUE(paste().paste());
        const json call = callOf(callsUntil(functions::KivoPasteContent::kName), functions::KivoPasteContent::kName);
        EXPECT_EQ(call[1], "{\"shapes\":[]}");
        ASSERT_EQ(call[2].size(), c.assets.size());
        for (const json& update : call[2]) {
            // at() throws for an id that was not offered, so an update for an unknown asset fails
            // the test as well.
            EXPECT_EQ(update["newUrl"], coordinator.assets.assetURL(c.assets.at(update["assetId"].get<std::string>())));
        }
        // For the first case the message ends in "(cross-workspace: 0, assets: 2)".
        EXPECT_TRUE(logs.contains(LogLevel::info, fmt::format("(cross-workspace: 0, assets: {})", c.assets.size())));
        // The named files were never created, and the paste neither needs them nor makes them.
        EXPECT_TRUE(filesIn(assets()).empty());
    }
}

// One asset of each kind: new.png exists only in the source and is copied, kept.png exists in both
// and the workspace's own stays, and only-here.png is missing from the source, which is no error
// because the workspace already has it.
TEST_F(CanvasPasteTest, ContentFromAnotherWorkspaceBringsItsMissingAssetsAlong) {
    writeFile(source.path() / "assets" / "new.png", "new");
    writeFile(source.path() / "assets" / "kept.png", "theirs");
    writeFile(assets() / "kept.png", "ours");
    writeFile(assets() / "only-here.png", "ours too");
    offerDocument(source.path(), {{"asset:n", "new.png"}, {"asset:k", "kept.png"}, {"asset:o", "only-here.png"}});
    LogCapture logs;
    EXPECT_TRUE(paste().paste());
    const json call = callOf(callsUntil(functions::KivoPasteContent::kName), functions::KivoPasteContent::kName);
    // The updates come sorted by asset id, not in the order the document listed them. The assets
    // that were not copied get theirs too.
    EXPECT_EQ(updatesOf(call), json::array({"asset:k", "asset:n", "asset:o"}));
    EXPECT_EQ(filesIn(assets()), (std::set<std::string>{"kept.png", "new.png", "only-here.png"}));
    // "ours" and not "theirs": a file of the same name is kept, not overwritten.
    EXPECT_EQ(platform::readFile(assets() / "kept.png").value(), "ours");
    EXPECT_EQ(platform::readFile(assets() / "new.png").value(), "new");
    EXPECT_TRUE(logs.contains(LogLevel::info, "Asset already exists in current workspace: kept.png"));
    EXPECT_TRUE(logs.contains(LogLevel::info, "Asset already exists in current workspace: only-here.png"));
    EXPECT_TRUE(logs.contains(LogLevel::info, "Copied asset from source workspace: new.png"));
    EXPECT_TRUE(logs.contains(LogLevel::info, "(cross-workspace: 1, assets: 3)"));
    // The staging folder is gone.
    EXPECT_TRUE(filesIn(temporary.path()).empty());
}

// All or nothing: in every case a.png could be copied, yet it must not appear in the workspace
// when another asset of the same paste fails.
TEST_F(CanvasPasteTest, AnAssetThatCannotBeBroughtAlongPastesNothingAndMovesNothing) {
    writeFile(source.path() / "assets" / "a.png", "a");
    writeFile(source.path() / "assets" / "c.png", "c");
    // The target exists and is a real image, so it is refused for lying outside the source's
    // assets, not for being absent.
    fs::create_symlink(outside.path() / "photo.PNG", source.path() / "assets" / "link.png");
    struct Case {
        std::string name;
        std::map<std::string, std::string> assets;
        std::string logged;
    };
    // In the first case the missing b.png stands between two good files, so there is one before it
    // and one after it that must not be moved.
    const std::vector<Case> cases = {
        {"a missing file", {{"1", "a.png"}, {"2", "b.png"}, {"3", "c.png"}}, "Source file not found: b.png"},
        {"a name with folders", {{"1", "a.png"}, {"2", "../../photo.PNG"}}, "Not a plain file name: ../../photo.PNG"},
        {"a link out of the folder", {{"1", "a.png"}, {"2", "link.png"}}, "Source file not found: link.png"},
        {"a name that is no file name", {{"1", "a.png"}, {"2", ".."}}, "Not a plain file name: .."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        offerDocument(source.path(), c.assets);
        LogCapture logs;
        // Still true, since the failure shows only after the clipboard was read. It is then
        // reported in the log, not through the return value.
        EXPECT_TRUE(paste().paste());
        ASSERT_TRUE(MainThread::runUntil(
            [&] { return logs.contains(LogLevel::error, "Cross-workspace paste failed: " + c.logged); }, 10s));
        EXPECT_TRUE(logs.contains(LogLevel::error, "Cross-workspace asset copy failed: " + c.logged));
        EXPECT_EQ(callsWithin(200ms), json::array());
        EXPECT_TRUE(filesIn(assets()).empty());
        // The staging folder has to go after a failure too, not just after a paste that worked.
        EXPECT_TRUE(filesIn(temporary.path()).empty());
    }
}

TEST_F(CanvasPasteTest, WhatTheCanvasDoesNotTakeIsDeclined) {
    LogCapture logs;
    // An empty clipboard, and below it one with plain text, are declined at once by the return
    // value and without a message, as neither is an error.
    EXPECT_FALSE(paste().paste());
    clipboard.offer(UniformType::utf8PlainText, "hello");
    EXPECT_FALSE(paste().paste());
    EXPECT_TRUE(logs.records().empty());

    // The application's type that does not read falls back as well, once read.
    for (const std::string_view unreadable : {"not json", "[]", R"({"tldrawClipboardData":3})"}) {
        clipboard.offer(UniformType::tamselClipboard, unreadable);
        bool declined = false;
        // The type is there, so the paste is taken on and returns true. That the content cannot be
        // read is known only later, and the callback then tells the caller to fall back. The three
        // contents are no JSON at all, JSON that is not an object, and an object whose data is a
        // number instead of a string.
        EXPECT_TRUE(paste().paste([&] { declined = true; }));
        ASSERT_TRUE(MainThread::runUntil([&] { return declined; }, 10s)) << unreadable;
        EXPECT_TRUE(logs.contains(LogLevel::error, "Found Tamsel clipboard type but failed to parse data"));
    }
    EXPECT_EQ(callsWithin(200ms), json::array());
}

TEST_F(CanvasPasteTest, PastedImagesAndFilesArePlacedInTheMiddleOfTheView) {
    clipboard.offer(UniformType::png, testing::pngBytes(12, 8));
    EXPECT_TRUE(paste().paste());
    json call = callOf(callsUntil(functions::KivoCreateShapesFromAssetUrls::kName),
                       functions::KivoCreateShapesFromAssetUrls::kName);
    ASSERT_EQ(call[1].size(), 1u) << call.dump();
    EXPECT_EQ(call[1][0]["name"], "Pasted image.png");
    EXPECT_EQ(call[1][0]["width"], 12);
    EXPECT_EQ(filesIn(assets()).size(), 1u);
    // The pasted bytes pass through a temporary file. It may be removed a little after the page
    // was called, so this waits instead of checking once.
    ASSERT_TRUE(MainThread::runUntil([&] { return filesIn(temporary.path()).empty(); }, 10s));

    // Copied files come before image bytes; a file that is no media is refused.
    clipboard.offer(UniformType{"public.file-url", "text/uri-list"}, "# copied\r\nfile://" + file("clip.mp4").string() +
                                                                         "\r\nfile://" + file("notes.txt").string() +
                                                                         "\r\nhttps://example.com/x.png\r\n");
    LogCapture logs;
    EXPECT_TRUE(paste().paste());
    call = callOf(callsUntil(functions::KivoCreateShapesFromAssetUrls::kName),
                  functions::KivoCreateShapesFromAssetUrls::kName);
    // One of four lines is left: the comment is skipped, the web address is no local file, and
    // notes.txt is refused. The image offered earlier is still on the clipboard and is not placed
    // again.
    ASSERT_EQ(call[1].size(), 1u) << call.dump();
    EXPECT_EQ(call[1][0]["name"], "clip.mp4");
    EXPECT_TRUE(logs.contains(LogLevel::error, "Not an image or video file, left out: notes.txt"));
    // The image from the first paste and the video from this one.
    EXPECT_EQ(filesIn(assets()).size(), 2u);
}

// Paste pressed while the open collection is saved to be left, or while another loads (the page
// still shows the old one, or nothing): the paste goes onto the collection shown next, once it is
// shown, and nowhere when it did not open. A leave the save refused keeps the collection, and the
// paste goes onto it.
TEST_F(CanvasPasteTest, APasteAskedForDuringACollectionSwitchGoesOntoTheCollectionShownNext) {
    // Without assets and from this same workspace there is nothing to copy, so a delay seen below
    // comes from the switch alone.
    offerDocument(workspaceDir.path(), {});
    CanvasStateModel& state = coordinator.canvasState();
    // `leaves`: the open collection is being saved to be left. `loads`: another one is loaded.
    // `loadFails`: that load ends without a collection to show.
    struct Case {
        std::string name;
        bool leaves;
        bool loads;
        bool loadFails;
    };
    const std::vector<Case> cases = {
        {"a switch that opens the other collection", true, true, false},
        {"a switch whose collection does not open", true, true, true},
        {"a leave the save refused", true, false, false},
        {"a load alone", false, true, false},
        {"a load alone that fails", false, true, true},
    };
    // Counts the paste calls and ignores whatever else the page was asked to do in the meantime.
    const auto pastes = [](const json& calls) {
        return std::ranges::count_if(calls,
                                     [](const json& call) { return call[0] == functions::KivoPasteContent::kName; });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.isLeavingCollection.set(c.leaves);
        // After a leave the load begins later, further down; without one it is under way from the
        // start.
        state.isLoadingSnapshot.set(!c.leaves && c.loads);
        // Asked twice on purpose: requests made during the wait are to become a single paste,
        // which the count of 1 below checks.
        coordinator.pasteOntoCanvas();
        coordinator.pasteOntoCanvas();
        EXPECT_EQ(callsWithin(200ms), json::array()) << "pasted onto the document that goes";
        if (c.leaves) {
            // The next collection's load starts before the leave ends.
            state.isLoadingSnapshot.set(c.loads);
            // As the load has already begun, a switch has no moment with both flags off. Such a
            // gap would look like a settled collection and let the paste go too early. After a
            // refused leave both are off here, and the paste may go.
            state.isLeavingCollection.set(false);
            if (c.loads) {
                EXPECT_EQ(pastes(callsWithin(200ms)), 0) << "pasted before the next collection is shown";
            }
        }
        // Set before the loading flag falls, so that whoever reacts to the end of the load already
        // finds how it ended.
        state.loadSnapshotFailed.set(c.loadFails);
        state.isLoadingSnapshot.set(false);
        // Two requests give one paste, or none when the load failed. After a refused leave the
        // paste may have been set going further up and is counted here too.
        EXPECT_EQ(pastes(callsWithin(500ms)), c.loadFails ? 0 : 1);
        // Cleared so that the next case does not start with the failure of this one.
        state.loadSnapshotFailed.set(false);
    }
}

// The system clipboard of the test display: the application's own document as the canvas's copy
// writes it pastes through the page.
class PasteboardCanvasPasteTest : public MediaInsertionTest {};

// The fixture does not replace the clipboard, so this goes through the real one, which the tests
// above never touch.
TEST_F(PasteboardCanvasPasteTest, TheApplicationsDocumentOnTheSystemClipboardIsPasted) {
    // There is no list of assets in this document. It is accepted all the same, and the page gets
    // an empty list of updates.
    const std::string document =
        json{{"version", 1}, {"tldrawClipboardData", "{\"shapes\":[1]}"}, {"workspacePath", workspaceDir.path()}}
            .dump();
    ASSERT_TRUE(platform::ui::PasteboardUtility::write(PasteboardBytes(document.begin(), document.end()),
                                                       UniformType::tamselClipboard));
    EXPECT_TRUE(coordinator.canvasPaste().paste());
    const json call = callOf(callsUntil(functions::KivoPasteContent::kName), functions::KivoPasteContent::kName);
    EXPECT_EQ(call, json::array({"kivoPasteContent", "{\"shapes\":[1]}", json::array()}));

    // Writing text replaces the document on the clipboard, so the application's type is no longer
    // offered and the paste is declined.
    ASSERT_TRUE(platform::ui::PasteboardUtility::write("just text"));
    EXPECT_FALSE(coordinator.canvasPaste().paste());
}

}  // namespace
}  // namespace tamsel::canvas
