#include "platform/atomic_file.hpp"
#include "platform/atomic_file_leftovers.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/logger.hpp"
#include "platform/try.hpp"

namespace tamsel::platform {

namespace {

constexpr mode_t kNewFileMode = 0644;
// Leaves room for the prefix and suffix of the temporary name within NAME_MAX (255).
constexpr std::size_t kMaxNameInTemporary = 200;
constexpr int kNameAttempts = 64;
// A temporary is named "." + the target's name (cut to kMaxNameInTemporary bytes) + ".tmp-" + 16
// lower-case hex digits; removeLeftoverTemporaries knows it by exactly that.
constexpr std::string_view kTemporaryMarker = ".tmp-";
constexpr std::size_t kSuffixDigits = 16;

std::string randomSuffix() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return fmt::format("{:0{}x}", generator(), kSuffixDigits);
}

bool isTemporaryName(std::string_view name) {
    if (name.size() < 2 + kTemporaryMarker.size() + kSuffixDigits || name.front() != '.') {
        return false;
    }
    const auto digits = name.substr(name.size() - kSuffixDigits);
    if (!std::ranges::all_of(digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
        return false;
    }
    const auto stem = name.substr(1, name.size() - 1 - kTemporaryMarker.size() - kSuffixDigits);
    return name.substr(1 + stem.size(), kTemporaryMarker.size()) == kTemporaryMarker &&
           stem.size() <= kMaxNameInTemporary && stem != "." && stem != "..";
}

std::filesystem::path folderOf(const std::filesystem::path& target) {
    auto folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// 0 on success, else errno.
int syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int result = 0;
    // Some file systems cannot sync a folder and say so with EINVAL; nothing more can be done there.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        result = errno;
    }
    ::close(fd);
    return result;
}

// 0 for a regular file, else the code a reader of `mode` gets.
int notRegularCode(mode_t mode) {
    if (S_ISREG(mode)) {
        return 0;
    }
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

FileError makeError(std::string operation, const std::filesystem::path& path, int code) {
    return FileError{std::move(operation), path, code};
}

}  // namespace

std::string FileError::message() const {
    return fmt::format("Could not {} {}: {}", operation, path.string(), std::generic_category().message(code));
}

std::expected<ReadableFile, FileError> ReadableFile::open(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::unexpected(FileError{"open", file, errno});
    }
    if (const int code = notRegularCode(info.st_mode); code != 0) {
        return std::unexpected(FileError{"read", file, code});
    }
    // Checked again on what was opened: the name may have been given to a FIFO in between.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::unexpected(FileError{"open", file, errno});
    }
    ReadableFile opened(fd, 0);
    if (::fstat(fd, &info) != 0) {
        return std::unexpected(FileError{"read", file, errno});
    }
    if (const int code = notRegularCode(info.st_mode); code != 0) {
        return std::unexpected(FileError{"read", file, code});
    }
    if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::unexpected(FileError{"read", file, errno});
    }
    opened.size_ = static_cast<std::uint64_t>(info.st_size);
    return opened;
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::expected<std::string, FileError> readFile(const std::filesystem::path& file, std::size_t limit) {
    auto opened = TAMSEL_TRY(ReadableFile::open(file));
    std::string content;
    content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(opened.size(), limit)));
    char buffer[65536];
    while (content.size() < limit) {
        const ssize_t n = ::read(opened.descriptor(), buffer, std::min(sizeof buffer, limit - content.size()));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(FileError{"read", file, errno});
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

std::expected<AtomicFile, FileError> AtomicFile::create(std::filesystem::path target) {
    return create(std::move(target), -1);
}

std::expected<AtomicFile, FileError> AtomicFile::create(std::filesystem::path target, int keepMode) {
    const auto name = target.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected(makeError("write file", target, EISDIR));
    }
    mode_t mode = kNewFileMode;
    bool forceMode = false;
    if (keepMode >= 0) {
        mode = static_cast<mode_t>(keepMode);
        forceMode = true;
    } else if (struct stat existing{}; ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        mode = existing.st_mode & 07777;
        forceMode = true;
    }

    const auto folder = folderOf(target);
    const auto stem = name.substr(0, kMaxNameInTemporary);
    int lastError = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        auto temporary = folder / fmt::format(".{}{}{}", stem, kTemporaryMarker, randomSuffix());
        // Readable too, so that what was written can be read back (readBack).
        const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd < 0) {
            lastError = errno;
            if (lastError == EEXIST || lastError == EINTR) {
                continue;
            }
            break;
        }
        // The umask applies to new files only; an existing file's mode is carried over as it was.
        if (forceMode && ::fchmod(fd, mode) != 0) {
            const int code = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return std::unexpected(makeError("set the mode of the temporary file for", target, code));
        }
        return AtomicFile(std::move(target), std::move(temporary), fd);
    }
    return std::unexpected(makeError("create a temporary file for", target, lastError));
}

