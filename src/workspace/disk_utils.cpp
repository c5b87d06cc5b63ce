#include "workspace/disk_utils.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <regex>
#include <set>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include "platform/dates.hpp"
#include "platform/try.hpp"

namespace tamsel::workspace {

namespace fs = std::filesystem;
using platform::Logger;

namespace {

const Logger& logger() {
    static const Logger instance(Logger::defaultSubsystem(), "WorkspaceDiskUtils");
    return instance;
}

const std::regex& backupNamePattern() {
    static const std::regex pattern(R"((.+?)[-_](20\d\d-\d\d-\d\dT\d\d-\d\d-\d\dZ)(?:\.tldr)?\.json$)");
    return pattern;
}

const std::regex& legacyMainBackupPattern() {
    static const std::regex pattern(R"(^canvas_(20\d\d-\d\d-\d\dT\d\d-\d\d-\d\dZ)\.json$)");
    return pattern;
}

// "canvas-" + a slug + "-" + a backup time + ".tldr.json".
bool hasCurrentBackupForm(std::string_view name) {
    constexpr std::string_view prefix = "canvas-";
    constexpr std::string_view suffix = ".tldr.json";
    constexpr std::size_t stampLength = 20;
    if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
        name.size() < prefix.size() + 1 + 1 + stampLength + suffix.size()) {
        return false;
    }
    const std::string_view stamp = name.substr(name.size() - suffix.size() - stampLength, stampLength);
    return name[name.size() - suffix.size() - stampLength - 1] == '-' && WorkspaceDiskUtils::date(stamp).has_value() &&
           stamp.starts_with("20");
}

std::string folderName(const Workspace& workspace) {
    return workspace.folderURL.filename().string();
}

UDate toUDate(Date instant) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count());
}

Date fromUDate(UDate value) {
    return Date(
        std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(static_cast<std::int64_t>(value))));
}

[[nodiscard]] std::expected<fs::path, FileError> moveAside(const Workspace::CollectionInfo& collection,
                                                           const fs::path& folder, Date now, bool replace) {
    const std::string slug = collection.slug.empty() ? Workspace::slug(collection.filename) : collection.slug;
    TAMSEL_TRY(createFolders(folder));
    const fs::path destination = folder / WorkspaceDiskUtils::backupFileName(slug, now);
    if (replace && existsAt(destination)) {
        std::error_code ec;
        fs::remove(destination, ec);
        if (ec) {
            return std::unexpected(FileError{"remove", destination, ec.value()});
        }
    }
    TAMSEL_TRY(moveWithoutReplacing(collection.url, destination));
    return destination;
}

}  // namespace

std::string WorkspaceDiskUtils::backupTimestamp(Date instant) {
    std::string text = platform::formatIso8601(instant);
    std::replace(text.begin(), text.end(), ':', '-');
    return text;
}

