// A job that finished while its collection was closed: its result waits in the workspace, and the
// next start puts it where the job's placeholder stood; a placeholder no job will ever fill is
// cleared away. The collection file then holds the result, and the stored result is gone.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "canvas/model/fixtures.hpp"
#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/uuid.hpp"
#include "records/interaction_manifest.hpp"
#include "records/pending_results.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
namespace functions = canvas::page::functions;

// A placeholder as the page saves one, for job `interactionId`, at (x, y).
json placeholderAt(const json& like, const std::string& shapeId, const platform::Uuid& interactionId, double x,
                   double y) {
    json shape = like;
    shape["id"] = shapeId;
    shape["x"] = x;
    shape["y"] = y;
    shape["meta"]["kivoDenInteractionId"] = interactionId.text();
    shape["props"]["interactionId"] = interactionId.text();
    return shape;
}

TEST(PlaceholderReconciliation, AResultStoredWhileItsCollectionWasClosedTakesItsPlaceholdersPlace) {
    TempDir home;
    const fs::path workspace = home / "data" / "Kivoden";
    const auto finished = platform::Uuid::parse("0B7D3C1A-5E2F-4A6B-9C8D-7E6F5A4B3C2D").value();
    const auto forgotten = platform::Uuid::parse("1C8E4D2B-6F3A-4B7C-8D9E-8F7A6B5C4D3E").value();

    // The job's picture: in its job folder and, for the stored result, among the assets.
    const std::string png = pngBytes(320, 180, {.red = 230, .green = 90, .blue = 20});
    home.writeFile(fs::path("data/Kivoden/interactions") / records::packFolderName(finished) / "outputs" / "result.png",
                   png);
    home.writeFile("data/Kivoden/assets/result.png", png);
    records::PendingResultTracker(workspace / "assets")
        .savePendingResult({.interactionId = finished,
                            .provider = records::Ruck::Provider::openAI,
                            .outputKind = records::Ruck::OutputKind::image},
                           "main", "page:page",
                           records::Tolm{.id = platform::Uuid::random(),
                                         .kind = records::Tolm::Kind::image,
                                         .dataRef = "data:image/png;base64," + platform::base64Encode(png),
                                         .createdBy = finished,
                                         .meta = {{"filename", "result.png"}}});
    ASSERT_TRUE(records::PendingResultTracker(workspace / "assets").hasPendingResult(finished));

    const json fixture = json::parse(readCanvasFixture("all-kinds.json"));
    const json& like = fixture["store"]["shape:placeholder1"];
    json store = {{"page:page", fixture["store"]["page:page"]},
                  {"document:document", fixture["store"]["document:document"]},
                  {"shape:job", placeholderAt(like, "shape:job", finished, 80, 120)},
                  {"shape:stale", placeholderAt(like, "shape:stale", forgotten, 480, 120)}};
    const fs::path canvasFile = home.writeFile("data/Kivoden/canvas-main.tldr.json",
                                               json{{"schema", fixture["schema"]}, {"store", store}}.dump());

    AppDriver app({home.path(), {}});
    ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor (its stderr follows)";
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", kPageAnswerLimit)) << "the collection did not load";
    const auto saved = app.waitForEvent("canvasSaved", 30s);
    ASSERT_TRUE(saved) << "no save after the placeholders changed";
    EXPECT_EQ(*saved, "true");

    // The page shows the result where the job's placeholder stood, and neither placeholder.
    std::string error;
    const auto answer = app.call(std::string(functions::KivoGetCanvasState::kName), "[]", kPageAnswerLimit, &error);
    ASSERT_TRUE(answer) << error;
    const json shown = json::parse(json::parse(*answer).get<std::string>())["store"];
    json placed;
    for (const auto& [id, record] : shown.items()) {
        ASSERT_NE(record.value("type", ""), "rovaz-placeholder") << id;
        if (record.value("type", "") == "image") placed = record;
    }
    ASSERT_TRUE(placed.is_object()) << shown.dump();
    EXPECT_EQ(placed["x"], 80);
    EXPECT_EQ(placed["y"], 120);
    EXPECT_EQ(placed["props"]["w"], 320);
    EXPECT_EQ(placed["props"]["h"], 180);

    // The file holds what the page shows, and the stored result is gone, once.
    const json file = json::parse(platform::readFile(canvasFile).value_or("{}"));
    ASSERT_TRUE(file.contains("store")) << "the file is no snapshot";
    EXPECT_TRUE(file["store"].contains(placed["id"].get<std::string>()));
    EXPECT_FALSE(file["store"].contains("shape:job"));
    EXPECT_FALSE(file["store"].contains("shape:stale"));
    bool gone = false;
    for (int i = 0; i < 50 && !gone; ++i) {
        gone = !records::PendingResultTracker(workspace / "assets").hasPendingResult(finished);
        if (!gone) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(gone) << "the stored result is still pending";
    EXPECT_FALSE(fs::exists(workspace / "assets" / records::PendingResultTracker::kOrphanedFileName));

    // The window shows the picture.
    const fs::path shot = home / "canvas.png";
    const auto stats = snapshotShowing(app, shot, 0.01, kPageAnswerLimit);
    ASSERT_TRUE(stats);
    EXPECT_GT(stats->nonBackgroundFraction, 0.01);
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing
