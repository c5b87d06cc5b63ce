// The canvas's pictures come from the application's loopback asset server, which every user of the
// machine can reach. It serves them only under the key of the run, which the page's addresses
// carry and the collection file never holds: a request without it is refused and lists nothing,
// while the pictures are drawn as before, in the run that placed them and in the next.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "platform/uuid.hpp"
#include "records/asset_paths.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"

#include "e2e/x_input.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// A page's asset address taken apart: "http://localhost:<port>" + key + relative.
struct ServedAddress {
    int port = 0;
    std::string key;       // "/" and the key
    std::string relative;  // "/assets/<file>"
};

std::optional<ServedAddress> servedAddress(const std::string& src) {
    constexpr std::string_view origin = "http://localhost:";
    const auto start = records::loopbackAssetPathStart(src);
    if (!src.starts_with(origin) || !start) return std::nullopt;
    const auto pathStart = src.find('/', origin.size());
    return ServedAddress{.port = std::stoi(src.substr(origin.size(), pathStart - origin.size())),
                         .key = src.substr(pathStart, *start - pathStart),
                         .relative = src.substr(*start)};
}

// What the application's server answers another local process asking for `path`.
httplib::Result fetch(int port, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);
    return client.Get(path);
}

// The source of the asset of the one image shape on the page `pageId`.
std::string imageSourceOnPage(const json& store, const std::string& pageId) {
    for (const json& image : shapesOfType(store, "image")) {
        if (image.value("parentId", "") != pageId) continue;
        const std::string assetId = image["props"].value("assetId", "");
        return store.contains(assetId) ? store[assetId]["props"].value("src", "") : "";
    }
    return {};
}

std::string pageNamed(const json& store, const std::string& name) {
    for (const auto& [id, record] : store.items()) {
        if (record.value("typeName", "") == "page" && record.value("name", "") == name) return id;
    }
    return {};
}

TEST(AssetServerEndToEnd, ServesTheCanvasPicturesOnlyUnderTheKeyOfTheRun) {
    TempDir home;
    const fs::path picture = home / "outside" / "red square.png";
    fs::create_directories(picture.parent_path());
    const std::string bytes = pngBytes(300, 200, {220, 30, 30, 255});
    std::ofstream(picture, std::ios::binary) << bytes;

    std::optional<ServedAddress> first;
    {
        AppDriver app({home.path(), {}});
        startAndLoad(app);
        openEmptyPage(app);
        std::string error;
        const auto placed = app.insertFiles({picture}, kPageAnswerLimit, &error);
        ASSERT_TRUE(placed) << error;
        ASSERT_EQ(*placed, "1");
        ASSERT_TRUE(app.waitForMessage("dropComplete", kPageAnswerLimit));

        const json store = canvasStore(app);
        const std::string src = imageSourceOnPage(store, pageNamed(store, "Road"));
        first = servedAddress(src);
        ASSERT_TRUE(first) << src;
        EXPECT_TRUE(records::isServedAssetKey(std::string_view(first->key).substr(1))) << src;

        // The page's address answers; the same file without the key, or the folder, does not.
        const auto served = fetch(first->port, first->key + first->relative);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->status, 200);
        EXPECT_TRUE(served->body == bytes);
        for (const std::string& path : {first->relative, std::string("/assets/"), std::string("/assets")}) {
            SCOPED_TRACE(path);
            const auto refused = fetch(first->port, path);
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->status, 403);
            EXPECT_TRUE(refused->body.empty()) << refused->body;
        }

        // The page draws the picture from its address.
        EXPECT_EQ(imageWidthAt(app, src), 300) << src;
        const auto stats =
            snapshotShowing(app, screenshotPath(home.path(), "asset-server-first-run"), 0.05, kPageAnswerLimit);
        ASSERT_TRUE(stats);
        EXPECT_GT(stats->nonBackgroundFraction, 0.05);

        // The collection file names the picture by its relative source alone.
        auto file = collectionFileHolding(home.path(), first->relative);
        while (!file && app.waitForEvent("canvasSaved", kPageAnswerLimit)) {
            file = collectionFileHolding(home.path(), first->relative);
        }
        ASSERT_TRUE(file) << "no collection file holds " << first->relative;
        EXPECT_EQ(platform::readFile(*file).value().find(first->key), std::string::npos);
        EXPECT_EQ(app.quit(20s), 0);
    }

    AppDriver again({home.path(), {}});
    startAndLoad(again);
    json store = canvasStore(again);
    const std::string page = pageNamed(store, "Road");
    ASSERT_FALSE(page.empty()) << store.dump();
    std::string error;
    using canvas::page::functions::TldrawSelectPage;
    ASSERT_TRUE(again.call(std::string(TldrawSelectPage::kName),
                           platform::jsonValueOf(TldrawSelectPage::Arguments{.pageId = page}).dump(), kPageAnswerLimit,
                           &error))
        << error;
    store = canvasStore(again);
    const std::string src = imageSourceOnPage(store, page);
    const auto second = servedAddress(src);
    ASSERT_TRUE(second) << src;
    EXPECT_EQ(second->relative, first->relative);
    EXPECT_NE(second->key, first->key) << "a key lives for one run";
    const auto stale = fetch(second->port, first->key + first->relative);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 403);

    EXPECT_EQ(imageWidthAt(again, src), 300) << src;
    const auto stats =
        snapshotShowing(again, screenshotPath(home.path(), "asset-server-next-run"), 0.05, kPageAnswerLimit);
    ASSERT_TRUE(stats);
    EXPECT_GT(stats->nonBackgroundFraction, 0.05);
    EXPECT_EQ(again.quit(20s), 0);
}

