#pragma once

// One replay recording of one collection: a folder with the five streams (canvas changes, camera
// chunks, page changes, shape motion, selection changes; Zstandard-compressed JSON lines or plain
// ones), the session information that names them ("session.json") and, once saved, a snapshot of
// the canvas ("snapshot.json").
//
// The recorder is fed from the main thread: each record call stamps the time of the change and
// hands the work to the recorder's own thread, so the caller never waits for decoding, encoding,
// compression or the disk. Calls are carried out in the order they were made. A canvas change
// comes as the JSON text of the page's record diff; it is read, cleaned by the diff sanitizer (when
// the recorder has one) and written there. A failure on the recorder's thread (an unreadable diff,
// a sink that fails) is logged and kept, and finish() answers the first one.
//
// The work waiting for the recorder's thread is bounded (queueLimitBytes of change text, and
// queueLimitItems calls): when the thread falls that far behind, further changes, camera and
// motion samples are left out, and counted, until it has caught up. A change log then passes over
// the sequence numbers of the entries left out, so a reader sees where changes are missing and how
// many; the camera and motion chunks lose only samples. The snapshot and finish() are never left
// out. A gap needs a later entry to show, so the last change left out of a log with no entry
// after it is written when the recording finishes, under the number it would have had.
//
// Lines that reach a stream within the sync interval of the last synchronisation are brought to
// the disk once they are due, also when no later line comes.
//
// finish() writes the chunks in progress, closes every stream and writes the session information
// once more; later calls are ignored. Destroying the recorder finishes it and waits for its thread.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "platform/logger.hpp"
#include "replay/chunk_recorders.hpp"
#include "replay/diff_sanitizer.hpp"
#include "replay/log_writers.hpp"
#include "replay/session_info.hpp"

namespace tamsel::replay {

inline constexpr std::int64_t kReplayFormatVersion = 1;

struct RecorderError {
    std::string text;
    std::string message() const { return text; }
};

struct CanvasReplayRecorderOptions {
    std::filesystem::path folder;  // created; must not hold a recording yet
    std::string collectionSlug;
    std::string clientId;
    bool compressed = true;
    std::chrono::nanoseconds syncInterval = std::chrono::seconds(1);
    double cameraK = 10;
    double cameraZk = 1000;
    CameraTunables cameraTunables;
    ShapeMotionTunables shapeMotionTunables;
    std::optional<CanvasReplayDiffSanitizer> diffSanitizer;
    platform::Clock* clock = nullptr;  // the real clock when none
    std::size_t queueLimitBytes = std::size_t{256} << 20;
    std::size_t queueLimitItems = 100000;
};

// A canvas change whose text is read on the recorder's thread: the JSON text of a record diff and
// where the change came from, or why there is none (logged there).
struct CanvasChangeText {
    std::string diffJson;
    CanvasEventOrigin origin = CanvasEventOrigin::user;
};
using CanvasChangeReader = std::function<std::expected<CanvasChangeText, std::string>()>;

class CanvasReplayRecorder {
public:
    // Creates the folder, opens the five streams and writes the session information.
    [[nodiscard]] static std::expected<std::unique_ptr<CanvasReplayRecorder>, RecorderError> start(
        CanvasReplayRecorderOptions options);
    ~CanvasReplayRecorder();
    CanvasReplayRecorder(const CanvasReplayRecorder&) = delete;
    CanvasReplayRecorder& operator=(const CanvasReplayRecorder&) = delete;

    void recordCanvasChange(std::string diffJson, CanvasEventOrigin origin = CanvasEventOrigin::user);
    // The same for a change whose text still has to be read out of what carried it; `bytes` is
    // what the reader holds, for the queue's bound.
    void recordCanvasChange(std::size_t bytes, CanvasChangeReader read);
    void recordPageChange(std::string pageId, CanvasEventOrigin origin = CanvasEventOrigin::user);
    void recordSelectionChange(std::vector<std::string> selectedShapeIds,
                               CanvasEventOrigin origin = CanvasEventOrigin::user);
    void recordCamera(CanvasReplayCamera camera, CanvasEventOrigin origin = CanvasEventOrigin::user);
    void recordShapeMotion(std::vector<ShapePose> poses, CanvasEventOrigin origin = CanvasEventOrigin::user);
    // Writes the canvas snapshot's text to the snapshot file and names it in the session information.
    void saveSnapshot(std::string snapshotJson);
    // Ready when everything asked before it is on disk and the streams are closed.
    std::future<std::expected<void, RecorderError>> finish();

    // Changes and samples left out so far because the recorder's thread fell behind (after
    // finish(), without the last changes it wrote).
    std::uint64_t leftOut() const;

    CanvasReplaySessionInfo sessionInfo() const;
    std::optional<CanvasReplayCamera> latestCamera() const;
    const std::filesystem::path& sessionInfoURL() const { return sessionInfoURL_; }
    const std::filesystem::path& snapshotURL() const { return snapshotURL_; }

private:
    struct Streams;
    CanvasReplayRecorder(CanvasReplayRecorderOptions options, std::unique_ptr<Streams> streams,
                         CanvasReplaySessionInfo info);

    // The streams of the work that may be left out; the first three number their entries, and so
    // their left-out entries leave a gap.
    enum class Stream { canvas, page, selection, camera, shapeMotion, other };
    static bool numbered(Stream stream) {
        return stream == Stream::canvas || stream == Stream::page || stream == Stream::selection;
    }
    struct Work {
        std::function<void(std::int64_t gap)> run;  // gap: entries of its stream left out just before it
        std::size_t bytes = 0;
        Stream stream = Stream::other;
    };

    EntryTimes now() const;
    // Queues the work unless the queue is full; work of Stream::other always goes in.
    void post(Stream stream, std::size_t bytes, std::function<void(std::int64_t gap)> work);
    void post(std::function<void()> work);
    // A diff that does not read is not written (its number is not taken) and comes back.
    std::expected<void, platform::JsonError> writeCanvasChange(std::string_view diffJson, CanvasEventOrigin origin,
                                                               EntryTimes times, std::int64_t gap);
    void run(std::stop_token stop);
    // On the recorder's thread.
    void keep(const SinkResult& result, std::string_view what);
    void keepFailure(std::string text);
    std::expected<void, RecorderError> writeSessionInfo();
    std::expected<void, RecorderError> finishOnThread();

    platform::Logger logger_;
    platform::Clock& clock_;
    std::unique_ptr<Streams> streams_;
    std::filesystem::path sessionInfoURL_;
    std::filesystem::path snapshotURL_;
    std::optional<CanvasReplayDiffSanitizer> diffSanitizer_;

    mutable std::mutex stateMutex_;
    CanvasReplaySessionInfo sessionInfo_;
    std::optional<CanvasReplayCamera> latestCamera_;
    std::optional<RecorderError> firstFailure_;

    mutable std::mutex queueMutex_;
    std::condition_variable_any queueChanged_;
    std::deque<Work> queue_;
    std::size_t queuedBytes_ = 0;
    std::size_t queueLimitBytes_;
    std::size_t queueLimitItems_;
    // Left out since the last entry of each stream that went in.
    std::array<std::int64_t, 6> gaps_{};
    // The last of those, per numbered stream.
    std::array<std::function<void(std::int64_t gap)>, 6> lastLeftOut_;
    std::uint64_t leftOut_ = 0;
    std::uint64_t leftOutInRun_ = 0;  // since the queue last had room
    bool finishRequested_ = false;
    std::jthread thread_;
};

}  // namespace tamsel::replay
