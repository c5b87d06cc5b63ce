#pragma once

// Running generation jobs on the canvas. The presenter follows the status notifier that the jobs
// report on: a job's start puts a placeholder beside the selection it was started from, its
// progress and elapsed time show on that placeholder, a failure turns it into the error's display,
// a cancellation removes it, and a success removes it and puts the result where it stood. A result
// that cannot be placed (its placeholder is not in the open document, or no shape could be made)
// is kept in the pending-result store with the collection and page its job began on, so that
// loading that collection places it later.
//
// The page draws the placeholder; the native side addresses it only by the job's interaction id.
// Events may come from any thread; everything here runs on the main thread, in the order the
// events were sent. Elapsed times are gathered and sent by one timer for all jobs, the newest
// text of each job once per tick.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "canvas/bridge/page_channel.hpp"
#include "canvas/model/canvas_state_model.hpp"
#include "platform/atomic_file.hpp"
#include "platform/broadcast.hpp"
#include "platform/logger.hpp"
#include "platform/uuid.hpp"
#include "platform/weak_self.hpp"
#include "records/generation_context.hpp"
#include "records/generation_status.hpp"
#include "records/in_progress_rucks.hpp"
#include "records/pending_results.hpp"
#include "records/tolm.hpp"
#include "workspace/local_asset_server.hpp"
#include "workspace/preferences.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::canvas {

// Where an image or video goes inside its placeholder: as large as fits with its aspect ratio
// kept, centred on the axis it does not fill. Nothing when a size is not a positive finite number.
struct FittedFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const FittedFrame&, const FittedFrame&) = default;
};
std::optional<FittedFrame> fitIntoPlaceholder(double originalWidth, double originalHeight,
                                              const page::PlaceholderBounds& placeholder);

// The result's file on disk, first match wins: meta "fileURL" (a file URL, or a plain path), the
// dataRef as a file URL, then "interactions/RUCK_<id>/outputs/<meta filename>" in the workspace.
// Only a regular file inside the workspace folder counts: a result names its own output, never a
// file elsewhere on the machine. Without a workspace nothing is found.
std::optional<std::filesystem::path> locateGeneratedFile(const records::Tolm& tolm, const platform::Uuid& interactionId,
                                                         const std::optional<std::filesystem::path>& workspaceFolder);

// The most code points a text result's shape takes. The page lays a text shape out whole each time
// it draws it, so a far longer text keeps it from answering for as long as that takes
// (bench/page/text_result_bench.cpp measures it).
inline constexpr std::size_t kTextShapeCharacterLimit = 100'000;

// What the shape of a text result shows: the text, or, beyond kTextShapeCharacterLimit, a line that
// says the shape holds its beginning and where the whole text is kept (`wholeText`), or why it is
// not, and then the beginning.
std::string textShapeText(std::string_view text, const std::expected<std::filesystem::path, std::string>& wholeText);

// The file in the job's "outputs" folder that holds the whole of the text result `tolm`: the one
// the job wrote, else one written now, named by the result's meta "filename" when that is a plain
// name, else "out_text_" + the job's tag + ".txt"; a name taken by other bytes gets a number.
std::expected<std::filesystem::path, platform::FileError> keepWholeText(const records::Tolm& tolm,
                                                                        const platform::Uuid& interactionId,
                                                                        const std::filesystem::path& workspaceFolder);

// The status text of a placeholder whose job is being prepared: "Preparing image generation...".
std::string preparingText(records::Ruck::OutputKind kind);

class GenerationPresenter {
public:
    using WorkspaceSource = std::function<std::optional<workspace::Workspace>()>;
    using ProvenanceRecorder =
        std::function<void(const std::string& shapeId, const records::Tolm&, const records::GenerationContext&)>;

    // Calls go through `channel`; results' files are addressed on `assets`; `inProgress` is the table
    // of jobs in progress (both must outlive the presenter); `workspace` tells where results' files
    // and the pending results live; `recordProvenance` learns of every placed result. Follows a
    // notifier of its own until observe() is given the application's.
    GenerationPresenter(PageChannel& channel, workspace::LocalAssetServer& assets,
                        records::InProgressRuckTracker& inProgress, WorkspaceSource workspace,
                        ProvenanceRecorder recordProvenance);
    ~GenerationPresenter();
    GenerationPresenter(const GenerationPresenter&) = delete;
    GenerationPresenter& operator=(const GenerationPresenter&) = delete;

