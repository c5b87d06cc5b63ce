#include "workspace/disk_utils.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/dates.hpp"
#include "platform/logger.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::workspace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::LogCapture;
using platform::LogLevel;
using tamsel::testing::TempDir;

Date at(const char* iso) {
    return Date(*platform::parseIso8601(iso));
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(BackupNames, NamesAndStamps) {
    const Date instant = at("2025-03-07T09:05:02Z");
    EXPECT_EQ(WorkspaceDiskUtils::backupTimestamp(instant), "2025-03-07T09-05-02Z");
    EXPECT_EQ(WorkspaceDiskUtils::backupFileName("main", instant), "canvas-main-2025-03-07T09-05-02Z.tldr.json");
    EXPECT_EQ(WorkspaceDiskUtils::checkpointFileName("main", instant),
              "canvas-main-2025-03-07T09-05-02Z-checkpoint.tldr.json");

    EXPECT_EQ(WorkspaceDiskUtils::date("2025-03-07T09-05-02Z"), instant);
    EXPECT_EQ(WorkspaceDiskUtils::date("T2025-03-07TT09-05-02ZT"), instant);
    for (const char* bad : {"2025-03-07 09-05-02Z", "2025-03-07T09-05-02ZT1", "", "T", "2025-03-07T09-05-02",
                            "2025-02-30T09-05-02Z", "2025-03-07T09-05-02-checkpoint"}) {
        EXPECT_FALSE(WorkspaceDiskUtils::date(bad)) << bad;
    }
}

TEST(BackupNames, BackupDateBelongsToOneCollection) {
    const Date instant = at("2025-03-07T09:05:02Z");
    struct Case {
        const char* name;
        const char* slug;
        bool isBackup;
    };
    const Case cases[] = {
        {"canvas-main-2025-03-07T09-05-02Z.tldr.json", "main", true},
        {"canvas_2025-03-07T09-05-02Z.json", "main", true},
        {"canvas_2025-03-07T09-05-02Z.json", "canvas", false},
        {"canvas-a-b-2025-03-07T09-05-02Z.tldr.json", "a", false},
        {"canvas-a-b-2025-03-07T09-05-02Z.tldr.json", "a-b", true},
        {"canvas-main-2025-03-07T09-05-02Z-checkpoint.tldr.json", "main", false},
        {"canvas-main-2025-03-07T09-05-02Z.json", "main", false},
        {"Canvas-main-2025-03-07T09-05-02Z.tldr.json", "main", false},
        {"canvas-main-.tldr.json", "main", false},
    };
    for (const Case& c : cases) {
        const auto date = WorkspaceDiskUtils::backupDate(c.name, c.slug);
        EXPECT_EQ(date.has_value(), c.isBackup) << c.name << " / " << c.slug;
        if (date) {
            EXPECT_EQ(*date, instant);
        }
    }
}

struct Backups : ::testing::Test {
    TempDir dir;
    Workspace workspace{dir.path()};
    fs::path folder = dir / "canvas-backups";
    Date now = at("2025-03-31T12:00:00Z");  // a Monday
    BackupPruneClock clock{now, "UTC", "en_US"};

    void SetUp() override { fs::create_directories(folder); }
    std::string backup(const std::string& slug, Date when) {
        const std::string name = WorkspaceDiskUtils::backupFileName(slug, when);
        dir.writeFile(fs::path("canvas-backups") / name, slug);
        return name;
    }
};

TEST_F(Backups, FewerThanTenAreNeverPruned) {
    for (int i = 0; i < 9; ++i) {
        backup("main", now - std::chrono::days(40 * i));
    }
    LogCapture log;
    ASSERT_TRUE(WorkspaceDiskUtils::pruneBackups(workspace, "main", clock));
    EXPECT_EQ(namesIn(folder).size(), 9u);
    EXPECT_TRUE(log.contains(LogLevel::debug, "🗂️ [BACKUP PRUNING] Skipping pruning: only 9 files (need 10+)"));
}

TEST_F(Backups, SafetyCheckStopsARunThatWouldKeepFewerThanTen) {
    for (int i = 0; i < 20; ++i) {
        backup("main", now - std::chrono::minutes(i));
    }
    LogCapture log;
    ASSERT_TRUE(WorkspaceDiskUtils::pruneBackups(workspace, "main", clock));
    EXPECT_EQ(namesIn(folder).size(), 20u);
    EXPECT_TRUE(log.contains(LogLevel::debug,
                             "🗂️ [BACKUP PRUNING] Safety check: would keep only 5 files. Aborting pruning."));
}

TEST_F(Backups, RetentionKeepsRecentHourlyDailyWeeklyAndMonthlyBackupsOfOneCollectionOnly) {
    std::vector<std::string> daily;
    for (int k = 0; k < 60; ++k) {
        daily.push_back(backup("main", now - std::chrono::days(k)));
    }
    // Neighbours that the pruning of "main" must not touch.
    const std::set<std::string> bystanders = {
        backup("main-2", now - std::chrono::days(90)),
        WorkspaceDiskUtils::checkpointFileName("main", now - std::chrono::days(90)),
        "canvas-main-notatime.tldr.json",
        "canvas_2025-01-01T00-00-00Z.json.bak",
    };
    for (const auto& name : bystanders) {
        dir.writeFile(fs::path("canvas-backups") / name, "x");
    }
    LogCapture log;
    ASSERT_TRUE(WorkspaceDiskUtils::pruneBackups(workspace, "main", clock));

    // 5 newest; days 5 and 6 (one per day of the last week); the newest of each week before four
    // weeks back (24 Mar, 22 Mar, 15 Mar, 8 Mar, weeks starting on Sunday); the newest of each
    // month before that (3 Mar, 28 Feb, 31 Jan).
    std::set<std::string> expected = bystanders;
    for (const int k : {0, 1, 2, 3, 4, 5, 6, 7, 9, 16, 23, 28, 31, 59}) {
        expected.insert(daily[static_cast<std::size_t>(k)]);
    }
    EXPECT_EQ(namesIn(folder), expected);
    EXPECT_TRUE(log.contains(LogLevel::debug, "🗂️ [BACKUP PRUNING] Found 60 collection backup files"));
    EXPECT_TRUE(log.contains(LogLevel::debug, "🗂️ [BACKUP PRUNING] Retention policy keeps 14 files"));
    EXPECT_TRUE(log.contains(LogLevel::debug, "🗂️ [BACKUP PRUNING] Deleted 46 old backup files"));
}

TEST_F(Backups, LegacyMainBackupsArePrunedWithMain) {
    for (int k = 0; k < 12; ++k) {
        dir.writeFile(fs::path("canvas-backups") /
                          ("canvas_" + WorkspaceDiskUtils::backupTimestamp(now - std::chrono::days(40 * k)) + ".json"),
                      "x");
    }
    ASSERT_TRUE(WorkspaceDiskUtils::pruneBackups(workspace, "canvas", clock));
    EXPECT_EQ(namesIn(folder).size(), 12u);
    ASSERT_TRUE(WorkspaceDiskUtils::pruneBackups(workspace, "main", clock));
    EXPECT_EQ(namesIn(folder).size(), 12u);  // one per month, all kept
}

TEST_F(Backups, ListingFailuresAreReportedAndMissingFolderIsLogged) {
    fs::remove(folder);
    LogCapture log;
    EXPECT_TRUE(WorkspaceDiskUtils::pruneBackups(workspace, "main", clock));
    EXPECT_TRUE(log.contains(LogLevel::error, "🗂️ [BACKUP PRUNING] No backup directory found at "));
    EXPECT_TRUE(WorkspaceDiskUtils::pruneCheckpoints(workspace, "main"));
    EXPECT_TRUE(WorkspaceDiskUtils::normalizeLegacyBackups(workspace, "main"));

    dir.writeFile("canvas-backups", "a file where the folder belongs");
    EXPECT_FALSE(WorkspaceDiskUtils::pruneBackups(workspace, "main", clock));
    EXPECT_FALSE(WorkspaceDiskUtils::pruneCheckpoints(workspace, "main"));
    EXPECT_FALSE(WorkspaceDiskUtils::normalizeLegacyBackups(workspace, "main"));
    WorkspaceDiskUtils::normalizeBackupNames(workspace);
    EXPECT_TRUE(log.contains(LogLevel::error, "⚠️ Failed to normalize legacy backups for workspace "));
    EXPECT_EQ(dir.readFile("canvas-backups"), "a file where the folder belongs");
}

TEST_F(Backups, CheckpointsKeepTheFiveNewestByModificationDate) {
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        // Names and modification dates disagree on purpose: the dates decide.
        const std::string name = WorkspaceDiskUtils::checkpointFileName("a", now - std::chrono::hours(i));
        const auto path = dir.writeFile(fs::path("canvas-backups") / name, "x");
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
        names.push_back(name);
    }
    const std::string otherCollection = WorkspaceDiskUtils::checkpointFileName("a-b", now - 100h);
    const std::string backupOfA = backup("a", now - 100h);
    dir.writeFile(fs::path("canvas-backups") / otherCollection, "x");
    LogCapture log;
    ASSERT_TRUE(WorkspaceDiskUtils::pruneCheckpoints(workspace, "a"));
    EXPECT_FALSE(fs::exists(folder / names[0]));
    for (int i = 1; i < 6; ++i) {
        EXPECT_TRUE(fs::exists(folder / names[static_cast<std::size_t>(i)]));
    }
    EXPECT_TRUE(fs::exists(folder / otherCollection));
    EXPECT_TRUE(fs::exists(folder / backupOfA));
    EXPECT_TRUE(log.contains(LogLevel::debug, "🗂️ [CHECKPOINT PRUNING] Kept 5, deleted 1 old checkpoints"));

    log.clear();
    ASSERT_TRUE(WorkspaceDiskUtils::pruneCheckpoints(workspace, "a"));
    EXPECT_TRUE(log.records("WorkspaceDiskUtils").empty());
}

