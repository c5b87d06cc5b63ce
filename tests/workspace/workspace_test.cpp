#include "workspace/workspace.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/logger.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::workspace {
namespace {

namespace fs = std::filesystem;
using platform::LogCapture;
using platform::LogLevel;
using platform::SettingsStore;
using tamsel::testing::TempDir;

constexpr const char* kSubfolders[] = {"assets", "interactions", "canvas-backups", "archives", "unloadable", ".tamsel"};

struct Resolution : ::testing::Test {
    TempDir dir;
    SettingsStore defaults{dir / "config" / "settings.json"};
    SecurityScopedBookmarkManager bookmarks{defaults};
    fs::path support = dir / "data";
};

TEST_F(Resolution, NothingStoredGivesTheDefaultFolderWithAllSubfolders) {
    LogCapture log;
    const Workspace workspace = Workspace::resolveCurrent(defaults, bookmarks, support);
    EXPECT_EQ(workspace.folderURL, support / "Kivoden");
    for (const char* sub : kSubfolders) {
        EXPECT_TRUE(fs::is_directory(workspace.folderURL / sub)) << sub;
    }
    EXPECT_TRUE(log.contains(LogLevel::info, "📑 No stored bookmark found"));
    EXPECT_FALSE(defaults.value(SecurityScopedBookmarkManager::kBookmarkKey));
}

TEST_F(Resolution, LegacyFolderIsMigratedToABookmarkAndTheLegacyKeyStays) {
    const fs::path chosen = dir / "My Work";
    fs::create_directories(chosen);
    for (const std::string& legacy : {"file://" + (dir.path() / "My%20Work").string(), chosen.string()}) {
        SCOPED_TRACE(legacy);
        ASSERT_TRUE(defaults.remove(SecurityScopedBookmarkManager::kBookmarkKey));
        ASSERT_TRUE(defaults.set(kLegacyFolderURLKey, legacy));
        const Workspace workspace = Workspace::resolveCurrent(defaults, bookmarks, support);
        EXPECT_EQ(workspace.folderURL, chosen);
        EXPECT_EQ(defaults.string(SecurityScopedBookmarkManager::kBookmarkKey), chosen.string());
        EXPECT_EQ(defaults.string(kLegacyFolderURLKey), legacy);
        EXPECT_EQ(bookmarks.activeURL(), chosen);
    }
    // The next start takes the bookmark even when the legacy key names something else.
    ASSERT_TRUE(defaults.set(kLegacyFolderURLKey, "file:///nowhere/at/all"));
    EXPECT_EQ(Workspace::resolveCurrent(defaults, bookmarks, support).folderURL, chosen);
}

TEST_F(Resolution, UnusableLegacyValuesFallBackToTheDefaultWithoutABookmark) {
    for (const std::string& legacy :
         {std::string(""), std::string("not a url"), "file://" + (dir.path() / "gone").string(),
          std::string("https://example.invalid/folder")}) {
        SCOPED_TRACE(legacy);
        ASSERT_TRUE(defaults.set(kLegacyFolderURLKey, legacy));
        EXPECT_EQ(Workspace::resolveCurrent(defaults, bookmarks, support).folderURL, support / "Kivoden");
        EXPECT_FALSE(defaults.value(SecurityScopedBookmarkManager::kBookmarkKey));
    }
}

TEST_F(Resolution, StaleBookmarkIsRefreshedUnderTheSameKey) {
    const fs::path real = dir / "real";
    fs::create_directories(real);
    fs::create_directory_symlink(real, dir / "link");
    ASSERT_TRUE(defaults.set(SecurityScopedBookmarkManager::kBookmarkKey, (dir / "link").string()));
    LogCapture log;
    EXPECT_EQ(Workspace::resolveCurrent(defaults, bookmarks, support).folderURL, real);
    EXPECT_EQ(defaults.string(SecurityScopedBookmarkManager::kBookmarkKey), real.string());
    EXPECT_TRUE(log.contains(LogLevel::error, "⚠️ Bookmark is stale, attempting to refresh..."));
}

TEST_F(Resolution, BrokenBookmarksFallBackAndStayStored) {
    const fs::path file = dir.writeFile("a-file", "x");
    for (const nlohmann::json& stored : {nlohmann::json(42), nlohmann::json("relative/path"),
                                         nlohmann::json((dir / "missing").string()), nlohmann::json(file.string())}) {
        SCOPED_TRACE(stored.dump());
        ASSERT_TRUE(defaults.set(SecurityScopedBookmarkManager::kBookmarkKey, stored));
        EXPECT_EQ(Workspace::resolveCurrent(defaults, bookmarks, support).folderURL, support / "Kivoden");
        EXPECT_EQ(defaults.value(SecurityScopedBookmarkManager::kBookmarkKey), stored);
    }
}

// Resolving over the caller's own store reads the bookmark from it and migrates into it: no other
// store (the user's real defaults) is read or written.
TEST_F(Resolution, TheBookmarkLivesInTheStoreTheCallerGave) {
    const fs::path chosen = dir / "Chosen";
    fs::create_directories(chosen);
    ASSERT_TRUE(defaults.set(SecurityScopedBookmarkManager::kBookmarkKey, chosen.string()));
    EXPECT_EQ(Workspace::resolveCurrent(defaults).folderURL, chosen);

    const fs::path legacy = dir / "Legacy";
    fs::create_directories(legacy);
    ASSERT_TRUE(defaults.remove(SecurityScopedBookmarkManager::kBookmarkKey));
    ASSERT_TRUE(defaults.set(kLegacyFolderURLKey, legacy.string()));
    EXPECT_EQ(Workspace::resolveCurrent(defaults).folderURL, legacy);
    EXPECT_EQ(defaults.string(SecurityScopedBookmarkManager::kBookmarkKey), legacy.string());
}

TEST(WorkspaceFolder, CreateSubfoldersReportsTheFirstFailure) {
    TempDir dir;
    dir.writeFile("ws/archives", "a file where a folder belongs");
    const Workspace workspace{dir / "ws"};
    const auto made = workspace.createSubfolders();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().path, dir / "ws" / "archives");
    EXPECT_TRUE(fs::is_directory(dir / "ws" / "canvas-backups"));
    EXPECT_FALSE(fs::exists(dir / "ws" / "unloadable"));
}

TEST(WorkspaceFolder, CanvasFileOfASlug) {
    struct Case {
        const char* name;
        std::vector<const char*> files;
        const char* slug;
        const char* expected;
        std::vector<const char*> afterwards;  // files that must exist afterwards
        std::vector<const char*> gone;
    };
    const Case cases[] = {
        {"untitled prefers the legacy file",
         {"canvas.tldr.json", "canvas-untitled.tldr.json"},
         "untitled",
         "canvas.tldr.json",
         {},
         {}},
        {"main falls back to the legacy file", {"canvas.tldr.json"}, "main", "canvas.tldr.json", {}, {}},
        {"main's older name is moved first",
         {"canvas.tldr.json", "canvas-main.json"},
         "main",
         "canvas-main.tldr.json",
         {"canvas-main.tldr.json"},
         {"canvas-main.json"}},
        {"older name moved",
         {"canvas-ideas.json"},
         "ideas",
         "canvas-ideas.tldr.json",
         {"canvas-ideas.tldr.json"},
         {"canvas-ideas.json"}},
        {"both names: nothing touched",
         {"canvas-ideas.json", "canvas-ideas.tldr.json"},
         "ideas",
         "canvas-ideas.tldr.json",
         {"canvas-ideas.json", "canvas-ideas.tldr.json"},
         {}},
        {"new collection", {}, "fresh", "canvas-fresh.tldr.json", {}, {"canvas-fresh.tldr.json"}},
        {"exact slug comparison", {"canvas.tldr.json"}, "Main", "canvas-Main.tldr.json", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const char* file : c.files) {
            dir.writeFile(file, file);
        }
        const Workspace workspace{dir.path()};
        EXPECT_EQ(workspace.canvasFilePath(c.slug), dir / c.expected);
        for (const char* file : c.afterwards) {
            EXPECT_TRUE(fs::exists(dir / file)) << file;
        }
        for (const char* file : c.gone) {
            EXPECT_FALSE(fs::exists(dir / file)) << file;
        }
    }
}