    // Follows `notifier`'s status and elapsed-time events instead of the one followed before.
    void observe(records::GenerationStatusNotifier notifier);
    const records::GenerationStatusNotifier& notifier() const { return notifier_; }

    // What the presenter reads of the canvas session, each optional: the live selection and the
    // cascade of placeholders (without it a job without selection geometry is placed at the fixed
    // anchor and no cascade is kept), the open collection and the store of pending results (made
    // over the workspace's assets folder when none is given).
    void setCanvasState(CanvasStateModel* state) { canvasState_ = state; }
    void setPreferences(workspace::WorkspacePreferencesStore* preferences) { preferences_ = preferences; }
    void setPendingResults(std::shared_ptr<records::PendingResultTracker> store) { pendingResults_ = std::move(store); }
    // The store of pending results (nothing without one and without a workspace) and the table of
    // jobs in progress, for whoever places the stored results later.
    std::shared_ptr<records::PendingResultTracker> pendingResults();
    records::InProgressRuckTracker& inProgressTracker() const { return inProgress_; }

    // One status event, as the notifier delivers it (main thread).
    void handleStatusEvent(const records::GenerationStatusEvent& event);

    // Puts a finished result in the place of its removed placeholder; `done` gets the new shape's
    // id, or nothing when no shape was made (on the main thread, unless the presenter is gone).
    // Media go by their address on the loopback asset server once copied into the workspace's
    // assets; inline as base64 when no file is found or the copy or the shape fails. A text
    // longer than a shape takes is placed as its beginning, the whole kept in the job's folder.
    void insertGenerationResult(const records::Tolm& tolm, const platform::Uuid& interactionId,
                                const page::PlaceholderBounds& bounds,
                                std::function<void(std::optional<std::string>)> done);

    // The elapsed times waiting for the next tick, by job.
    const std::map<platform::Uuid, std::string>& pendingElapsedTimes() const { return elapsedTimes_; }
    bool isTicking() const { return tickSource_ != 0; }
    // Sends the waiting elapsed times now; what the timer does once a second.
    void flushElapsedTimes();

private:
    struct Anchor {
        double x = 0;
        double y = 0;
    };
    Anchor placeholderAnchor(const records::GenerationContext& context) const;
    void showGenerationPlaceholder(const records::GenerationContext& context, double width, double height);
    void updatePlaceholderStatus(const records::GenerationContext& context, const std::string& message);
    void showPlaceholderError(const records::GenerationContext& context, const std::string& message, bool isRetryable);
    void removeGenerationPlaceholder(const records::GenerationContext& context);
    void handleGenerationComplete(const records::Tolm& tolm, const records::GenerationContext& context);
    void saveToPendingResults(const records::Tolm& tolm, const records::GenerationContext& context);
    void receiveElapsedTime(const records::ElapsedTime& elapsed);
    // The job has ended: no elapsed time of it is sent any more.
    void forgetElapsedTime(const platform::Uuid& interactionId);
    void startTicking();
    void stopTicking();
    void insertInline(const records::Tolm& tolm, const platform::Uuid& interactionId, const FittedFrame& frame,
                      const page::PlaceholderBounds& bounds, std::function<void(std::optional<std::string>)> done);
    void insertText(const records::Tolm& tolm, const platform::Uuid& interactionId,
                    const page::PlaceholderBounds& bounds, std::function<void(std::optional<std::string>)> done);

    platform::Logger logger_;
    PageChannel& channel_;
    workspace::LocalAssetServer& assets_;
    WorkspaceSource workspace_;
    ProvenanceRecorder recordProvenance_;
    CanvasStateModel* canvasState_ = nullptr;
    workspace::WorkspacePreferencesStore* preferences_ = nullptr;
    std::shared_ptr<records::PendingResultTracker> pendingResults_;
    records::InProgressRuckTracker& inProgress_;
    int ownOffsetIndex_ = 0;

    records::GenerationStatusNotifier notifier_;
    platform::Subscription statusSubscription_;
    platform::Subscription elapsedSubscription_;

    std::map<platform::Uuid, std::string> elapsedTimes_;
    unsigned tickSource_ = 0;

    // Closures posted to the main thread hold this weakly: what arrives after the presenter is gone
    // is dropped.
    platform::WeakSelf<GenerationPresenter> self_;
};

}  // namespace tamsel::canvas