TEST_F(Backups, StartUpNormalisationRenamesOlderBackupNames) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> before;  // name, content
        std::set<std::string> after;
        std::string checkName;
        std::string checkContent;
    };
    const Case cases[] = {
        {{{"main_2025-03-07T09-05-02Z.json", "old"}},
         {"canvas-main-2025-03-07T09-05-02Z.tldr.json"},
         "canvas-main-2025-03-07T09-05-02Z.tldr.json",
         "old"},
        {{{"canvas_2025-03-07T09-05-02Z.json", "legacy main"}},
         {"canvas-main-2025-03-07T09-05-02Z.tldr.json"},
         "canvas-main-2025-03-07T09-05-02Z.tldr.json",
         "legacy main"},
        {{{"main_2025-03-07T09-05-02Z.json", "old"}, {"canvas-main-2025-03-07T09-05-02Z.tldr.json", "new"}},
         {"canvas-main-2025-03-07T09-05-02Z.tldr.json"},
         "canvas-main-2025-03-07T09-05-02Z.tldr.json",
         "new"},
        {{{"My Ideas_2025-03-07T09-05-02Z.tldr.json", "x"}},
         {"canvas-My-Ideas-2025-03-07T09-05-02Z.tldr.json"},
         "canvas-My-Ideas-2025-03-07T09-05-02Z.tldr.json",
         "x"},
        {{{"canvas-main-2025-03-07T09-05-02Z-checkpoint.tldr.json", "c"},
          {"notes.txt", "n"},
          {"canvas-canvas-2025-03-07T09-05-02Z.tldr.json", "slug canvas"}},
         {"canvas-main-2025-03-07T09-05-02Z-checkpoint.tldr.json", "notes.txt",
          "canvas-canvas-2025-03-07T09-05-02Z.tldr.json"},
         "canvas-canvas-2025-03-07T09-05-02Z.tldr.json",
         "slug canvas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.front().first);
        TempDir local;
        for (const auto& [name, content] : c.before) {
            local.writeFile(fs::path("canvas-backups") / name, content);
        }
        fs::create_directories(local / "canvas-backups" / "main_2025-03-07T09-05-02Z.json.d");
        WorkspaceDiskUtils::normalizeBackupNames(Workspace{local.path()});
        auto after = c.after;
        after.insert("main_2025-03-07T09-05-02Z.json.d");
        EXPECT_EQ(namesIn(local / "canvas-backups"), after);
        EXPECT_EQ(local.readFile(fs::path("canvas-backups") / c.checkName), c.checkContent);
    }
}

