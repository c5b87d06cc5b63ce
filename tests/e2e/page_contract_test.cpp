// Each function of the page contract, called in the real page through the application's own typed
// page calls (automation's `call`), answers as the contract says.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace page = canvas::page;
namespace functions = canvas::page::functions;

constexpr const char* kPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

class PageContractTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application's own load of the active collection comes first.
        ASSERT_NO_FATAL_FAILURE(startAndLoad(app));
    }

    // The answer of a call that must succeed, as JSON.
    template <class F>
    json call(const typename F::Arguments& arguments) {
        called.insert(std::string(F::kName));
        std::string error;
        const auto answer =
            app.call(std::string(F::kName), platform::jsonValueOf(arguments).dump(), kPageAnswerLimit, &error);
        EXPECT_TRUE(answer) << F::kName << ": " << error;
        return answer ? json::parse(*answer) : json();
    }

    // The failure's text of a call that must fail.
    std::string refusal(const std::string& function, const std::string& arguments) {
        std::string error;
        EXPECT_FALSE(app.call(function, arguments, kPageAnswerLimit, &error)) << function << " " << arguments;
        return error;
    }

    json store() { return json::parse(call<functions::KivoGetCanvasState>({}).get<std::string>())["store"]; }

    TempDir home;
    AppDriver app{{home.path(), {}}};
    std::set<std::string> called;
};

TEST_F(PageContractTest, EveryFunctionAnswersInTheRealPage) {
    const json empty = store();
    EXPECT_TRUE(empty.contains("document:document"));
    const std::string saved = call<functions::KivoGetCanvasState>({}).get<std::string>();
    // Read in parts, the same text.
    const auto parts = call<functions::KivoTakeCanvasState>({}).get<std::int64_t>();
    std::string joined;
    for (std::int64_t i = 0; i < parts; ++i) {
        joined += call<functions::KivoCanvasStatePart>({.index = i}).get<std::string>();
    }
    EXPECT_EQ(joined, saved);
    // Taken as changes by a caller that holds none: the whole text, kept to be read in parts.
    const json changes = call<functions::KivoTakeCanvasChanges>({.epoch = "", .version = 0});
    EXPECT_GT(changes["parts"].get<std::int64_t>(), 0) << changes.dump();
    EXPECT_FALSE(changes["epoch"].get<std::string>().empty());

    const auto jobId = platform::Uuid::parse("6F1C2B9E-3D4A-4E5B-8C7D-9A0B1C2D3E4F").value();
    const json shapeId =
        call<functions::KivoCreateTldrawImageShape>({.source = {.type = page::AssetSourceType::dataUrl,
                                                                .src = std::string("data:image/png;base64,") + kPixel,
                                                                .mimeType = "image/png"},
                                                     .name = "screenshot_6F1C2B.png",
                                                     .x = 450,
                                                     .y = 40,
                                                     .width = 800,
                                                     .height = 450,
                                                     .interactionId = jobId,
                                                     .isPlaceholder = false,
                                                     .placeholderSized = true,
                                                     .parentId = std::nullopt,
                                                     .pageId = std::nullopt});
    ASSERT_TRUE(shapeId.is_string());
    const json placed = store();
    ASSERT_TRUE(placed.contains(shapeId.get<std::string>())) << placed.dump();
    const json& shape = placed[shapeId.get<std::string>()];
    EXPECT_EQ(shape["type"], "image");
    EXPECT_EQ(shape["x"], 450);
    EXPECT_EQ(shape["props"]["w"], 800);
    EXPECT_EQ(shape["meta"]["kivoDenInteractionId"], jobId.text());
    const json& asset = placed[shape["props"]["assetId"].get<std::string>()];
    EXPECT_EQ(asset["props"]["name"], "screenshot_6F1C2B.png");
    // The page hands an asset that holds a data URL to the native side, which keeps it as a workspace
    // file and points the asset at the asset server: either may be what the store holds by now.
    const std::string src = asset["props"]["src"];
    EXPECT_TRUE(src == std::string("data:image/png;base64,") + kPixel ||
                (src.starts_with("http://localhost:") && src.ends_with(".png")))
        << src;

    // Loading the snapshot taken before takes the image away again: a 'State' comes back.
    const json loaded = call<functions::KivoLoadSnapshot>({.text = saved});
    EXPECT_EQ(loaded["success"], true);
    EXPECT_EQ(loaded["pages"]["totalPages"], 1);
    EXPECT_FALSE(store().contains(shapeId.get<std::string>()));

    // A running job's placeholder: made, updated, turned into an error, and removed with where it
    // stood; the text and video of results. A job without a placeholder changes nothing.
    const auto otherJob = platform::Uuid::parse("0D1C2B9E-3D4A-4E5B-8C7D-9A0B1C2D3E4F").value();
    const json placeholderId = call<functions::KivoCreateRovazPlaceholder>(
        {.x = 10, .y = 20, .width = 300, .height = 200, .interactionId = jobId, .statusMessage = "Preparing..."});
    ASSERT_TRUE(placeholderId.is_string());
    EXPECT_EQ(call<functions::KivoUpdateRovazPlaceholderStatus>({.interactionId = jobId, .message = "Queued"}), true);
    EXPECT_EQ(call<functions::KivoUpdatePlaceholderElapsedTime>({.interactionId = jobId, .elapsedTime = "1m 2s"}),
              true);
    EXPECT_EQ(call<functions::KivoUpdatePlaceholderError>(
                  {.interactionId = jobId, .message = "Timed out", .isRetryable = true, .provider = "GEMINI"}),
              true);
    EXPECT_EQ(call<functions::KivoUpdateRovazPlaceholderStatus>({.interactionId = otherJob, .message = "x"}), false);
    const json props = store()[placeholderId.get<std::string>()]["props"];
    EXPECT_EQ(props["statusMessage"], "Timed out");
    EXPECT_EQ(props["elapsedTime"], "1m 2s");
    EXPECT_EQ(props["isError"], true);
    EXPECT_EQ(props["provider"], "GEMINI");
    const json removed = call<functions::KivoRemovePlaceholderAndReturnPosition>({.interactionId = jobId});
    EXPECT_EQ(removed["x"], 10);
    EXPECT_EQ(removed["width"], 300);
    EXPECT_EQ(removed["parentId"], removed["pageId"]);
    EXPECT_FALSE(store().contains(placeholderId.get<std::string>()));
    EXPECT_EQ(call<functions::KivoRemovePlaceholderAndReturnPosition>({.interactionId = jobId}), json());
    // Several jobs' placeholders go at once; a job that has none is left out of the answer.
    const json otherPlaceholder = call<functions::KivoCreateRovazPlaceholder>(
        {.x = 40, .y = 50, .width = 120, .height = 80, .interactionId = otherJob, .statusMessage = "Preparing..."});
    ASSERT_TRUE(otherPlaceholder.is_string());
    const json removedTogether = call<functions::KivoRemovePlaceholders>({.interactionIds = {jobId, otherJob}});
    ASSERT_EQ(removedTogether.size(), 1u) << removedTogether.dump();
    EXPECT_EQ(removedTogether[0]["interactionId"], otherJob.text());
    EXPECT_EQ(removedTogether[0]["bounds"]["x"], 40);
    EXPECT_EQ(removedTogether[0]["bounds"]["height"], 80);
    EXPECT_FALSE(store().contains(otherPlaceholder.get<std::string>()));

    const json textId = call<functions::KivoCreateTldrawTextShape>(
        {.text = "A poem\nof two lines", .x = 5, .y = 6, .width = 240, .interactionId = jobId});
    ASSERT_TRUE(textId.is_string());
    EXPECT_EQ(store()[textId.get<std::string>()]["props"]["w"], 240);
    const json videoId = call<functions::KivoCreateTldrawVideoShape>({.source = {.type = page::AssetSourceType::dataUrl,
                                                                                 .src = "data:video/mp4;base64,AAAA",
                                                                                 .mimeType = "video/mp4"},
                                                                      .name = "generated_6F1C2B.mp4",
                                                                      .x = 0,
                                                                      .y = 0,
                                                                      .width = 640,
                                                                      .height = 360,
                                                                      .interactionId = jobId,
                                                                      .placeholderSized = true,
                                                                      .parentId = std::nullopt,
                                                                      .pageId = std::nullopt});
    ASSERT_TRUE(videoId.is_string());
    EXPECT_EQ(store()[videoId.get<std::string>()]["type"], "video");

    page::ProvenanceTolm record{.id = jobId, .type = "image", .shapeId = "shape:a", .shapeType = "image"};
    EXPECT_EQ(
        call<functions::KivoSetProvenanceData>(
            {.records = {{"shape:a", record}}, .graph = {.inputs = {jobId.text(), json::array()}, .outputs = {}}}),
        json());
    EXPECT_EQ(call<functions::KivoSetProvenanceMode>({.mode = page::ProvenanceMode::source}), json());
    EXPECT_EQ(call<functions::KivoSetProvenanceMode>({.mode = std::nullopt}), json());
    EXPECT_EQ(call<functions::KivoTellPerson>({.title = "Told", .description = ""}), json());
    EXPECT_EQ(call<functions::KivoShowNotice>({.id = "saving", .title = "Not saved", .description = "Full."}), json());
    EXPECT_EQ(call<functions::KivoEndNotice>({.id = "saving"}), json());
    EXPECT_EQ(call<functions::KivoSetReadOnly>({.readOnly = true}), json());
    EXPECT_EQ(call<functions::KivoSetReadOnly>({.readOnly = false}), json());

    // The page commands act on the editor's pages, and the page reports the pages it then has.
    const json first = call<functions::TldrawCreatePage>({.name = "Board 2"});
    ASSERT_EQ(first["totalPages"], 2) << first;
    const std::string board = first["pages"][1]["id"];
    EXPECT_EQ(first["currentPageId"], board);
    EXPECT_EQ(call<functions::TldrawRenamePage>({.pageId = board, .name = "Sketches"})["pages"][1]["name"], "Sketches");
    const json copied = call<functions::TldrawDuplicatePage>({.pageId = board});
    ASSERT_EQ(copied["totalPages"], 3) << copied;
    EXPECT_EQ(copied["pages"][2]["name"], "Sketches Copy");
    const json moved = call<functions::TldrawMovePage>({.pageId = board, .index = 0});
    EXPECT_EQ(moved["pages"][0]["id"], board) << moved;
    const std::string firstPage = moved["pages"][1]["id"];
    EXPECT_EQ(call<functions::TldrawSelectPage>({.pageId = firstPage})["currentPageId"], firstPage);
    const json deleted = call<functions::TldrawDeletePage>({.pageId = copied["pages"][2]["id"]});
    EXPECT_EQ(deleted["totalPages"], 2) << deleted;
    std::optional<json> reported;
    while (const auto body = app.waitForMessage("canvasPages", kPageAnswerLimit)) {
        if (json::parse(*body) == deleted) {
            reported = json::parse(*body);
            break;
        }
    }
    EXPECT_TRUE(reported) << "the page reports the pages the last command left";

    EXPECT_EQ(call<functions::TldrawSetZoom>({.percent = 150}), json());
    std::optional<std::string> zoom;
    while ((zoom = app.waitForMessage("zoomChanged", kPageAnswerLimit)) && *zoom != "150") {
    }
    EXPECT_EQ(zoom, "150");

    // New addresses for the assets: the image loaded away above is placed again, then moved.
    const json again =
        call<functions::KivoCreateTldrawImageShape>({.source = {.type = page::AssetSourceType::dataUrl,
                                                                .src = std::string("data:image/png;base64,") + kPixel,
                                                                .mimeType = "image/png"},
                                                     .name = "a.png",
                                                     .x = 0,
                                                     .y = 0,
                                                     .width = 10,
                                                     .height = 10,
                                                     .interactionId = jobId,
                                                     .isPlaceholder = false,
                                                     .placeholderSized = false,
                                                     .parentId = std::nullopt,
                                                     .pageId = std::nullopt});
    ASSERT_TRUE(again.is_string());
    const std::string assetId = store()[again.get<std::string>()]["props"]["assetId"];
    EXPECT_EQ(call<functions::KivoUpdateAssetUrls>(
                  {.updates = {{.assetId = assetId, .dataUrl = "http://localhost:52428/assets/a.png"}}}),
              json());
    EXPECT_EQ(store()[assetId]["props"]["src"], "http://localhost:52428/assets/a.png");

    // The selection for a picture of it: shown where the camera puts it, cleared, given back.
    EXPECT_EQ(call<functions::KivoRestoreSelection>({.shapeIds = {again.get<std::string>(), "shape:gone"}}), json());
    const json box = call<functions::KivoGetSelectionBoundingBox>({});
    EXPECT_EQ(box["pageWidth"], 10) << box;
    EXPECT_EQ(box["width"], 15) << "150 % zoom: " << box;
    EXPECT_EQ(call<functions::KivoClearSelection>({}), json());
    EXPECT_EQ(call<functions::KivoGetSelectionBoundingBox>({}), json());
    // What the native side found out about media lands in the meta; an asset that no longer holds
    // a data URL keeps its address; the page lists its video assets when asked.
    page::AnyObject posterTime;
    posterTime.value["kivoPosterTime"] = 1.5;
    EXPECT_EQ(call<functions::KivoHydrateShapes>({.updates = {{.shapeId = videoId.get<std::string>(),
                                                               .assetId = std::nullopt,
                                                               .assetMeta = std::nullopt,
                                                               .shapeMeta = posterTime}}}),
              json());
    EXPECT_EQ(store()[videoId.get<std::string>()]["meta"]["kivoPosterTime"], 1.5);
    EXPECT_EQ(call<functions::KivoAssetImported>({.assetId = assetId,
                                                  .url = "http://localhost:52428/assets/b.png",
                                                  .name = "b.png",
                                                  .width = 1,
                                                  .height = 1}),
              json());
    // An asset imported for another id keeps its own picture; a save meanwhile may have given it this
    // run's address for another run's.
    const std::string srcAfterImport = store()[assetId]["props"]["src"];
    EXPECT_TRUE(srcAfterImport.starts_with("http://localhost:") && srcAfterImport.ends_with("/assets/a.png"))
        << srcAfterImport;
    EXPECT_EQ(call<functions::KivoSendVideoAssets>({.reason = "snapshotLoad"}), json());
    const std::string videoAsset = store()[videoId.get<std::string>()]["props"]["assetId"];
    std::optional<json> inventory;
    while (const auto body = app.waitForMessage("videoAssetInventory", kPageAnswerLimit)) {
        const json listed = json::parse(*body);
        if (listed["reason"] == "snapshotLoad" && listed["assets"].dump().find(videoAsset) != std::string::npos) {
            inventory = listed;
            break;
        }
    }
    EXPECT_TRUE(inventory) << "the page lists its video assets";

    // Media the native side imported is placed around a point of the view, and the page says so.
    EXPECT_EQ(call<functions::KivoCreateShapesFromAssetUrls>({.assets = {{.url = "http://localhost:52428/assets/c.png",
                                                                          .name = "c.png",
                                                                          .width = 10,
                                                                          .height = 10,
                                                                          .mimeType = "image/png",
                                                                          .isVideo = false,
                                                                          .originalLocationPath = std::nullopt}},
                                                              .x = 100,
                                                              .y = 100}),
              json());
    const auto dropped = app.waitForMessage("dropComplete", kPageAnswerLimit);
    ASSERT_TRUE(dropped) << "the page reports the placed media";
    EXPECT_EQ(json::parse(*dropped)["shapeIds"].size(), 1u) << *dropped;

    // Copied content is pasted as a new shape and selected; a forwarded arrow key nudges it.
    const json snapshot = json::parse(call<functions::KivoGetCanvasState>({}).get<std::string>());
    const json copiedShape = snapshot["store"][textId.get<std::string>()];
    const json content = {{"shapes", json::array({copiedShape})},
                          {"rootShapeIds", json::array({copiedShape["id"]})},
                          {"assets", json::array()},
                          {"bindings", json::array()},
                          {"schema", snapshot["schema"]}};
    const json beforePaste = store();
    EXPECT_EQ(call<functions::KivoPasteContent>({.tldrawClipboardData = content.dump(), .updates = {}}), json());
    std::string pastedId;
    const json afterPaste = store();
    for (const auto& [id, record] : afterPaste.items()) {
        if (record["typeName"] == "shape" && !beforePaste.contains(id)) pastedId = id;
    }
    ASSERT_FALSE(pastedId.empty()) << "the pasted text is a new shape";
    const double pastedX = store()[pastedId]["x"];
    EXPECT_EQ(call<functions::KivoDispatchKeyEvent>({.key = "ArrowRight",
                                                     .code = "ArrowRight",
                                                     .keyCode = 39,
                                                     .shift = false,
                                                     .alt = false,
                                                     .meta = false,
                                                     .ctrl = false,
                                                     .repeat = false,
                                                     .type = "keydown"}),
              json());
    EXPECT_GT(store()[pastedId]["x"].get<double>(), pastedX) << "the arrow key moved the selected shape";
    // An input told of that never comes changes nothing; the page answers it at the latest on its limit.
    EXPECT_EQ(call<functions::KivoInputForwarded>({.kind = page::InputKind::pointer, .sequence = 1}), json());
    // The menu's commands: the nudge is undone and redone, and every shape can be selected.
    const double nudgedX = store()[pastedId]["x"];
    EXPECT_EQ(call<functions::TldrawUndo>({}), json());
    EXPECT_EQ(store()[pastedId]["x"].get<double>(), pastedX) << "undo took the nudge back";
    EXPECT_EQ(call<functions::TldrawRedo>({}), json());
    EXPECT_EQ(store()[pastedId]["x"].get<double>(), nudgedX) << "redo made it again";
    EXPECT_EQ(call<functions::TldrawSelectAll>({}), json());
    // The toolbar's commands: tool, shape kind and colour are taken, an unknown tool is refused,
    // the zoom steps and the video and halo switches answer.
    EXPECT_EQ(call<functions::TldrawSetTool>({.tool = "select"}), json());
    EXPECT_FALSE(refusal("tldrawSetTool", R"(["no-such-tool"])").empty());
    EXPECT_EQ(call<functions::TldrawSetGeoShape>({.geo = "ellipse"}), json());
    EXPECT_EQ(call<functions::TldrawSetColor>({.color = "red"}), json());
    EXPECT_EQ(call<functions::TldrawZoomIn>({}), json());
    EXPECT_EQ(call<functions::TldrawZoomOut>({}), json());
    EXPECT_EQ(call<functions::TldrawZoomToSelection>({}), json());
    EXPECT_EQ(call<functions::TldrawZoomToFit>({}), json());
    EXPECT_EQ(call<functions::KivoPauseAllVideos>({}), json());
    EXPECT_EQ(call<functions::KivoSetCalloutHaloForMedia>({.enabled = true}), json());
    // The page's own picker opens; what it brings in is the editor's business.
    EXPECT_EQ(call<functions::TldrawInsertMedia>({}), json());

    EXPECT_EQ(called, (std::set<std::string>(page::kFunctionNames.begin(), page::kFunctionNames.end())))
        << "every function of the contract is called here";
    EXPECT_EQ(app.quit(20s), 0);
}

// A name every object of the page inherits names no tool: it is refused like any unknown tool, and
// the editor goes on drawing, taking tools and saving.
TEST_F(PageContractTest, ANameEveryObjectInheritsIsNoToolAndTheEditorGoesOn) {
    const std::string kept = "Still here after the refusals";
    const auto jobId = platform::Uuid::parse("6F1C2B9E-3D4A-4E5B-8C7D-9A0B1C2D3E4F").value();
    ASSERT_TRUE(call<functions::KivoCreateTldrawTextShape>(
                    {.text = kept, .x = 40, .y = 40, .width = 320, .interactionId = jobId})
                    .is_string());
    for (const std::string name : {"constructor", "__proto__", "toString", "hasOwnProperty"}) {
        EXPECT_EQ(refusal("tldrawSetTool", json::array({name}).dump()), "JavaScript Error: Error: No tool " + name);
    }
    EXPECT_EQ(call<functions::TldrawSetTool>({.tool = "draw"}), json());
    std::optional<std::string> tool;
    while ((tool = app.waitForMessage("toolChanged", kPageAnswerLimit)) && *tool != "\"draw\"") {
    }
    EXPECT_EQ(tool, "\"draw\"") << "the editor reports the tool it took";
    EXPECT_EQ(app.evaluate("document.querySelector('.tl-error-boundary') === null", kPageAnswerLimit), "true")
        << "the editor's error screen is showing";
    EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), "inherited-tool-names"), kPageAnswerLimit));
    EXPECT_EQ(app.quit(20s), 0);
    EXPECT_TRUE(collectionFileHolding(home.path(), kept)) << "quitting saved the canvas";
}

TEST_F(PageContractTest, CallsOutsideTheContractOrOfTheWrongFormAreRefused) {
    const std::string load(functions::KivoLoadSnapshot::kName);
    EXPECT_EQ(refusal("kivoNotInTheContract", "[]"), "no page function kivoNotInTheContract in the contract");
    EXPECT_NE(refusal(load, "[42]").find("Expected string at \"[0]\", found number"), std::string::npos);
    EXPECT_NE(refusal(load, "[\"a\", \"b\"]").find("expected 1 argument, found 2"), std::string::npos);
    EXPECT_NE(refusal(load, "not json").find("Invalid JSON"), std::string::npos);
    // The page refuses a snapshot it cannot take, and the document stays.
    const json before = store();
    EXPECT_TRUE(refusal(load, R"(["{\"store\":{}}"])").starts_with("JavaScript Error: Error: "));
    EXPECT_EQ(store(), before);
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing
