/*
 * Turns JSON values into newline-ended records and gets them through a descriptor onto disk, plain
 * or as a Zstandard stream. write() encodes and hands over to the virtual writeLine(), which adds
 * the newline, passes the bytes to writeAll() directly or by way of pump(), and then calls
 * sync(false). The two file sinks steer synchronisation by the same pair of fields: lastSyncNs_,
 * where 0 stands for never, and unsynced_, which pendingSyncDue() and syncPending() read for lines
 * that wait. closed_ is set at the start of close() and is never reset. The tee has no such state
 * and only passes calls on.
 */
#include "replay/json_line_sink.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/overloaded.hpp"
#include "platform/try.hpp"

namespace tamsel::replay {

namespace {

std::uint64_t nowNs(const platform::Clock& clock) {
    return static_cast<std::uint64_t>(clock.now().time_since_epoch().count());
}

// One write() may take only part of the data, so the loop moves on by what was taken: of 100 bytes
// with 60 accepted, the next call offers the last 40. On failure, the bytes accepted earlier stay
// in the file, so it can end in a partial line.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

SinkFailure failure(JSONLineSinkError error) {
    return SinkFailure{error};
}

// The descriptor is gone after close() whatever it answers (EINTR included), so it is never retried.
std::error_code closeDescriptor(int fd) {
    if (::close(fd) != 0 && errno != EINTR) {
        return std::error_code(errno, std::generic_category());
    }
    return {};
}

// A sink that never synchronised (last is 0) is due at once.
bool dueForSync(bool force, std::uint64_t now, std::uint64_t last, std::uint64_t interval) {
    // With an interval of 1000 and a last synchronisation at 5000, a call at 5999 is not due and
    // one at 6000 is. An interval of 0 makes every call due. The subtraction is unsigned and
    // relies on a clock that never runs backwards.
    return force || last == 0 || now - last >= interval;
}

// When lines that wait become due: one interval after the last synchronisation, or at once when
// there was none.
std::optional<platform::Clock::Instant> dueAt(bool waiting, std::uint64_t last, std::uint64_t interval) {
    if (!waiting) {
        return std::nullopt;
    }
    // Time 0 lies in the past for a running clock, so a first synchronisation is due immediately;
    // otherwise last 5000 and interval 1000 give 6000, the same bound dueForSync() uses.
    const std::uint64_t due = last == 0 ? 0 : last + interval;
    return platform::Clock::Instant(std::chrono::nanoseconds(static_cast<std::int64_t>(due)));
}

std::expected<std::string, platform::JsonError> encodeLine(const nlohmann::ordered_json& value) {
    return platform::writeJson(value, platform::JsonStyle{.escapeSlashes = false});
}

}  // namespace

std::string message(JSONLineSinkError error) {
    switch (error) {
        case JSONLineSinkError::failedToInitializeCompression:
            return "Failed to initialize compression stream.";
        case JSONLineSinkError::compressionFailed:
            return "Compression failed while writing JSONL.";
        case JSONLineSinkError::fileWriteFailed:
            return "Failed to write JSONL data to disk.";
        case JSONLineSinkError::fileSyncFailed:
            return "Failed to synchronize JSONL data to disk.";
        case JSONLineSinkError::alreadyClosed:
            return "JSONL sink is already closed.";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::string SinkFailure::message() const {
    // The qualified name is needed because the member message() hides the free function of that
    // name.
    return std::visit(platform::Overloaded{[](JSONLineSinkError error) { return replay::message(error); },
                                           [](const platform::JsonError& error) { return error.message(); },
                                           [](const std::error_code& error) { return error.message(); }},
                      reason);
}

SinkResult JSONLineSink::write(const nlohmann::ordered_json& value) {
    // Encoding comes first, so a value that cannot be encoded leaves the file untouched, and even
    // a closed sink answers it with the encoder's error.
    const auto line =
        TAMSEL_TRY_OR(encodeLine(value), [](platform::JsonError error) { return SinkFailure{std::move(error)}; });
    return writeLine(line);
}

std::expected<int, std::error_code> openSinkFile(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor from passing to programs this process executes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    return fd;
}

// --- Plain file ----------------------------------------------------------------------------------

FileJSONLineSink::FileJSONLineSink(int fd, std::chrono::nanoseconds syncInterval, platform::Clock& clock)
    : fd_(fd),
      syncIntervalNs_(static_cast<std::uint64_t>(std::max<std::int64_t>(0, syncInterval.count()))),
      clock_(clock) {}

FileJSONLineSink::~FileJSONLineSink() {
    (void)close();
}

SinkResult FileJSONLineSink::writeLine(std::string_view json) {
    if (closed_) {
        return std::unexpected(failure(JSONLineSinkError::alreadyClosed));
    }
    std::string line;
    line.reserve(json.size() + 1);
    // Line and newline share one buffer, so a single write() can normally carry both.
    line.append(json).push_back('\n');
    if (!writeAll(fd_, line.data(), line.size())) {
        return std::unexpected(failure(JSONLineSinkError::fileWriteFailed));
    }
    unsynced_ = true;
    // A failure from here concerns the synchronisation only: the line is already in the file, and
    // writing it again would duplicate it.
    return sync(false);
}

SinkResult FileJSONLineSink::sync(bool force) {
    const std::uint64_t now = nowNs(clock_);
    if (!dueForSync(force, now, lastSyncNs_, syncIntervalNs_)) {
        return {};
    }
    if (::fdatasync(fd_) != 0) {
        return std::unexpected(failure(JSONLineSinkError::fileSyncFailed));
    }
    // The time was read before fdatasync(), so the interval counts from the start of the
    // synchronisation, not its end.
    lastSyncNs_ = now;
    unsynced_ = false;
    return {};
}

std::optional<platform::Clock::Instant> FileJSONLineSink::pendingSyncDue() const {
    // A closed sink reports nothing due, which also keeps syncPending() away from a descriptor
    // that is gone.
    return dueAt(unsynced_ && !closed_, lastSyncNs_, syncIntervalNs_);
}

SinkResult FileJSONLineSink::syncPending() {
    if (const auto due = pendingSyncDue(); !due || clock_.now() < *due) {
        return {};
    }
    // Cleared before the attempt: if sync() fails, the flag stays false and pendingSyncDue()
    // answers nothing until the next writeLine() sets it.
    unsynced_ = false;
    return sync(false);
}

SinkResult FileJSONLineSink::close() {
    if (closed_) {
        return {};
    }
    // Set before the work, so that a later close(), the destructor's included, cannot close a
    // descriptor number the system may have given out again.
    closed_ = true;
    const SinkResult synced = sync(true);
    if (const std::error_code closeError = closeDescriptor(fd_)) {
        // An error from closing is answered in place of a failed synchronisation.
        return std::unexpected(SinkFailure{closeError});
    }
    return synced;
}

// --- Compressed ----------------------------------------------------------------------------------

struct CompressedJSONLineSink::Stream {
    ZSTD_CCtx* context = nullptr;
    ~Stream() { release(); }
    void release() {
        ZSTD_freeCCtx(context);
        // Nulled so that the destructor, which runs after close() has released the context, frees
        // nothing twice; ZSTD_freeCCtx() accepts null.
        context = nullptr;
    }
};

std::expected<std::unique_ptr<CompressedJSONLineSink>, SinkFailure> CompressedJSONLineSink::create(
    int fd, std::chrono::nanoseconds syncInterval, std::size_t bufferSize, platform::Clock& clock, int level) {
    auto stream = std::make_unique<Stream>();
    stream->context = ZSTD_createCCtx();
    // The null test must come before the parameter calls. An empty buffer is refused because
    // pump() could never hand any output on.
    if (stream->context == nullptr || bufferSize == 0 ||
        ZSTD_isError(ZSTD_CCtx_setParameter(stream->context, ZSTD_c_compressionLevel, level)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(stream->context, ZSTD_c_checksumFlag, 1))) {
        (void)closeDescriptor(fd);
        return std::unexpected(failure(JSONLineSinkError::failedToInitializeCompression));
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<CompressedJSONLineSink>(
        new CompressedJSONLineSink(fd, std::move(stream), bufferSize, syncInterval, clock));
}

CompressedJSONLineSink::CompressedJSONLineSink(int fd, std::unique_ptr<Stream> stream, std::size_t bufferSize,
                                               std::chrono::nanoseconds syncInterval, platform::Clock& clock)
    : fd_(fd),
      stream_(std::move(stream)),
      buffer_(bufferSize),
      syncIntervalNs_(static_cast<std::uint64_t>(std::max<std::int64_t>(0, syncInterval.count()))),
      clock_(clock) {}

CompressedJSONLineSink::~CompressedJSONLineSink() {
    (void)close();
}

SinkResult CompressedJSONLineSink::pump(std::string_view input, int directive) {
    const auto mode = static_cast<ZSTD_EndDirective>(directive);
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    while (true) {
        // Each round starts with an empty output buffer. A flush that yields 150 KiB through a 64
        // KiB buffer takes writes of 64, 64 and 22 KiB.
        ZSTD_outBuffer out{buffer_.data(), buffer_.size(), 0};
        const std::size_t remaining = ZSTD_compressStream2(stream_->context, &out, &in, mode);
        if (ZSTD_isError(remaining)) {
            return std::unexpected(failure(JSONLineSinkError::compressionFailed));
        }
        if (out.pos > 0 && !writeAll(fd_, buffer_.data(), out.pos)) {
            return std::unexpected(failure(JSONLineSinkError::fileWriteFailed));
        }
        const bool inputTaken = in.pos == in.size;
        // Continuing ends once the compressor holds all input; a flush or an end once nothing is left to give.
        if (mode == ZSTD_e_continue ? inputTaken : (inputTaken && remaining == 0)) {
            return {};
        }
    }
}

SinkResult CompressedJSONLineSink::writeLine(std::string_view json) {
    if (closed_) {
        return std::unexpected(failure(JSONLineSinkError::alreadyClosed));
    }
    std::string line;
    line.reserve(json.size() + 1);
    line.append(json).push_back('\n');
    if (auto pumped = pump(line, ZSTD_e_continue); !pumped) {
        return pumped;
    }
    // The compressor may still hold the whole line, so success here does not mean that any of it
    // is in the file.
    unsynced_ = true;
    return sync(false);
}

SinkResult CompressedJSONLineSink::sync(bool force) {
    const std::uint64_t now = nowNs(clock_);
    if (!dueForSync(force, now, lastSyncNs_, syncIntervalNs_)) {
        return {};
    }
    // Ends the current block, so that what reaches the disk decodes without what follows; once
    // closing has ended the stream there is nothing left to end.
    if (!closed_) {
        // Must precede fdatasync(), which can only cover bytes that have left the compressor.
        if (auto flushed = pump({}, ZSTD_e_flush); !flushed) {
            return flushed;
        }
    }
    if (::fdatasync(fd_) != 0) {
        return std::unexpected(failure(JSONLineSinkError::fileSyncFailed));
    }
    lastSyncNs_ = now;
    unsynced_ = false;
    return {};
}

std::optional<platform::Clock::Instant> CompressedJSONLineSink::pendingSyncDue() const {
    return dueAt(unsynced_ && !closed_, lastSyncNs_, syncIntervalNs_);
}

SinkResult CompressedJSONLineSink::syncPending() {
    if (const auto due = pendingSyncDue(); !due || clock_.now() < *due) {
        return {};
    }
    unsynced_ = false;
    return sync(false);
}

SinkResult CompressedJSONLineSink::close() {
    if (closed_) {
        return {};
    }
    // Must be set before sync(true) below: it makes sync() skip its flush, which would otherwise
    // use the context already released.
    closed_ = true;
    // Every step runs whatever the one before answered, so the compressor and the descriptor are
    // released on every path; the first failure is the answer.
    SinkResult result = pump({}, ZSTD_e_end);
    stream_->release();
    const SinkResult synced = sync(true);
    if (result && !synced) {
        result = synced;
    }
    // The descriptor is closed whatever result holds; only the use of its error depends on there
    // being no earlier one.
    if (const std::error_code closeError = closeDescriptor(fd_); closeError && result) {
        result = std::unexpected(SinkFailure{closeError});
    }
    return result;
}

// --- Tee -----------------------------------------------------------------------------------------

SinkResult TeeJSONLineSink::writeLine(std::string_view json) {
    SinkResult result;
    for (const auto& sink : sinks_) {
        // The call stands first in the condition, so it runs for every sink, and a later failure
        // never replaces the first. After a failure the sinks may hold different lines.
        if (auto written = sink->writeLine(json); !written && result) {
            result = std::move(written);
        }
    }
    return result;
}

std::optional<platform::Clock::Instant> TeeJSONLineSink::pendingSyncDue() const {
    std::optional<platform::Clock::Instant> earliest;
    for (const auto& sink : sinks_) {
        // Sinks with nothing waiting are passed over: due times of 7, none and 4 give 4.
        if (const auto due = sink->pendingSyncDue(); due && (!earliest || *due < *earliest)) {
            earliest = due;
        }
    }
    return earliest;
}

SinkResult TeeJSONLineSink::syncPending() {
    SinkResult result;
    for (const auto& sink : sinks_) {
        // Sinks whose own time has not come return at once, so calling at the earliest due time
        // does not synchronise the others early.
        if (auto synced = sink->syncPending(); !synced && result) {
            result = std::move(synced);
        }
    }
    return result;
}

SinkResult TeeJSONLineSink::close() {
    SinkResult result;
    for (const auto& sink : sinks_) {
        if (auto closed = sink->close(); !closed && result) {
            result = std::move(closed);
        }
    }
    return result;
}

}  // namespace tamsel::replay
