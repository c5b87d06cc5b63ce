#include "platform/file_lock.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "platform/clock.hpp"

namespace tamsel::platform {

namespace {

namespace fs = std::filesystem;

// A holder lets go of the file it removed; whoever locked that file meanwhile opens the new one.
// Past this many rounds someone keeps replacing the file: it counts as held.
constexpr int kReplacedFileRounds = 16;
// Holders that others wait for hold the lock for a file write or two.
constexpr std::chrono::milliseconds kWaitSlice{10};

std::unexpected<FileError> failure(const char* operation, const fs::path& file, int code) {
    return std::unexpected(FileError{operation, file, code});
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FileLock::FileLock(int fd, fs::path file) noexcept : fd_(fd), file_(std::move(file)) {}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), file_(std::move(other.file_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        file_ = std::move(other.file_);
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() noexcept {
    if (fd_ < 0) {
        return;
    }
    // Removed before it is let go, so that no one takes a lock on it after us without noticing.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd_, &held) == 0 && ::lstat(file_.c_str(), &named) == 0 && sameFile(held, named)) {
        ::unlink(file_.c_str());
    }
    ::close(std::exchange(fd_, -1));
}

std::expected<FileLock, FileError> FileLock::tryAcquire(const fs::path& file) {
    for (int round = 0; round < kReplacedFileRounds; ++round) {
        // Opening some special files acts on them: look first.
        struct stat seen {};
        if (::lstat(file.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
            return failure("lock", file, S_ISLNK(seen.st_mode) ? ELOOP : EINVAL);
        }
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            return failure("open the lock file", file, errno);
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            const int code = errno;
            ::close(fd);
            return failure("lock", file, code);
        }
        if (!S_ISREG(opened.st_mode)) {
            ::close(fd);
            return failure("lock", file, EINVAL);
        }
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        whole.l_start = 0;
        whole.l_len = 0;
        if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
            const int code = errno == EACCES ? EAGAIN : errno;
            ::close(fd);
            return failure("lock", file, code);
        }
        // The holder before us may have removed the file between our open and our lock: a lock on a
        // file no one else opens any more holds nothing.
        struct stat named {};
        if (::lstat(file.c_str(), &named) == 0 && sameFile(named, opened)) {
            return FileLock(fd, file);
        }
        ::close(fd);
    }
    return failure("lock", file, EAGAIN);
}

std::expected<FileLock, FileError> FileLock::acquire(const fs::path& file, std::stop_token stop) {
    for (;;) {
        auto lock = tryAcquire(file);
        if (lock || lock.error().code != EAGAIN) {
            return lock;
        }
        // Another process holds it for a while of its own: real time, not a test's clock.
        if (!Clock::real().sleepFor(kWaitSlice, stop)) {
            return failure("wait for the lock on", file, ECANCELED);
        }
    }
}

}  // namespace tamsel::platform
