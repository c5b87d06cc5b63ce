#include "workspace/collection_file_version.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <functional>

#include "platform/atomic_file.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "workspace/disk_utils.hpp"
#include "workspace/file_ops.hpp"

namespace tamsel::workspace {
namespace fs = std::filesystem;

namespace {

// Names of backups tried after the first one is taken; each is one second later.
constexpr int kLaterSeconds = 120;

}  // namespace

std::optional<CollectionFileVersion> CollectionFileVersion::statOf(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    CollectionFileVersion version;
    version.size = static_cast<std::uint64_t>(status.st_size);
    version.modifiedSeconds = status.st_mtim.tv_sec;
    version.modifiedNanoseconds = status.st_mtim.tv_nsec;
    return version;
}

CollectionFileVersion CollectionFileVersion::holding(std::string_view text) const {
    CollectionFileVersion version = *this;
    version.hash = std::hash<std::string_view>{}(text);
    return version;
}

std::expected<std::optional<std::string>, FileError> changedOnDisk(const fs::path& file,
                                                                   const CollectionFileVersion& known) {
    const auto now = CollectionFileVersion::statOf(file);
    if (!now || (now->size == known.size && now->modifiedSeconds == known.modifiedSeconds &&
                 now->modifiedNanoseconds == known.modifiedNanoseconds)) {
        return std::nullopt;
    }
    auto text = TAMSEL_TRY(platform::readFile(file));
    // The load knows the text as its reader hands it on, without a byte-order mark; only other
    // bytes make it another program's version.
    if (now->holding(platform::withoutByteOrderMark(text)).hash == known.hash) return std::nullopt;
    return text;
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
