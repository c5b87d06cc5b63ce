#pragma once

// An exclusive lock that every process on the machine sees, held on a file of its own: an
// open-file-description lock, which the kernel lets go when its holder ends however it ends (a
// crash or kill -9 included), and which two opens in one process also hold against each other. The
// file is made when missing and removed by its holder when it lets go, so the folder keeps it only
// while someone holds it, or after a holder died. Its descriptor is closed on exec: no child
// process keeps the lock alive.
//
//   auto lock = FileLock::tryAcquire(folder / ".running.lock");
//   if (!lock && lock.error().code == EAGAIN) ... someone else holds it
//
// Where the file system has no locks (some network mounts), acquiring fails with the system's
// error (ENOLCK, EOPNOTSUPP, EINVAL, …): nothing is held, and callers must not take that for a
// free lock.

#include <expected>
#include <filesystem>
#include <stop_token>

#include "platform/atomic_file.hpp"

namespace tamsel::platform {

class FileLock {
public:
    // Takes the lock at once or fails: a lock that another holder has fails with EAGAIN; a file in
    // the lock's place that is a symbolic link (ELOOP) or no regular file (EINVAL) is left as it is.
    [[nodiscard]] static std::expected<FileLock, FileError> tryAcquire(const std::filesystem::path& file);
    // Waits while another holder has the lock, until it is free or `stop` is requested (ECANCELED).
    [[nodiscard]] static std::expected<FileLock, FileError> acquire(const std::filesystem::path& file,
                                                                    std::stop_token stop);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Removes the file, then lets go.
    ~FileLock();

private:
    FileLock(int fd, std::filesystem::path file) noexcept;
    void release() noexcept;

    int fd_ = -1;
    std::filesystem::path file_;
};

}  // namespace tamsel::platform
