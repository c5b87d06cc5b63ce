/*
 * Turns signals from the save session, the page channel and the canvas state into calls on one
 * current recorder. A loaded snapshot leads to begin(), which starts a recorder only once open()
 * has supplied a workspace and its preferences. The signal handlers do nothing while recorder_ is
 * empty. end() hands the recorder to a detached thread, and the count in Retiring, shared with
 * those threads, is what finishAll() and the destructor wait on.
 */
#include "app/canvas_replay_session.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "build_config.hpp"
#include "canvas/model/page_contract.hpp"
#include "platform/logger.hpp"
#include "platform/uuid.hpp"
#include "workspace/assets.hpp"

namespace tamsel::app {
namespace {

namespace messages = canvas::page::messages;

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "CanvasReplaySession"};
    return instance;
}

// The body of a "canvasDiff" message, read on the recorder's thread.
std::expected<replay::CanvasChangeText, std::string> readCanvasChange(const std::string& bodyJson) {
    auto change = canvas::page::decode<canvas::page::CanvasChange>(bodyJson);
    if (!change) {
        return std::unexpected("the page's message does not read: " + change.error().message());
    }
    // A change whose source is not user is logged as a system change.
    return replay::CanvasChangeText{.diffJson = std::move(change->diff),
                                    .origin = change->source == canvas::page::ChangeSource::user
                                                  ? replay::CanvasEventOrigin::user
                                                  : replay::CanvasEventOrigin::system};
}

}  // namespace

// Recordings that were ended and are being finished, each on a thread of its own.
struct CanvasReplaySession::Retiring {
    // Guards running. The session and each finishing thread share ownership of this struct, so a
    // thread that outlasts the session still has a mutex to lock.
    std::mutex mutex;
    std::condition_variable finished;
    // Raised by end() before its thread starts and lowered by that thread once its recorder is
    // destroyed; zero means nothing is still being finished.
    int running = 0;
};

CanvasReplaySession::CanvasReplaySession(canvas::PageChannel& channel, canvas::CanvasSaveSession& saveSession,
                                         canvas::CanvasStateModel& state)
    : state_(state), retiring_(std::make_shared<Retiring>()) {
    auto& c = connections_;
    c.push_back(saveSession.snapshotLoaded.connect([this](const std::string& text) { begin(text); }));
    c.push_back(saveSession.loadFailed.connect([this](const std::string&) { end(); }));
    c.push_back(state_.isLoadingSnapshot.changed().connect([this](bool loading) {
        if (loading) end();
    }));
    // The change's text is read where it is written; here it is only handed on.
    c.push_back(channel.messageReceived.connect([this](const std::string& name, const std::string& body) {
        if (name == messages::CanvasDiff::kName) canvasChange(body);
    }));
    c.push_back(channel.subscribe<messages::CameraChanged>([this](const canvas::page::Camera& camera) {
        if (recorder_) recorder_->recordCamera({camera.x, camera.y, camera.z});
    }));
    // With no recorder running, lastPageId_ is left alone, because begin() reads the current page
    // afresh.
    c.push_back(state_.currentCanvasPageId.changed().connect([this](const std::optional<std::string>& page) {
        if (!recorder_ || !page || page == lastPageId_) return;
        lastPageId_ = page;
        recorder_->recordPageChange(*page);
    }));
    // Ids are compared in order: going from [a, b] to [a, b] records nothing, while [b, a] counts
    // as a new selection.
    c.push_back(state_.selectedShapesChanged().connect([this](const std::vector<canvas::TldrawShape>&) {
        if (!recorder_) return;
        std::vector<std::string> ids = state_.selectedShapeIDs();
        if (ids == lastSelection_) return;
        lastSelection_ = ids;
        recorder_->recordSelectionChange(std::move(ids));
    }));
}

CanvasReplaySession::~CanvasReplaySession() {
    // The handlers capture this, so they are cut off before the wait below and none can run on a
    // half-destroyed session.
    for (auto& connection : connections_) connection.disconnect();
    for (auto& connection : workspaceConnections_) connection.disconnect();
    if (!finishAll(kShutdownLimit)) {
        logger().error("The replay recording was not finished in time; its last changes may be missing");
    }
}

void CanvasReplaySession::open(workspace::Workspace workspace, workspace::WorkspacePreferencesStore& preferences) {
    end();
    // Otherwise a session change in the previously opened store would still end recordings of the
    // new workspace.
    for (auto& connection : workspaceConnections_) connection.disconnect();
    workspaceConnections_.clear();
    workspace_ = std::move(workspace);
    preferences_ = &preferences;
    workspaceConnections_.push_back(
        preferences.canvasSessionId().changed().connect([this](const platform::Uuid&) { end(); }));
}