TEST_F(Backups, LegacyMainBackupsMoveOnlyForMainAndNeverOverTheCurrentName) {
    dir.writeFile("canvas-backups/canvas_2025-03-07T09-05-02Z.json", "legacy 1");
    dir.writeFile("canvas-backups/canvas_2025-03-08T09-05-02Z.json", "legacy 2");
    dir.writeFile("canvas-backups/canvas-main-2025-03-08T09-05-02Z.tldr.json", "current");
    ASSERT_TRUE(WorkspaceDiskUtils::normalizeLegacyBackups(workspace, "ideas"));
    EXPECT_EQ(namesIn(folder).size(), 3u);
    ASSERT_TRUE(WorkspaceDiskUtils::normalizeLegacyBackups(workspace, "main"));
    EXPECT_EQ(namesIn(folder),
              (std::set<std::string>{"canvas-main-2025-03-07T09-05-02Z.tldr.json", "canvas_2025-03-08T09-05-02Z.json",
                                     "canvas-main-2025-03-08T09-05-02Z.tldr.json"}));
    EXPECT_EQ(dir.readFile("canvas-backups/canvas-main-2025-03-07T09-05-02Z.tldr.json"), "legacy 1");
    EXPECT_EQ(dir.readFile("canvas-backups/canvas-main-2025-03-08T09-05-02Z.tldr.json"), "current");
}

