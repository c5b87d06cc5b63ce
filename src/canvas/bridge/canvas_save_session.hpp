#pragma once

// Keeps the active collection's canvas on disk. The load starts when the page's editor says it is
// ready: the collection file is copied to a checkpoint, read and checked off the main thread, and
// handed to the page as the argument of its load function. Edits ("documentDidChange") start a
// save a moment after the last of a burst. The session holds the page's document as records
// (canvas_records.hpp), so a save asks the page only for what changed since the last one and
// writes the held records with the changes applied. A load hands the page a text it holds as
// records too, which the page counts as taken when it can; the first save after a load that it
// could not count, and any save after the two sides may have come apart, reads the page's whole
// store snapshot instead (in parts, or in one answer on a lifecycle save: canvas_state_read.hpp).
// A save that finds no change since a save wrote the records held leaves the file as it is. The
// file is written, with a backup of the previous one when one is due, off the main thread and
// atomically. Media the document still held inline are moved into asset files on the way; once
// the file is written, the page is given their addresses, so that the next save finds nothing left
// to move.
//
// Nothing is saved while a load runs or after a load failed: the page then holds an empty or
// partial document, and writing it would replace the user's file. A later load that succeeds (the
// Retry after a failure reloads the page, whose editor then asks for the load again) lifts that.
// A page that does not answer its load in time has failed it too, though not for anything in the
// file: its answer still counts when it comes.
//
// The records the page left out of its load (canvas/model/omitted_records.hpp) go back into every
// document the saves write, as the file had them.
// Main thread only.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include "canvas/bridge/canvas_analytics.hpp"
#include "canvas/bridge/canvas_state_read.hpp"
#include "canvas/bridge/page_channel.hpp"
#include "canvas/bridge/page_commands.hpp"
#include "canvas/bridge/page_load_watch.hpp"
#include "canvas/bridge/page_messages.hpp"
#include "canvas/model/canvas_state_model.hpp"
#include "canvas/model/omitted_records.hpp"
#include "canvas/model/snapshot_files.hpp"
#include "platform/debounce.hpp"
#include "platform/file_lock.hpp"
#include "platform/json_index.hpp"
#include "platform/main_loop_timer.hpp"
#include "platform/weak_self.hpp"
#include "workspace/collection_file_version.hpp"
#include "workspace/file_ops.hpp"
#include "workspace/local_asset_server.hpp"
#include "workspace/preferences.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::canvas {

class CanvasRecords;
struct PageDocument;
struct CollectionLockHolder;

// When a save first copies the collection's previous file into "canvas-backups": on the first save
// of a run, when more than ten minutes passed since the last backup, and on a lifecycle save
// (closing, quitting, leaving the collection) of a canvas with unsaved edits.
struct BackupRule {
    static constexpr std::chrono::seconds kInterval{600};
    static bool isDue(bool forLifecycleEvent, bool isCanvasDirty, std::optional<workspace::Date> lastBackup,
                      workspace::Date now);
};

// Why a load failed.
struct LoadFailure {
    enum class Kind {
        // The collection's file could not be read or decoded, or the page did not take it.
        unloadable,
        // The page did not answer in time: it stopped answering, or is still working. Nothing is
        // known to be wrong with the file.
        notAnswered,
    };
    Kind kind = Kind::unloadable;
    std::string reason;
    friend bool operator==(const LoadFailure&, const LoadFailure&) = default;
};

class CanvasSaveSession {
public:
    // The page's edits and its editor's readiness come through `messages`, which reads them once
    // for everything that hears them into `state`; the load and the saves report into the same
    // state. The new addresses of moved media go to the page through `commands`.
    // `assets` serves the workspace's files to the page; a failed load is reported to `analytics`
    // ("snapshotLoadFailure"). Both must outlive the session.
    CanvasSaveSession(PageChannel& channel, PageMessages& messages, CanvasStateModel& state, PageCommands& commands,
                      const workspace::LocalAssetServer& assets, CanvasAnalytics& analytics);
    ~CanvasSaveSession();
    CanvasSaveSession(const CanvasSaveSession&) = delete;
    CanvasSaveSession& operator=(const CanvasSaveSession&) = delete;

    // The workspace whose active collection the canvas shows; the preferences must outlive the
    // session. The load starts now when the editor is ready, else when it says so.
    void open(workspace::Workspace workspace, workspace::WorkspacePreferencesStore& preferences);
    bool isOpen() const { return target_ != nullptr; }

    // Loads the active collection's file into the page.
    void loadCanvasSnapshot();
    // After a failed load: the page is reloaded, since a load that failed half-way can leave its
    // editor unusable; the fresh editor asks for the load again. A page whose answer is still
    // awaited is ended first: one busy for ever holds a core and would not even take a reload.
    void retryLoad();
    // After a load that was not answered in time: the failure is over, and the page is watched
    // afresh while its answer is awaited.
    void waitLonger();
    // The canvas page starts loading (the first time, or again after a reload): until its editor
    // is ready it owes that answer, and it is watched as a load is, so that a page stopped before
    // then is told as one that did not answer and never leaves a blank canvas without a word.
    void pageLoadStarted();

