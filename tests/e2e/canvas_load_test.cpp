// Documents as the live editor takes them: the canvas fixtures load whole, and a document with
// records the editor cannot hold loads without them, leaves the editor working, tells the person
// and keeps those records in its file, also when the canvas later makes a record under the id of
// one of them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "canvas/model/fixtures.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The snapshot of every kind of record, read once for all the tests.
const json& allKinds() {
    static const json snapshot = json::parse(readCanvasFixture("all-kinds.json"));
    return snapshot;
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

    const json fixture = allKinds();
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

// The member of `id` as a compact dump of `store` writes it.
std::string memberText(const json& store, const std::string& id) {
    return json(id).dump() + ":" + store[id].dump();
}

TEST(CanvasLoad, ACollectionWithRecordsTheCanvasCannotHoldOpensToldAndKeepsThemInItsFile) {
    TempDir home;
    json document = allKinds();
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
        EXPECT_EQ(
            toldOnceShown(app),
            std::vector<std::string>{"3 shapes could not be shown They stay in the collection's file as they were."});
        if (start == 0) {
            EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "canvas-load-left-out"), kPageAnswerLimit));
        }

        // An edit is saved, and the file still holds what the canvas left out, as it was.
        openEmptyPage(app);
        ASSERT_EQ(waitForSaveHolding(app, home.path(), "\"Road\""), file) << "no save after the edit";
        const std::string written = platform::readFile(file).value_or("");
        for (const auto& id : leftOut) EXPECT_NE(written.find(memberText(store, id)), std::string::npos) << id;
        EXPECT_EQ(app.quit(20s), 0);
    }
}

TEST(CanvasLoad, OneShapeTheSchemaRefusesLeavesTheOtherShapesOnAWorkingCanvas) {
    TempDir home;
    const json fixture = allKinds();
    json document = {{"schema", fixture["schema"]}, {"store", json::object()}};
    json& store = document["store"];
    for (const char* id : {"page:page", "document:document", "user:tamsel"}) store[id] = fixture["store"][id];
    // Thirty-seven boxes in a grid of colours, each with its number.
    const std::vector<std::string> colours = {"black", "blue", "green", "orange", "red", "violet"};
    std::vector<std::string> good;
    for (int i = 0; i < 37; ++i) {
        json box = fixture["store"]["shape:geo"];
        const std::string id = "shape:box" + std::to_string(i);
        box["id"] = id;
        box["x"] = (i % 8) * 240;
        box["y"] = (i / 8) * 160;
        box["index"] = "b" + std::to_string(i + 10);
        box["props"]["geo"] = "rectangle";
        box["props"]["color"] = colours[i % colours.size()];
        box["props"]["richText"]["content"][0]["content"][0]["text"] = std::to_string(i + 1);
        store[id] = box;
        good.push_back(id);
    }
    json odd = fixture["store"]["shape:geo"];
    odd["id"] = "shape:odd";
    odd["props"]["geo"] = "not-a-geo";
    store["shape:odd"] = odd;
    json newer = fixture["store"]["shape:note"];
    newer["id"] = "shape:newer";
    newer["type"] = "sticker";
    store["shape:newer"] = newer;
    const auto file = home.writeFile("data/Kivoden/canvas-main.tldr.json", document.dump());

    AppDriver app({home.path(), {}});
    startAndLoad(app);
    const json shown = canvasStore(app);
    for (const auto& id : good) EXPECT_TRUE(shown.contains(id)) << id;
    EXPECT_FALSE(shown.contains("shape:odd"));
    EXPECT_FALSE(shown.contains("shape:newer"));
    std::string error;
    ASSERT_TRUE(app.call("tldrawZoomToFit", "[]", kPageAnswerLimit, &error)) << error;
    EXPECT_EQ(toldOnceShown(app),
              std::vector<std::string>{"2 shapes could not be shown They stay in the collection's file as they were."});
    // The canvas draws the 37 boxes, and its tools take input.
    const auto drawn = app.evaluate("document.querySelectorAll('.tl-shape').length", kPageAnswerLimit, &error);
    ASSERT_TRUE(drawn) << error;
    EXPECT_EQ(json::parse(*drawn).get<int>(), 37);
    const auto enabled = [](const std::optional<json>& read) { return read && read->value("sensitive", false); };
    for (const char* control : {"toolbar.collectionMenu", "toolbar.canvasToolsGroup", "toolbar.insertMedia"}) {
        EXPECT_TRUE(enabled(waitForWidget(app, control, enabled))) << control;
    }
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "canvas-load-refused-shapes"), kPageAnswerLimit));
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "canvas-load-refused-shapes-window"), 20s));

    // An edit is saved, and the file still holds the two shapes as it had them.
    openEmptyPage(app);
    ASSERT_EQ(waitForSaveHolding(app, home.path(), "\"Road\""), file) << "no save after the edit";
    const std::string written = platform::readFile(file).value_or("");
    for (const char* id : {"shape:odd", "shape:newer"}) {
        EXPECT_NE(written.find(memberText(store, id)), std::string::npos) << id;
    }
    EXPECT_EQ(app.quit(20s), 0);
}

TEST(CanvasLoad, ARecordMadeUnderTheIdOfOneLeftOutTakesAnotherAndBothAreBackAfterARestart) {
    TempDir home;
    json document = allKinds();
    json& store = document["store"];
    // Left out with the image that shows it.
    store["asset:photo"]["props"]["src"] = "file:///etc/passwd";
    const auto file = home.writeFile("data/Kivoden/canvas-main.tldr.json", document.dump());

    std::string pastedSource;
    {
        AppDriver app({home.path(), {}});
        startAndLoad(app);
        const json shown = canvasStore(app);
        ASSERT_FALSE(shown.contains("asset:photo"));
        // Content copied on another canvas, whose picture has the id of the one left out here.
        pastedSource = shown["asset:cropped"]["props"]["src"];
        json asset = store["asset:photo"];
        asset["props"]["src"] = pastedSource;
        json image = store["shape:image"];
        image["props"]["altText"] = "The pasted twin";
        const json content = {{"schema", document["schema"]},
                              {"rootShapeIds", {"shape:image"}},
                              {"shapes", {image}},
                              {"bindings", json::array()},
                              {"assets", {asset}}};
        std::string error;
        ASSERT_TRUE(
            app.call("kivoPasteContent", json::array({content.dump(), json::array()}).dump(), kPageAnswerLimit, &error))
            << error;
        ASSERT_EQ(waitForSaveHolding(app, home.path(), "The pasted twin"), file) << "no save after the paste";
        EXPECT_EQ(app.quit(20s), 0);
    }
    const std::string written = platform::readFile(file).value_or("");
    EXPECT_NE(written.find(memberText(store, "asset:photo")), std::string::npos) << "the left-out asset as it was";
    EXPECT_NE(written.find(memberText(store, "shape:image")), std::string::npos) << "the left-out image as it was";

    AppDriver app({home.path(), {}});
    startAndLoad(app);
    const json shown = canvasStore(app);
    EXPECT_FALSE(shown.contains("asset:photo"));
    EXPECT_FALSE(shown.contains("shape:image"));
    std::vector<json> twins;
    for (const json& image : shapesOfType(shown, "image")) {
        if (image["props"]["altText"] == "The pasted twin") twins.push_back(image);
    }
    ASSERT_EQ(twins.size(), 1u);
    const std::string assetId = twins[0]["props"]["assetId"];
    EXPECT_NE(assetId, "asset:photo");
    ASSERT_TRUE(shown.contains(assetId));
    // The asset server's address of the same file: its origin is another one in every run.
    const std::string served = "/assets/cropped.jpg";
    ASSERT_TRUE(pastedSource.ends_with(served)) << pastedSource;
    EXPECT_TRUE(shown[assetId]["props"]["src"].get<std::string>().ends_with(served)) << shown[assetId];
    EXPECT_EQ(toldOnceShown(app),
              std::vector<std::string>{"A shape could not be shown It stays in the collection's file as it was."});
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing
