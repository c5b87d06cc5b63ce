// A person's canvas outlives the application: what they put on it is in the collection file a
// moment later and is back at the next start, whether the application quit or was killed; a
// collection file the canvas cannot open is reported and never written over.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "platform/uuid.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
namespace page = canvas::page;
namespace functions = canvas::page::functions;

constexpr const char* kPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// Puts an image on the canvas as a result of a job would be placed; its shape id.
std::string placeImage(AppDriver& app) {
    const functions::KivoCreateTldrawImageShape::Arguments arguments{
        .source = {.type = page::AssetSourceType::dataUrl,
                   .src = std::string("data:image/png;base64,") + kPixel,
                   .mimeType = "image/png"},
        .name = "kept.png",
        .x = 120,
        .y = 80,
        .width = 320,
        .height = 200,
        .interactionId = platform::Uuid::parse("6F1C2B9E-3D4A-4E5B-8C7D-9A0B1C2D3E4F").value(),
        .isPlaceholder = false,
        .placeholderSized = false,
        .parentId = std::nullopt,
        .pageId = std::nullopt};
    std::string error;
    const auto answer = app.call(std::string(functions::KivoCreateTldrawImageShape::kName),
                                 platform::jsonValueOf(arguments).dump(), kPageAnswerLimit, &error);
    EXPECT_TRUE(answer) << error;
    return answer ? json::parse(*answer).get<std::string>() : std::string();
}

// Waits for the first save that wrote the file after the edit.
void waitForSave(AppDriver& app) {
    for (;;) {
        const auto saved = app.waitForEvent("canvasSaved", 30s);
        ASSERT_TRUE(saved) << "no save after the edit";
        if (*saved == "true") return;
    }
}

class CanvasPersistence : public ::testing::TestWithParam<bool> {};

TEST_P(CanvasPersistence, AShapeIsBackAfterTheApplicationEnded) {
    const bool killed = GetParam();
    TempDir home;
    std::string shapeId;
    {
        AppDriver app({home.path(), {}});
        startAndLoad(app);
        shapeId = placeImage(app);
        ASSERT_FALSE(shapeId.empty());
        waitForSave(app);
        const auto file = collectionFileHolding(home.path(), shapeId);
        ASSERT_TRUE(file) << "the collection file does not hold the new shape";
        // Media that came inline is stored beside the collection, and the file names it only.
        const auto text = platform::readFile(*file).value();
        EXPECT_EQ(text.find("data:image/png"), std::string::npos);
        if (killed) {
            app.killNow();
        } else {
            EXPECT_EQ(app.quit(20s), 0);
        }
    }
    AppDriver again({home.path(), {}});
    startAndLoad(again);
    const json store = canvasStore(again);
    ASSERT_TRUE(store.contains(shapeId)) << store.dump();
    EXPECT_EQ(store[shapeId]["type"], "image");
    // Its picture is the workspace's file, which the page gets from the application's asset server.
    const std::string assetId = store[shapeId]["props"].value("assetId", "");
    ASSERT_TRUE(store.contains(assetId)) << store.dump();
    const std::string src = store[assetId]["props"].value("src", "");
    EXPECT_TRUE(src.starts_with("http://localhost:")) << src;
    EXPECT_EQ(imageWidthAt(again, src), 1) << src;
    EXPECT_EQ(again.quit(20s), 0);
}

