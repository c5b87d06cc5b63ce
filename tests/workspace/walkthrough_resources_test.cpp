// The walkthrough collection shipped with the application's resources, installed the way a first
// launch installs it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "canvas/model/shape_parser.hpp"
#include "canvas/model/snapshot_processor.hpp"
#include "platform/atomic_file.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/resources.hpp"
#include "support/temp_dir.hpp"
#include "workspace/collections.hpp"

namespace tamsel::workspace {
namespace {

namespace fs = std::filesystem;
using platform::LogCapture;
using platform::LogLevel;
using platform::MainThread;

std::string read(const fs::path& file) {
    auto text = platform::readFile(file);
    EXPECT_TRUE(text.has_value()) << file;
    return text.value_or("");
}

// A first launch of a workspace with the given walkthrough resources: the manager's first refresh.
struct FirstLaunch {
    testing::TempDir dir;
    Workspace workspace{dir / "ws"};
    std::optional<WorkspacePreferencesStore> store;
    std::optional<CollectionManager> manager;

    explicit FirstLaunch(const fs::path& resources) {
        MainThread::initialize();
        fs::create_directories(workspace.folderURL);
        store.emplace(workspace, std::nullopt);
        manager.emplace(workspace, *store, resources);
        bool done = false;
        manager->refreshCollections([&] { done = true; });
        EXPECT_TRUE(MainThread::runUntil([&] { return done; }));
    }

    std::string active() { return store->preferences().get().activeCollectionSlug; }
};

TEST(Walkthrough, FirstLaunchInstallsTheShippedCollectionAndItsPictures) {
    const fs::path resources = platform::walkthroughResources();
    ASSERT_TRUE(fs::is_regular_file(resources / "WalkthroughCanvas.json")) << resources;

    LogCapture log;
    FirstLaunch launch(resources);
    const fs::path folder = launch.workspace.folderURL;
    EXPECT_EQ(read(folder / "canvas-main.tldr.json"), CollectionManager::kEmptyCollectionMarker);
    const std::string walkthrough = read(folder / "canvas-walkthrough.tldr.json");
    EXPECT_EQ(walkthrough, read(resources / "WalkthroughCanvas.json"));
    EXPECT_EQ(launch.active(), "walkthrough");

    std::set<std::string> pictures;
    for (const auto& entry : fs::directory_iterator(resources / "WalkthroughAssets")) {
        const std::string name = entry.path().filename().string();
        ASSERT_TRUE(name.starts_with("asset_")) << name;
        pictures.insert(name);
        EXPECT_EQ(read(folder / "assets" / name), read(entry.path())) << name;
    }
    EXPECT_GE(pictures.size(), 1u);

    // Every picture the walkthrough shows is now a stored asset: the first save finds nothing to
    // convert, and the collection reads without a decoding error.
    const canvas::CanvasSnapshotProcessor processor(folder, nullptr);
    const auto processed = processor.process(walkthrough);
    ASSERT_TRUE(processed.has_value()) << processed.error().message();
    EXPECT_EQ(processed->text, walkthrough);
    EXPECT_TRUE(processed->convertedAssets.empty());
    EXPECT_TRUE(canvas::ShapeDataParser::placeholderShapes(walkthrough).empty());
    const auto records = canvas::ShapeDataParser::shapeRecords(walkthrough);
    EXPECT_EQ(canvas::ShapeDataParser::parseShapes(records).size(), records.size());
    EXPECT_TRUE(log.records("ShapeDataParser").empty());
    EXPECT_FALSE(log.contains(LogLevel::error, "Failed to create"));
}

TEST(Walkthrough, ResourcesWithoutTheWalkthroughStillSeedMain) {
    testing::TempDir empty;
    const char* before = std::getenv("TAMSEL_RESOURCE_DIR");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("TAMSEL_RESOURCE_DIR", empty.path().c_str(), 1);

    LogCapture log;
    FirstLaunch launch(platform::walkthroughResources());
    EXPECT_EQ(read(launch.workspace.folderURL / "canvas-main.tldr.json"), CollectionManager::kEmptyCollectionMarker);
    EXPECT_FALSE(fs::exists(launch.workspace.folderURL / "canvas-walkthrough.tldr.json"));
    EXPECT_EQ(launch.active(), "main");
    EXPECT_TRUE(log.contains(LogLevel::error,
                             "⚠️ Failed to create walkthrough collection: Failed to create collection: "
                             "Walkthrough bundle not found"));

    if (saved) {
        ::setenv("TAMSEL_RESOURCE_DIR", saved->c_str(), 1);
    } else {
        ::unsetenv("TAMSEL_RESOURCE_DIR");
    }
}

}  // namespace
}  // namespace tamsel::workspace