// A collection made elsewhere, or by an older version, names its pictures by absolute addresses
// on the loopback server of some other run: another port, another key or none, 127.0.0.1 for
// localhost. The canvas shows them from this run's server, and the save writes them back relative.
TEST(AssetServerEndToEnd, PicturesNamedByAnotherRunsLoopbackAddressAreShown) {
    TempDir home;
    json document = json::parse(
        platform::readFile(fs::path(TAMSEL_SOURCE_DIR) / "tests" / "fixtures" / "canvas" / "inline-media.json")
            .value());
    document["store"].erase("shape:loopback");
    document["store"].erase("asset:loopback");
    auto& store = document["store"];
    store["asset:inline"]["props"]["src"] = "http://localhost:52428/assets/red%20one.png";
    store["asset:stored"]["props"]["src"] =
        "http://127.0.0.1:4100/0123456789abcdef0123456789abcdef/assets/blue%23two%3F.png?v=2";
    for (const char* id : {"shape:inline", "shape:stored"}) {
        store[id]["props"]["w"] = 300;
        store[id]["props"]["h"] = 200;
    }
    store["shape:stored"]["x"] = 400;
    const fs::path assets = workspaceFolder(home.path()) / "assets";
    fs::create_directories(assets);
    std::ofstream(assets / "red one.png", std::ios::binary) << pngBytes(300, 200, {220, 30, 30, 255});
    std::ofstream(assets / "blue#two?.png", std::ios::binary) << pngBytes(300, 200, {30, 30, 220, 255});
    home.writeFile(workspaceFolder(home.path()) / "canvas-main.tldr.json", document.dump());

    AppDriver app({home.path(), {}});
    startAndLoad(app);
    const json loaded = canvasStore(app);
    const std::pair<const char*, const char*> pictures[] = {{"asset:inline", "/assets/red%20one.png"},
                                                            {"asset:stored", "/assets/blue%23two%3F.png"}};
    for (const auto& [id, relative] : pictures) {
        SCOPED_TRACE(id);
        const std::string src = loaded[id]["props"].value("src", "");
        const auto served = servedAddress(src);
        ASSERT_TRUE(served) << src;
        EXPECT_EQ(served->relative, relative);
        EXPECT_TRUE(records::isServedAssetKey(std::string_view(served->key).substr(1))) << src;
        EXPECT_EQ(imageWidthAt(app, src), 300) << src;
    }
    const auto stats =
        snapshotShowing(app, screenshotPath(home.path(), "loopback-addresses-of-another-run"), 0.05, kPageAnswerLimit);
    ASSERT_TRUE(stats);
    EXPECT_GT(stats->nonBackgroundFraction, 0.05) << "the pictures are not drawn";

    // A save writes them back as relative sources, escaped.
    using canvas::page::functions::KivoCreateTldrawTextShape;
    std::string error;
    ASSERT_TRUE(
        app.call(std::string(KivoCreateTldrawTextShape::kName),
                 platform::jsonValueOf(
                     KivoCreateTldrawTextShape::Arguments{
                         .text = "an edit", .x = 0, .y = 300, .width = 300, .interactionId = platform::Uuid::random()})
                     .dump(),
                 kPageAnswerLimit, &error))
        << error;
    auto file = collectionFileHolding(home.path(), "an edit");
    while (!file && app.waitForEvent("canvasSaved", kPageAnswerLimit))
        file = collectionFileHolding(home.path(), "an edit");
    ASSERT_TRUE(file);
    const json saved = json::parse(platform::readFile(*file).value())["store"];
    for (const auto& [id, relative] : pictures) EXPECT_EQ(saved[id]["props"]["src"], relative) << id;
    EXPECT_EQ(app.quit(20s), 0);
}