TEST_F(Backups, ArchiveReplacesASameSecondArchiveButUnloadableNeverReplaces) {
    const auto info = [&](const std::string& slug, const std::string& file) {
        return Workspace::CollectionInfo{slug, dir / file, file, std::nullopt, false, true, false};
    };
    dir.writeFile("canvas-ideas.tldr.json", "first");
    auto archived = WorkspaceDiskUtils::moveToArchives(info("ideas", "canvas-ideas.tldr.json"), workspace, now);
    ASSERT_TRUE(archived);
    EXPECT_EQ(*archived, dir / "archives" / "canvas-ideas-2025-03-31T12-00-00Z.tldr.json");
    dir.writeFile("canvas-ideas.tldr.json", "second");
    ASSERT_TRUE(WorkspaceDiskUtils::moveToArchives(info("ideas", "canvas-ideas.tldr.json"), workspace, now));
    EXPECT_EQ(dir.readFile("archives/canvas-ideas-2025-03-31T12-00-00Z.tldr.json"), "second");
    EXPECT_FALSE(fs::exists(dir / "canvas-ideas.tldr.json"));

    dir.writeFile("x.tldr.json", "one");
    auto unloadable = WorkspaceDiskUtils::moveToUnloadable(info("", "x.tldr.json"), workspace, now);
    ASSERT_TRUE(unloadable);
    EXPECT_EQ(*unloadable, dir / "unloadable" / "canvas-x-tldr-json-2025-03-31T12-00-00Z.tldr.json");
    dir.writeFile("x.tldr.json", "two");
    auto again = WorkspaceDiskUtils::moveToUnloadable(info("", "x.tldr.json"), workspace, now);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, EEXIST);
    EXPECT_EQ(dir.readFile("x.tldr.json"), "two");
    EXPECT_EQ(dir.readFile("unloadable/canvas-x-tldr-json-2025-03-31T12-00-00Z.tldr.json"), "one");

    auto vanished = WorkspaceDiskUtils::moveToArchives(info("gone", "canvas-gone.tldr.json"), workspace, now);
    EXPECT_FALSE(vanished);
}

}  // namespace
}  // namespace tamsel::workspace