std::optional<Date> WorkspaceDiskUtils::date(std::string_view backupStamp) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= backupStamp.size(); ++i) {
        if (i == backupStamp.size() || backupStamp[i] == 'T') {
            if (i > start) {
                pieces.push_back(backupStamp.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    if (pieces.size() != 2) {
        return std::nullopt;
    }
    std::string time(pieces[1]);
    std::replace(time.begin(), time.end(), '-', ':');
    const auto parsed = platform::parseIso8601(std::string(pieces[0]) + "T" + time);
    if (!parsed) {
        return std::nullopt;
    }
    return Date(*parsed);
}

std::optional<Date> WorkspaceDiskUtils::backupDate(std::string_view fileName, std::string_view slug) {
    const std::string prefix = fmt::format("canvas-{}-", slug);
    constexpr std::string_view suffix = ".tldr.json";
    if (fileName.starts_with(prefix) && fileName.ends_with(suffix) &&
        fileName.size() >= prefix.size() + suffix.size()) {
        return date(fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size()));
    }
    if (slug == "main" && fileName.starts_with("canvas_") && fileName.ends_with(".json") && fileName.size() >= 12) {
        return date(fileName.substr(7, fileName.size() - 12));
    }
    return std::nullopt;
}

std::string WorkspaceDiskUtils::backupFileName(std::string_view slug, Date instant) {
    return fmt::format("canvas-{}-{}.tldr.json", slug, backupTimestamp(instant));
}

std::string WorkspaceDiskUtils::checkpointFileName(std::string_view slug, Date instant) {
    return fmt::format("canvas-{}-{}-checkpoint.tldr.json", slug, backupTimestamp(instant));
}

std::expected<void, FileError> WorkspaceDiskUtils::pruneBackups(const Workspace& workspace, std::string_view slug,
                                                                const BackupPruneClock& clock) {
    const fs::path folder = workspace.backupsFolder();
    if (!existsAt(folder)) {
        logger().error(fmt::format("🗂️ [BACKUP PRUNING] No backup directory found at {}", folder.string()));
        return {};
    }
    auto entries = TAMSEL_TRY(listFolder(folder, false));
    struct Backup {
        fs::path path;
        Date date;
    };
    std::vector<Backup> backups;
    for (auto& entry : entries) {
        if (entry.isDirectory) {
            continue;
        }
        if (auto date = backupDate(entry.name, slug)) {
            backups.push_back(Backup{std::move(entry.path), *date});
        }
    }
    logger().debug(fmt::format("🗂️ [BACKUP PRUNING] Found {} collection backup files", backups.size()));
    if (backups.size() < 10) {
        logger().debug(
            fmt::format("🗂️ [BACKUP PRUNING] Skipping pruning: only {} files (need 10+)", backups.size()));
        return {};
    }
    std::stable_sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) { return a.date > b.date; });

    std::vector<bool> keep(backups.size(), false);
    for (std::size_t i = 0; i < 5; ++i) {
        keep[i] = true;
    }
    logger().debug("🗂️ [BACKUP PRUNING] Keeping 5 most recent files");

    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone* zone = clock.timeZoneId.empty()
                              ? icu::TimeZone::createDefault()
                              : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(clock.timeZoneId));
    const icu::Locale locale = clock.localeId.empty() ? icu::Locale::getDefault() : icu::Locale(clock.localeId.c_str());
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone, locale, status));
    if (U_FAILURE(status)) {
        // Without a calendar no bucket can be computed; keeping everything is the safe answer.
        logger().error(fmt::format("🗂️ [BACKUP PRUNING] No calendar available: {}", u_errorName(status)));
        return {};
    }
    auto shifted = [&](UCalendarDateFields field, int amount) {
        calendar->setTime(toUDate(clock.now), status);
        calendar->add(field, amount, status);
        return fromUDate(calendar->getTime(status));
    };
    const Date dayLimit = shifted(UCAL_HOUR_OF_DAY, -24);
    const Date weekLimit = shifted(UCAL_DATE, -7);
    const Date monthLimit = shifted(UCAL_WEEK_OF_YEAR, -4);

    std::set<int> hourly, daily, weekly, monthly;
    for (std::size_t i = 0; i < backups.size(); ++i) {
        const Date d = backups[i].date;
        calendar->setTime(toUDate(d), status);
        std::set<int>* family;
        int key;
        if (d > dayLimit) {
            family = &hourly;
            key = calendar->get(UCAL_HOUR_OF_DAY, status) + 24 * calendar->get(UCAL_DATE, status);
        } else if (d > weekLimit) {
            family = &daily;
            key = calendar->get(UCAL_DAY_OF_YEAR, status);
        } else if (d > monthLimit) {
            family = &weekly;
            key = calendar->get(UCAL_WEEK_OF_YEAR, status);
        } else {
            family = &monthly;
            key = (calendar->get(UCAL_MONTH, status) + 1) + 12 * calendar->get(UCAL_YEAR, status);
        }
        if (family->insert(key).second) {
            keep[i] = true;
        }
    }
    const auto kept = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), true));
    logger().debug(fmt::format("🗂️ [BACKUP PRUNING] Retention policy keeps {} files", kept));
    if (kept < 10) {
        logger().debug(
            fmt::format("🗂️ [BACKUP PRUNING] Safety check: would keep only {} files. Aborting pruning.", kept));
        return {};
    }
    std::size_t deleted = 0;
    for (std::size_t i = 0; i < backups.size(); ++i) {
        if (!keep[i] && ::unlink(backups[i].path.c_str()) == 0) {
            ++deleted;
        }
    }
    logger().debug(fmt::format("🗂️ [BACKUP PRUNING] Deleted {} old backup files", deleted));
    return {};
}

