#include "platform/settings_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tamsel::platform {
namespace {

using tamsel::testing::TempDir;

TEST(SettingsStore, ValuesSurviveAReopenAndNotifyTheChangedKey) {
    TempDir dir;
    const auto file = dir / "config" / "tamsel" / "settings.json";
    {
        SettingsStore store(file);
        std::vector<std::string> changedKeys;
        store.changed().connect([&](const std::string& key) { changedKeys.push_back(key); });
        ASSERT_TRUE(store.set("a.path", "/home/u/work"));
        ASSERT_TRUE(store.set("flag", true));
        ASSERT_TRUE(store.remove("flag"));
        EXPECT_EQ(changedKeys, (std::vector<std::string>{"a.path", "flag", "flag"}));
    }
    SettingsStore reopened(file);
    EXPECT_EQ(reopened.string("a.path"), "/home/u/work");
    EXPECT_FALSE(reopened.value("flag"));
    EXPECT_TRUE(reopened.boolean("flag", true));
}

TEST(SettingsStore, WrongTypesReadAsAbsent) {
    TempDir dir;
    SettingsStore store(dir.writeFile("s.json", R"({"n": 3, "b": "yes"})"));
    EXPECT_FALSE(store.string("n"));
    EXPECT_FALSE(store.boolean("b"));
    EXPECT_EQ(store.value("n"), nlohmann::json(3));
}

TEST(SettingsStore, UnreadableFileIsSetAsideAtOnceNotOverwritten) {
    for (const std::string& bad : {std::string("{\"truncated\": "), std::string("[1,2]"), std::string("\xff\xfe{}")}) {
        SCOPED_TRACE(bad);
        TempDir dir;
        const auto file = dir.writeFile("settings.json", bad);
        SettingsStore store(file);
        EXPECT_FALSE(store.value("truncated"));
        // Where it went is known, and true, before anything is written.
        EXPECT_EQ(store.unreadableFile(), dir / "settings.json.unreadable");
        EXPECT_EQ(dir.readFile("settings.json.unreadable"), bad);
        ASSERT_TRUE(store.set("k", "v"));
        EXPECT_EQ(dir.readFile("settings.json.unreadable"), bad);
        EXPECT_EQ(SettingsStore(file).string("k"), "v");
        EXPECT_EQ(SettingsStore(file).unreadableFile(), std::nullopt);
    }
}

TEST(SettingsStore, AFolderInThePlaceOfTheFileIsSetAsideWithWhatItHolds) {
    TempDir dir;
    const auto file = dir / "settings.json";
    std::filesystem::create_directories(file);
    dir.writeFile("settings.json/kept.txt", "mine");
    SettingsStore store(file);
    EXPECT_EQ(store.unreadableFile(), dir / "settings.json.unreadable");
    EXPECT_EQ(dir.readFile("settings.json.unreadable/kept.txt"), "mine");
    ASSERT_TRUE(store.set("k", "v"));
    EXPECT_EQ(SettingsStore(file).string("k"), "v");
}

TEST(SettingsStore, AReadableOrMissingFileHasNothingSetAside) {
    TempDir dir;
    EXPECT_EQ(SettingsStore(dir / "missing.json").unreadableFile(), std::nullopt);
    EXPECT_EQ(SettingsStore(dir.writeFile("settings.json", "{}")).unreadableFile(), std::nullopt);
}

}  // namespace
}  // namespace tamsel::platform
