// The canvas recorded as a replay log in the real window: shapes dragged with the pointer reach the
// collection's recording, whose compressed change log the zstd tool reads back.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "platform/uuid.hpp"
#include "replay/change_entries.hpp"
#include "replay/replay_test_support.hpp"
#include "replay/session_info.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;
namespace functions = canvas::page::functions;
using replay::testing::completeLines;
using replay::testing::decode;
using replay::testing::runCommand;

// Drags the shape by (dx, dy) with the pointer, in steps, as a person would; one line of script.
std::string dragScript(const std::string& shapeId, int dx, int dy) {
    // "eval" answers at once, so the drag leaves its end in a page variable that the test polls.
    return "window.dragResult = null; (async () => { const shape = document.querySelector('.tl-shape[data-shape-id=" +
           json(shapeId).dump() +
           "]'); if (!shape) return 'no shape element';"
           " const box = shape.getBoundingClientRect();"
           " const x0 = box.left + box.width / 2, y0 = box.top + box.height / 2;"
           " const target = document.elementFromPoint(x0, y0);"
           " const at = (x, y, buttons) => ({ bubbles: true, cancelable: true, composed: true, clientX: x,"
           " clientY: y, pointerId: 1, pointerType: 'mouse', isPrimary: true, button: 0, buttons });"
           " const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));"
           " target.dispatchEvent(new PointerEvent('pointerdown', at(x0, y0, 1))); await frame();"
           " for (let i = 1; i <= 10; i++) { target.dispatchEvent(new PointerEvent('pointermove', at(x0 + " +
           std::to_string(dx) + " * i / 10, y0 + " + std::to_string(dy) +
           " * i / 10, 1))); await frame(); }"
           " target.dispatchEvent(new PointerEvent('pointerup', at(x0 + " +
           std::to_string(dx) + ", y0 + " + std::to_string(dy) +
           ", 0))); await frame();"
           " return 'dragged'; })().then((result) => { window.dragResult = result; }); 'started'";
}

// Runs in two halves: the inner block creates two text shapes, drags each and quits the
// application, then the rest reads the recording from disk with the command-line tools. The shape
// ids gathered in the first half are what the second looks for in the change log.
TEST(ReplayRecordingEndToEnd, DraggedShapesReadBackFromTheCollectionsRecording) {
    TempDir home;
    std::set<std::string> shapes;
    {
        AppDriver app({home.path(), {}});
        ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor";
        ASSERT_TRUE(app.waitForEvent("canvasLoaded", kPageAnswerLimit));
        for (int i = 0; i < 2; ++i) {
            // The shapes start at y 100 and 250, far enough apart that the point at one shape's
            // centre, where the drag picks its target, does not land on the other.
            const functions::KivoCreateTldrawTextShape::Arguments arguments{.text = "drag me " + std::to_string(i),
                                                                            .x = 100,
                                                                            .y = 100 + 150.0 * i,
                                                                            .width = 200,
                                                                            .interactionId = platform::Uuid::random()};
            std::string error;
            const auto answer = app.call(std::string(functions::KivoCreateTldrawTextShape::kName),
                                         arguments.toJson().dump(), kPageAnswerLimit, &error);
            ASSERT_TRUE(answer) << error;
            // The answer is JSON text, so the id arrives in quotes; parsing strips them, leaving
            // the bare id that keys the recorded changes.
            shapes.insert(json::parse(*answer).get<std::string>());
        }
        for (const std::string& id : shapes) {
            std::string error;
            // The result is JSON text too, hence the inner quotes. "started" only says that the
            // drag was launched.
            ASSERT_EQ(app.evaluate(dragScript(id, 180, 40), kPageAnswerLimit, &error), "\"started\"") << error;
            std::optional<std::string> result;
            const auto deadline = std::chrono::steady_clock::now() + kPageAnswerLimit;
            // The page variable stays null until the drag's promise resolves. A failed evaluation
            // gives no value, which differs from "null", so it also ends the loop and fails the
            // check below. Waiting here also keeps the drags apart, since both report through the
            // same variable.
            do {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                result = app.evaluate("window.dragResult", kPageAnswerLimit, &error);
            } while (result == "null" && std::chrono::steady_clock::now() < deadline);
            EXPECT_EQ(result, "\"dragged\"") << error;
        }
        ASSERT_TRUE(app.waitForMessage("canvasDiff", 10s));
        // The process has to end before its files are read: zstd reports an error for a stream
        // that stops before its frame is finished.
        ASSERT_EQ(app.quit(60s), 0);
    }

    const fs::path recordings = home / "data" / "Kivoden" / ".tamsel" / "replay" / "main";
    std::vector<fs::path> sessions;
    for (const auto& entry : fs::directory_iterator(recordings)) sessions.push_back(entry.path());
    // One run leaves one session folder; everything below reads sessions[0] and relies on this.
    ASSERT_EQ(sessions.size(), 1u);
    const auto infoText = runCommand("cat '" + (sessions[0] / "session.json").string() + "'");
    const auto info = decode<replay::CanvasReplaySessionInfo>(infoText.output);
    ASSERT_TRUE(info.has_value()) << infoText.output;
    EXPECT_EQ(info->canvasCompression, "zstd");
    EXPECT_EQ(info->snapshotFile, "snapshot.json");

    // The log's name comes from the session's own description and is relative to the session
    // folder.
    const auto events = runCommand("zstd -q -dc '" + (sessions[0] / info->canvasEventsFile).string() + "'");
    ASSERT_EQ(events.exitCode, 0);
    std::set<std::string> added;
    std::set<std::string> moved;
    std::int64_t seq = 0;
    for (const std::string& line : completeLines(events.output)) {
        const auto entry = decode<replay::CanvasChangeEntry>(line);
        ASSERT_TRUE(entry.has_value()) << line.substr(0, 300);
        // Numbers start at 1 and rise by one per line: 1, 2, 4 would fail at the third line, where
        // 3 is expected.
        EXPECT_EQ(entry->header.seq, ++seq) << "no change was left out";
        EXPECT_EQ(entry->header.collectionSlug, "main");
        for (const auto& [id, record] : entry->diff.added) added.insert(id);
        for (const auto& [id, pair] : entry->diff.updated) {
            const auto from = pair.from.fields.find("x");
            const auto to = pair.to.fields.find("x");
            // Counts an update only if both sides carry x, x grew and the change is marked as the
            // user's. One step to the right is enough, so neither the full 180 nor the 40
            // downwards is checked.
            if (from != pair.from.fields.end() && to != pair.to.fields.end() &&
                to->second.value().get<double>() > from->second.value().get<double>() &&
                entry->header.origin == replay::CanvasEventOrigin::user) {
                moved.insert(id);
            }
        }
    }
    // Both sets are needed: an id in added shows that the creation was recorded, one in moved that
    // the pointer's drag was.
    for (const std::string& id : shapes) {
        EXPECT_TRUE(added.contains(id)) << id;
        EXPECT_TRUE(moved.contains(id)) << id << " was not recorded moving right";
    }
    // Testing with -t decompresses without writing output, so this checks that the stream is
    // whole, not what it holds.
    const auto camera = runCommand("zstd -q -t '" + (sessions[0] / info->cameraChunksFile).string() + "'");
    EXPECT_EQ(camera.exitCode, 0) << "the camera stream is a complete zstd stream";
}

}  // namespace
}  // namespace tamsel::testing