INSTANTIATE_TEST_SUITE_P(QuitOrKilled, CanvasPersistence, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Killed" : "Quit"; });

// How often the application's log so far holds `line`.
int logLines(const AppDriver& app, std::string_view line) {
    const std::string log = platform::readFile(app.stderrPath()).value_or("");
    int count = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++count;
    return count;
}

std::vector<std::string> assetFiles(const fs::path& home) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(workspaceFolder(home) / "assets", error)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

// A collection saved with a picture inline: its first save moves the picture into the workspace's
// assets and the canvas then shows it from there, so later saves have nothing left to move.
TEST(CanvasPersistenceInlineMedia, APictureMovedOutOfTheFileOnceStaysMoved) {
    TempDir home;
    json document = json::parse(
        platform::readFile(fs::path(TAMSEL_SOURCE_DIR) / "tests" / "fixtures" / "canvas" / "inline-media.json")
            .value());
    // Only the inline picture, large enough to see.
    for (const char* id : {"shape:loopback", "asset:loopback", "shape:stored", "asset:stored"}) {
        document["store"].erase(id);
    }
    document["store"]["shape:inline"]["props"]["w"] = 320;
    document["store"]["shape:inline"]["props"]["h"] = 240;
    home.writeFile("data/Kivoden/canvas-main.tldr.json", document.dump());

    AppDriver app({home.path(), {}});
    startAndLoad(app);
    placeText(app, "First edit", 0);
    waitForSave(app);
    EXPECT_EQ(logLines(app, "Safety-net converted 1 assets"), 1);
    // The page is given the picture's address once the file names it.
    const auto moved = waitForStore(app, 30s, [](const json& store) {
        return store["asset:inline"]["props"].value("src", "").starts_with("http://localhost:");
    });
    ASSERT_TRUE(moved) << "the page still holds the picture inline: " << canvasStore(app)["asset:inline"].dump();
    const std::string address = (*moved)["asset:inline"]["props"]["src"];
    const auto file = collectionFileHolding(home.path(), "asset:inline");
    ASSERT_TRUE(file);
    const std::string stored = json::parse(platform::readFile(*file).value())["store"]["asset:inline"]["props"]["src"];
    ASSERT_TRUE(stored.starts_with("/assets/")) << stored;
    EXPECT_TRUE(address.ends_with(stored)) << address << " for " << stored;
    const auto filesAfterFirstSave = assetFiles(home.path());

    // The next edit's save finds nothing inline any more.
    placeText(app, "Second edit", 100);
    waitForSave(app);
    EXPECT_EQ(logLines(app, "Safety-net converted"), 1) << "a later save moved media again";
    EXPECT_EQ(assetFiles(home.path()), filesAfterFirstSave);
    EXPECT_EQ(json::parse(platform::readFile(*file).value())["store"]["asset:inline"]["props"]["src"], stored);
    const auto shown = snapshotShowing(app, screenshotPath(home.path(), "inline-picture-moved"), 0.02, 30s);
    ASSERT_TRUE(shown);
    EXPECT_GT(shown->nonBackgroundFraction, 0.02) << "the moved picture is not drawn";
    EXPECT_EQ(app.quit(20s), 0);
}

TEST(CanvasPersistenceHostile, ATruncatedCollectionFileIsReportedAndNeverWrittenOver) {
    TempDir home;
    const std::string truncated = R"({"schema":{"schemaVersion":2,"sequences":{}},"store":{"shape:a":{"typeN)";
    const fs::path file = home.writeFile("data/Kivoden/canvas-main.tldr.json", truncated);

    AppDriver app({home.path(), {}});
    ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor (its stderr follows)";
    const auto failure = app.waitForEvent("canvasLoadFailed", kPageAnswerLimit);
    ASSERT_TRUE(failure) << "the load did not fail";
    EXPECT_NE(json::parse(*failure).get<std::string>().find("Failed to decode snapshot"), std::string::npos)
        << *failure;

    // Edits and the save on quitting leave the file as it was.
    ASSERT_FALSE(placeImage(app).empty());
    EXPECT_EQ(app.quit(20s), 0);
    EXPECT_EQ(platform::readFile(file).value_or(""), truncated);
}

