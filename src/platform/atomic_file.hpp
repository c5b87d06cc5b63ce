#pragma once

// Files that the application rewrites (settings, manifests, canvas snapshots, pending results) must
// never be seen half-written, not by a concurrent reader and not after a crash or power loss. So
// every write goes to a fresh temporary file in the target's folder, is flushed to disk and is then
// renamed over the target: readers see either the old bytes or the new ones. When anything fails the
// temporary is removed and the target keeps its old content.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace tamsel::platform {

struct FileError {
    std::string operation;       // what failed, e.g. "create temporary file for"
    std::filesystem::path path;  // the file the caller asked about
    int code = 0;                // errno

    std::error_code errorCode() const noexcept { return {code, std::generic_category()}; }
    // e.g. "Could not rename temporary file over /data/settings.json: Is a directory"
    std::string message() const;
};

// A regular file open for reading, closed with the object. Anything else is refused before a byte
// is read: a folder with EISDIR, a FIFO, socket or device with EINVAL. The open never blocks, so a
// FIFO that no one writes to is refused instead of waiting for a writer forever, and a special
// file is looked at before it is opened at all (opening some devices acts on them); symbolic
// links are followed to what they name.
class ReadableFile {
public:
    [[nodiscard]] static std::expected<ReadableFile, FileError> open(const std::filesystem::path& file);

    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    int descriptor() const noexcept { return fd_; }
    // The size when it was opened.
    std::uint64_t size() const noexcept { return size_; }

private:
    ReadableFile(int fd, std::uint64_t size) noexcept : fd_(fd), size_(size) {}

    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The whole content of a regular file, or its first `limit` bytes when a limit is given (for a
// file whose size an outside party chose, such as a refused download's body); a folder or a special
// file is an error (EISDIR / EINVAL), never an endless read.
[[nodiscard]] std::expected<std::string, FileError> readFile(
    const std::filesystem::path& file, std::size_t limit = std::numeric_limits<std::size_t>::max());

// How much of a new file is on the disk when its commit returns. Every commit is atomic for readers
// (they see the old bytes or the new ones); durability is what a crash leaves.
enum class Durability {
    // The bytes and the file's name in its folder: both survive a crash.
    synced,
    // The bytes only: the name survives a crash once its folder is flushed, which a later
    // synced write in that folder does for several files at once.
    bytesOnly,
    // Nothing forced: a file that can be made again (a job's debug capture, a copy of an input
    // whose source stays) costs no flush; a crash may leave it missing or empty.
    none,
};

// A write in progress. Bytes go to the temporary file; commit() puts them in place. Destroying an
// uncommitted AtomicFile (an error or an early return of the producer) removes the temporary and
// leaves the target as it was, so a streaming producer needs no clean-up of its own.
class AtomicFile {
public:
    // Creates the temporary next to `target`. A new file gets mode 0644 (less the umask); an existing
    // target keeps its permission bits. The target's folder must exist.
    [[nodiscard]] static std::expected<AtomicFile, FileError> create(std::filesystem::path target);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // Appends bytes. After a failed write the temporary is already gone and commit() fails.
    [[nodiscard]] std::expected<void, FileError> write(std::span<const std::byte> bytes);
    [[nodiscard]] std::expected<void, FileError> write(std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::expected<void, FileError> write(std::string_view bytes);

    // Appends up to `length` bytes of the open file `source`, read from `offset`, copied by the
    // kernel: on file systems whose files can share blocks (btrfs, XFS) the copy shares them and
    // writes no data at all. Returns the number of bytes appended, 0 when `source` ends at
    // `offset`. The codes EXDEV, EOPNOTSUPP, ENOSYS and EINVAL mean only that the kernel cannot
    // copy between these two files: nothing was appended, the file stays usable and the caller
    // writes the bytes itself. Any other failure fails the file (commit() refuses it; the
    // temporary goes when the file is discarded or destroyed).
    [[nodiscard]] std::expected<std::size_t, FileError> appendCopyOf(int source, std::uint64_t offset,
                                                                     std::size_t length);

    // Reads bytes already appended (from `offset`), e.g. to hash what was stored. May run while
    // another thread appends. Returns the number of bytes read.
    [[nodiscard]] std::expected<std::size_t, FileError> readBack(std::uint64_t offset, std::span<std::byte> into) const;

    // For large files: after each append, start putting the new bytes on the disk, and wait
    // whenever more than `window` bytes are still on their way. The flush of commit() then has
    // little left to do, and a large copy neither fills memory with pages waiting to be written
    // nor leaves all of its writing to the end. commit() still makes the file durable.
    void setWriteBehind(std::size_t window) { writeBehindWindow_ = window; }

    // Flushes the file, renames it over the target and flushes the folder, each as far as
    // `durability` asks. A failure before the rename removes the temporary and leaves the target
    // untouched; a failure to flush the folder after the rename is reported too, although the new
    // content is then already in place.
    [[nodiscard]] std::expected<void, FileError> commit(Durability durability = Durability::synced);

    // The same, except that it never replaces anything: when anything (a file, a folder, a link) is
    // at the target already, it fails with EEXIST and the temporary is removed. Two writers racing
    // for one name never destroy one another's file.
    [[nodiscard]] std::expected<void, FileError> commitWithoutReplacing(Durability durability = Durability::synced);

    // Drops the temporary; the target stays as it was.
    void discard() noexcept;

    const std::filesystem::path& target() const noexcept { return target_; }
    const std::filesystem::path& temporaryPath() const noexcept { return temporary_; }

private:
    friend std::expected<void, FileError> moveReplacing(const std::filesystem::path& from,
                                                        const std::filesystem::path& to);
    // keepMode < 0: the target's mode, or 0644 for a new target.
    [[nodiscard]] static std::expected<AtomicFile, FileError> create(std::filesystem::path target, int keepMode);
    AtomicFile(std::filesystem::path target, std::filesystem::path temporary, int fd);
    [[nodiscard]] std::expected<void, FileError> fail(std::string operation, int code);
    [[nodiscard]] std::expected<void, FileError> putInPlace(bool replacing, Durability durability);
    int linkInPlace() const;
    void writeBehind();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    FileError failure_;
    bool failed_ = false;
    std::uint64_t size_ = 0;              // bytes appended
    std::size_t writeBehindWindow_ = 0;   // 0: no write-behind
    std::uint64_t writebackStarted_ = 0;  // bytes handed to the disk
    std::uint64_t writebackDone_ = 0;     // bytes waited for
};

// Replaces `target` with exactly these bytes, atomically.
[[nodiscard]] std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& target,
                                                                 std::span<const std::byte> bytes,
                                                                 Durability durability = Durability::synced);
[[nodiscard]] std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& target,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 Durability durability = Durability::synced);
[[nodiscard]] std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& target,
                                                                 std::string_view bytes,
                                                                 Durability durability = Durability::synced);

// Moves a file onto `to`, replacing what is there. On one file system this is a rename. Across file
// systems (a download in /tmp moved into the workspace) the content is copied into a temporary next
// to `to` and renamed over it, so `to` is never missing or partial; the source is removed only after
// that, and a source that cannot be removed then is logged and left behind. Folders are moved only
// within one file system.
[[nodiscard]] std::expected<void, FileError> moveReplacing(const std::filesystem::path& from,
                                                           const std::filesystem::path& to);

}  // namespace tamsel::platform