std::expected<void, FileError> WorkspaceDiskUtils::pruneCheckpoints(const Workspace& workspace, std::string_view slug) {
    const fs::path folder = workspace.backupsFolder();
    if (!existsAt(folder)) {
        return {};
    }
    auto entries = TAMSEL_TRY(listFolder(folder, true));
    const std::string prefix = fmt::format("canvas-{}-", slug);
    constexpr std::string_view suffix = "-checkpoint.tldr.json";
    std::vector<FolderEntry> checkpoints;
    for (auto& entry : entries) {
        const std::string_view name = entry.name;
        if (!entry.isDirectory && name.starts_with(prefix) && name.ends_with(suffix) &&
            name.size() >= prefix.size() + suffix.size() &&
            date(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()))) {
            checkpoints.push_back(std::move(entry));
        }
    }
    std::stable_sort(checkpoints.begin(), checkpoints.end(), [](const FolderEntry& a, const FolderEntry& b) {
        if (a.lastModified && b.lastModified) {
            return *a.lastModified > *b.lastModified;
        }
        return a.lastModified.has_value() && !b.lastModified.has_value();
    });
    if (checkpoints.size() <= 5) {
        return {};
    }
    for (std::size_t i = 5; i < checkpoints.size(); ++i) {
        ::unlink(checkpoints[i].path.c_str());
    }
    logger().debug(
        fmt::format("🗂️ [CHECKPOINT PRUNING] Kept 5, deleted {} old checkpoints", checkpoints.size() - 5));
    return {};
}

std::expected<void, FileError> WorkspaceDiskUtils::normalizeLegacyBackups(const Workspace& workspace,
                                                                          std::string_view slug) {
    const fs::path folder = workspace.backupsFolder();
    if (!existsAt(folder)) {
        return {};
    }
    auto entries = TAMSEL_TRY(listFolder(folder, false));
    if (slug != "main") {
        return {};
    }
    for (const auto& entry : entries) {
        std::smatch match;
        if (!std::regex_match(entry.name, match, legacyMainBackupPattern())) {
            continue;
        }
        const fs::path target = folder / fmt::format("canvas-{}-{}.tldr.json", slug, match[1].str());
        if (!existsAt(target)) {
            (void)moveWithoutReplacing(entry.path, target);
        }
    }
    return {};
}

void WorkspaceDiskUtils::normalizeBackupNames(const Workspace& workspace) {
    const fs::path folder = workspace.backupsFolder();
    auto fail = [&](const FileError& error) {
        logger().error(fmt::format("⚠️ Failed to normalize legacy backups for workspace {}: {}",
                                   folderName(workspace), error.message()));
    };
    if (auto made = createFolders(folder); !made) {
        fail(made.error());
        return;
    }
    auto entries = listFolder(folder, true);
    if (!entries) {
        fail(entries.error());
        return;
    }
    for (const auto& entry : *entries) {
        if (entry.isDirectory) {
            continue;
        }
        std::smatch match;
        if (!std::regex_search(entry.name, match, backupNamePattern()) || hasCurrentBackupForm(entry.name)) {
            continue;
        }
        // "canvas_<time>.json" is how older versions named backups of "main", not of a collection
        // called "canvas".
        const bool legacyMain = std::regex_match(entry.name, legacyMainBackupPattern());
        const std::string slug = legacyMain ? std::string("main") : Workspace::slug(match[1].str());
        const fs::path target = folder / fmt::format("canvas-{}-{}.tldr.json", slug, match[2].str());
        if (existsAt(target)) {
            ::unlink(entry.path.c_str());
            continue;
        }
        if (auto moved = moveWithoutReplacing(entry.path, target); !moved) {
            if (moved.error().code == EEXIST) {
                // Another writer took the name in the meantime: the file with the target name wins.
                ::unlink(entry.path.c_str());
                continue;
            }
            logger().error(fmt::format("⚠️ Failed to migrate legacy backup {} for workspace {}: {}", entry.name,
                                       folderName(workspace), moved.error().message()));
        }
    }
}

std::expected<fs::path, FileError> WorkspaceDiskUtils::moveToArchives(const Workspace::CollectionInfo& collection,
                                                                      const Workspace& workspace, Date now) {
    return moveAside(collection, workspace.archivesFolder(), now, true);
}

std::expected<fs::path, FileError> WorkspaceDiskUtils::moveToUnloadable(const Workspace::CollectionInfo& collection,
                                                                        const Workspace& workspace, Date now) {
    return moveAside(collection, workspace.unloadableFolder(), now, false);
}

}  // namespace tamsel::workspace