// The backups (not the load checkpoints) that hold exactly `text`.
std::vector<fs::path> backupsHolding(const fs::path& home, const std::string& text) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(workspaceFolder(home) / "canvas-backups", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with("-checkpoint.tldr.json") && platform::readFile(entry.path()).value_or("") == text) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// A sync tool or an editor writes to the open collection file; the person's next edit is saved
// over it, but the other program's version stays among the collection's backups, byte for byte,
// and the person is told where, once.
TEST(CanvasPersistenceOutsideWrites, AnotherProgramsVersionIsKeptAndThePersonTold) {
    TempDir home;
    AppDriver app({home.path(), {}});
    startAndLoad(app);
    placeText(app, "first words", 0);
    waitForSave(app);
    const auto file = collectionFileHolding(home.path(), "first words");
    ASSERT_TRUE(file);

    json theirs = json::parse(platform::readFile(*file).value());
    theirs["store"]["shape:synced"] = theirs["store"]["document:document"];
    theirs["store"]["shape:synced"]["id"] = "shape:synced";
    const std::string outside = theirs.dump(1) + "\n";
    ASSERT_TRUE(platform::writeFileAtomically(*file, outside));

    placeText(app, "second words", 100);
    waitForSave(app);
    const std::string ours = platform::readFile(*file).value();
    EXPECT_NE(ours.find("second words"), std::string::npos);
    const auto kept = backupsHolding(home.path(), outside);
    ASSERT_EQ(kept.size(), 1u) << "the other program's version is not kept";
    EXPECT_EQ(toldOnceShown(app), std::vector<std::string>{"The collection was changed by another program; that "
                                                           "version is kept in canvas-backups/" +
                                                           kept[0].filename().string()});
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "outside-version-kept"), kPageAnswerLimit));

    // The application's own writes are no other program's.
    placeText(app, "third words", 200);
    waitForSave(app);
    EXPECT_EQ(logLines(app, "changed by another program; that version is kept in"), 1);
    EXPECT_EQ(backupsHolding(home.path(), outside).size(), 1u);
    EXPECT_EQ(toasts(app).size(), 1u) << "told more than once";
    EXPECT_EQ(app.quit(20s), 0);
}

// A save sends only what changed since the save before, and the native side applies it to the
// document it holds; whatever the edit (records added, changed, removed, brought back by undo,
// media moved out of the document), the file is what the page's whole snapshot would give.
TEST(CanvasPersistenceChanges, EverySaveWritesWhatThePagesWholeSnapshotWould) {
    TempDir home;
    AppDriver app({home.path(), {}});
    startAndLoad(app);
    const auto call = [&](std::string_view function, const json& arguments) {
        std::string error;
        const auto answer = app.call(std::string(function), arguments.dump(), kPageAnswerLimit, &error);
        EXPECT_TRUE(answer) << function << ": " << error;
        return answer ? json::parse(*answer) : json();
    };
    const auto whole = [&] {
        // The file holds the addresses of this run's asset server relative.
        static const std::regex ownAddress(R"re("(src|resolvedSrc)":"http://localhost:[0-9]+/[0-9a-f]{32}/assets/)re");
        return std::regex_replace(call(functions::KivoGetCanvasState::kName, json::array()).get<std::string>(),
                                  ownAddress, R"("$1":"/assets/)");
    };
    placeText(app, "first words", 0);
    waitForSave(app);
    const auto file = collectionFileHolding(home.path(), "first words");
    ASSERT_TRUE(file);
    std::string pageId;
    const std::pair<const char*, std::function<void()>> edits[] = {
        {"a second text", [&] { placeText(app, "second words ü 😀", 200); }},
        {"a picture given inline", [&] { placeImage(app); }},
        {"a page added",
         [&] {
             pageId = call(functions::TldrawCreatePage::kName, json::array({"Second"})).value("currentPageId", "");
         }},
        {"a text on it", [&] { placeText(app, "third words", 0); }},
        {"the page renamed",
         [&] {
             call(functions::TldrawRenamePage::kName, json::array({pageId, "Renamed"}));
         }},
        {"undone", [&] { call(functions::TldrawUndo::kName, json::array()); }},
        {"undone again", [&] { call(functions::TldrawUndo::kName, json::array()); }},
        {"redone", [&] { call(functions::TldrawRedo::kName, json::array()); }},
        {"the page deleted", [&] { call(functions::TldrawDeletePage::kName, json::array({pageId})); }},
    };
    for (const auto& [name, edit] : edits) {
        edit();
        // A save may set off another (moved media reach the page by their new addresses): the file
        // comes to the page's whole snapshot once the page is quiet.
        std::string expected;
        std::string written;
        for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
            expected = whole();
            written = platform::readFile(*file).value_or("");
            if (written == expected) break;
            (void)app.waitForEvent("canvasSaved", 2s);
        }
        EXPECT_EQ(written, expected) << name;
    }
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "saved-changes"), kPageAnswerLimit));
    const std::string last = whole();
    EXPECT_EQ(app.quit(20s), 0);
    EXPECT_EQ(platform::readFile(*file).value_or(""), last);
}

