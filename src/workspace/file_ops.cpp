#include "workspace/file_ops.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tamsel::workspace {

namespace fs = std::filesystem;

namespace {

std::unexpected<FileError> failure(std::string operation, const fs::path& path, int code) {
    return std::unexpected(FileError{std::move(operation), path, code});
}

// A private temporary next to `to`, removed on destruction unless linked into place.
class Temporary {
public:
    static std::expected<Temporary, FileError> create(const fs::path& to) {
        std::string pattern = (to.parent_path() / ("." + to.filename().string() + ".XXXXXX")).string();
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            return failure("create temporary file for", to, errno);
        }
        return Temporary(fs::path(pattern), fd);
    }
    Temporary(Temporary&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
        other.fd_ = -1;
        other.path_.clear();
    }
    Temporary& operator=(Temporary&&) = delete;
    ~Temporary() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }

    int write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return 0;
    }

    // Flushes and hard-links the temporary at `to`; link() never replaces an existing entry.
    std::expected<void, FileError> linkAt(const fs::path& to) {
        ::fchmod(fd_, 0644 & ~currentUmask());
        if (::fsync(fd_) != 0) {
            return failure("flush", to, errno);
        }
        if (::link(path_.c_str(), to.c_str()) != 0) {
            return failure("create", to, errno);
        }
        return {};
    }

private:
    Temporary(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    static mode_t currentUmask() {
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return mask;
    }
    fs::path path_;
    int fd_ = -1;
};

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
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return failure("open", from, errno);
    }
    auto temporary = Temporary::create(to);
    if (!temporary) {
        ::close(in);
        return std::unexpected(temporary.error());
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            ::close(in);
            return failure("read", from, code);
        }
        if (n == 0) {
            break;
        }
        if (const int code = temporary->write(buffer, static_cast<std::size_t>(n)); code != 0) {
            ::close(in);
            return failure("write", to, code);
        }
    }
    ::close(in);
    return temporary->linkAt(to);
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
    auto temporary = Temporary::create(to);
    if (!temporary) {
        return std::unexpected(temporary.error());
    }
    if (const int code = temporary->write(reinterpret_cast<const char*>(bytes.data()), bytes.size()); code != 0) {
        return failure("write", to, code);
    }
    return temporary->linkAt(to);
}

std::expected<void, FileError> writeNewFile(const fs::path& to, std::string_view bytes) {
    return writeNewFile(to, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::expected<std::string, FileError> readWholeFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failure("read", path, errno);
    }
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            ::close(fd);
            return failure("read", path, code);
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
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