AtomicFile::AtomicFile(std::filesystem::path target, std::filesystem::path temporary, int fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::exchange(other.fd_, -1)),
      failure_(std::move(other.failure_)),
      failed_(other.failed_),
      size_(other.size_),
      writeBehindWindow_(other.writeBehindWindow_),
      writebackStarted_(other.writebackStarted_),
      writebackDone_(other.writebackDone_) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        temporary_ = std::exchange(other.temporary_, {});
        fd_ = std::exchange(other.fd_, -1);
        failure_ = std::move(other.failure_);
        failed_ = other.failed_;
        size_ = other.size_;
        writeBehindWindow_ = other.writeBehindWindow_;
        writebackStarted_ = other.writebackStarted_;
        writebackDone_ = other.writebackDone_;
    }
    return *this;
}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

std::expected<void, FileError> AtomicFile::fail(std::string operation, int code) {
    discard();
    failed_ = true;
    failure_ = makeError(std::move(operation), target_, code);
    return std::unexpected(failure_);
}

std::expected<void, FileError> AtomicFile::write(std::span<const std::byte> bytes) {
    if (failed_) {
        return std::unexpected(failure_);
    }
    if (fd_ < 0) {
        return std::unexpected(makeError("write", target_, EBADF));
    }
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("write the temporary file for", errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
        size_ += static_cast<std::uint64_t>(written);
    }
    writeBehind();
    return {};
}

std::expected<std::size_t, FileError> AtomicFile::appendCopyOf(int source, std::uint64_t offset, std::size_t length) {
    if (failed_) {
        return std::unexpected(failure_);
    }
    if (fd_ < 0) {
        return std::unexpected(makeError("write", target_, EBADF));
    }
    auto from = static_cast<off64_t>(offset);
    while (true) {
        // Appends at the file position, as write() does.
        const ssize_t copied = ::copy_file_range(source, &from, fd_, nullptr, length, 0);
        if (copied >= 0) {
            size_ += static_cast<std::uint64_t>(copied);
            writeBehind();
            return static_cast<std::size_t>(copied);
        }
        const int code = errno;
        if (code == EINTR) {
            continue;
        }
        // These say only that the kernel cannot copy between these two files; nothing was copied.
        if (code == EXDEV || code == EOPNOTSUPP || code == ENOSYS || code == EINVAL) {
            return std::unexpected(makeError("copy into", target_, code));
        }
        // The temporary stays until the file is discarded or destroyed, so that a readBack on
        // another thread never meets a closed descriptor.
        failed_ = true;
        failure_ = makeError("copy into the temporary file for", target_, code);
        return std::unexpected(failure_);
    }
}

std::expected<std::size_t, FileError> AtomicFile::readBack(std::uint64_t offset, std::span<std::byte> into) const {
    if (fd_ < 0) {
        return std::unexpected(makeError("read", target_, EBADF));
    }
    std::size_t total = 0;
    while (total < into.size()) {
        const ssize_t got = ::pread(fd_, into.data() + total, into.size() - total, static_cast<off_t>(offset + total));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(makeError("read back", target_, errno));
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    return total;
}

// Advice to the kernel only: a write error it meets on the way is reported by commit()'s flush.
void AtomicFile::writeBehind() {
    if (writeBehindWindow_ == 0 || size_ <= writebackStarted_) {
        return;
    }
    ::sync_file_range(fd_, static_cast<off64_t>(writebackStarted_), static_cast<off64_t>(size_ - writebackStarted_),
                      SYNC_FILE_RANGE_WRITE);
    writebackStarted_ = size_;
    if (size_ > writeBehindWindow_ && size_ - writeBehindWindow_ > writebackDone_) {
        const std::uint64_t until = size_ - writeBehindWindow_;
        ::sync_file_range(fd_, static_cast<off64_t>(writebackDone_), static_cast<off64_t>(until - writebackDone_),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        writebackDone_ = until;
    }
}

std::expected<void, FileError> AtomicFile::write(std::span<const std::uint8_t> bytes) {
    return write(std::as_bytes(bytes));
}

std::expected<void, FileError> AtomicFile::write(std::string_view bytes) {
    return write(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::expected<void, FileError> AtomicFile::commit(Durability durability) {
    return putInPlace(true, durability);
}

std::expected<void, FileError> AtomicFile::commitWithoutReplacing(Durability durability) {
    return putInPlace(false, durability);
}

// 0 when the temporary now stands at the target, else errno; EEXIST when something is there.
int AtomicFile::linkInPlace() const {
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without RENAME_NOREPLACE: link() never replaces an entry either.
    if (::link(temporary_.c_str(), target_.c_str()) != 0) {
        return errno;
    }
    ::unlink(temporary_.c_str());
    return 0;
}

std::expected<void, FileError> AtomicFile::putInPlace(bool replacing, Durability durability) {
    if (failed_) {
        return std::unexpected(failure_);
    }
    if (fd_ < 0) {
        return std::unexpected(makeError("write", target_, EBADF));
    }
    if (durability != Durability::none && ::fsync(fd_) != 0) {
        return fail("flush the temporary file for", errno);
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        return fail("close the temporary file for", errno);
    }
    if (replacing) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            return fail("rename the temporary file over", errno);
        }
    } else if (const int code = linkInPlace(); code != 0) {
        return fail("create", code);
    }
    temporary_.clear();
    if (durability != Durability::synced) {
        return {};
    }
    if (const int code = syncFolder(folderOf(target_)); code != 0) {
        failed_ = true;
        failure_ = makeError("flush the folder of", target_, code);
        return std::unexpected(failure_);
    }
    return {};
}

std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes, Durability durability) {
    auto file = TAMSEL_TRY(AtomicFile::create(target));
    if (auto written = file.write(bytes); !written) {
        return written;
    }
    return file.commit(durability);
}

std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& target,
                                                   std::span<const std::uint8_t> bytes, Durability durability) {
    return writeFileAtomically(target, std::as_bytes(bytes), durability);
}

std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                                   Durability durability) {
    return writeFileAtomically(target, std::as_bytes(std::span(bytes.data(), bytes.size())), durability);
}

std::expected<void, FileError> moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto moveOperation = fmt::format("move {} to", from.string());
    if (::rename(from.c_str(), to.c_str()) == 0) {
        if (const int code = syncFolder(folderOf(to)); code != 0) {
            return std::unexpected(makeError("flush the folder of", to, code));
        }
        return {};
    }
    if (errno != EXDEV) {
        return std::unexpected(makeError(moveOperation, to, errno));
    }

    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return std::unexpected(makeError("open", from, errno));
    }
    struct SourceCloser {
        int fd;
        ~SourceCloser() { ::close(fd); }
    } closer{source};
    struct stat sourceStat {};
    if (::fstat(source, &sourceStat) != 0) {
        return std::unexpected(makeError("read", from, errno));
    }
    if (!S_ISREG(sourceStat.st_mode)) {
        // Folders and special files are not copied: the rename's own answer stands.
        return std::unexpected(makeError(moveOperation, to, EXDEV));
    }

    auto file = TAMSEL_TRY(AtomicFile::create(to, static_cast<int>(sourceStat.st_mode & 07777)));
    std::vector<std::byte> buffer(256 * 1024);
    while (true) {
        const ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(makeError("read", from, errno));
        }
        if (got == 0) {
            break;
        }
        if (auto written = file.write(std::span(buffer.data(), static_cast<std::size_t>(got))); !written) {
            return written;
        }
    }
    if (auto committed = file.commit(); !committed) {
        return committed;
    }
    if (::unlink(from.c_str()) != 0) {
        const int code = errno;
        Logger{Logger::defaultSubsystem(), "AtomicFile"}.error(
            fmt::format("Moved {} to {} but could not remove the source: {}", from.string(), to.string(),
                        std::generic_category().message(code)));
    }
    return {};
}

std::size_t removeLeftoverTemporaries(const std::filesystem::path& root, std::chrono::seconds minimumAge) {
    namespace fs = std::filesystem;
    const auto cutoff = std::chrono::system_clock::now() - minimumAge;
    std::size_t removed = 0;
    // Folders still to look at; a list rather than recursion, so no depth of folders runs out of stack.
    std::vector<fs::path> folders{root};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code error;
        fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            const fs::path& path = entries->path();
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0) {
                continue;
            }
            if (S_ISDIR(info.st_mode)) {
                folders.push_back(path);
                continue;
            }
            if (!S_ISREG(info.st_mode) || !isTemporaryName(path.filename().native())) {
                continue;
            }
            const auto changed =
                std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
            if (changed <= cutoff && ::unlink(path.c_str()) == 0) {
                ++removed;
            }
        }
    }
    if (removed > 0) {
        Logger{Logger::defaultSubsystem(), "AtomicFile"}.info(
            fmt::format("Removed {} temporary files of interrupted writes under {}", removed, root.string()));
    }
    return removed;
}

}  // namespace tamsel::platform
