#include "replay/canvas_replay_recorder.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "platform/atomic_file.hpp"
#include "platform/dates.hpp"
#include "platform/json.hpp"

namespace tamsel::replay {

namespace {

std::int64_t milliseconds(auto duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

}  // namespace

struct CanvasReplayRecorder::Streams {
    std::shared_ptr<ReplayLamportClock> lamportClock;
    std::unique_ptr<CanvasEventLogWriter> canvasWriter;
    std::unique_ptr<CameraRecorder> cameraRecorder;
    std::unique_ptr<PageChangeLogWriter> pageWriter;
    std::unique_ptr<ShapeMotionRecorder> shapeMotionRecorder;
    std::unique_ptr<SelectionChangeLogWriter> selectionWriter;
    std::vector<std::shared_ptr<JSONLineSink>> sinks;
};

std::expected<std::unique_ptr<CanvasReplayRecorder>, RecorderError> CanvasReplayRecorder::start(
    CanvasReplayRecorderOptions options) {
    platform::Clock& clock = options.clock != nullptr ? *options.clock : platform::Clock::real();
    std::error_code error;
    std::filesystem::create_directories(options.folder, error);
    if (error) {
        return std::unexpected(
            RecorderError{fmt::format("Could not create the recording folder: {}", error.message())});
    }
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
        if (!options.compressed) {
            return std::make_shared<FileJSONLineSink>(*fd, options.syncInterval, clock);
        }
        auto sink = CompressedJSONLineSink::create(*fd, options.syncInterval, 64 * 1024, clock);
        if (!sink) {
            return std::unexpected(RecorderError{sink.error().message()});
        }
        return std::shared_ptr<JSONLineSink>(std::move(*sink));
    };

    CanvasReplaySessionInfo info;
    info.formatVersion = kReplayFormatVersion;
    info.collectionSlug = options.collectionSlug;
    info.clientId = options.clientId;
    info.sessionId = platform::Uuid::random();
    info.startedAt = platform::formatIso8601(clock.wallNow());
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
    std::shared_ptr<JSONLineSink> sinks[5];
    const std::string stems[5] = {"canvas-events", "camera-chunks", "page-changes", "shape-motion",
                                  "selection-changes"};
    for (int i = 0; i < 5; ++i) {
        auto sink = open(stems[i]);
        if (!sink) {
            return std::unexpected(std::move(sink.error()));
        }
        sinks[i] = std::move(*sink);
        streams->sinks.push_back(sinks[i]);
    }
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

