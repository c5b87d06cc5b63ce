// Files brought onto the canvas of the real application, as a drop brings them: the image is copied
// into the workspace's assets, shown on the canvas from the asset server, and a file that is no
// media is refused without harm.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/app_driver.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

TEST(MediaInsertionEndToEnd, ADroppedImageIsCopiedIntoTheAssetsAndShownOnTheCanvas) {
    TempDir home;
    const fs::path picture = home / "outside" / "red square.png";
    const fs::path text = home / "outside" / "notes.txt";
    fs::create_directories(picture.parent_path());
    std::ofstream(picture, std::ios::binary) << pngBytes(300, 200, {220, 30, 30, 255});
    std::ofstream(text) << "not a picture";

    AppDriver app({home.path(), {}});
    ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor (its stderr follows)";
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", kPageAnswerLimit));

    std::string error;
    const auto placed = app.insertFiles({text, picture}, kPageAnswerLimit, &error);
    ASSERT_TRUE(placed) << error;
    EXPECT_EQ(*placed, "1");
    const auto completed = app.waitForMessage("dropComplete", kPageAnswerLimit);
    ASSERT_TRUE(completed);
    const json drop = json::parse(*completed);
    ASSERT_EQ(drop["shapeIds"].size(), 1u) << *completed;

    // The shape shows a copy in the workspace's assets, served by the asset server.
    const fs::path assets = home / "data" / "Kivoden" / "assets";
    std::vector<fs::path> stored;
    for (const auto& entry : fs::directory_iterator(assets)) {
        // The walkthrough collection brings pictures of its own.
        if (entry.path().filename().string().starts_with("red square")) stored.push_back(entry.path());
    }
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].filename().string().starts_with("red square-")) << stored[0];
    EXPECT_EQ(fs::file_size(stored[0]), fs::file_size(picture));

    const auto state = app.call("kivoGetCanvasState", "[]", kPageAnswerLimit, &error);
    ASSERT_TRUE(state) << error;
    const json store = json::parse(json::parse(*state).get<std::string>())["store"];
    // The dropped shape's asset points at the copy on the asset server.
    const std::string droppedId = drop["shapeIds"][0];
    const std::string assetId = store[droppedId]["props"]["assetId"];
    const std::string src = store[assetId]["props"]["src"];
    EXPECT_TRUE(src.starts_with("http://localhost:")) << src;
    EXPECT_TRUE(src.ends_with("/assets/" + std::string("red%20square-") +
                              stored[0].filename().string().substr(std::string("red square-").size())))
        << src;

    // What the person sees: the picture's red in the middle of the window.
    const fs::path shot = home / "canvas.png";
    const auto stats = snapshotShowing(app, shot, 0.05, kPageAnswerLimit);
    if (const char* keep = std::getenv("TAMSEL_KEEP_SCREENSHOT"))
        fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(stats);
    EXPECT_GT(stats->nonBackgroundFraction, 0.05);
}

}  // namespace
}  // namespace tamsel::testing
