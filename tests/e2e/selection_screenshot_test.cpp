// The picture a screenshot job takes of the selection, in the real window: the selected region at
// twice its canvas width, without the selection's handles, and the selection kept.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vips/vips8>

#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/media/image_utility.hpp"
#include "platform/uuid.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"

namespace tamsel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace page = canvas::page;
namespace functions = canvas::page::functions;

// A red picture of 320 × 200 at (120, 80), selected once the native side knows it; its id.
std::string placeSelectedImage(AppDriver& app) {
    // The picture travels inside the call as a data address, so the test needs no file or server
    // for it. At 32 × 20 it has the same shape as the 320 × 200 it is drawn at, and being one flat
    // colour it looks the same at any scale.
    const functions::KivoCreateTldrawImageShape::Arguments image{
        .source = {.type = page::AssetSourceType::dataUrl,
                   .src = "data:image/png;base64," + platform::base64Encode(pngBytes(32, 20, {220, 30, 30})),
                   .mimeType = "image/png"},
        .name = "red.png",
        .x = 120,
        .y = 80,
        .width = 320,
        .height = 200,
        .interactionId = platform::Uuid::random(),
        .isPlaceholder = false,
        .placeholderSized = false,
        .parentId = std::nullopt,
        .pageId = std::nullopt};
    std::string error;
    const auto created = app.call(std::string(functions::KivoCreateTldrawImageShape::kName),
                                  platform::jsonValueOf(image).dump(), kPageAnswerLimit, &error);
    EXPECT_TRUE(created) << error;
    // The expectation above records the failure but does not leave the function. The empty id
    // returned here is what makes the callers' assertion stop the test.
    if (!created) return {};
    const std::string shapeId = json::parse(*created).get<std::string>();
    // The outer array is the list of arguments and the inner one the first argument, a list of
    // ids, so a single shape still needs both.
    EXPECT_TRUE(app.call(std::string(functions::KivoRestoreSelection::kName),
                         json::array({json::array({shapeId})}).dump(), kPageAnswerLimit, &error))
        << error;
    // The native side holds the selection once the page reported it.
    for (;;) {
        // An earlier report may still be waiting that does not name the shape, so such reports are
        // passed over. The time limit holds for each report, not for the whole loop.
        const auto selected = app.waitForMessage("selectionHandler", kPageAnswerLimit);
        EXPECT_TRUE(selected) << "the selection was not reported";
        if (!selected) return {};
        if (selected->find(shapeId) != std::string::npos) return shapeId;
    }
}

TEST(SelectionScreenshotApp, TheSelectedImageIsPicturedWithoutHandlesAndStaysSelected) {
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_NO_FATAL_FAILURE(startAndLoad(app));
    ASSERT_FALSE(placeSelectedImage(app).empty());
    std::string error;
    const auto bounds =
        app.call(std::string(functions::KivoGetSelectionBoundingBox::kName), "[]", kPageAnswerLimit, &error);
    ASSERT_TRUE(bounds) << error;
    EXPECT_EQ(json::parse(*bounds)["pageWidth"], 320) << *bounds;

    const auto file = home / "selection.png";
    ASSERT_TRUE(app.selectionSnapshot(file, kPageAnswerLimit));
    if (const char* keep = std::getenv("TAMSEL_KEEP_SELECTION_SNAPSHOT")) {
        std::filesystem::copy_file(file, keep, std::filesystem::copy_options::overwrite_existing);
    }
    platform::ensureVipsStarted();
    // The text has to outlive the loading below: libvips reads from the caller's buffer without
    // copying it. The copy to memory then decodes the whole picture once, so the single points are
    // read from pixels.
    const std::string bytes = platform::readFile(file).value();
    vips::VImage picture = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
    // Twice the shape's size: 320 × 2 = 640 and 200 × 2 = 400. A margin around the selection would
    // make these numbers larger.
    EXPECT_EQ(picture.width(), 640);
    EXPECT_EQ(picture.height(), 400);
    // The image to its edges, and no blue selection frame over it.
    for (const auto& [x, y] : {std::pair{4, 4}, {635, 4}, {4, 395}, {635, 395}, {320, 200}, {320, 3}}) {
        // One value per band, so index 0 is red and index 2 is blue. The points lie a few pixels
        // inside each corner, at the centre and at the middle of the top edge, where a frame would
        // run.
        const auto colour = picture.getpoint(x, y);
        SCOPED_TRACE(::testing::Message()
                     << x << "," << y << ": " << colour[0] << " " << colour[1] << " " << colour[2]);
        // The source colour is 220, 30, 30, and the two bounds leave room for small shifts in
        // drawing and scaling. A blue line or a white background fails the second one, since both
        // have a high blue value.
        EXPECT_GT(colour[0], 180);
        EXPECT_LT(colour[2], 80);
    }
    const auto after =
        app.call(std::string(functions::KivoGetSelectionBoundingBox::kName), "[]", kPageAnswerLimit, &error);
    ASSERT_TRUE(after) << error;
    EXPECT_NE(*after, "null") << "the selection came back";
    EXPECT_EQ(app.quit(20s), 0);
}

TEST(SelectionScreenshotApp, AScreenshotJobsPictureIsAServedFileOfTheWorkspaceLikeEveryResult) {
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_NO_FATAL_FAILURE(startAndLoad(app));
    ASSERT_FALSE(placeSelectedImage(app).empty());
    // Noted before the job starts, so that the result can be told from the red picture already on
    // the canvas.
    const std::vector<std::string> before = imageIds(app);
    std::string error;
    ASSERT_TRUE(app.generate(R"({"operation":"screenshot","service":"screenshot"})", kPageAnswerLimit, &error))
        << error;
    const auto result = waitForResult(app, before);
    ASSERT_TRUE(result) << "the screenshot was not placed";
    // The result stands to the right of its source: the left edge 120 plus the width 320 gives
    // 440, and a gap of 50 gives 490.
    EXPECT_EQ(result->value("x", 0.0), 120 + 320 + 50) << result->dump();

    const json store = canvasStore(app);
    // The shape names only its asset; the address is kept in the asset's own record, so it takes
    // two steps through the store.
    const std::string src = store[result->at("props").value("assetId", "")]["props"].value("src", "");
    const std::string assetsAddress = "/assets/";
    ASSERT_TRUE(src.starts_with("http://localhost:") && src.find(assetsAddress) != std::string::npos)
        << src.substr(0, 80);
    const std::string stored = src.substr(src.rfind('/') + 1);
    EXPECT_TRUE(stored.starts_with("screenshot_") && stored.ends_with(".jpg")) << stored;
    EXPECT_TRUE(std::filesystem::is_regular_file(workspaceFolder(home.path()) / "assets" / stored)) << stored;
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "screenshot-job-result"), kPageAnswerLimit));

    // The save finds nothing inline to move: no error line of its safety net.
    ASSERT_TRUE(waitForSaveHolding(app, home.path(), stored));
    EXPECT_EQ(app.quit(20s), 0);
    // Read after the application has ended, so that lines written during its last save and
    // shutdown are in it too.
    const std::string log = platform::readFile(app.stderrPath()).value_or("");
    EXPECT_EQ(log.find("Safety-net converted"), std::string::npos) << "the save moved an inline picture";
}

}  // namespace
}  // namespace tamsel::testing