    std::unique_ptr<CanvasReplayRecorder> recorder(
        new CanvasReplayRecorder(std::move(options), std::move(streams), std::move(info)));
    if (auto written = recorder->writeSessionInfo(); !written) {
        return std::unexpected(std::move(written.error()));
    }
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
      sessionInfo_(std::move(info)) {}

CanvasReplayRecorder::~CanvasReplayRecorder() {
    if (thread_.joinable()) {
        (void)finish();
        thread_.request_stop();
        queueChanged_.notify_all();
        thread_.join();
    }
}

EntryTimes CanvasReplayRecorder::now() const {
    return EntryTimes{milliseconds(clock_.now().time_since_epoch()), milliseconds(clock_.wallNow().time_since_epoch())};
}

void CanvasReplayRecorder::post(std::function<void()> work) {
    {
        std::lock_guard lock(queueMutex_);
        if (finishRequested_) {
            return;
        }
        queue_.push_back(std::move(work));
    }
    queueChanged_.notify_one();
}

void CanvasReplayRecorder::run(std::stop_token stop) {
    while (true) {
        std::function<void()> work;
        {
            std::unique_lock lock(queueMutex_);
            queueChanged_.wait(lock, stop, [&] { return !queue_.empty(); });
            if (queue_.empty()) {
                return;  // stopped with nothing left to do
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

void CanvasReplayRecorder::keepFailure(std::string text) {
    logger_.error(text);
    std::lock_guard lock(stateMutex_);
    if (!firstFailure_) {
        firstFailure_ = RecorderError{std::move(text)};
    }
}

void CanvasReplayRecorder::keep(const SinkResult& result, std::string_view what) {
    if (!result) {
        keepFailure(fmt::format("Could not record the {}: {}", what, result.error().message()));
    }
}

void CanvasReplayRecorder::recordCanvasChange(std::string diffJson, CanvasEventOrigin origin) {
    post([this, text = std::move(diffJson), origin, times = now()] {
        auto document = platform::parseJson(text);
        if (!document) {
            keepFailure("Could not read a canvas change: " + document.error().message());
            return;
        }
        auto diff = TLDrawRecordsDiff::fromJson(platform::JsonValue(*document));
        if (!diff) {
            keepFailure("Could not read a canvas change: " + diff.error().message());
            return;
        }
        if (diffSanitizer_) {
            diffSanitizer_->sanitize(*diff);
        }
        std::vector<std::string> ids;
        ids.reserve(diff->added.size() + diff->updated.size() + diff->removed.size());
        for (const auto& [id, record] : diff->added) ids.push_back(id);
        for (const auto& [id, pair] : diff->updated) ids.push_back(id);
        for (const auto& [id, record] : diff->removed) ids.push_back(id);
        keep(streams_->canvasWriter->append(std::move(*diff), std::move(ids), origin, times), "canvas change");
    });
}

void CanvasReplayRecorder::recordPageChange(std::string pageId, CanvasEventOrigin origin) {
    post([this, pageId = std::move(pageId), origin, times = now()]() mutable {
        keep(streams_->pageWriter->append(std::move(pageId), origin, times), "page change");
    });
}

void CanvasReplayRecorder::recordSelectionChange(std::vector<std::string> selectedShapeIds, CanvasEventOrigin origin) {
    post([this, ids = std::move(selectedShapeIds), origin, times = now()]() mutable {
        keep(streams_->selectionWriter->append(std::move(ids), origin, times), "selection change");
    });
}

void CanvasReplayRecorder::recordCamera(CanvasReplayCamera camera, CanvasEventOrigin origin) {
    post([this, camera, origin, times = now()] {
        {
            std::lock_guard lock(stateMutex_);
            latestCamera_ = camera;
        }
        keep(streams_->cameraRecorder->record(times.tMonoMs, camera, origin, streams_->canvasWriter->seq()), "camera");
    });
}

void CanvasReplayRecorder::recordShapeMotion(std::vector<ShapePose> poses, CanvasEventOrigin origin) {
    post([this, poses = std::move(poses), origin, times = now()] {
        keep(streams_->shapeMotionRecorder->record(times.tMonoMs, poses, origin, streams_->canvasWriter->seq()),
             "shape motion");
    });
}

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

std::future<std::expected<void, RecorderError>> CanvasReplayRecorder::finish() {
    auto promise = std::make_shared<std::promise<std::expected<void, RecorderError>>>();
    auto answer = promise->get_future();
    {
        std::lock_guard lock(queueMutex_);
        if (!finishRequested_) {
            finishRequested_ = true;
            queue_.push_back([this, promise] { promise->set_value(finishOnThread()); });
            queueChanged_.notify_one();
            return answer;
        }
    }
    // Finished before: the same answer, once the first finish has run.
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back([this, promise] {
            std::lock_guard state(stateMutex_);
            promise->set_value(firstFailure_ ? std::expected<void, RecorderError>(std::unexpected(*firstFailure_))
                                             : std::expected<void, RecorderError>());
        });
    }
    queueChanged_.notify_one();
    return answer;
}

std::expected<void, RecorderError> CanvasReplayRecorder::finishOnThread() {
    keep(streams_->cameraRecorder->flush(), "camera");
    keep(streams_->shapeMotionRecorder->flush(), "shape motion");
    for (const auto& sink : streams_->sinks) {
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

std::expected<void, RecorderError> CanvasReplayRecorder::writeSessionInfo() {
    CanvasReplaySessionInfo info = sessionInfo();
    auto text = platform::writeJson(info.toJson(), platform::JsonStyle{.pretty = true, .escapeSlashes = false});
    if (!text) {
        return std::unexpected(RecorderError{"Could not encode the session information: " + text.error().message()});
    }
    if (auto written = platform::writeFileAtomically(sessionInfoURL_, *text + "\n"); !written) {
        return std::unexpected(RecorderError{"Could not write the session information: " + written.error().message()});
    }
    return {};
}

CanvasReplaySessionInfo CanvasReplayRecorder::sessionInfo() const {
    std::lock_guard lock(stateMutex_);
    return sessionInfo_;
}

std::optional<CanvasReplayCamera> CanvasReplayRecorder::latestCamera() const {
    std::lock_guard lock(stateMutex_);
    return latestCamera_;
}

}  // namespace tamsel::replay
