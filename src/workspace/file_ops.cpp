#include "workspace/file_ops.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/try.hpp"

namespace tamsel::workspace {

namespace fs = std::filesystem;

namespace {

std::unexpected<FileError> failure(std::string operation, const fs::path& path, int code) {
    return std::unexpected(FileError{std::move(operation), path, code});
}

}  // namespace

std::expected<std::vector<FolderEntry>, FileError> listFolder(const fs::path& folder, bool withProperties) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return failure("list", folder, ec.value());
    }
    std::vector<FolderEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return failure("list", folder, ec.value());
        }
        std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') {
            continue;
        }
        FolderEntry entry{std::move(name), it->path(), false, std::nullopt};
        if (withProperties) {
            struct stat st {};
            if (::stat(entry.path.c_str(), &st) == 0) {
                entry.isDirectory = S_ISDIR(st.st_mode);
                entry.lastModified = Date(std::chrono::duration_cast<Date::duration>(
                    std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
            }
        } else {
            std::error_code typeError;
            entry.isDirectory = it->is_directory(typeError);
        }
        entries.push_back(std::move(entry));
    }
    if (ec) {
        return failure("list", folder, ec.value());
    }
    return entries;
}

bool existsAt(const fs::path& path) noexcept {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<Date> modificationDate(const fs::path& path) noexcept {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                           std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

std::expected<void, FileError> createFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return failure("create folder", folder, ec.value());
    }
    return {};
}

std::expected<void, FileError> copyWithoutReplacing(const fs::path& from, const fs::path& to) {
    const auto source = TAMSEL_TRY(platform::ReadableFile::open(from));
    auto file = TAMSEL_TRY(platform::AtomicFile::create(to));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(source.descriptor(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure("read", from, errno);
        }
        if (n == 0) {
            break;
        }
        if (auto written = file.write(std::string_view(buffer, static_cast<std::size_t>(n))); !written) {
            return written;
        }
    }
    return file.commitWithoutReplacing();
}

std::expected<void, FileError> moveWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    const int code = errno;
    if (code == EINVAL || code == ENOSYS) {
        // A file system without RENAME_NOREPLACE: link() gives the same no-replace guarantee for files.
        if (::link(from.c_str(), to.c_str()) != 0) {
            return failure("move", from, errno);
        }
        ::unlink(from.c_str());
        return {};
    }
    if (code != EXDEV) {
        return failure("move", from, code);
    }
    if (auto copied = copyWithoutReplacing(from, to); !copied) {
        return copied;
    }
    if (::unlink(from.c_str()) != 0) {
        const int unlinkError = errno;
        ::unlink(to.c_str());
        return failure("remove after copying", from, unlinkError);
    }
    return {};
}

std::expected<void, FileError> writeNewFile(const fs::path& to, std::span<const std::byte> bytes) {
    auto file = TAMSEL_TRY(platform::AtomicFile::create(to));
    if (auto written = file.write(bytes); !written) {
        return written;
    }
    return file.commitWithoutReplacing();
}

std::expected<void, FileError> writeNewFile(const fs::path& to, std::string_view bytes) {
    return writeNewFile(to, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::optional<std::string> safeFileName(std::string_view untrusted) {
    while (!untrusted.empty() && untrusted.back() == '/') {
        untrusted.remove_suffix(1);
    }
    const auto slash = untrusted.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? untrusted : untrusted.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(last);
}

std::optional<fs::path> pathInside(const fs::path& folder, std::string_view name) {
    const auto safe = safeFileName(name);
    if (!safe || *safe != name) {
        return std::nullopt;
    }
    return folder / *safe;
}

}  // namespace tamsel::workspace
