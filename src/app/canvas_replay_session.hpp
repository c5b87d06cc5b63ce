#pragma once

// Records the canvas of the open collection as a replay log while it is shown: a recording starts
// when the collection's document has loaded into the page (the loaded text is kept as the
// recording's snapshot, the state its changes start from) and ends when another load begins or
// fails, when the canvas session changes (another collection, a fresh page) and when the
// application ends. Each recording is a folder of its own,
// <workspace>/.tamsel/replay/<collection slug>/<start time>-<8 hex digits>/.
//
// What is recorded: the page's document changes ("canvasDiff", read and written on the recorder's
// thread, so the main thread only hands the text on), its camera ("cameraChanged"), and the
// current page and the selection as the canvas state mirrors them. A change the page sends that is
// larger than kMaximumChangeBytes, or that does not read, is refused with a log line and leaves a
// gap in the log; nothing the page sends stops the recording. Main thread only.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sigc++/connection.h>

#include "canvas/bridge/canvas_save_session.hpp"
#include "canvas/bridge/page_channel.hpp"
#include "canvas/model/canvas_state_model.hpp"
#include "replay/canvas_replay_recorder.hpp"
#include "workspace/preferences.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::app {

class CanvasReplaySession {
public:
    static constexpr std::size_t kMaximumChangeBytes = std::size_t{64} << 20;

    CanvasReplaySession(canvas::PageChannel& channel, canvas::CanvasSaveSession& saveSession,
                        canvas::CanvasStateModel& state);
    // Finishes the recordings, waiting at most kShutdownLimit.
    ~CanvasReplaySession();
    CanvasReplaySession(const CanvasReplaySession&) = delete;
    CanvasReplaySession& operator=(const CanvasReplaySession&) = delete;

    // The workspace whose collections are recorded; the preferences must outlive the session.
    void open(workspace::Workspace workspace, workspace::WorkspacePreferencesStore& preferences);

    // The folder that holds the recordings of a collection; none for a slug that is no plain
    // folder name.
    static std::optional<std::filesystem::path> recordingsFolder(const workspace::Workspace& workspace,
                                                                 std::string_view collectionSlug);

    // Ends the running recording; its streams are finished on a thread of their own.
    void end();
    // Ends the running recording and waits at most `limit` for every recording to be on disk;
    // whether all were.
    bool finishAll(std::chrono::milliseconds limit);
    static constexpr std::chrono::milliseconds kShutdownLimit{2000};

    // The running recording, if any.
    replay::CanvasReplayRecorder* recorder() const { return recorder_.get(); }
    // Changes the options of the recordings started from now on (tests: plain files, small bounds).
    std::function<void(replay::CanvasReplayRecorderOptions&)> adjustOptions;

private:
    struct Retiring;

    void begin(const std::string& snapshotText);
    void canvasChange(const std::string& bodyJson);

    canvas::CanvasStateModel& state_;
    std::optional<workspace::Workspace> workspace_;
    workspace::WorkspacePreferencesStore* preferences_ = nullptr;
    std::unique_ptr<replay::CanvasReplayRecorder> recorder_;
    std::optional<std::string> lastPageId_;
    std::vector<std::string> lastSelection_;
    std::shared_ptr<Retiring> retiring_;
    std::vector<sigc::connection> connections_;
    std::vector<sigc::connection> workspaceConnections_;
};

}  // namespace tamsel::app
