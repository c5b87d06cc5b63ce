#pragma once

// Naming and housekeeping of the copies of collection files: timed backups and load checkpoints in
// "canvas-backups", archived collections in "archives", files that failed to load in "unloadable".

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "workspace/workspace.hpp"

namespace tamsel::workspace {

// The calendar that buckets backups by hour, day, week and month: `now`, a time zone id and a
// locale id (which decides where weeks begin); empty ids mean the process's own.
struct BackupPruneClock {
    Date now = std::chrono::system_clock::now();
    std::string timeZoneId;
    std::string localeId;
};

struct WorkspaceDiskUtils {
    // The instant as an ISO 8601 UTC date-time with every ":" replaced by "-": 2025-03-07T09-05-02Z.
    static std::string backupTimestamp(Date instant);
    static std::optional<Date> date(std::string_view backupStamp);
    // The instant of one collection's backup from its file name; nothing for other collections'
    // backups, checkpoints and anything else.
    static std::optional<Date> backupDate(std::string_view fileName, std::string_view slug);

    static std::string backupFileName(std::string_view slug, Date instant);
    static std::string checkpointFileName(std::string_view slug, Date instant);

    // Keeps the 5 newest backups of the collection and the newest of each hour of the last day,
    // each day of the last week, each week of the last four weeks and each month before that;
    // deletes the rest, unless fewer than 10 would remain. Fails only when the folder cannot be
    // listed, before anything is deleted.
    [[nodiscard]] static std::expected<void, FileError> pruneBackups(const Workspace& workspace, std::string_view slug,
                                                                     const BackupPruneClock& clock = {});
    // Keeps the 5 newest checkpoints of the collection by modification date.
    [[nodiscard]] static std::expected<void, FileError> pruneCheckpoints(const Workspace& workspace,
                                                                         std::string_view slug);
    // Renames "canvas_<time>.json" backups to the current form; only the collection "main" has them.
    [[nodiscard]] static std::expected<void, FileError> normalizeLegacyBackups(const Workspace& workspace,
                                                                               std::string_view slug);
    // Brings every backup name in "canvas-backups" to the current form. Never fails; logs.
    static void normalizeBackupNames(const Workspace& workspace);

    // Moves the collection's file to "archives" (replacing an archive of the same name) or to
    // "unloadable" (never replacing), named with the backup time of `now`.
    [[nodiscard]] static std::expected<std::filesystem::path, FileError> moveToArchives(
        const Workspace::CollectionInfo& collection, const Workspace& workspace,
        Date now = std::chrono::system_clock::now());
    [[nodiscard]] static std::expected<std::filesystem::path, FileError> moveToUnloadable(
        const Workspace::CollectionInfo& collection, const Workspace& workspace,
        Date now = std::chrono::system_clock::now());
};

}  // namespace tamsel::workspace
