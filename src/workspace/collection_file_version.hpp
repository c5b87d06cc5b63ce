#pragma once

// Another program (a sync tool, an editor) may write to a collection file while the application
// has it open. The application never merges such a write, but it must not replace it unseen: the
// save compares the file with the version it last read or wrote and keeps a changed file among the
// collection's backups before it writes its own text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "workspace/workspace.hpp"

namespace tamsel::workspace {

// What the application knows of the collection file it last read or wrote.
struct CollectionFileVersion {
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t hash = 0;  // of the text read or written

    // The size and modification time of the file at `file` now; nothing when it is no regular file.
    static std::optional<CollectionFileVersion> statOf(const std::filesystem::path& file);
    // This stat with the hash of `text`. For a read, stat before reading: a write between the stat
    // and the read then shows as a change whose text is what was read, so nothing is kept twice.
    CollectionFileVersion holding(std::string_view text) const;

    friend bool operator==(const CollectionFileVersion&, const CollectionFileVersion&) = default;
};

// The text of the file at `file` when it is no longer `known`. The save runs after every edit, so
// the size and modification time decide first; only when one of them differs is the file read and
// its hash compared. Nothing when the file is as known, or is missing or no regular file (a save
// then has nothing to keep). A changed file that cannot be read is an error: a save must not write
// over a version it could not keep.
[[nodiscard]] std::expected<std::optional<std::string>, FileError> changedOnDisk(const std::filesystem::path& file,
                                                                                 const CollectionFileVersion& known);

// Writes `text` into the workspace's backups folder as a backup of the collection `slug` made at
// `now`, or at the next free second after it, so that listings, restores and pruning take it as
// any other backup and no backup of that second is replaced. Returns its path.
[[nodiscard]] std::expected<std::filesystem::path, FileError> keepAsBackup(const Workspace& workspace,
                                                                           std::string_view slug, std::string_view text,
                                                                           Date now);

}  // namespace tamsel::workspace
