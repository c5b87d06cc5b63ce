// The page's media work on the native side, driven by the page's own messages against a page whose
// functions record their calls: data URLs stored as workspace files, video assets probed for sound,
// poster frames, and copies to the system clipboard. What the page sends is untrusted: names that
// would leave the assets folder store or read nothing outside it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <fmt/format.h>

#include <regex>

#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/page_assets.hpp"
#include "canvas/bridge/web_view_test_support.hpp"
#include "platform/base64.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/ui/pasteboard.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"
#include "workspace/clipboard.hpp"

namespace tamsel::canvas {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using platform::LogCapture;
using platform::LogLevel;
using platform::MainThread;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace messages = page::messages;
namespace ui = platform::ui;

// Compares the whole map, so a name that should have been left out fails a case just as a missing
// one does. The cases expect the part after the last slash, without query or fragment and
// percent-decoded: "a%20b.png?v=1#x" gives "a b.png".
TEST(ClipboardAssetNames, OnlyPlainFileNamesOfTheAssetsAreKept) {
    const auto clipboard = [](const json& assets) { return json{{"assets", assets}}.dump(); };
    // The source is taken as JSON rather than as text, so that a case can also hand in a value of
    // the wrong type, such as the number 5.
    const auto asset = [](const char* id, const json& src) { return json{{"id", id}, {"props", {{"src", src}}}}; };
    using Names = std::map<std::string, std::string>;
    struct Case {
        std::string text;
        Names expected;
    };
    // A data URL is cut at its last slash like an address, which is why "image/png;base64,AAAA"
    // leaves "png;base64,AAAA". Encoded names count as what they decode to: "%2e%2e" is ".." and
    // "..%2Fsecret" is "../secret". An entry whose id or props have the wrong type drops out
    // alone, but an entry that is no object, like the 7, leaves the whole map empty.
    const Case cases[] = {
        {clipboard({asset("asset:a", "http://localhost:52428/assets/a%20b.png?v=1#x"),
                    asset("asset:b", "/assets/b.mp4"), asset("asset:c", "data:image/png;base64,AAAA")}),
         {{"asset:a", "a b.png"}, {"asset:b", "b.mp4"}, {"asset:c", "png;base64,AAAA"}}},
        // A later entry of the same id wins.
        {clipboard({asset("asset:a", "/assets/old.png"), asset("asset:a", "/assets/new.png")}),
         {{"asset:a", "new.png"}}},
        // Names that are no plain file name of a folder are left out, the rest kept.
        {clipboard({asset("asset:dots", "http://localhost:1/assets/.."), asset("asset:dot", "/assets/."),
                    asset("asset:encoded", "/assets/%2e%2e"), asset("asset:slash", "/assets/..%2Fsecret"),
                    asset("asset:nul", "/assets/a%00.png"), asset("asset:empty", "/assets/"),
                    asset("asset:bad", "/assets/%zz"), asset("asset:number", 5), asset("asset:ok", "/assets/ok.png")}),
         {{"asset:ok", "ok.png"}}},
        {clipboard({json{{"id", 1}, {"props", {{"src", "/assets/x.png"}}}}, json{{"id", "asset:p"}, {"props", 3}},
                    json{{"id", "asset:ok"}, {"props", {{"src", "/assets/ok.png"}}}}}),
         {{"asset:ok", "ok.png"}}},
        {"not json", {}},
        {R"(["assets"])", {}},
        {R"({"assets": {"id": "asset:a"}})", {}},
        {clipboard({asset("asset:a", "/assets/a.png"), 7}), {}},
        {R"({"shapes": []})", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(assetFilenames(c.text), c.expected) << c.text;
}

// Builds the form the page sends: text/plain with the byte "x" becomes
// "data:text/plain;base64,eA==".
std::string dataURL(std::string_view mimeType, std::string_view bytes) {
    return fmt::format("data:{};base64,{}", mimeType, platform::base64Encode(bytes));
}

// Runs the coordinator against the recording page with a temporary workspace, and replaces the
// server address, the sound probe and the frame grabber. No asset server or real video is needed,
// and each test sees the results through the page's recorded calls, the log and the files on disk.
class PageAssetsTest : public testing::StubPageCanvasTest {
protected:
    // The page comes first, and a fatal failure there ends the set-up at once. The subfolders must
    // exist before the workspace is handed over, because the tests list and read the assets folder
    // directly.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(showPage(testing::recordingPage()));
        ASSERT_TRUE(space.createSubfolders());
        coordinator.setWorkspace(space);
        // Answers for whatever name it is given without looking for a file, and puts the name into
        // the address as it stands. A test that needs the case of no server replaces this
        // function.
        assets().assetAddress = [](std::string_view name) -> std::optional<std::string> {
            return "http://localhost:4242/assets/" + std::string(name);
        };
        // The probe reads `sound` when it runs, not when the services are made, so a test can fill
        // the table after set-up as long as it does so before posting the inventory.
        assets().makeServices = [this](const fs::path& folder) {
            return PageAssets::Services{
                std::make_shared<AudioHydrationService>(folder, platform::Clock::real(),
                                                        [this](const fs::path& file, std::stop_token) {
                                                            // Only the file name is looked up, so the folder a
                                                            // path points to has no influence on the answer.
                                                            const auto found = sound.find(file.filename().string());
                                                            // A missing entry and an entry holding nullopt give
                                                            // the same result, undecided. Only true and false
                                                            // count as decisions.
                                                            return found == sound.end() ? std::nullopt : found->second;
                                                        }),
                std::make_shared<platform::VideoPosterCaptureService>(
                    folder, [](const fs::path&, double) -> std::expected<vips::VImage, std::string> {
                        // Every path yields this 4 by 4 frame of three bands, without the file
                        // being opened. The test videos can therefore hold plain text, and a
                        // refused poster request is never due to the grabber.
                        return vips::VImage::black(4, 4, vips::VImage::option()->set("bands", 3));
                    })};
        };
    }

    PageAssets& assets() { return coordinator.pageAssets(); }

    // The body's JSON text is placed in the script as an expression, so quotes and backslashes in
    // it are already escaped. The name goes between single quotes unescaped and must not contain
    // one itself.
    void post(std::string_view name, const json& body) {
        testing::runScript(view, fmt::format("post('{}', {})", name, body.dump()));
    }

    // Asks the page for its recorded calls and pumps the main loop until the answer is in. A
    // failed call and an empty answer both read as "[]", that is, as no calls.
    json pageCalls() {
        std::optional<std::string> answer;
        coordinator.channel().evaluateFunction("takeCalls", ordered_json::array(),
                                               [&](auto result) { answer = result && *result ? **result : "[]"; });
        EXPECT_TRUE(MainThread::runUntil([&] { return answer.has_value(); }, 30s));
        return json::parse(answer.value_or("[]"));
    }

    // The page's calls until one arrived, or none after the work of the messages posted before
    // has had its time.
    json awaitCalls() {
        // Calls are gathered over several looks, since each look is expected to hand over only
        // what is new. Waiting ends at the first look that finds something, so a call sent later
        // is not part of the result. When none comes, the full two seconds pass, and the timeout
        // is no failure here because an empty array is a valid outcome.
        json seen = json::array();
        MainThread::runUntil(
            [&] {
                for (const json& call : pageCalls()) seen.push_back(call);
                return !seen.empty();
            },
            2s);
        return seen;
    }

    // Must stay declared before `space`, whose initializer uses the folder's path; members are
    // initialized in the order they are declared.
    testing::TempDir folder;
    workspace::Workspace space{folder.path()};
    // The sound track the probe finds, by file name; a name not here cannot be decided.
    std::map<std::string, std::optional<bool>> sound;
};

TEST_F(PageAssetsTest, ADataURLBecomesAWorkspaceFileAndThePageLearnsItsAddress) {
    const std::string png = testing::pngBytes(3, 2);
    struct Case {
        json body;
        std::string file;  // in the assets folder; empty when nothing is stored
        std::string bytes;
        json reply;  // without the name when it is made up
        std::string name;
    };
    // The file is named after the id, with the colon turned into an underscore and an ending that
    // fits the MIME type: "asset:photo" as image/png becomes "asset_photo.png". A name sent along
    // is only reported back and does not name the file. The 3 by 2 picture reports its size, while
    // text reports null for both.
    const Case cases[] = {
        {{{"assetId", "asset:photo"}, {"dataUrl", dataURL("image/png", png)}},
         "asset_photo.png",
         png,
         {"kivoAssetImported", "asset:photo", "http://localhost:4242/assets/asset_photo.png", 3, 2},
         ""},
        {{{"assetId", "asset:notes"}, {"dataUrl", dataURL("text/plain", "hello")}, {"name", "notes.txt"}},
         "asset_notes.txt",
         "hello",
         {"kivoAssetImported", "asset:notes", "http://localhost:4242/assets/asset_notes.txt", nullptr, nullptr},
         "notes.txt"},
        // Only the last component of an id names the file: it stays in the assets folder.
        {{{"assetId", "../../outside"}, {"dataUrl", dataURL("text/plain", "x")}},
         "outside.txt",
         "x",
         {"kivoAssetImported", "../../outside", "http://localhost:4242/assets/outside.txt", nullptr, nullptr},
         ""},
    };
    for (const Case& c : cases) {
        post(messages::ImportAsset::kName, c.body);
        // Waiting for the reply before the next case is posted ties calls[0] to this case. It also
        // means the file can be read below without another wait, as the reply is expected only
        // after the file is stored.
        const json calls = awaitCalls();
        ASSERT_EQ(calls.size(), 1u) << c.body.dump() << calls.dump();
        json reply = calls[0];
        // The recorded call is function, id, address, name, width, height. The name at index 3 may
        // be made up and differ from run to run, so it is taken out and checked apart; the other
        // five are then compared exactly.
        const std::string name = reply[3].get<std::string>();
        reply.erase(3);
        EXPECT_EQ(reply, c.reply);
        if (c.name.empty()) {
            // The pattern has to match the whole name, for example "imported_asset_0A1B2C": six
            // digits, with letters in upper case only.
            EXPECT_TRUE(std::regex_match(name, std::regex("imported_asset_[0-9A-F]{6}"))) << name;
        } else {
            EXPECT_EQ(name, c.name);
        }
        // A file that cannot be read compares as "missing", so the case fails with a readable
        // difference instead of an exception.
        EXPECT_EQ(platform::readFile(space.assetsFolder() / c.file).value_or("missing"), c.bytes);
    }
    // From the assets folder, "../../outside" would lead to the parent of the workspace folder,
    // and a single step up to the workspace folder itself. Both places are looked at.
    EXPECT_FALSE(fs::exists(folder.path() / "outside.txt"));
    EXPECT_FALSE(fs::exists(folder.path().parent_path() / "outside.txt"));
}

TEST_F(PageAssetsTest, WhatCannotBeStoredOrServedIsLoggedAndNotAnswered) {
    struct Case {
        json body;
        std::string logged;
    };
    // In order: no comma before the data, data that is no base64, an id that is only "..", an
    // empty id, an id of the wrong type, and 8388608 valid characters followed by "=A", which goes
    // wrong only at the very end.
    const Case cases[] = {
        {{{"assetId", "asset:a"}, {"dataUrl", "data:image/png;base64"}}, "Coordinator: Failed to save asset:"},
        {{{"assetId", "asset:b"}, {"dataUrl", "data:image/png;base64,!!!not base64!!!"}},
         "Coordinator: Failed to save asset:"},
        {{{"assetId", ".."}, {"dataUrl", dataURL("text/plain", "x")}}, "Coordinator: Failed to save asset:"},
        {{{"assetId", ""}, {"dataUrl", dataURL("text/plain", "x")}}, "Coordinator: Failed to save asset:"},
        // A body of the wrong shape never reaches the store.
        {{{"assetId", 5}, {"dataUrl", dataURL("text/plain", "x")}}, "importAsset"},
        {{{"assetId", "asset:huge"}, {"dataUrl", "data:image/png;base64," + std::string(8 << 20, 'A') + "=A"}},
         "Coordinator: Failed to save asset:"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, because most cases wait for the same text and an error left
        // from the one before would end the wait too early.
        LogCapture logs;
        post(messages::ImportAsset::kName, c.body);
        EXPECT_TRUE(MainThread::runUntil([&] { return logs.contains(LogLevel::error, c.logged); }, 30s))
            << c.body.dump().substr(0, 200);
        // The error has already been logged, so one look at the page is enough and the two seconds
        // of awaitCalls are saved.
        EXPECT_EQ(pageCalls(), json::array()) << c.body.dump().substr(0, 200);
    }
    // Counts whatever lies in the folder, so a partly written file would show as well. This has to
    // come before the next step, which does leave a file there.
    EXPECT_EQ(std::distance(fs::directory_iterator(space.assetsFolder()), fs::directory_iterator()), 0);

    // Without a server to serve it the file is kept and the page keeps its data URL.
    assets().assetAddress = [](std::string_view) { return std::nullopt; };
    LogCapture logs;
    post(messages::ImportAsset::kName, {{"assetId", "asset:kept"}, {"dataUrl", dataURL("text/plain", "x")}});
    EXPECT_TRUE(MainThread::runUntil(
        [&] {
            // Logged as an error although the file is stored, since the page gets no address for
            // it.
            return logs.contains(LogLevel::error, "Saved asset asset_kept.txt but the asset server is not running");
        },
        30s));
    EXPECT_EQ(pageCalls(), json::array());
    EXPECT_TRUE(fs::exists(space.assetsFolder() / "asset_kept.txt"));
}

TEST_F(PageAssetsTest, VideosWithADecidedSoundTrackAreHydratedAndNothingElseIsSent) {
    folder.writeFile("assets/talk.mp4", "video");
    folder.writeFile("assets/silent.mov", "video");
    folder.writeFile("assets/unreadable.mp4", "video");
    // The files above hold the word "video" and no media, so these entries alone decide the
    // outcome. "gone.mp4" has neither a file nor an entry.
    sound = {{"talk.mp4", true}, {"silent.mov", false}, {"unreadable.mp4", std::nullopt}};
    const auto item = [](const char* id, const char* src) {
        return json{{"assetId", id}, {"mimeType", "video/mp4"}, {"src", src}};
    };

    // "/assets/../../talk.mp4" is reduced to its last component. It therefore means the talk.mp4
    // inside the assets folder and gets that file's answer, true.
    post(messages::VideoAssetInventory::kName,
         {{"reason", "snapshotLoad"},
          {"assets",
           {item("asset:talk", "http://localhost:4242/assets/talk.mp4"), item("asset:gone", "/assets/gone.mp4"),
            item("asset:silent", "/assets/silent.mov"), item("asset:unreadable", "/assets/unreadable.mp4"),
            item("asset:escape", "/assets/../../talk.mp4")}}});
    const json calls = awaitCalls();
    ASSERT_EQ(calls.size(), 1u) << calls.dump();
    // The decided assets arrive together in one call, in the order of the inventory. The gone and
    // the unreadable video are left out rather than sent with a guessed value.
    EXPECT_EQ(calls[0], json::parse(R"(["kivoHydrateShapes", [
        {"assetId": "asset:talk", "assetMeta": {"kivoHasAudio": true}},
        {"assetId": "asset:silent", "assetMeta": {"kivoHasAudio": false}},
        {"assetId": "asset:escape", "assetMeta": {"kivoHasAudio": true}}]])"));

    // Nothing to probe, or nothing decided: the page hears nothing.
    for (const json& assets : {json::array(), json::array({item("asset:unreadable", "/assets/unreadable.mp4")})}) {
        // Nothing is logged here that the test could wait for, so each of these two rounds takes
        // the full two seconds of awaitCalls.
        post(messages::VideoAssetInventory::kName, {{"reason", "snapshotLoad"}, {"assets", assets}});
        EXPECT_EQ(awaitCalls(), json::array()) << assets.dump();
    }
}

TEST_F(PageAssetsTest, APosterIsWrittenNextToItsVideoAndOnlyThenReported) {
    folder.writeFile("assets/clip.mp4", "video");
    post(messages::CaptureVideoPoster::kName,
         {{"shapeId", "shape:v"}, {"videoFilename", "clip.mp4"}, {"timeSeconds", 2.5}});
    const json calls = awaitCalls();
    ASSERT_EQ(calls.size(), 1u) << calls.dump();
    EXPECT_EQ(calls[0],
              json::parse(R"(["kivoHydrateShapes", [{"shapeId": "shape:v", "shapeMeta": {"kivoPosterTime": 2.5}}]])"));
    // Checked right after the report without another wait, which holds only if the poster is
    // written first. Its name is the video's without the ending, plus "_poster.jpg".
    EXPECT_TRUE(fs::exists(space.assetsFolder() / "clip_poster.jpg"));

    // The trailing x matters: cut to its last component, "../../clip.mp4x" names a file that does
    // not exist, whereas "clip.mp4" would be found and answered.
    for (const char* name : {"missing.mp4", "..", "", "../../clip.mp4x"}) {
        post(messages::CaptureVideoPoster::kName,
             {{"shapeId", "shape:w"}, {"videoFilename", name}, {"timeSeconds", 1}});
        EXPECT_EQ(awaitCalls(), json::array()) << name;
    }
    EXPECT_FALSE(fs::exists(folder.path() / "clip_poster.jpg"));
}

class PageClipboardTest : public PageAssetsTest {
protected:
    // Gives each shape a text made from its id, so the clipboard's content tells which shape it
    // came from. The selection reaches the coordinator through the page, hence the wait until the
    // same ids are there in the same order. A failed assertion here only leaves this function, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void select(const std::vector<std::string>& ids) {
        json shapes = json::array();
        for (const std::string& id : ids) {
            shapes.push_back(
                {{"id", id},
                 {"type", "text"},
                 {"x", 0},
                 {"y", 0},
                 {"rotation", 0},
                 {"props",
                  {{"richText",
                    {{"type", "doc"},
                     {"content",
                      {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", "text of " + id}}}}}}}}}}}});
        }
        post(messages::SelectionHandler::kName, shapes);
        ASSERT_TRUE(MainThread::runUntil([&] { return coordinator.canvasState().selectedShapeIDs() == ids; }, 30s));
    }

    // Turns the callback read into a plain result. `done` is kept apart from `bytes` because a
    // clipboard without this type also answers, with nullopt.
    static std::optional<std::string> read(const ui::UniformType& type) {
        bool done = false;
        std::optional<ui::PasteboardBytes> bytes;
        ui::PasteboardUtility::data(type, [&](std::optional<ui::PasteboardBytes> read) {
            bytes = std::move(read);
            done = true;
        });
        EXPECT_TRUE(MainThread::runUntil([&] { return done; }, 30s));
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }

    // The editor's data travels as a string inside the message, not as nested JSON, so a test can
    // also send a text that does not parse.
    void copy(const json& shapeIds, const std::string& clipboardData) {
        post(messages::KivoAddClipboardItems::kName, {{"shapeIds", shapeIds}, {"tldrawClipboardData", clipboardData}});
    }
};

TEST_F(PageClipboardTest, SelectedShapesAreCopiedWithTheEditorsDataAndTheirAssetFiles) {
    ASSERT_NO_FATAL_FAILURE(select({"shape:a", "shape:b"}));
    // The first asset's name decodes to "p q.png". The second ends in ".." and must be missing
    // from the copied names, while the data itself still has to arrive unchanged.
    const std::string data = json{{"shapes", json::array()},
                                  {"assets",
                                   {{{"id", "asset:p"}, {"props", {{"src", "http://localhost:4242/assets/p%20q.png"}}}},
                                    {{"id", "asset:x"}, {"props", {{"src", "/assets/.."}}}}}}}
                                 .dump();
    LogCapture logs;
    // The unknown id stands between two selected ones, to show that it is skipped and the copy
    // goes on: three ids give two items.
    copy({"shape:a", "shape:unknown", "shape:b"}, data);
    ASSERT_TRUE(MainThread::runUntil(
        [&] {
            return logs.contains(LogLevel::info,
                                 "Successfully copied Tamsel clipboard content and 2 items to clipboard");
        },
        30s));
    EXPECT_TRUE(logs.contains(LogLevel::error, "Coordinator: Shape not found in selection: shape:unknown"));

    const auto record = read(ui::UniformType::tamselClipboard);
    ASSERT_TRUE(record);
    const auto pasted = workspace::parsePastedClipboard(*record);
    ASSERT_TRUE(pasted) << *record;
    EXPECT_EQ(pasted->tldrawClipboardData, data);
    EXPECT_EQ(pasted->assetFilenames, (std::map<std::string, std::string>{{"asset:p", "p q.png"}}));
    EXPECT_EQ(pasted->workspacePath, folder.path().string());
    // Other programs get the first item's text.
    EXPECT_EQ(read(ui::UniformType::utf8PlainText), "text of shape:a");

    // Editor data that is no JSON is passed on as it is, with no asset names.
    logs.clear();
    // The log was cleared, and the text awaited next has the singular "1 item", so the message of
    // the first copy cannot satisfy it.
    copy({"shape:b"}, "not json");
    ASSERT_TRUE(
        MainThread::runUntil([&] { return logs.contains(LogLevel::info, "content and 1 item to clipboard"); }, 30s));
    // An unreadable clipboard becomes an empty text, which leaves it to the assertion below to
    // stop the test before `plain` is used.
    const auto plain = workspace::parsePastedClipboard(read(ui::UniformType::tamselClipboard).value_or(""));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->tldrawClipboardData, "not json");
    EXPECT_TRUE(plain->assetFilenames.empty());
}

TEST_F(PageClipboardTest, NothingToCopyLeavesTheClipboardAsItWas) {
    ASSERT_NO_FATAL_FAILURE(select({"shape:a"}));
    // Puts a known text in place of whatever an earlier test left on the clipboard, so both checks
    // in the loop start from a known state.
    ASSERT_TRUE(ui::PasteboardUtility::write("held before"));
    struct Case {
        json shapeIds;
        std::string logged;
    };
    // Three ways to end up with nothing: ids that are not in the selection, no ids at all, and an
    // id that is a number, where the body does not fit the message.
    const Case cases[] = {
        {json::array({"shape:unknown", "shape:other"}), "Coordinator: No valid items to copy"},
        {json::array(), "Coordinator: Empty shapeIds array in kivoAddClipboardItems"},
        {json::array({7}), "kivoAddClipboardItems"},
    };
    for (const Case& c : cases) {
        LogCapture logs;
        copy(c.shapeIds, "{}");
        // The logged error marks the request as handled. Reading the clipboard before it would
        // find the old text even if the copy were still to come.
        EXPECT_TRUE(MainThread::runUntil([&] { return logs.contains(LogLevel::error, c.logged); }, 30s))
            << c.shapeIds.dump();
        EXPECT_EQ(read(ui::UniformType::utf8PlainText), "held before") << c.shapeIds.dump();
        // The plain text alone would not show a record added under the program's own type, so that
        // type is checked too.
        EXPECT_FALSE(ui::PasteboardUtility::canRead(ui::UniformType::tamselClipboard));
    }
}

}  // namespace
}  // namespace tamsel::canvas
