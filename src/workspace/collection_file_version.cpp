#include "workspace/collection_file_version.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <utility>

#include "platform/atomic_file.hpp"
#include "platform/unicode.hpp"
#include "workspace/disk_utils.hpp"
#include "workspace/file_ops.hpp"

namespace tamsel::workspace {
namespace fs = std::filesystem;

namespace {

// Names of backups tried after the first one is taken; each is one second later.
constexpr int kLaterSeconds = 120;

}  // namespace

CollectionFileVersion CollectionFileVersion::of(std::string_view text) {
    return {.size = text.size(), .hash = std::hash<std::string_view>{}(text)};
}

std::expected<std::optional<std::string>, FileError> changedOnDisk(const fs::path& file,
                                                                   const CollectionFileVersion& known) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    auto text = platform::readFile(file);
    // Gone between the look and the read: nothing to keep.
    if (!text && text.error().code == ENOENT) return std::nullopt;
    if (!text) return std::unexpected(std::move(text.error()));
    // The load knows the text as its reader hands it on, without a byte-order mark; only other
    // bytes make it another program's version.
    if (CollectionFileVersion::of(platform::withoutByteOrderMark(*text)) == known) return std::nullopt;
    return std::move(*text);
}

std::expected<fs::path, FileError> keepAsBackup(const Workspace& workspace, std::string_view slug,
                                                std::string_view text, Date now) {
    const fs::path folder = workspace.backupsFolder();
    if (auto made = createFolders(folder); !made) return std::unexpected(made.error());
    for (int later = 0;; ++later) {
        const fs::path backup = folder / WorkspaceDiskUtils::backupFileName(slug, now + std::chrono::seconds(later));
        auto written = writeNewFile(backup, text);
        if (written) return backup;
        if (written.error().code != EEXIST || later == kLaterSeconds) return std::unexpected(written.error());
    }
}

}  // namespace tamsel::workspace
