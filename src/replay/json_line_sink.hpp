#pragma once

// Sinks that append JSON documents, one per line, to a file: a plain file sink, a sink that
// passes the lines through a Zstandard stream compressor, and a tee that hands each line to
// several sinks. Holders share a sink (std::shared_ptr); the sink closes its file when the last
// holder lets go, ignoring failures then. An explicit close() reports them: a final
// synchronisation that failed, a compressor or write failure while finishing the stream, or the
// file system's own error from closing the descriptor, and it still releases everything.
//
// Synchronisation with stable storage is rate-limited per sink: after each line the sink
// synchronises when at least syncInterval has passed on the monotonic clock since the last
// successful synchronisation. The compressed sink first ends the compressor's current block, so
// that everything written up to a synchronisation decodes even if the process dies right after;
// a reader then sees a stream that is cut short but whose blocks decode up to that point.
// Lines that came within the interval wait for the next line, or for the owner: one that may stop
// writing for a while asks pendingSyncDue() when they are due and calls syncPending() then, so
// that no line waits longer than the interval to reach the disk.
//
// Sinks hold no lock: one owner drives a sink at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock.hpp"
#include "platform/json.hpp"

namespace tamsel::replay {

enum class JSONLineSinkError {
    failedToInitializeCompression,
    compressionFailed,
    fileWriteFailed,
    fileSyncFailed,
    alreadyClosed,
};

std::string message(JSONLineSinkError error);

// What a sink operation can fail with: one of the sink's own errors, the encoder's refusal of a
// value JSON cannot hold, or the file system's error from closing the descriptor.
struct SinkFailure {
    std::variant<JSONLineSinkError, platform::JsonError, std::error_code> reason;

    std::string message() const;
    bool is(JSONLineSinkError error) const {
        const auto* own = std::get_if<JSONLineSinkError>(&reason);
        return own != nullptr && *own == error;
    }
};

using SinkResult = std::expected<void, SinkFailure>;

// The names a session records for the compression of a stream.
inline constexpr std::string_view kNoCompressionName = "none";
inline constexpr std::string_view kZstdCompressionName = "zstd";

class JSONLineSink {
public:
    virtual ~JSONLineSink() = default;

    // Appends the value as one line of compact JSON ("/" unescaped). A closed sink fails with
    // alreadyClosed.
    SinkResult write(const nlohmann::ordered_json& value);
    // Appends a line already encoded as compact JSON (no line break inside); for writers that hand
    // one line to several sinks or encode off the sink's thread.
    virtual SinkResult writeLine(std::string_view json) = 0;
    // Finishes the file. A second close does nothing and succeeds.
    virtual SinkResult close() = 0;

    // When lines written since the last synchronisation are due for one on the sink's clock;
    // nothing when none wait (or the sink keeps nothing back).
    virtual std::optional<platform::Clock::Instant> pendingSyncDue() const { return std::nullopt; }
    // Synchronises lines that wait, when they are due. It is tried once: after a failure (which it
    // answers) they wait for the next line again, so an owner that calls it when due never spins.
    virtual SinkResult syncPending() { return {}; }
};

// Opens (creating or truncating) a file for a sink: its descriptor, or the file system's error.
[[nodiscard]] std::expected<int, std::error_code> openSinkFile(const std::filesystem::path& path);

class FileJSONLineSink final : public JSONLineSink {
public:
    // Takes ownership of the descriptor `fd`.
    FileJSONLineSink(int fd, std::chrono::nanoseconds syncInterval, platform::Clock& clock = platform::Clock::real());
    ~FileJSONLineSink() override;
    FileJSONLineSink(const FileJSONLineSink&) = delete;
    FileJSONLineSink& operator=(const FileJSONLineSink&) = delete;

    SinkResult writeLine(std::string_view json) override;
    SinkResult close() override;
    // Synchronises when forced or when the interval has passed since the last success; a failure
    // leaves that time as it was, so the next call tries again.
    SinkResult sync(bool force);
    std::optional<platform::Clock::Instant> pendingSyncDue() const override;
    SinkResult syncPending() override;

    bool isClosed() const { return closed_; }
    std::uint64_t lastSyncNs() const { return lastSyncNs_; }

private:
    int fd_;
    bool closed_ = false;
    bool unsynced_ = false;  // lines written since the last synchronisation
    std::uint64_t syncIntervalNs_;
    std::uint64_t lastSyncNs_ = 0;
    platform::Clock& clock_;
};

class CompressedJSONLineSink final : public JSONLineSink {
public:
    // Takes ownership of the descriptor `fd`. `bufferSize` bounds every piece of compressed output
    // written at once. Fails with failedToInitializeCompression when the compressor cannot be set
    // up (the descriptor is closed then).
    [[nodiscard]] static std::expected<std::unique_ptr<CompressedJSONLineSink>, SinkFailure> create(
        int fd, std::chrono::nanoseconds syncInterval, std::size_t bufferSize = 64 * 1024,
        platform::Clock& clock = platform::Clock::real(), int level = 3);
    ~CompressedJSONLineSink() override;
    CompressedJSONLineSink(const CompressedJSONLineSink&) = delete;
    CompressedJSONLineSink& operator=(const CompressedJSONLineSink&) = delete;

    SinkResult writeLine(std::string_view json) override;
    SinkResult close() override;
    // Ends the compressor's current block and synchronises, when forced or when due.
    SinkResult sync(bool force);
    std::optional<platform::Clock::Instant> pendingSyncDue() const override;
    SinkResult syncPending() override;

    bool isClosed() const { return closed_; }
    std::uint64_t lastSyncNs() const { return lastSyncNs_; }

private:
    struct Stream;
    CompressedJSONLineSink(int fd, std::unique_ptr<Stream> stream, std::size_t bufferSize,
                           std::chrono::nanoseconds syncInterval, platform::Clock& clock);
    // Runs the compressor over `input` with the given end directive until it has taken all input
    // and, for a flush or an end, produced everything; writes each piece as it comes.
    SinkResult pump(std::string_view input, int directive);

    int fd_;
    std::unique_ptr<Stream> stream_;
    std::vector<char> buffer_;
    bool closed_ = false;
    bool unsynced_ = false;  // lines given to the compressor since the last synchronisation
    std::uint64_t syncIntervalNs_;
    std::uint64_t lastSyncNs_ = 0;
    platform::Clock& clock_;
};

class TeeJSONLineSink final : public JSONLineSink {
public:
    explicit TeeJSONLineSink(std::vector<std::shared_ptr<JSONLineSink>> sinks) : sinks_(std::move(sinks)) {}

    // Every sink gets the line, in order, whatever an earlier one answered; the first failure is
    // the answer.
    SinkResult writeLine(std::string_view json) override;
    // Closes every sink; the first failure is the answer.
    SinkResult close() override;
    // The earliest of its sinks'.
    std::optional<platform::Clock::Instant> pendingSyncDue() const override;
    // Every sink's; the first failure is the answer.
    SinkResult syncPending() override;

    const std::vector<std::shared_ptr<JSONLineSink>>& sinks() const { return sinks_; }

private:
    std::vector<std::shared_ptr<JSONLineSink>> sinks_;
};

}  // namespace tamsel::replay
