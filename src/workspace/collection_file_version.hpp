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

// What the application knows of the collection file it last read or wrote: its text, by size and
// hash. Never its modification time: copies that keep the time (cp -p, rsync -t), sync clients and
// file systems that count whole seconds give another program's text the time of ours.
struct CollectionFileVersion {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;

    // The version of a file that holds `text`: the text a load read, or a save wrote.
    static CollectionFileVersion of(std::string_view text);

    friend bool operator==(const CollectionFileVersion&, const CollectionFileVersion&) = default;
};

// The text of the file at `file` when it is no longer `known`, decided by the file's content: the
// file is read on every call (it is at most the size of what the application last read or wrote,
// and the save that asks writes that much anyway). Nothing when the file is as known, or is missing
// or no regular file (a save then has nothing to keep). A changed file that cannot be read is an
// error: a save must not write over a version it could not keep.
[[nodiscard]] std::expected<std::optional<std::string>, FileError> changedOnDisk(const std::filesystem::path& file,
                                                                                 const CollectionFileVersion& known);

// Writes `text` into the workspace's backups folder as a backup of the collection `slug` made at
// `now`, or at the next free second after it, so that listings, restores and pruning take it as
// any other backup and no backup of that second is replaced. Returns its path.
[[nodiscard]] std::expected<std::filesystem::path, FileError> keepAsBackup(const Workspace& workspace,
                                                                           std::string_view slug, std::string_view text,
                                                                           Date now);

}  // namespace tamsel::workspace
