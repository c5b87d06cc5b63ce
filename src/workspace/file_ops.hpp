#pragma once

// File work shared by the workspace types. Every operation that puts a file at a name refuses to
// replace what is there unless it says otherwise: two writers racing for one collection or backup
// name must never silently destroy one another's file.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_file.hpp"

namespace tamsel::workspace {

using Date = std::chrono::system_clock::time_point;
using platform::FileError;

struct FolderEntry {
    std::string name;
    std::filesystem::path path;
    bool isDirectory = false;          // false also when the entry could not be examined
    std::optional<Date> lastModified;  // none when it could not be read (or was not asked for)
};

// The folder's entries, hidden ones (names starting with ".") skipped, in the order the file system
// returns them. An entry that vanishes or cannot be examined is still listed, as a file without a
// date. Only a folder that cannot be opened or read fails.
[[nodiscard]] std::expected<std::vector<FolderEntry>, FileError> listFolder(const std::filesystem::path& folder,
                                                                            bool withProperties);

// Whether anything (a file, folder or link, even a dangling one) is at the path.
bool existsAt(const std::filesystem::path& path) noexcept;
std::optional<Date> modificationDate(const std::filesystem::path& path) noexcept;

// The folder with its intermediate folders; an existing folder is no error.
[[nodiscard]] std::expected<void, FileError> createFolders(const std::filesystem::path& folder);

// Renames, or across file systems copies and then removes the source. Fails with EEXIST when
// anything is at `to`.
[[nodiscard]] std::expected<void, FileError> moveWithoutReplacing(const std::filesystem::path& from,
                                                                  const std::filesystem::path& to);
// Copies a regular file's bytes (see platform::ReadableFile: a folder, FIFO or device is refused
// before anything is read or written); `to` appears complete or not at all. Fails with EEXIST when
// anything is at `to`.
[[nodiscard]] std::expected<void, FileError> copyWithoutReplacing(const std::filesystem::path& from,
                                                                  const std::filesystem::path& to);
// Writes a new file atomically. Fails with EEXIST when anything is at `to`.
[[nodiscard]] std::expected<void, FileError> writeNewFile(const std::filesystem::path& to,
                                                          std::span<const std::byte> bytes);
[[nodiscard]] std::expected<void, FileError> writeNewFile(const std::filesystem::path& to, std::string_view bytes);

// A file name from outside (an asset id, a name in a clipboard document) made safe to use inside
// one folder: its last path component, refused when that is empty, "." or "..", or holds a NUL.
std::optional<std::string> safeFileName(std::string_view untrusted);
// `folder` / `name` when `name` is a safe file name (see above) and the result lies directly in
// `folder`; nothing otherwise.
std::optional<std::filesystem::path> pathInside(const std::filesystem::path& folder, std::string_view name);

}  // namespace tamsel::workspace
