// Files brought onto the canvas of the real application, as a drop brings them: the image is copied
// into the workspace's assets, shown on the canvas from the asset server, and a file that is no
// media is refused without harm.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The names in a folder, hidden ones too (a temporary left by a copy is one).
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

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

// Names a drop may carry that are no media: a FIFO, a link to a file that is no picture, text and
// a film that is none. The drop answers at once, places nothing, leaves nothing in the folder the
// asset server serves, and the application goes on importing and quits as it should.
TEST(MediaInsertionEndToEnd, FilesThatAreNoMediaAreRefusedAtOnceAndLeaveNothingBehind) {
    TempDir home;
    const fs::path outside = home / "outside";
    fs::create_directories(outside);
    ASSERT_EQ(::mkfifo((outside / "pipe.png").c_str(), 0600), 0);
    std::ofstream(outside / "passwd") << "root:x:0:0:root:/root:/bin/bash\n";
    fs::create_symlink(outside / "passwd", outside / "passwd.png");
    std::ofstream(outside / "fake.png") << "not a picture";
    std::ofstream(outside / "film.mp4") << std::string(64 * 1024, 'x');
    const fs::path picture = outside / "green square.png";
    std::ofstream(picture, std::ios::binary) << pngBytes(300, 200, {30, 200, 60, 255});

    AppDriver app({home.path(), {}});
    startAndLoad(app);
    openEmptyPage(app);
    const fs::path assets = workspaceFolder(home.path()) / "assets";
    const auto before = filesIn(assets);

    std::string error;
    const auto refused =
        app.insertFiles({outside / "pipe.png", outside / "passwd.png", outside / "fake.png", outside / "film.mp4"},
                        kPageAnswerLimit, &error);
    if (!refused) {
        // Lets an import that waits for a writer of the FIFO through, so that the test ends.
        ::close(::open((outside / "pipe.png").c_str(), O_WRONLY | O_NONBLOCK));
    }
    ASSERT_TRUE(refused) << "the drop never answered: " << error;
    EXPECT_EQ(*refused, "0");
    EXPECT_EQ(filesIn(assets), before);

    const auto placed = app.insertFiles({picture}, kPageAnswerLimit, &error);
    ASSERT_TRUE(placed) << error;
    EXPECT_EQ(*placed, "1");
    const fs::path shot = screenshotPath(home.path(), "refused-drop");
    const auto stats = snapshotShowing(app, shot, 0.05, kPageAnswerLimit);
    ASSERT_TRUE(stats);
    EXPECT_GT(stats->nonBackgroundFraction, 0.05);
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing
