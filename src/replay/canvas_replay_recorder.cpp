/*
 * Records canvas, page and selection changes, camera samples and shape motion into five JSON-line
 * files beside a session.json. The record calls note the time and queue their work; one thread,
 * started last in start(), runs it in order, so the writers need no lock of their own. When the
 * queue is full, stream work is left out and counted, and the count goes to the next accepted work
 * of that stream. finish() queues the flushing and closing behind everything else. queueMutex_
 * guards the queue and its counters, stateMutex_ the session information, latest camera and first
 * failure.
 */
#include "replay/canvas_replay_recorder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/atomic_file.hpp"
#include "platform/dates.hpp"
#include "platform/json.hpp"
#include "platform/try.hpp"
#include "replay/diff_text.hpp"

namespace tamsel::replay {

namespace {

std::int64_t milliseconds(auto duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

}  // namespace

// The canvas, page and selection writers share the one lamportClock. The camera and shape-motion
// recorders do not get it; their samples are tied to the canvas log by the canvas writer's seq()
// instead.
struct CanvasReplayRecorder::Streams {
    std::shared_ptr<ReplayLamportClock> lamportClock;
    std::unique_ptr<CanvasEventLogWriter> canvasWriter;
    std::unique_ptr<CameraRecorder> cameraRecorder;
    std::unique_ptr<PageChangeLogWriter> pageWriter;
    std::unique_ptr<ShapeMotionRecorder> shapeMotionRecorder;
    std::unique_ptr<SelectionChangeLogWriter> selectionWriter;
    // The five streams' sinks, for what is done to all of them.
    std::unique_ptr<TeeJSONLineSink> sinks;
};

// Sets up in an order that matters: folder, check for an earlier recording, stream files, writers,
// session.json, and the thread at the very end. An error at any step returns before the thread
// exists.
std::expected<std::unique_ptr<CanvasReplayRecorder>, RecorderError> CanvasReplayRecorder::start(
    CanvasReplayRecorderOptions options) {
    platform::Clock& clock = options.clock != nullptr ? *options.clock : platform::Clock::real();
    std::error_code error;
    std::filesystem::create_directories(options.folder, error);
    if (error) {
        return std::unexpected(
            RecorderError{fmt::format("Could not create the recording folder: {}", error.message())});
    }
    // session.json is what marks a folder as used, so this check has to come before the stream
    // files are opened.
    if (std::filesystem::exists(options.folder / "session.json", error)) {
        return std::unexpected(RecorderError{"The folder already holds a recording"});
    }

    const std::string suffix = options.compressed ? ".jsonl.zst" : ".jsonl";
    const std::string compression(options.compressed ? kZstdCompressionName : kNoCompressionName);
    auto open = [&](const std::string& stem) -> std::expected<std::shared_ptr<JSONLineSink>, RecorderError> {
        auto fd = openSinkFile(options.folder / (stem + suffix));
        if (!fd) {
            return std::unexpected(
                RecorderError{fmt::format("Could not create {}: {}", stem + suffix, fd.error().message())});
        }
        // Both kinds of sink get the same sync interval and clock, so the choice changes the
        // file's encoding and name, not how the writers above it work.
        if (!options.compressed) {
            return std::make_shared<FileJSONLineSink>(*fd, options.syncInterval, clock);
        }
        auto sink = TAMSEL_TRY_OR(CompressedJSONLineSink::create(*fd, options.syncInterval, 64 * 1024, clock),
                                  [&](auto&& error) { return RecorderError{error.message()}; });
        return std::shared_ptr<JSONLineSink>(std::move(sink));
    };

    CanvasReplaySessionInfo info;
    info.formatVersion = kReplayFormatVersion;
    info.collectionSlug = options.collectionSlug;
    info.clientId = options.clientId;
    info.sessionId = platform::Uuid::random();
    info.startedAt = platform::formatIso8601(clock.wallNow());
    // These names must match the stems opened below, since session.json is where they are
    // recorded. Both use the same suffix: with compression on, the first is
    // "canvas-events.jsonl.zst".
    info.canvasEventsFile = "canvas-events" + suffix;
    info.cameraChunksFile = "camera-chunks" + suffix;
    info.pageChangesFile = "page-changes" + suffix;
    info.canvasCompression = compression;
    info.cameraCompression = compression;
    info.pageChangesCompression = compression;
    info.cameraQuantization = {options.cameraK, options.cameraZk};
    info.cameraTunables = options.cameraTunables;
    info.shapeMotionFile = "shape-motion" + suffix;
    info.shapeMotionCompression = compression;
    info.shapeMotionTunables = options.shapeMotionTunables;
    info.shapeMotionQuantization = CanvasReplaySessionInfo::ShapeMotionQuantization{
        options.shapeMotionTunables.quantizationScale, options.shapeMotionTunables.rotationScale};
    info.selectionChangesFile = "selection-changes" + suffix;
    info.selectionChangesCompression = compression;

    auto streams = std::make_unique<Streams>();
    streams->lamportClock = std::make_shared<ReplayLamportClock>();
    // The position ties a sink to its writer: stems[2] is "page-changes", and sinks[2] goes to the
    // page writer. A reordering here must be carried through to the writers below.
    std::shared_ptr<JSONLineSink> sinks[5];
    const std::string stems[5] = {"canvas-events", "camera-chunks", "page-changes", "shape-motion",
                                  "selection-changes"};
    for (int i = 0; i < 5; ++i) {
        auto sink = TAMSEL_TRY(open(stems[i]));
        sinks[i] = std::move(sink);
    }
    // Shares the sinks with the writers, so that syncing and closing can reach the five files
    // without going through each writer.
    streams->sinks = std::make_unique<TeeJSONLineSink>(std::vector<std::shared_ptr<JSONLineSink>>(sinks, sinks + 5));
    const std::string sid = info.sessionId.text();
    streams->canvasWriter = std::make_unique<CanvasEventLogWriter>(
        std::make_shared<SequencedJSONLineWriter<CanvasChangeEntry>>(sinks[0], streams->lamportClock), options.clientId,
        info.sessionId, options.collectionSlug);
    streams->cameraRecorder = std::make_unique<CameraRecorder>(
        sid, sinks[1], std::make_shared<CameraQuantizer>(options.cameraK, options.cameraZk), options.cameraTunables);
    streams->pageWriter = std::make_unique<PageChangeLogWriter>(
        std::make_shared<SequencedJSONLineWriter<PageChangeEntry>>(sinks[2], streams->lamportClock), options.clientId,
        info.sessionId, options.collectionSlug);
    streams->shapeMotionRecorder = std::make_unique<ShapeMotionRecorder>(sid, sinks[3], options.shapeMotionTunables);
    streams->selectionWriter = std::make_unique<SelectionChangeLogWriter>(
        std::make_shared<SequencedJSONLineWriter<SelectionChangeEntry>>(sinks[4], streams->lamportClock),
        options.clientId, info.sessionId, options.collectionSlug);

    // options and info are given away here, so whatever the writers need from them has to be taken
    // above.
    std::unique_ptr<CanvasReplayRecorder> recorder(
        new CanvasReplayRecorder(std::move(options), std::move(streams), std::move(info)));
    // Written before the thread starts: on failure the recorder is destroyed with thread_ not
    // joinable, and its destructor has nothing to finish or wait for.
    TAMSEL_TRY(recorder->writeSessionInfo());
    // The raw pointer stays good when the unique_ptr is handed to the caller, because the object
    // itself does not move; the destructor joins the thread before the members go.
    recorder->thread_ = std::jthread([raw = recorder.get()](std::stop_token stop) { raw->run(std::move(stop)); });
    return recorder;
}

CanvasReplayRecorder::CanvasReplayRecorder(CanvasReplayRecorderOptions options, std::unique_ptr<Streams> streams,
                                           CanvasReplaySessionInfo info)
    : logger_(platform::Logger::defaultSubsystem(), "CanvasReplayRecorder"),
      clock_(options.clock != nullptr ? *options.clock : platform::Clock::real()),
      streams_(std::move(streams)),
      sessionInfoURL_(options.folder / "session.json"),
      snapshotURL_(options.folder / "snapshot.json"),
      diffSanitizer_(std::move(options.diffSanitizer)),
      sessionInfo_(std::move(info)),
      queueLimitBytes_(options.queueLimitBytes),
      queueLimitItems_(options.queueLimitItems) {}

// Without a thread there is nothing to end. Otherwise finish() queues the closing work before the
// stop is requested, and run() leaves only once the queue is empty, so waiting work is still
// written. The join can therefore last as long as that writing.
CanvasReplayRecorder::~CanvasReplayRecorder() {
    if (thread_.joinable()) {
        (void)finish();
        thread_.request_stop();
        queueChanged_.notify_all();
        thread_.join();
    }
}

// Called while a record call builds its work, not when the work runs, so time spent in the queue
// does not shift an entry's times.
EntryTimes CanvasReplayRecorder::now() const {
    return EntryTimes{milliseconds(clock_.now().time_since_epoch()), milliseconds(clock_.wallNow().time_since_epoch())};
}

// Work posted as Stream::other skips the queue limits, so a snapshot is not left out because the
// recorder is behind. After finish() it is dropped like any other.
void CanvasReplayRecorder::post(std::function<void()> work) {
    post(Stream::other, 0, [work = std::move(work)](std::int64_t) { work(); });
}

// Queues work, or leaves it out when the queue is full. The work receives the number of items of
// its own stream left out since the last accepted one: after three refused canvas changes the next
// accepted one gets gap 3, and its writer skips three numbers.
void CanvasReplayRecorder::post(Stream stream, std::size_t bytes, std::function<void(std::int64_t gap)> work) {
    std::uint64_t caughtUpAfter = 0;
    {
        std::lock_guard lock(queueMutex_);
        if (finishRequested_) {
            return;
        }
        // The byte test includes the new item, so one larger than queueLimitBytes_ is left out
        // even when the queue is empty.
        const bool full = queue_.size() >= queueLimitItems_ || queuedBytes_ + bytes > queueLimitBytes_;
        const auto index = static_cast<std::size_t>(stream);
        if (stream != Stream::other && full) {
            ++gaps_[index];
            ++leftOut_;
            // Just the newest left-out work of a numbered stream is held, replacing the one
            // before, so that finish() can still write it.
            if (numbered(stream)) {
                lastLeftOut_[index] = std::move(work);
            }
            // Logs at the start of a run of left-out items rather than for each of them.
            if (leftOutInRun_++ == 0) {
                logger_.error(fmt::format(
                    "The replay recording fell behind ({} waiting, {} bytes): changes are left out until it catches up",
                    queue_.size(), queuedBytes_));
            }
            return;
        }
        // Any accepted work ends the run, whichever stream it belongs to, while the gap below is
        // kept per stream.
        caughtUpAfter = std::exchange(leftOutInRun_, 0);
        const std::int64_t gap = std::exchange(gaps_[index], 0);
        // A newer item of this stream is being queued, so the held one would come out of order if
        // finish() wrote it.
        lastLeftOut_[index] = nullptr;
        queuedBytes_ += bytes;
        queue_.push_back(Work{[work = std::move(work), gap](std::int64_t) { work(gap); }, bytes, stream});
    }
    // Logged after the lock is released, so that other callers and the recorder thread do not wait
    // for it.
    if (caughtUpAfter > 0) {
        logger_.notice(
            fmt::format("The replay recording caught up; {} changes and samples were left out", caughtUpAfter));
    }
    queueChanged_.notify_one();
}

// The recorder thread's loop: wait for work, take one item under the lock, run it without the
// lock. Posting callers are thus not held up by disk writes.
void CanvasReplayRecorder::run(std::stop_token stop) {
    while (true) {
        Work work;
        {
            std::unique_lock lock(queueMutex_);
            const auto ready = [&] { return !queue_.empty(); };
            // Lines that came shortly after a synchronisation are brought to the disk when due,
            // without waiting for a later line.
            if (const auto due = streams_->sinks->pendingSyncDue()) {
                const auto wait = std::max(*due - clock_.now(), platform::Clock::Duration::zero());
                // A false result without a stop means that the sync time came before any work did.
                // The lock is released for the disk, then the loop starts over and asks for the
                // next due time.
                if (!queueChanged_.wait_for(lock, stop, wait, ready) && !stop.stop_requested()) {
                    lock.unlock();
                    keep(streams_->sinks->syncPending(), "lines waiting for the disk");
                    continue;
                }
            } else {
                queueChanged_.wait(lock, stop, ready);
            }
            // The waits end with an empty queue only on a stop. With work still queued a stop does
            // not end the loop, which goes on until the queue is drained.
            if (queue_.empty()) {
                return;  // stopped with nothing left to do
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work.run(0);
        std::lock_guard lock(queueMutex_);
        // Subtracted after the work has run, so an item being written still counts towards the
        // byte limit, though no longer towards the item limit.
        queuedBytes_ -= work.bytes;
    }
}

// Can go down at finish(), which takes back one for each held item it queues after all.
std::uint64_t CanvasReplayRecorder::leftOut() const {
    std::lock_guard lock(queueMutex_);
    return leftOut_;
}

// Logs each failure but holds on to the first, which is what finish() reports. It takes
// stateMutex_, so it must be called without that lock held.
void CanvasReplayRecorder::keepFailure(std::string text) {
    logger_.error(text);
    std::lock_guard lock(stateMutex_);
    if (!firstFailure_) {
        firstFailure_ = RecorderError{std::move(text)};
    }
}

// A failed write does not stop the recording; later work still runs.
void CanvasReplayRecorder::keep(const SinkResult& result, std::string_view what) {
    if (!result) {
        keepFailure(fmt::format("Could not record the {}: {}", what, result.error().message()));
    }
}

void CanvasReplayRecorder::recordCanvasChange(std::string diffJson, CanvasEventOrigin origin) {
    // The size is read before the text is moved into the work; afterwards diffJson no longer holds
    // it.
    const std::size_t bytes = diffJson.size();
    post(Stream::canvas, bytes, [this, text = std::move(diffJson), origin, times = now()](std::int64_t gap) {
        // A diff that does not read counts as a failure here and comes back from finish(), unlike
        // in the overload below.
        if (auto written = writeCanvasChange(text, origin, times, gap); !written) {
            keepFailure("Could not read a canvas change: " + written.error().message());
        }
    });
}

// read is called on the recorder thread, possibly long after this returns, so whatever it refers
// to must live until then. bytes is the caller's figure for the queue limit, as the change has not
// been read yet.
void CanvasReplayRecorder::recordCanvasChange(std::size_t bytes, CanvasChangeReader read) {
    post(Stream::canvas, bytes, [this, read = std::move(read), times = now()](std::int64_t gap) {
        // What the page sent is not the recorder's failure: a change that does not read is left
        // out, said so, and leaves its gap in the log.
        auto change = read();
        if (!change) {
            logger_.error("Refused a canvas change: " + change.error());
            // Nothing has been skipped yet, so the earlier gap and this change go together: gap 2
            // skips 3 numbers.
            streams_->canvasWriter->skip(gap + 1);
            return;
        }
        if (auto written = writeCanvasChange(change->diffJson, change->origin, times, gap); !written) {
            logger_.error("Refused a canvas change: " + written.error().message());
            // writeCanvasChange has already skipped the gap before the encoding failed, which
            // leaves this change's own number.
            streams_->canvasWriter->skip(1);
        }
    });
}

// Skips the gap, then encodes and appends the diff. The returned error means just that the diff
// did not encode; a failed append goes to keep() and still returns success.
std::expected<void, platform::JsonError> CanvasReplayRecorder::writeCanvasChange(std::string_view diffJson,
                                                                                 CanvasEventOrigin origin,
                                                                                 EntryTimes times, std::int64_t gap) {
    streams_->canvasWriter->skip(gap);
    auto encoded = TAMSEL_TRY(encodeRecordsDiff(diffJson, diffSanitizer_ ? &*diffSanitizer_ : nullptr));
    keep(streams_->canvasWriter->appendEncoded(encoded.json, std::move(encoded.recordIds), origin, times),
         "canvas change");
    return {};
}

void CanvasReplayRecorder::recordPageChange(std::string pageId, CanvasEventOrigin origin) {
    const std::size_t bytes = pageId.size();
    // The lambda is mutable so that the id can be moved out of it, which is fine because queued
    // work runs once.
    post(Stream::page, bytes, [this, pageId = std::move(pageId), origin, times = now()](std::int64_t gap) mutable {
        streams_->pageWriter->skip(gap);
        keep(streams_->pageWriter->append(std::move(pageId), origin, times), "page change");
    });
}

void CanvasReplayRecorder::recordSelectionChange(std::vector<std::string> selectedShapeIds, CanvasEventOrigin origin) {
    std::size_t bytes = 0;
    // Only the id text is counted: "ab" and "cde" add 5 bytes, and an empty selection adds 0.
    for (const auto& id : selectedShapeIds) bytes += id.size();
    post(Stream::selection, bytes,
         [this, ids = std::move(selectedShapeIds), origin, times = now()](std::int64_t gap) mutable {
             streams_->selectionWriter->skip(gap);
             keep(streams_->selectionWriter->append(std::move(ids), origin, times), "selection change");
         });
}

void CanvasReplayRecorder::recordCamera(CanvasReplayCamera camera, CanvasEventOrigin origin) {
    // The gap is ignored: left-out samples are simply absent. seq() is read when the work runs,
    // after the canvas changes queued earlier, which places the sample in the canvas log.
    post(Stream::camera, sizeof camera, [this, camera, origin, times = now()](std::int64_t) {
        {
            // latestCamera_ is set on the recorder thread, so it trails the calls and does not see
            // samples that were left out. The lock ends before the write.
            std::lock_guard lock(stateMutex_);
            latestCamera_ = camera;
        }
        keep(streams_->cameraRecorder->record(times.tMonoMs, camera, origin, streams_->canvasWriter->seq()), "camera");
    });
}

void CanvasReplayRecorder::recordShapeMotion(std::vector<ShapePose> poses, CanvasEventOrigin origin) {
    // Counts the pose structures plus their id text, so that a large selection being dragged
    // weighs on the byte limit.
    std::size_t bytes = poses.size() * sizeof(ShapePose);
    for (const auto& pose : poses) bytes += pose.shapeId.size();
    post(Stream::shapeMotion, bytes, [this, poses = std::move(poses), origin, times = now()](std::int64_t) {
        keep(streams_->shapeMotionRecorder->record(times.tMonoMs, poses, origin, streams_->canvasWriter->seq()),
             "shape motion");
    });
}

// The snapshot file is written first and named in session.json after that, so a failed write
// leaves the session information as it was.
void CanvasReplayRecorder::saveSnapshot(std::string snapshotJson) {
    post([this, text = std::move(snapshotJson)] {
        if (auto written = platform::writeFileAtomically(snapshotURL_, text); !written) {
            keepFailure("Could not save the snapshot: " + written.error().message());
            return;
        }
        {
            std::lock_guard lock(stateMutex_);
            sessionInfo_.snapshotFile = snapshotURL_.filename().string();
        }
        if (auto written = writeSessionInfo(); !written) {
            keepFailure(written.error().text);
        }
    });
}

// Returns at once; the future is answered on the recorder thread. The first call closes the queue
// to new work and queues the closing, later calls queue just the answer.
std::future<std::expected<void, RecorderError>> CanvasReplayRecorder::finish() {
    auto promise = std::make_shared<std::promise<std::expected<void, RecorderError>>>();
    auto answer = promise->get_future();
    {
        std::lock_guard lock(queueMutex_);
        if (!finishRequested_) {
            finishRequested_ = true;
            for (std::size_t index = 0; index < lastLeftOut_.size(); ++index) {
                if (auto last = std::exchange(lastLeftOut_[index], nullptr)) {
                    // The held item was itself counted in the gap. With three left out, the third
                    // is written after a gap of 2, and leftOut_ drops by one. This way a numbered
                    // stream ends on its last change even if the queue was full.
                    const std::int64_t gap = std::exchange(gaps_[index], 0) - 1;
                    --leftOut_;
                    queue_.push_back(Work{[last = std::move(last), gap](std::int64_t) { last(gap); }});
                }
            }
            // Queued under the same lock that set finishRequested_, so no recorded work can land
            // behind the closing of the files.
            queue_.push_back(Work{[this, promise](std::int64_t) { promise->set_value(finishOnThread()); }});
            queueChanged_.notify_one();
            return answer;
        }
    }
    // Finished before: the same answer, once the first finish has run.
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(Work{[this, promise](std::int64_t) {
            std::lock_guard state(stateMutex_);
            promise->set_value(firstFailure_ ? std::expected<void, RecorderError>(std::unexpected(*firstFailure_))
                                             : std::expected<void, RecorderError>());
        }});
    }
    queueChanged_.notify_one();
    return answer;
}

// Runs on the recorder thread as the last recording work. The two recorders are flushed before the
// sinks close, because what they still hold goes to those sinks.
std::expected<void, RecorderError> CanvasReplayRecorder::finishOnThread() {
    keep(streams_->cameraRecorder->flush(), "camera");
    keep(streams_->shapeMotionRecorder->flush(), "shape motion");
    // A sink that fails to close does not keep the others from being closed.
    for (const auto& sink : streams_->sinks->sinks()) {
        keep(sink->close(), "end of a stream");
    }
    if (auto written = writeSessionInfo(); !written) {
        keepFailure(written.error().text);
    }
    std::lock_guard lock(stateMutex_);
    if (firstFailure_) {
        return std::unexpected(*firstFailure_);
    }
    return {};
}

// Works on a copy taken under stateMutex_, so the lock is not held while encoding and writing.
// start() calls it before the thread exists and the recorder thread afterwards, so two writes do
// not overlap.
std::expected<void, RecorderError> CanvasReplayRecorder::writeSessionInfo() {
    CanvasReplaySessionInfo info = sessionInfo();
    auto text = TAMSEL_TRY_OR(
        platform::writeJson(platform::jsonOf(info), platform::JsonStyle{.pretty = true, .escapeSlashes = false}),
        [&](auto&& error) { return RecorderError{"Could not encode the session information: " + error.message()}; });
    TAMSEL_TRY_OR(platform::writeFileAtomically(sessionInfoURL_, text + "\n"), [&](auto&& error) {
        return RecorderError{"Could not write the session information: " + error.message()};
    });
    return {};
}

CanvasReplaySessionInfo CanvasReplayRecorder::sessionInfo() const {
    std::lock_guard lock(stateMutex_);
    return sessionInfo_;
}

// Empty until the recorder thread has handled a first camera sample.
std::optional<CanvasReplayCamera> CanvasReplayRecorder::latestCamera() const {
    std::lock_guard lock(stateMutex_);
    return latestCamera_;
}

}  // namespace tamsel::replay