std::optional<std::filesystem::path> CanvasReplaySession::recordingsFolder(const workspace::Workspace& workspace,
                                                                           std::string_view collectionSlug) {
    const std::filesystem::path slug(collectionSlug);
    // The slug becomes one path component. With ".." the result would be the hidden folder itself,
    // "." would give the replay folder shared by all collections, and "a/b" would nest a level
    // deeper.
    if (collectionSlug.empty() || collectionSlug == "." || collectionSlug == ".." ||
        collectionSlug.find('/') != std::string_view::npos || collectionSlug.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return workspace.hiddenFolder() / "replay" / slug;
}

void CanvasReplaySession::begin(const std::string& snapshotText) {
    // Comes before the checks, so the previous recording stops even when no new one can be
    // started.
    end();
    if (!workspace_ || preferences_ == nullptr) return;
    const std::string slug = preferences_->preferences().get().activeCollectionSlug;
    const auto folder = recordingsFolder(*workspace_, slug);
    if (!folder) {
        logger().error("No replay recording for the collection \"" + slug + "\": its name is no folder name");
        return;
    }
    // Whole seconds in UTC followed by eight random hex digits, so two recordings begun within the
    // same second still get separate folders.
    const std::string stamp =
        fmt::format("{:%Y%m%dT%H%M%S}Z-{}", std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()),
                    platform::Uuid::random().text().substr(0, 8));
    replay::CanvasReplayRecorderOptions options;
    options.folder = *folder / stamp;
    options.collectionSlug = slug;
    options.clientId = build::kAppId;
    const workspace::WorkspaceAssetManager assets(*workspace_);
    // The callback holds its own copy of the asset manager, not a reference to this local, which
    // is gone by the time the recorder runs it.
    options.diffSanitizer.emplace(
        workspace_->assetsFolder(),
        [assets](std::string_view filename, std::string_view dataURL) -> std::expected<std::string, std::string> {
            auto saved = assets.saveAsset(filename, dataURL);
            if (!saved) return std::unexpected(saved.error().message());
            return saved->filename;
        });
    // Runs after every default is set, so it can override any of them, the folder included.
    if (adjustOptions) adjustOptions(options);
    auto started = replay::CanvasReplayRecorder::start(std::move(options));
    if (!started) {
        logger().error("Could not start the replay recording: " + started.error().message());
        return;
    }
    // Set only after a successful start; after a failure recorder_ stays empty and incoming
    // changes are dropped until the next load.
    recorder_ = std::move(*started);
    recorder_->saveSnapshot(snapshotText);
    // Seeds the comparisons in the signal handlers: if the page is A now, a later signal for A is
    // skipped and one for B is recorded.
    lastPageId_ = state_.currentCanvasPageId.get();
    lastSelection_ = state_.selectedShapeIDs();
    logger().info("Replay recording of \"" + slug + "\" started");
}

void CanvasReplaySession::end() {
    if (!recorder_) return;
    // Leaves recorder_ null at once, so the handlers stop recording and begin() can start another
    // while this one is still being finished.
    auto recorder = std::move(recorder_);
    auto retiring = retiring_;
    {
        std::lock_guard lock(retiring->mutex);
        // Counted before the thread exists; if the thread did it, finishAll() could see zero and
        // return too early.
        ++retiring->running;
    }
    // Destroying the recorder finishes it: everything asked of it is written and its files closed.
    std::thread([recorder = std::move(recorder), retiring]() mutable {
        // Blocks until the recorder is done, which is why it happens off the main thread.
        if (auto finished = recorder->finish().get(); !finished) {
            logger().error("The replay recording ended with a failure: " + finished.error().message());
        }
        // Must come before the count drops. Left to the lambda's own destruction, the recorder
        // could still be open when finishAll() reports that everything is done.
        recorder.reset();
        std::lock_guard lock(retiring->mutex);
        --retiring->running;
        retiring->finished.notify_all();
    }).detach();
}

bool CanvasReplaySession::finishAll(std::chrono::milliseconds limit) {
    end();
    std::unique_lock lock(retiring_->mutex);
    // Returns true at once if nothing is running. The limit covers all recordings together: with
    // two pending and one done in time, the result is false and the other thread carries on.
    return retiring_->finished.wait_for(lock, limit, [&] { return retiring_->running == 0; });
}

void CanvasReplaySession::canvasChange(const std::string& bodyJson) {
    if (!recorder_) return;
    // The limit itself is still accepted: 64 << 20 is 67108864 bytes, so a body of 67108865 is the
    // first to be refused.
    if (bodyJson.size() > kMaximumChangeBytes) {
        // Not even copied; the recorder says it was refused and leaves its gap in the log.
        recorder_->recordCanvasChange(
            0, [size = bodyJson.size()]() -> std::expected<replay::CanvasChangeText, std::string> {
                return std::unexpected(fmt::format(
                    "the page's message has {} bytes, more than the {} a change may have", size, kMaximumChangeBytes));
            });
        return;
    }
    // The body is copied because the signal's reference need not outlive this call, while decoding
    // happens later on the recorder's thread.
    recorder_->recordCanvasChange(bodyJson.size(), [body = bodyJson] { return readCanvasChange(body); });
}

}  // namespace tamsel::app