    // Saves the page's document to the active collection's file; `done` gets whether the file was
    // written. A lifecycle save runs at once (a pending edit save goes with it) and may force a
    // backup. Saves run one at a time in the order asked; a save asked while one runs follows it,
    // and several such asks are served by one save.
    void saveCanvasSnapshot(bool forLifecycleEvent, std::function<void(bool saved)> done = {});

    // How long a load may go without an answer (page_load_watch.hpp): a page that has neither
    // answered nor worked for kLoadQuietLimit has stopped answering; one that keeps working without
    // an answer for kLoadTimeLimit is reported, so that the person can choose. A document of ten
    // thousand shapes takes the live editor about twenty seconds on a quiet machine; on a busy one,
    // a tenth of that takes minutes, and the live editor may take several for fifty thousand.
    static constexpr std::chrono::seconds kLoadQuietLimit{30};
    static constexpr std::chrono::seconds kLoadTimeLimit{600};
    PageLoadWatch::Limits loadLimits() const { return loadLimits_; }
    void setLoadLimits(PageLoadWatch::Limits limits) { loadLimits_ = limits; }
    // How the page's work is read while its answer is awaited; runs off the main thread. Without
    // it nothing counts as work, and a load is waited for the quiet limit only.
    std::function<PageActivity()> readPageActivity = readWebProcessActivity;
    // Ends the process of the view's page (the coordinator's, which then does not reload it by
    // itself).
    std::function<void(WebKitWebView*)> endHungPage;
    // The canvas page's address: a retry asks for it anew where the page never became ready.
    std::string pageAddress;

    // How long after a save that could not write the file it is tried again, while edits remain
    // unsaved.
    static constexpr std::chrono::milliseconds kSaveRetryDelay{5000};

    // How long after the last edit of a burst the save starts.
    std::chrono::milliseconds editDelay() const { return editDelay_; }
    void setEditDelay(std::chrono::milliseconds delay);

    // The clock of backup and checkpoint stamps and of the backup rule.
    std::function<workspace::Date()> now = [] { return std::chrono::system_clock::now(); };

    // Runs before the page gets a loaded document that is not empty, with the file's text; the
    // load goes on when `then` is called (the coordinator rebuilds its provenance here).
    std::function<void(std::string snapshotText, std::function<void()> then)> beforeSend;
    // Shapes a load leaves out of the document before the page gets it, as if the editor deleted
    // them right after: neither the page nor a save spends anything on them, and the file is
    // written without them, from the records held, once the page took the document. Asked on the
    // main thread as a load starts; what it gives is asked on the load's worker about each shape of
    // its type whose going changes no other record (CanvasRecords::takeOutLoneShapes).
    struct LoadPruning {
        std::string shapeType;
        std::function<bool(const platform::JsonIndex::Value& record)> chosen;
    };
    std::function<std::optional<LoadPruning>()> loadPruning;
    // A load the page took, with the file's text as it was read, without what the load left out;
    // the reconciliation of the document's generation placeholders with the running and finished
    // jobs starts here.
    sigc::signal<void(const std::string& snapshotText)> snapshotLoaded;
    // A load that failed, with why, before the canvas's state says it failed; the saves are held
    // until a load succeeds.
    sigc::signal<void(const LoadFailure& failure)> loadFailed;
    // Every save that ended, with whether it wrote the file.
    sigc::signal<void(bool saved)> saveFinished;

    // Whether another process holds the collection open: this one shows it without saving, and
    // loads it again once the other lets it go.
    bool isHeldElsewhere() const { return heldElsewhere_; }
    // How often a collection held elsewhere is looked at.
    static constexpr std::chrono::milliseconds kHeldElsewhereInterval{1000};

    std::optional<workspace::Date> lastBackupDate() const { return lastBackupDate_; }
    bool isSaving() const { return saving_; }

private:
    struct Target {
        workspace::Workspace workspace;
        workspace::WorkspacePreferencesStore& preferences;
        CanvasStateModel& state;
    };
    struct PendingSave {
        bool forLifecycleEvent = false;
        // Writes the records held as they stand, without asking the page: after a load that left
        // records out, while the page may still be busy drawing the document.
        bool asHeld = false;
        std::vector<std::function<void(bool)>> done;
    };

    using DocumentRead = std::function<void(std::expected<PageDocument, CanvasStateReadFailure>)>;

    void editorReady();
    void documentDidChange();
    bool savesAreHeld() const;
    void requestSave(PendingSave request);
    void startSave(PendingSave request);
    void finishSave(bool saved, std::vector<std::function<void(bool)>> done);
    void sendToPage(std::uint64_t load, std::string snapshotText, std::string pageText,
                    std::shared_ptr<CanvasRecords> records);
    void applyLoadedState(std::uint64_t load, const page::State& answer, const std::string& snapshotText,
                          std::shared_ptr<CanvasRecords> records);
    // Watches the page while the answer to `load` is awaited.
    void startLoadWatch(std::uint64_t load);
    // Watches the page being loaded, which owes the answer that its editor is ready.
    void watchPageLoad();
    void readLoadActivity(std::uint64_t load);
    void observeLoad(std::uint64_t load, std::optional<PageActivity> activity);
    void stopLoadWatch();
    // Tells the page whether the collection is held elsewhere, and watches for its release.
    void tellHeldElsewhere();
    void stopHeldElsewhereWatch();
    void setPageReadOnly(bool readOnly);
    void loadNotAnswered(PageLoadWatch::Verdict verdict);
    void reportLoadError(LoadFailure failure, std::string_view analyticsReason);
    // The page's document for a save: its changes applied to the records held, or its whole text.
    void readDocument(CanvasStateReading reading, DocumentRead done);
    void takeChanges(bool mayRetry, DocumentRead done);
    void dropRecords();
    // Tells the person, once for each version kept, where another program's write went.
    void tellOutsideVersionKept(const std::filesystem::path& kept);
    // Tells the person why a save of the collection `slug` did not write its file, in a notice that
    // stays until a save writes it; empty: it was written, and the notice goes. Schedules the retry.
    void tellSaveFailure(std::string notWritten, const std::string& slug);

    PageChannel& channel_;
    const workspace::LocalAssetServer& assets_;
    PageCommands& commands_;
    std::unique_ptr<Target> target_;
    bool editorReady_ = false;
    // A page has begun loading and its editor is not ready yet.
    bool pageLoading_ = false;
    std::uint64_t loadGeneration_ = 0;
    // The load whose answer the page still owes (0: none); it counts until another load replaces it.
    std::uint64_t awaitedLoad_ = 0;
    // Whether the current load left records out of the file's document.
    bool loadLeftOut_ = false;
    PageLoadWatch::Limits loadLimits_{kLoadQuietLimit, kLoadTimeLimit};
    std::optional<PageLoadWatch> loadWatch_;
    std::optional<PageActivity> lastActivity_;
    PageLoadWatch::Clock::time_point lastActivityAt_;
    bool readingActivity_ = false;
    platform::MainLoopTimer loadTimer_;
    std::shared_ptr<const OmittedRecords> omitted_ = std::make_shared<const OmittedRecords>();
    std::optional<workspace::Date> lastBackupDate_;
    // The collection file as this session last read or wrote it, and whose it is.
    std::string onDiskSlug_;
    std::optional<workspace::CollectionFileVersion> onDisk_;
    bool saving_ = false;
    // What the notice of failed saves says while it shows; empty while none shows.
    std::string saveFailureShown_;
    platform::MainLoopTimer retryTimer_;
    // The lock of the collection this process has open (a file beside it that other processes
    // see). Loads take it off the main thread; they share this holder so that a load never finds
    // held elsewhere the lock an earlier load of the same collection took.
    std::shared_ptr<CollectionLockHolder> collectionLock_;
    bool heldElsewhere_ = false;
    bool heldElsewhereShown_ = false;
    bool pageReadOnly_ = false;
    bool checkingHeldElsewhere_ = false;
    platform::MainLoopTimer heldElsewhereTimer_;
    std::optional<PendingSave> queued_;
    // Counts edits, so that a save clears the dirty flag only when no edit came after its snapshot.
    std::uint64_t edits_ = 0;
    // The page's document as its last changes left it, so that a save asks only for what changed
    // (canvas_records.hpp); none until a load the page counted as taken or a save that read it
    // whole, and dropped whenever the page's document may be another (a load, a reload, a failed
    // or unfitting answer).
    std::shared_ptr<CanvasRecords> records_;
    std::string recordsEpoch_;
    std::int64_t recordsVersion_ = 0;
    // Whether the file holds the records as they stand: a save that then takes no change has
    // nothing to write.
    bool recordsWritten_ = false;
    std::uint64_t recordsGeneration_ = 0;
    std::chrono::milliseconds editDelay_{1000};
    std::unique_ptr<platform::DebounceModifier<std::uint64_t>> editDebounce_;
    CanvasStateModel& state_;
    CanvasAnalytics& analytics_;
    std::vector<sigc::connection> connections_;
    // Answers that arrive after the session is gone are dropped.
    platform::WeakSelf<CanvasSaveSession> self_;
};

}  // namespace tamsel::canvas