// Replaces `from` in `text` once, where it stands; the test fails when it is not there.
void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// A collection the application wrote, then given a record of an older version (the load migrates
// it) and a record written in another form than the page writes. The first save after its load
// takes only what changed since, and the file is still what the page's whole snapshot would give,
// with both records as the page holds them.
TEST(CanvasPersistenceChanges, TheFirstSaveAfterALoadWritesWhatThePagesWholeSnapshotWould) {
    TempDir home;
    fs::path file;
    {
        AppDriver app({home.path(), {}});
        startAndLoad(app);
        placeText(app, "written before", 0);
        waitForSave(app);
        const auto holding = collectionFileHolding(home.path(), "written before");
        ASSERT_TRUE(holding);
        file = *holding;
        EXPECT_EQ(app.quit(20s), 0);
    }
    std::string text = platform::readFile(file).value();
    // In the file's order, so that a record written back is the text the file holds.
    const auto store = nlohmann::ordered_json::parse(text)["store"];
    std::string textShape;
    for (const auto& [id, record] : store.items()) {
        if (record.value("type", "") == "text" && record.value("x", 0.0) == 500) textShape = id;
    }
    ASSERT_FALSE(textShape.empty()) << text;
    ASSERT_TRUE(store.contains("document:document") && store.at("document:document").contains("meta"));
    auto older = store.at("document:document");
    older.erase("meta");
    ASSERT_NO_FATAL_FAILURE(replaceOnce(text, R"("document:document":)" + store.at("document:document").dump(),
                                        R"("document:document":)" + older.dump()));
    ASSERT_NO_FATAL_FAILURE(replaceOnce(text, R"("com.tldraw.document":2)", R"("com.tldraw.document":1)"));
    ASSERT_NO_FATAL_FAILURE(
        replaceOnce(text, json(textShape).dump() + R"(:{"x":500,)", json(textShape).dump() + R"(:{"x":500.0,)"));
    ASSERT_TRUE(platform::writeFileAtomically(file, text));

    AppDriver app({home.path(), {}});
    startAndLoad(app);
    const auto whole = [&] {
        std::string error;
        const auto answer = app.call(std::string(functions::KivoGetCanvasState::kName), "[]", kPageAnswerLimit, &error);
        EXPECT_TRUE(answer) << error;
        // The file holds the addresses of this run's asset server relative.
        static const std::regex ownAddress(R"re("(src|resolvedSrc)":"http://localhost:[0-9]+/[0-9a-f]{32}/assets/)re");
        return answer ? std::regex_replace(json::parse(*answer).get<std::string>(), ownAddress, R"("$1":"/assets/)")
                      : std::string();
    };
    placeText(app, "written after", 200);
    std::string expected;
    std::string written;
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
        expected = whole();
        written = platform::readFile(file).value_or("");
        if (written == expected && written.find("written after") != std::string::npos) break;
        (void)app.waitForEvent("canvasSaved", 2s);
    }
    EXPECT_EQ(written, expected);
    const json saved = json::parse(written)["store"];
    EXPECT_EQ(saved["document:document"].value("meta", json()), json::object());
    EXPECT_NE(written.find(json(textShape).dump() + R"(:{"x":500,)"), std::string::npos);
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing
