// Copy and paste on the canvas of the real application: a copied picture goes through the system
// clipboard in the application's own format and comes back as a second shape of the same picture,
// whose asset is a file of the workspace served by the asset server.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <set>
#include <string>
#include <thread>

#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "platform/process_activity.hpp"
#include "support/busy_machine.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"

// Last: Xlib's macros.
#include "e2e/x_input.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Waits until the page reports a selection of exactly `ids`.
bool waitForSelection(AppDriver& app, const std::set<std::string>& ids) {
    while (const auto body = app.waitForMessage("selectionHandler", kPageAnswerLimit)) {
        std::set<std::string> selected;
        for (const auto& shape : json::parse(*body)) selected.insert(shape.value("id", ""));
        if (selected == ids) return true;
    }
    return false;
}

// The page's store records by id.
json pageStore(AppDriver& app) {
    std::string error;
    const auto state = app.call("kivoGetCanvasState", "[]", kPageAnswerLimit, &error);
    EXPECT_TRUE(state) << error;
    return state ? json::parse(json::parse(*state).get<std::string>())["store"] : json::object();
}

// The image shapes of a store.
std::set<std::string> imageShapes(const json& store) {
    std::set<std::string> ids;
    for (const auto& [id, record] : store.items()) {
        if (record.value("typeName", "") == "shape" && record.value("type", "") == "image") ids.insert(id);
    }
    return ids;
}

TEST(ClipboardEndToEnd, ACopiedPictureIsPastedAsAnotherShapeOfTheSameWorkspaceFile) {
    TempDir home;
    const fs::path picture = home / "outside" / "blue square.png";
    fs::create_directories(picture.parent_path());
    std::ofstream(picture, std::ios::binary) << pngBytes(240, 160, {30, 60, 220, 255});

    AppDriver app({home.path(), {}});
    ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor (its stderr follows)";
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", kPageAnswerLimit));
    std::string error;
    ASSERT_TRUE(app.insertFiles({picture}, kPageAnswerLimit, &error)) << error;
    const auto completed = app.waitForMessage("dropComplete", kPageAnswerLimit);
    ASSERT_TRUE(completed);
    const std::string original = json::parse(*completed)["shapeIds"][0];
    // The placed picture is selected, and the native side knows it before the copy.
    ASSERT_TRUE(waitForSelection(app, {original}));
    // The walkthrough collection brings pictures of its own.
    std::set<std::string> images = imageShapes(pageStore(app));

    ASSERT_TRUE(app.copy(kPageAnswerLimit));
    const auto copied = app.waitForMessage("kivoAddClipboardItems", kPageAnswerLimit);
    ASSERT_TRUE(copied) << "the page did not hand the copy to the native side";
    EXPECT_EQ(json::parse(*copied)["shapeIds"], json::array({original}));

    const auto pasted = app.paste(kPageAnswerLimit, &error);
    ASSERT_TRUE(pasted) << error;
    EXPECT_EQ(*pasted, "true") << "the canvas did not find its own clipboard record";

    // The paste selects what it placed: one new picture.
    std::string copyId;
    while (const auto body = app.waitForMessage("selectionHandler", kPageAnswerLimit)) {
        const json selected = json::parse(*body);
        if (selected.size() == 1 && selected[0].value("id", "") != original) {
            copyId = selected[0].value("id", "");
            EXPECT_EQ(selected[0].value("type", ""), "image") << *body;
            break;
        }
    }
    ASSERT_FALSE(copyId.empty()) << "nothing was pasted";

    const json store = pageStore(app);
    images.insert(copyId);
    EXPECT_EQ(imageShapes(store), images);
    const json& copy = store[copyId];
    const json& source = store[original];
    EXPECT_EQ(copy["props"]["w"], source["props"]["w"]);
    EXPECT_EQ(copy["props"]["h"], source["props"]["h"]);
    // The pasted picture shows the file the original shows, in this workspace's assets.
    const std::string src = store[copy["props"]["assetId"].get<std::string>()]["props"]["src"];
    EXPECT_EQ(src, store[source["props"]["assetId"].get<std::string>()]["props"]["src"].get<std::string>());
    EXPECT_TRUE(src.starts_with("http://localhost:")) << src;
    bool found = false;
    for (const auto& entry : fs::directory_iterator(home / "data" / "Kivoden" / "assets")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("blue square-") && src.ends_with("/assets/blue%20square-" + name.substr(12))) {
            found = fs::file_size(entry.path()) == fs::file_size(picture);
        }
    }
    EXPECT_TRUE(found) << src << " is no copy of the picture in the workspace's assets";
}

// Ctrl+V pressed while the window switches to another collection, with the page's process stopped
// across the click and the key as a busy machine holds it: the picture goes onto the collection
// that opens, and the collection left keeps what it had.
TEST(ClipboardEndToEnd, APastePressedDuringACollectionSwitchGoesOntoTheCollectionThatOpens) {
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_NO_FATAL_FAILURE(startAndLoad(app));
    // The walkthrough collection, open on the first start, brings pictures of its own.
    const std::size_t walkthroughImages = imageShapes(pageStore(app)).size();
    ASSERT_GT(walkthroughImages, 0u);

    ASSERT_NO_FATAL_FAILURE(createCollectionFromMenu(app, "Other"));
    ASSERT_TRUE(imageShapes(pageStore(app)).empty());

    const XClipboardOwner copied({{"image/png", pngBytes(64, 48, {200, 40, 40, 255})}});
    ASSERT_TRUE(copied.owns());
    ASSERT_TRUE(xClickAt(app, "contentView", 0.6, 0.6, 1));
    // The application learns what the clipboard offers a moment after another program took it.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(xClick(app, "toolbar.collectionMenu"));
    waitForWidget(app, "toolbar.collectionMenu.collection.walkthrough", shown, 10s);
    {
        std::list<FrozenProcess> frozen;
        for (const pid_t page : platform::descendantsNamed(app.pid(), "WebKitWebProces")) {
            ASSERT_TRUE(frozen.emplace_back(page).stopped());
        }
        ASSERT_FALSE(frozen.empty());
        ASSERT_TRUE(xClick(app, "toolbar.collectionMenu.collection.walkthrough"));
        std::this_thread::sleep_for(300ms);
        // The person gives the canvas the keyboard again and pastes.
        ASSERT_TRUE(xClickAt(app, "contentView", 0.6, 0.6, 1));
        xPress({XK_Control_L, XK_v});
        std::this_thread::sleep_for(1s);
    }
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", kPageAnswerLimit)) << "the walkthrough collection did not load";
    std::size_t images = 0;
    for (int wait = 0; wait < 60 && images <= walkthroughImages; ++wait) {
        std::this_thread::sleep_for(500ms);
        images = imageShapes(pageStore(app)).size();
    }
    EXPECT_EQ(images, walkthroughImages + 1) << "the picture is not on the collection that opened";
    const auto label = widgetState(app, "toolbar.collectionMenu");
    ASSERT_TRUE(label);
    EXPECT_NE((*label)["text"], "Other");
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "paste-during-switch"), kPageAnswerLimit));
    EXPECT_EQ(app.quit(30s), 0);

    const auto left = platform::readFile(workspaceFolder(home.path()) / "canvas-Other.tldr.json");
    ASSERT_TRUE(left);
    EXPECT_TRUE(imageShapes(json::parse(*left)["store"]).empty()) << "the collection left holds the picture";
}

}  // namespace
}  // namespace tamsel::testing
