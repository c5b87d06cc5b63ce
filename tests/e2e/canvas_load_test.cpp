// Documents as the live editor takes them: the canvas fixtures load whole, and a document with
// records the editor cannot hold loads without them, leaves the editor working, tells the person
// and keeps those records in its file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json canvasFixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(TAMSEL_SOURCE_DIR) / "tests" / "fixtures" / "canvas" / name,
                     std::ios::binary);
    return json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// The page's answer to loading `document`, as JSON.
json load(AppDriver& app, const json& document) {
    std::string error;
    const auto answer =
        app.evaluate("window?.kivoLoadSnapshot(" + json(document.dump()).dump() + ");", kPageAnswerLimit, &error);
    EXPECT_TRUE(answer) << error;
    return answer ? json::parse(*answer) : json();
}

TEST(CanvasLoad, TheEditorKeepsWorkingAfterADocumentWithAShapeItCannotDraw) {
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor (its stderr follows)";
    // The application's own load of the active collection comes first.
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", kPageAnswerLimit));

    const json fixture = canvasFixture("all-kinds.json");
    const json whole = load(app, fixture);
    ASSERT_TRUE(whole.is_object()) << whole;
    EXPECT_EQ(whole["success"], true);
    EXPECT_FALSE(whole.contains("omittedShapeIds")) << whole;

    // A stroke that ends inside a point.
    json broken = fixture;
    broken["store"]["shape:draw"]["props"]["segments"] =
        json::array({{{"type", "free"}, {"path", "AAAAAAAAAAAAAAAAAAAAAA=="}}});
    const json partial = load(app, broken);
    ASSERT_TRUE(partial.is_object()) << partial;
    EXPECT_EQ(partial["success"], true);
    EXPECT_EQ(partial["omittedShapeIds"], json::array({"shape:draw"}));

    // Once the canvas has drawn the document, the editor still answers and still shows it.
    std::this_thread::sleep_for(1s);
    std::string error;
    const auto state = app.evaluate("window?.kivoGetCanvasState();", kPageAnswerLimit, &error);
    ASSERT_TRUE(state) << error;
    const std::string text = json::parse(*state).get<std::string>();
    ASSERT_FALSE(text.starts_with("Error:")) << text;
    const json store = json::parse(text)["store"];
    EXPECT_FALSE(store.contains("shape:draw"));
    EXPECT_TRUE(store.contains("shape:frame"));
    const auto shown = app.evaluate("document.querySelectorAll('.tl-shape').length", kPageAnswerLimit, &error);
    ASSERT_TRUE(shown) << error;
    EXPECT_GT(json::parse(*shown).get<int>(), 5);
    EXPECT_EQ(load(app, fixture)["success"], true);
    EXPECT_EQ(app.quit(20s), 0);
}

TEST(CanvasLoad, ACollectionWithRecordsTheCanvasCannotHoldOpensToldAndKeepsThemInItsFile) {
    TempDir home;
    json document = canvasFixture("all-kinds.json");
    json& store = document["store"];
    store["shape:geo"]["parentId"] = "shape:geo";                 // its own parent
    store["asset:photo"]["props"]["src"] = "file:///etc/passwd";  // a source the page refuses
    store["shape:draw"]["props"]["segments"] =                    // a stroke that ends inside a point
        json::array({{{"type", "free"}, {"path", "AAAAAAAAAAAAAAAAAAAA"}}});
    const std::string text = document.dump();
    const auto file = home.writeFile("data/Kivoden/canvas-main.tldr.json", text);
    const std::vector<std::string> leftOut = {"shape:geo", "shape:image", "asset:photo", "shape:draw"};

    for (int start = 0; start < 2; ++start) {
        AppDriver app({home.path(), {}});
        startAndLoad(app);
        const json shown = canvasStore(app);
        for (const auto& id : leftOut) EXPECT_FALSE(shown.contains(id)) << id;
        EXPECT_TRUE(shown.contains("shape:note") && shown.contains("shape:frame") && shown.contains("asset:clip"));

        // The rest of the document in view, for the picture.
        std::string error;
        ASSERT_TRUE(app.call("tldrawZoomToFit", "[]", kPageAnswerLimit, &error)) << error;
        std::vector<std::string> told;
        for (const auto until = std::chrono::steady_clock::now() + 30s;
             told.empty() && std::chrono::steady_clock::now() < until; told = toasts(app)) {
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(told, std::vector<std::string>{
                            "3 shapes could not be shown They stay in the collection's file as they were."});
        if (start == 0) {
            EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "canvas-load-left-out"), kPageAnswerLimit));
        }

        // An edit is saved, and the file still holds what the canvas left out, as it was.
        openEmptyPage(app);
        ASSERT_EQ(waitForSaveHolding(app, home.path(), "\"Road\""), file) << "no save after the edit";
        const std::string written = platform::readFile(file).value_or("");
        for (const auto& id : leftOut) {
            EXPECT_NE(written.find(json(id).dump() + ":" + store[id].dump()), std::string::npos) << id;
        }
        EXPECT_EQ(app.quit(20s), 0);
    }
}

}  // namespace
}  // namespace tamsel::testing