TEST(WorkspaceFolder, MigratedCanvasKeepsItsContent) {
    TempDir dir;
    dir.writeFile("canvas-ideas.json", "{\"store\":{}}");
    Workspace{dir.path()}.canvasFilePath("ideas");
    EXPECT_EQ(dir.readFile("canvas-ideas.tldr.json"), "{\"store\":{}}");
}

TEST(WorkspaceNames, Slugs) {
    const std::pair<std::string, std::string> cases[] = {
        {"My Collection!", "My-Collection"},
        {"a  b", "a-b"},
        {"-x-", "-x-"},
        {"!!!", "canvas"},
        {"", "canvas"},
        {"****", "canvas"},
        {"Été 2024", "Été-2024"},
        {"snake_case", "snake_case"},
        {"../../etc/passwd", "etc-passwd"},
        {"e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9"},
        {"bad\xFFutf8", "bad-utf8"},
        {"日本語 ノート", "日本語-ノート"},
    };
    for (const auto& [name, slug] : cases) {
        EXPECT_EQ(Workspace::slug(name), slug) << name;
    }
}

TEST(WorkspaceNames, Titles) {
    struct Case {
        const char* text;
        bool isFileName;
        const char* expected;
    };
    const Case cases[] = {
        {"my-great_idea", false, "My Great Idea"},
        {"canvas-mood-board.tldr.json", true, "Mood Board"},
        {"---", false, "---"},
        {"canvas-.tldr.json", true, "FALLBACK"},
        {"notes.txt", true, "Notes.txt"},
        {"canvas-x.json", true, "X"},
        {"canvas-x.json", false, "Canvas X.json"},
        {"straße", false, "Straße"},
        {"ßig", false, "SSig"},
        {"  ", false, "  "},
        {"éa-b", false, "Éa B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Workspace::displayTitle(c.text, c.isFileName, "FALLBACK"), c.expected) << c.text;
    }
}

TEST(WorkspaceNames, ClassificationAndDisplayNames) {
    struct Case {
        const char* name;
        bool isDirectory;
        const char* slug;
        bool legacy;
        bool recognized;
        const char* displayName;
    };
    const Case cases[] = {
        {"canvas-y.tldr.json", true, "canvas-y-tldr-json", false, false, "Y"},
        {"canvas.tldr.json", false, "untitled", true, true, "Default Collection"},
        {"canvas-main.tldr.json", false, "main", false, true, "Main"},
        {"canvas-MAIN.tldr.json", false, "MAIN", false, true, "MAIN"},
        {"canvas-my ideas.tldr.json", false, "my ideas", false, true, "My ideas"},
        {"canvas-old.json", false, "old", true, true, "Old"},
        {"Mood board.tldr.json", false, "Mood-board", false, true, "Mood Board"},
        {"sketch.tldr", false, "sketch", false, true, "Sketch"},
        {"data.json", false, "data", true, true, "Data"},
        {"notes.txt", false, "notes-txt", false, false, "Notes.txt"},
        {"canvas-\xFF.tldr.json", false, "canvas--tldr-json", false, false, "\xEF\xBF\xBD"},
    };
    const Workspace workspace{"/ws"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = workspace.classify(FolderEntry{c.name, fs::path("/ws") / c.name, c.isDirectory, {}});
        EXPECT_EQ(info.slug, c.slug);
        EXPECT_EQ(info.isLegacyFormat, c.legacy);
        EXPECT_EQ(info.isRecognizedCollection, c.recognized);
        EXPECT_EQ(info.isDirectory, c.isDirectory);
        EXPECT_EQ(info.filename, c.name);
        EXPECT_EQ(info.id(), "/ws/" + std::string(c.name));
        EXPECT_EQ(info.displayName(), c.displayName);
    }
}

}  // namespace
}  // namespace tamsel::workspace
