/*
 * Runs the start-up helpers against a real settings file and a real folder tree, each test in its
 * own temporary directory. What is checked is what a helper left in the store or on disk, besides
 * the value it returned. The identifier test closes one store and opens a second on the same file
 * to play a later start.
 */
#include "app/app_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "jobs/executor_inputs.hpp"
#include "platform/settings_store.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(AppStateTest, TheTemporaryCollectionIdIsStoredOnceAndReadOnLaterStarts) {
    TempDir folder;
    const fs::path file = folder / "settings.json";
    platform::Uuid first;
    {
        platform::SettingsStore store(file);
        first = temporaryCollectionId(store);
        ASSERT_EQ(store.value(kTemporaryCollectionIdKey), nlohmann::json(first.text()));
    }
    // The first store is destroyed by now, so an equal identifier must have come through the file.
    platform::SettingsStore again(file);
    EXPECT_EQ(temporaryCollectionId(again), first);
    // Text that is no UUID is replaced.
    ASSERT_TRUE(again.set(kTemporaryCollectionIdKey, "not an id"));
    // The returned identifier must also be the one written back, or the next start would get yet
    // another.
    const platform::Uuid replaced = temporaryCollectionId(again);
    EXPECT_NE(replaced, first);
    EXPECT_EQ(again.value(kTemporaryCollectionIdKey), nlohmann::json(replaced.text()));
}

TEST(AppStateTest, EveryStartTurnsTheHighFidelityModeOff) {
    TempDir folder;
    platform::SettingsStore store(folder / "settings.json");
    // A mode left on, a value of the wrong type and no value at all. The null entry stands for the
    // missing key and is removed below, not stored.
    for (const nlohmann::json& stored : {nlohmann::json(true), nlohmann::json("yes"), nlohmann::json()}) {
        if (stored.is_null()) {
            ASSERT_TRUE(store.remove(jobs::kHighFidelityModeEnabledKey));
        } else {
            ASSERT_TRUE(store.set(jobs::kHighFidelityModeEnabledKey, stored));
        }
        resetHighFidelityMode(store);
        EXPECT_EQ(store.value(jobs::kHighFidelityModeEnabledKey), nlohmann::json(false)) << stored.dump();
    }
}

TEST(AppStateTest, OnlyTheOldDebugFolderIsRemoved) {
    TempDir documents;
    const fs::path debug = documents / "Kivoden" / "RunwayDebug";
    fs::create_directories(debug / "deep");
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // removal runs.
    std::ofstream(debug / "deep" / "log.txt") << "x";
    std::ofstream(documents / "Kivoden" / "kept.txt") << "x";
    removeRunwayDebugLogs(documents.path());
    EXPECT_FALSE(fs::exists(debug));
    EXPECT_TRUE(fs::exists(documents / "Kivoden" / "kept.txt"));
    // Nothing there, or no documents folder at all: nothing happens.
    removeRunwayDebugLogs(documents.path());
    removeRunwayDebugLogs(std::nullopt);
    EXPECT_TRUE(fs::exists(documents / "Kivoden" / "kept.txt"));
}

}  // namespace
}  // namespace tamsel::app