// Canvas content copied elsewhere (another run, another program) reaches the page's own paste with
// no record of this application's clipboard beside it. It names its picture by another run's
// loopback address, whose key this run's server refuses; the canvas shows the picture from this
// run's server.
TEST(AssetServerEndToEnd, PastedContentNamingAnotherRunsAddressShowsItsPicture) {
    TempDir home;
    const fs::path assets = workspaceFolder(home.path()) / "assets";
    fs::create_directories(assets);
    std::ofstream(assets / "green #three.png", std::ios::binary) << pngBytes(300, 200, {30, 200, 30, 255});

    AppDriver app({home.path(), {}});
    startAndLoad(app);
    std::string error;
    const auto state =
        app.call(std::string(canvas::page::functions::KivoGetCanvasState::kName), "[]", kPageAnswerLimit, &error);
    ASSERT_TRUE(state) << error;
    const json document = json::parse(json::parse(*state).get<std::string>());
    std::string pageId;
    for (const auto& [id, record] : document["store"].items()) {
        if (record.value("typeName", "") == "page") pageId = id;
    }
    // A picture of the fixture, as the other run named it.
    const json fixture = json::parse(
        platform::readFile(fs::path(TAMSEL_SOURCE_DIR) / "tests" / "fixtures" / "canvas" / "inline-media.json")
            .value())["store"];
    json asset = fixture["asset:stored"];
    asset["id"] = "asset:pasted";
    asset["props"].update(
        {{"name", "green #three.png"},
         {"src", "http://127.0.0.1:4100/0123456789abcdef0123456789abcdef/assets/green%20%23three.png"},
         {"w", 300},
         {"h", 200}});
    json shape = fixture["shape:stored"];
    shape.update({{"id", "shape:pasted"}, {"parentId", pageId}, {"x", 0}, {"y", 0}});
    shape["props"].update({{"w", 300}, {"h", 200}, {"assetId", "asset:pasted"}});
    const json clipboard = {{"type", "application/tldraw"},
                            {"kind", "content"},
                            {"version", 2},
                            {"data",
                             {{"shapes", json::array({shape})},
                              {"rootShapeIds", json::array({"shape:pasted"})},
                              {"assets", json::array({asset})},
                              {"bindings", json::array()},
                              {"schema", document["schema"]}}}};
    // As another program holds it after a copy; the person clicks the canvas and presses Ctrl+V.
    const XClipboardOwner copied({{"text/html", "<div data-tldraw>" + clipboard.dump() + "</div>"}});
    ASSERT_TRUE(copied.owns());
    ASSERT_TRUE(xClick(app, "WebKitWebView", 0.7, 0.7));
    xPress({XK_Control_L, XK_v});

    // The pasted asset has an id of its own; find it by its file.
    std::string src;
    (void)waitForStore(app, 30s, [&](const json& store) {
        for (const auto& [id, record] : store.items()) {
            if (record.value("typeName", "") != "asset") continue;
            const std::string candidate = record["props"].value("src", "");
            if (candidate.find("green%20%23three.png") != std::string::npos) src = candidate;
        }
        return servedAddress(src).has_value();
    });
    const auto served = servedAddress(src);
    ASSERT_TRUE(served) << "the pasted picture keeps the other run's address: " << src;
    EXPECT_TRUE(records::isServedAssetKey(std::string_view(served->key).substr(1))) << src;
    EXPECT_EQ(served->relative, "/assets/green%20%23three.png");
    EXPECT_EQ(imageWidthAt(app, src), 300) << src;
    // The shape itself draws it: a picture element of the canvas showing the file, not a broken one.
    const std::string drawn =
        "(() => [...document.querySelectorAll('img')].some(image => image.src.includes('green%20%23three.png') "
        "&& image.complete && image.naturalWidth === 300))()";
    bool shown = false;
    for (auto deadline = std::chrono::steady_clock::now() + 20s; !shown && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(200ms)) {
        shown = app.evaluate(drawn, kPageAnswerLimit, &error).value_or("") == "true";
    }
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "pasted-from-another-run"), kPageAnswerLimit));
    EXPECT_TRUE(shown) << "the pasted shape does not draw its picture " << error;
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing
