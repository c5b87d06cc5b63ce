#include "canvas/bridge/canvas_save_session.hpp"

#include <webkit/webkit.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "canvas/bridge/canvas_state_read.hpp"
#include "canvas/model/canvas_records.hpp"
#include "canvas/model/snapshot_processor.hpp"
#include "platform/background.hpp"
#include "platform/file_lock.hpp"
#include "platform/freed_memory.hpp"
#include "platform/logger.hpp"
#include "platform/try.hpp"
#include "platform/uuid.hpp"
#include "records/asset_paths.hpp"
#include "workspace/assets.hpp"
#include "workspace/collection_file_version.hpp"
#include "workspace/disk_utils.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::canvas {

// The document a save writes: the page's whole text, or the records held with the page's latest
// changes applied. A whole text the page gave as the start of its changes is to be held after.
// Records the file holds already as they stand, with no change since, need no write.
struct PageDocument {
    std::string text;
    std::shared_ptr<const CanvasRecords> records;
    bool written = false;
    bool hold = false;
    std::string epoch;
    std::int64_t version = 0;
    std::uint64_t generation = 0;
};

namespace {

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "CanvasWebView.Coordinator"};
    return instance;
}

bool containsDataURL(std::string_view text) {
    return text.find("data:image") != std::string_view::npos || text.find("data:video") != std::string_view::npos ||
           text.find("data:audio") != std::string_view::npos;
}

// The page's notices that the session ends itself.
constexpr const char* kSaveFailureNotice = "saveFailure";
constexpr const char* kHeldElsewhereNotice = "collectionHeldElsewhere";

// Hands the page's whole text to `done` as `document`'s text, or the failed read.
std::function<void(std::expected<std::string, CanvasStateReadFailure>)> wholeText(
    PageDocument document, std::function<void(std::expected<PageDocument, CanvasStateReadFailure>)> done) {
    return [document = std::move(document),
            done = std::move(done)](std::expected<std::string, CanvasStateReadFailure> text) mutable {
        if (!text) {
            done(std::unexpected(std::move(text.error())));
            return;
        }
        document.text = std::move(*text);
        done(std::move(document));
    };
}

// What the worker of one save needs; it owns all of it.
struct SaveWork {
    PageDocument document;
    std::shared_ptr<const OmittedRecords> omitted;
    workspace::Workspace workspace;
    std::string slug;
    workspace::Date startedAt;
    bool forLifecycleEvent = false;
    bool backupDue = false;
    // The file as this session last read or wrote it; nothing when it knows none.
    std::optional<workspace::CollectionFileVersion> onDisk;
    // The addresses of this run's asset server: the file holds them relative.
    records::ServedAssetAddresses ownAssets;
};

struct SaveOutcome {
    bool written = false;
    std::optional<workspace::Date> backupMadeAt;
    std::vector<CanvasSnapshotProcessor::ConvertedAsset> convertedAssets;
    // Taken from a whole text the page gave to be held, when it could be.
    std::shared_ptr<CanvasRecords> records;
    // The file as this save wrote it.
    std::optional<workspace::CollectionFileVersion> onDisk;
    // Where another program's version of the file, found before the write, was kept.
    std::optional<std::filesystem::path> keptOutsideVersion;
    // Why the file was not written, in the person's words.
    std::string notWritten;
};

// Everything of a save after the page gave its document: the processing of embedded media, the
// backup, the write. Runs off the main thread.
SaveOutcome writeSave(SaveWork work, const std::function<workspace::Date()>& now) {
    SaveOutcome outcome;
    // Held records the save cannot change are the file's text as they stand: each pass below over
    // the whole text would find nothing, so a save of them costs what changed and the write.
    const bool asItStands = work.document.records && !work.document.records->mayBeRewritten();
    if (work.document.records) {
        work.document.text = asItStands ? work.document.records->fileText() : work.document.records->text();
    } else if (work.document.hold) {
        if (auto records = CanvasRecords::fromText(work.document.text, work.ownAssets)) {
            outcome.records = std::make_shared<CanvasRecords>(std::move(*records));
        }
    }
    // Only this run's addresses are made relative here: any other loopback address (another run's,
    // another spelling of the host) is the processor's, which reports it, so the page gets this
    // run's address for it and does not go on showing a broken picture.
    std::string text = asItStands
                           ? std::move(work.document.text)
                           : workspace::LocalAssetServer::makeAssetURLsRelative(work.document.text, work.ownAssets);
    work.document = {};
    logger().info(!asItStands && containsDataURL(text) ? "🟡 Found data URLs in snapshot!"
                                                       : "🟢 No data URLs found in snapshot");

    const workspace::WorkspaceAssetManager assets(work.workspace);
    const CanvasSnapshotProcessor processor(
        work.workspace.folderURL,
        [&assets](std::string_view filename, std::string_view dataURL) -> std::expected<std::string, std::string> {
            return TAMSEL_TRY_OR(assets.saveAsset(filename, dataURL),
                                 [](const workspace::AssetError& error) { return error.message(); })
                .filename;
        });
    auto processed = asItStands ? CanvasSnapshotProcessor::Result{std::move(text), {}} : processor.process(text);
    if (!processed) {
        logger().error("❌ Failed to process snapshot: " + processed.error().message());
        outcome.notWritten = "Media on the canvas could not be stored as files: " + processed.error().message();
        return outcome;
    }
    if (processed->convertedAssets.empty()) {
        logger().info("🟡 No conversions performed by safety net");
    } else {
        logger().error(
            fmt::format("⚠️ Safety-net converted {} assets. This should be rare with URL-first asset insertion.",
                        processed->convertedAssets.size()));
        for (const auto& asset : processed->convertedAssets) {
            logger().info(fmt::format("  - {} → {}", asset.assetId, asset.filename));
        }
    }
    if (!asItStands && containsDataURL(processed->text))
        logger().error("I see some data urls, is it a placeholder perchance?");
    if (!work.omitted->empty()) {
        auto whole = work.omitted->addTo(processed->text);
        if (!whole) {
            // Written without them, the file would lose them for good.
            logger().error(
                "❌ Failed to save canvas snapshot: the page's document has no store for the records it left out");
            outcome.notWritten = "The canvas's document could not be put together";
            return outcome;
        }
        processed->text = std::move(*whole);
    }

    const std::filesystem::path canvasFile = work.workspace.canvasFilePath(work.slug);
    std::optional<std::string> outside;
    if (work.onDisk) {
        auto changed = workspace::changedOnDisk(canvasFile, *work.onDisk);
        if (!changed) {
            // It may be another program's version; writing over it unread could lose it for good.
            logger().error(
                "❌ Failed to save canvas snapshot: the file was changed by another program and "
                "could not be read: " +
                changed.error().message());
            outcome.notWritten = "Another program changed the file, and its version could not be read";
            return outcome;
        }
        outside = std::move(*changed);
    }
    if (outside) {
        if (auto kept = workspace::keepAsBackup(work.workspace, work.slug, *outside, now())) {
            logger().error("⚠️ The collection file was changed by another program; that version is kept in " +
                           kept->string());
            outcome.keptOutsideVersion = std::move(*kept);
        } else {
            // Writing over it would lose it for good.
            logger().error(
                "❌ Failed to save canvas snapshot: the file was changed by another program and "
                "that version could not be kept: " +
                kept.error().message());
            outcome.notWritten = whyNotWritten(kept.error().code, kept.error().path);
            return outcome;
        }
    }
    if (work.backupDue) {
        const auto backup =
            work.workspace.backupsFolder() / workspace::WorkspaceDiskUtils::backupFileName(work.slug, work.startedAt);
        if (outcome.keptOutsideVersion) {
            // The file is the other program's version, which is a backup already.
            outcome.backupMadeAt = now();
        } else if (auto copied = copySnapshotFile(canvasFile, backup)) {
            outcome.backupMadeAt = now();
            logger().info(fmt::format("📦 Backup created (forLifecycleEvent: {})", work.forLifecycleEvent));
        } else {
            logger().error("⚠️ Failed to create backup: " + copied.error().message());
        }
        (void)workspace::WorkspaceDiskUtils::normalizeLegacyBackups(work.workspace, work.slug);
        if (auto pruned = workspace::WorkspaceDiskUtils::pruneBackups(work.workspace, work.slug); !pruned) {
            logger().error("⚠️ Failed to prune backups: " + pruned.error().message());
        }
    }
    if (auto written = writeSnapshotFile(processed->text, canvasFile); !written) {
        logger().error("❌ Failed to save canvas snapshot: " + written.error().message());
        outcome.notWritten = written.error().systemError() != 0
                                 ? whyNotWritten(written.error().systemError(), canvasFile)
                                 : written.error().detail();
        return outcome;
    }
    logger().info("✅ Canvas snapshot saved to " + canvasFile.string());
    outcome.written = true;
    // What was written, never what the file holds a moment later: another program's write
    // right after this one is not ours.
    outcome.onDisk = workspace::CollectionFileVersion::of(processed->text);
    outcome.convertedAssets = std::move(processed->convertedAssets);
    return outcome;
}

// The collection file as the load hands it to the page, read off the main thread.
struct LoadRead {
    std::string snapshotText;  // as in the file, for provenance and reconciliation
    std::string pageText;      // with absolute asset addresses
    SnapshotSummary summary;
    // The page's text as records, held from the load on when the page counts it as taken.
    std::shared_ptr<CanvasRecords> records;
    std::optional<workspace::CollectionFileVersion> onDisk;
    // The ids of the records the load left out of the file's document.
    std::vector<std::string> leftOut;
    // Another process holds the collection's lock.
    bool heldElsewhere = false;
};

// Takes what `pruning` picks out of `text`, when it holds a shape of its type at all.
std::vector<std::string> pruned(std::string& text, const std::optional<CanvasSaveSession::LoadPruning>& pruning) {
    if (!pruning || text.find(R"("type":")" + pruning->shapeType + '"') == std::string::npos) return {};
    auto records = CanvasRecords::fromText(text);
    if (!records) return {};
    auto leftOut = records->takeOutLoneShapes(pruning->shapeType, pruning->chosen);
    if (!leftOut.empty()) text = records->text();
    return leftOut;
}

// Beside the collection's file, so that every process that reaches the file, from whichever
// session or machine, finds it.
std::filesystem::path collectionLockFile(const workspace::Workspace& workspace, const std::string& slug) {
    const std::filesystem::path canvasFile = workspace.canvasFilePath(slug);
    return canvasFile.parent_path() / ("." + canvasFile.filename().string() + ".lock");
}

}  // namespace

// Which collection this session means to hold, and the lock it holds. Loads run apart and may end
// in any order; they all take the lock here, under one mutex, so a second load of a collection
// finds the lock the first one took as this process's own.
struct CollectionLockHolder {
    std::mutex mutex;
    std::string wanted;
    std::string heldSlug;
    std::optional<platform::FileLock> lock;

    // From the main thread, as a load of `slug` begins: another collection's lock goes.
    void want(const std::string& slug) {
        const std::scoped_lock guard(mutex);
        wanted = slug;
        if (heldSlug != slug) {
            lock.reset();
            heldSlug.clear();
        }
    }
    // Whether another process holds `slug`'s lock. A load that a later one for another collection
    // replaced takes nothing.
    bool heldElsewhere(const workspace::Workspace& workspace, const std::string& slug) {
        const std::scoped_lock guard(mutex);
        if (wanted != slug || (lock && heldSlug == slug)) return false;
        auto taken = platform::FileLock::tryAcquire(collectionLockFile(workspace, slug));
        if (taken) {
            lock = std::move(*taken);
            heldSlug = slug;
            return false;
        }
        // A file system without locks: the collection is saved as it was before there were any.
        if (taken.error().code != EAGAIN)
            logger().error("⚠️ The collection could not be locked against other processes: " +
                           taken.error().message());
        return taken.error().code == EAGAIN;
    }
};

namespace {

// Without `assetAddresses` (no asset server runs) the page gets the text as it is. The
// collection's lock is taken first, into `lock`.
std::expected<LoadRead, SnapshotFileError> readForLoad(
    const workspace::Workspace& workspace, const std::string& slug, workspace::Date stamp,
    const std::optional<records::ServedAssetAddresses>& assetAddresses,
    const std::optional<CanvasSaveSession::LoadPruning>& pruning, CollectionLockHolder& lock) {
    const std::filesystem::path canvasFile = workspace.canvasFilePath(slug);
    LoadRead read;
    read.heldElsewhere = lock.heldElsewhere(workspace, slug);
    if (workspace::existsAt(canvasFile)) {
        // Every load leaves a copy of what was on disk, whatever the load then makes of it.
        (void)copySnapshotFile(
            canvasFile, workspace.backupsFolder() / workspace::WorkspaceDiskUtils::checkpointFileName(slug, stamp));
        (void)workspace::WorkspaceDiskUtils::pruneCheckpoints(workspace, slug);
        auto text = readSnapshotFile(canvasFile);
        if (!text && text.error().kind() != SnapshotFileError::Kind::noSnapshotFileFound) {
            return std::unexpected(text.error());
        }
        if (text) read.snapshotText = std::move(*text);
        if (text) read.onDisk = workspace::CollectionFileVersion::of(read.snapshotText);
    }
    read.leftOut = pruned(read.snapshotText, pruning);
    read.summary = TAMSEL_TRY(checkSnapshotText(read.snapshotText));
    read.pageText = assetAddresses
                        ? workspace::LocalAssetServer::makeAssetURLsAbsolute(read.snapshotText, *assetAddresses)
                        : read.snapshotText;
    if (!read.summary.isEmptyDocument) {
        if (auto records = CanvasRecords::fromText(read.pageText, assetAddresses)) {
            read.records = std::make_shared<CanvasRecords>(std::move(*records));
        }
    }
    return read;
}

}  // namespace

bool BackupRule::isDue(bool forLifecycleEvent, bool isCanvasDirty, std::optional<workspace::Date> lastBackup,
                       workspace::Date now) {
    if (forLifecycleEvent && isCanvasDirty) return true;
    if (!lastBackup) return true;
    return now - *lastBackup > kInterval;
}

CanvasSaveSession::CanvasSaveSession(PageChannel& channel, PageMessages& messages, CanvasStateModel& state,
                                     PageCommands& commands, const workspace::LocalAssetServer& assets,
                                     CanvasAnalytics& analytics)
    : channel_(channel), assets_(assets), commands_(commands), state_(state), analytics_(analytics), self_(this) {
    collectionLock_ = std::make_shared<CollectionLockHolder>();
    connections_.push_back(messages.editorReady.connect([this] { editorReady(); }));
    connections_.push_back(messages.documentChanged.connect([this] { documentDidChange(); }));
    setEditDelay(editDelay_);
}

CanvasSaveSession::~CanvasSaveSession() {
    self_.end();
    stopLoadWatch();
    retryTimer_.stop();
    stopHeldElsewhereWatch();
    if (editDebounce_) editDebounce_->slot()->cancel();
    for (auto& connection : connections_) connection.disconnect();
}

void CanvasSaveSession::setEditDelay(std::chrono::milliseconds delay) {
    if (editDebounce_) editDebounce_->slot()->cancel();
    editDelay_ = delay;
    editDebounce_ = std::make_unique<platform::DebounceModifier<std::uint64_t>>(
        edits_, delay, false,
        self_.guard([this](const std::uint64_t&, const std::uint64_t&) { saveCanvasSnapshot(false); }));
}

void CanvasSaveSession::open(workspace::Workspace workspace, workspace::WorkspacePreferencesStore& preferences) {
    target_ = std::make_unique<Target>(Target{std::move(workspace), preferences, state_});
    // A new session of the canvas (another collection became active) holds the saves until its
    // document is loaded: the page still shows the previous collection's.
    connections_.push_back(preferences.canvasSessionId().changed().connect([this](const platform::Uuid&) {
        if (target_) target_->state.isLoadingSnapshot.set(true);
    }));
    if (editorReady_) {
        loadCanvasSnapshot();
    } else if (pageLoading_) {
        // The page began loading before the collection was known: it is watched from now on.
        watchPageLoad();
    }
}

void CanvasSaveSession::pageLoadStarted() {
    // Whatever an earlier page still owed, this one replaces it.
    editorReady_ = false;
    pageLoading_ = true;
    ++loadGeneration_;
    awaitedLoad_ = 0;
    stopLoadWatch();
    if (target_) watchPageLoad();
}

void CanvasSaveSession::watchPageLoad() {
    awaitedLoad_ = loadGeneration_;
    startLoadWatch(awaitedLoad_);
}

void CanvasSaveSession::editorReady() {
    editorReady_ = true;
    pageLoading_ = false;
    // A new page shows none of the old one's notices.
    saveFailureShown_.clear();
    heldElsewhereShown_ = false;
    pageReadOnly_ = false;
    // The page answered: what it owes next is the collection's load.
    stopLoadWatch();
    awaitedLoad_ = 0;
    if (target_) {
        loadCanvasSnapshot();
    } else {
        logger().info("The editor is ready; its canvas loads once a collection is open");
    }
}

bool CanvasSaveSession::savesAreHeld() const {
    return !target_ || heldElsewhere_ || target_->state.isLoadingSnapshot.get() ||
           target_->state.loadSnapshotFailed.get();
}

void CanvasSaveSession::tellHeldElsewhere() {
    stopHeldElsewhereWatch();
    setPageReadOnly(heldElsewhere_);
    if (!heldElsewhere_) {
        if (std::exchange(heldElsewhereShown_, false))
            channel_.call<page::functions::KivoEndNotice>({.id = kHeldElsewhereNotice});
        return;
    }
    heldElsewhereShown_ = true;
    channel_.call<page::functions::KivoShowNotice>(
        {.id = kHeldElsewhereNotice,
         .title = "This collection is open in another Tamsel window",
         .description = "It is shown here without changes, so that neither window writes over the other's. It "
                        "opens for editing here once the other window closes it."});
    // The other process lets go when it leaves the collection or ends, however it ends; the
    // collection is then loaded again, with what that process saved last.
    heldElsewhereTimer_.every(kHeldElsewhereInterval, [this] {
        if (!target_ || checkingHeldElsewhere_) return;
        checkingHeldElsewhere_ = true;
        const std::filesystem::path file =
            collectionLockFile(target_->workspace, target_->preferences.preferences().get().activeCollectionSlug);
        platform::runDetached<bool>(
            [file] {
                // Let go at once: the load takes it for itself.
                auto lock = platform::FileLock::tryAcquire(file);
                return lock.has_value() || lock.error().code != EAGAIN;
            },
            self_.guard([this](bool free) {
                checkingHeldElsewhere_ = false;
                if (!free || !heldElsewhere_ || !heldElsewhereTimer_.active()) return;
                logger().info("🔓 The other process let the collection go: loading it again");
                stopHeldElsewhereWatch();
                loadCanvasSnapshot();
            }));
    });
}

void CanvasSaveSession::setPageReadOnly(bool readOnly) {
    if (readOnly == pageReadOnly_) return;
    pageReadOnly_ = readOnly;
    channel_.call<page::functions::KivoSetReadOnly>({.readOnly = readOnly});
}

void CanvasSaveSession::stopHeldElsewhereWatch() {
    heldElsewhereTimer_.stop();
}

void CanvasSaveSession::documentDidChange() {
    // During a load, and after one failed, the page's document is not the collection's.
    if (savesAreHeld()) return;
    target_->state.isCanvasDirty.set(true);
    editDebounce_->setValue(++edits_);
}

void CanvasSaveSession::saveCanvasSnapshot(bool forLifecycleEvent, std::function<void(bool)> done) {
    PendingSave request{.forLifecycleEvent = forLifecycleEvent};
    if (done) request.done.push_back(std::move(done));
    requestSave(std::move(request));
}

void CanvasSaveSession::requestSave(PendingSave request) {
    if (request.forLifecycleEvent) editDebounce_->slot()->cancel();
    if (saving_) {
        // The save under way took its snapshot already; this one follows it with a newer one.
        if (!queued_) queued_ = PendingSave{.asHeld = true};
        queued_->forLifecycleEvent = queued_->forLifecycleEvent || request.forLifecycleEvent;
        queued_->asHeld = queued_->asHeld && request.asHeld;
        std::ranges::move(request.done, std::back_inserter(queued_->done));
        return;
    }
    startSave(std::move(request));
}

void CanvasSaveSession::startSave(PendingSave request) {
    if (savesAreHeld()) {
        if (target_) logger().info("Canvas not saved: its collection is not loaded");
        finishSave(false, std::move(request.done));
        return;
    }
    saving_ = true;
    Target& target = *target_;
    const std::string slug = target.preferences.preferences().get().activeCollectionSlug;
    const platform::Uuid session = target.preferences.canvasSessionId().get();
    const workspace::Date startedAt = now();
    const std::uint64_t editsAtStart = edits_;
    const auto reading = request.forLifecycleEvent ? CanvasStateReading::inOneAnswer : CanvasStateReading::inParts;
    auto written = self_.guard([this, slug, session, startedAt, editsAtStart, request = std::move(request)](
                                   std::expected<PageDocument, CanvasStateReadFailure> answer) mutable {
        if (!answer) {
            logger().error(fmt::format("Failed to call {} with '{}': {}", answer.error().function,
                                       answer.error().arguments, answer.error().error.message()));
            finishSave(false, std::move(request.done));
            return;
        }
        if (!target_ || target_->preferences.canvasSessionId().get() != session) {
            logger().info("⚠️ Session changed during save - aborting");
            finishSave(false, std::move(request.done));
            return;
        }
        if (savesAreHeld()) {
            logger().info("Canvas not saved: its collection is not loaded");
            finishSave(false, std::move(request.done));
            return;
        }
        CanvasStateModel& state = target_->state;
        if (answer->written) {
            // Writing the same text again would change nothing on disk.
            logger().info("Canvas unchanged since its last save: the file stays as it is");
            if (edits_ == editsAtStart) state.isCanvasDirty.set(false);
            finishSave(true, std::move(request.done));
            return;
        }
        const bool fromRecords = answer->records != nullptr;
        const bool hold = answer->hold;
        std::string epoch = answer->epoch;
        const std::int64_t version = answer->version;
        const std::uint64_t generation = answer->generation;
        SaveWork work{std::move(*answer),
                      omitted_,
                      target_->workspace,
                      slug,
                      startedAt,
                      request.forLifecycleEvent,
                      BackupRule::isDue(request.forLifecycleEvent, state.isCanvasDirty.get(), lastBackupDate_, now()),
                      onDiskSlug_ == slug ? onDisk_ : std::nullopt,
                      assets_.addresses()};
        std::function<SaveOutcome()> job = [work = std::move(work), clock = now]() mutable {
            const bool lifecycle = work.forLifecycleEvent;
            auto outcome = writeSave(std::move(work), clock);
            // Writing the whole document's text (and, for a whole read, parsing all of it) left this
            // thread's heap holding the space; handed back here, off the window's thread. Not after
            // a quit's or a collection change's save, which waits for it: the process ends, or the
            // next load takes the space again.
            if (!lifecycle && (outcome.records != nullptr || outcome.written)) platform::returnFreedMemory();
            return outcome;
        };
        platform::runDetached<SaveOutcome>(
            std::move(job),
            self_.guard([this, editsAtStart, fromRecords, hold, epoch = std::move(epoch), version, generation, slug,
                         done = std::move(request.done)](SaveOutcome outcome) mutable {
                if (outcome.written && onDiskSlug_ == slug) onDisk_ = outcome.onDisk;
                if (outcome.keptOutsideVersion) tellOutsideVersionKept(*outcome.keptOutsideVersion);
                tellSaveFailure(outcome.written ? std::string() : std::move(outcome.notWritten), slug);
                const bool readWhole = outcome.records != nullptr;
                // Held only while nothing replaced the page's document since it gave the text.
                const bool held = generation == recordsGeneration_ && (hold ? readWhole : fromRecords);
                if (hold && held) {
                    records_ = std::move(outcome.records);
                    recordsEpoch_ = std::move(epoch);
                    recordsVersion_ = version;
                }
                // Media moved out of the text on the way make the file differ from the records.
                recordsWritten_ = held && outcome.written && outcome.convertedAssets.empty();
                if (outcome.backupMadeAt) lastBackupDate_ = outcome.backupMadeAt;
                if (outcome.written && target_) {
                    // An edit made while this save ran is not in the file yet.
                    if (edits_ == editsAtStart) target_->state.isCanvasDirty.set(false);
                    target_->state.saveCount.set(target_->state.saveCount.get() + 1);
                }
                // The page still holds the moved media inline: without their files' addresses,
                // every later save would move the same media again.
                if (outcome.written) commands_.updateAssetUrls(outcome.convertedAssets, assets_.addresses());
                finishSave(outcome.written, std::move(done));
            }));
    });
    // Held records are the page's document only while no edit came since they were taken.
    if (request.asHeld && records_ && !state_.isCanvasDirty.get()) {
        written(PageDocument{.records = records_, .written = recordsWritten_, .generation = recordsGeneration_});
        return;
    }
    readDocument(reading, std::move(written));
}

void CanvasSaveSession::tellOutsideVersionKept(const std::filesystem::path& kept) {
    const std::filesystem::path shown =
        target_ ? kept.lexically_relative(target_->workspace.folderURL) : std::filesystem::path();
    channel_.call<page::functions::KivoTellPerson>(
        {.title = "The collection was changed by another program; that version is kept in " +
                  (shown.empty() || shown.string().starts_with("..") ? kept : shown).string(),
         .description = ""});
}

void CanvasSaveSession::tellSaveFailure(std::string notWritten, const std::string& slug) {
    if (notWritten.empty()) {
        if (!saveFailureShown_.empty()) channel_.call<page::functions::KivoEndNotice>({.id = kSaveFailureNotice});
        saveFailureShown_.clear();
        return;
    }
    if (target_) {
        notWritten =
            fmt::format("{}. Your changes to {} stay on the canvas, and are saved as soon as the file can be written.",
                        notWritten, target_->workspace.canvasFilePath(slug).string());
    }
    // The edits stay unsaved until the file can be written: the save is tried again without
    // waiting for another edit, as the person may free the disk and go on looking.
    if (!retryTimer_.active()) {
        retryTimer_.once(kSaveRetryDelay, [this] {
            if (target_ && target_->state.isCanvasDirty.get()) saveCanvasSnapshot(false);
        });
    }
    if (notWritten == saveFailureShown_) return;
    logger().error("❌ The person is told the canvas could not be saved: " + notWritten);
    channel_.call<page::functions::KivoShowNotice>(
        {.id = kSaveFailureNotice, .title = "The canvas could not be saved", .description = notWritten});
    saveFailureShown_ = std::move(notWritten);
}

void CanvasSaveSession::dropRecords() {
    records_.reset();
    recordsWritten_ = false;
    recordsEpoch_.clear();
    recordsVersion_ = 0;
    ++recordsGeneration_;
}

void CanvasSaveSession::readDocument(CanvasStateReading reading, DocumentRead done) {
    // Without records held, a lifecycle save takes the whole text in one answer, as it is quickest.
    if (!records_ && reading == CanvasStateReading::inOneAnswer) {
        readCanvasState(channel_, reading, wholeText({}, std::move(done)));
        return;
    }
    takeChanges(true, std::move(done));
}

void CanvasSaveSession::takeChanges(bool mayRetry, DocumentRead done) {
    using Take = page::functions::KivoTakeCanvasChanges;
    const Take::Arguments arguments{.epoch = records_ ? recordsEpoch_ : std::string(), .version = recordsVersion_};
    const std::uint64_t generation = recordsGeneration_;
    channel_.evaluate<Take>(
        arguments, self_.guard([this, generation, mayRetry, arguments, done = std::move(done)](
                                   std::expected<page::CanvasChanges, WebKitBridgeError> answer) mutable {
            if (answer && !isCanvasStatePartCount(answer->parts)) {
                answer = std::unexpected(
                    WebKitBridgeError::failedToParseJavaScriptResult("parts " + std::to_string(answer->parts)));
            }
            if (!answer) {
                dropRecords();
                done(std::unexpected(CanvasStateReadFailure{
                    std::string(Take::kName), platform::jsonValueOf(arguments).dump(), std::move(answer.error())}));
                return;
            }
            if (answer->parts > 0) {
                // The whole document, which replaces whatever was held.
                const bool current = generation == recordsGeneration_;
                dropRecords();
                PageDocument document{.hold = current,
                                      .epoch = std::move(answer->epoch),
                                      .version = answer->version,
                                      .generation = recordsGeneration_};
                readKeptCanvasState(channel_, answer->parts, wholeText(std::move(document), std::move(done)));
                return;
            }
            const bool nothingNew =
                records_ && answer->removed.empty() && answer->changed.empty() && answer->schema == records_->schema();
            if (!records_ || generation != recordsGeneration_ || answer->epoch != recordsEpoch_ ||
                !records_->apply(*answer)) {
                // Changes to a document other than the one held: only the whole text can tell it.
                logger().error("The page's changes do not fit the canvas held; reading it whole");
                dropRecords();
                if (mayRetry) {
                    takeChanges(false, std::move(done));
                } else {
                    done(std::unexpected(CanvasStateReadFailure{
                        std::string(Take::kName), platform::jsonValueOf(arguments).dump(),
                        WebKitBridgeError::failedToParseJavaScriptResult("changes to a document not held")}));
                }
                return;
            }
            recordsVersion_ = answer->version;
            if (!nothingNew) recordsWritten_ = false;
            done(PageDocument{.records = records_, .written = recordsWritten_, .generation = generation});
        }));
}

void CanvasSaveSession::finishSave(bool saved, std::vector<std::function<void(bool)>> done) {
    saving_ = false;
    for (auto& callback : done) callback(saved);
    saveFinished.emit(saved);
    if (queued_ && !saving_) {
        PendingSave next = std::move(*queued_);
        queued_.reset();
        startSave(std::move(next));
    }
}

void CanvasSaveSession::loadCanvasSnapshot() {
    if (!target_) {
        logger().error("Cannot load the canvas: no collection is open");
        return;
    }
    target_->state.isLoadingSnapshot.set(true);
    stopLoadWatch();
    awaitedLoad_ = 0;
    loadLeftOut_ = false;
    omitted_ = std::make_shared<const OmittedRecords>();
    // The page's document is about to be another one.
    dropRecords();
    const std::uint64_t load = ++loadGeneration_;
    const std::string slug = target_->preferences.preferences().get().activeCollectionSlug;
    using Read = std::expected<LoadRead, SnapshotFileError>;
    std::optional<records::ServedAssetAddresses> addresses;
    if (assets_.port() != 0) addresses = assets_.addresses();
    // Another collection's lock goes: this process no longer holds that one open.
    collectionLock_->want(slug);
    stopHeldElsewhereWatch();
    std::function<Read()> work = [workspace = target_->workspace, slug, stamp = now(), addresses,
                                  pruning = loadPruning ? loadPruning() : std::nullopt, lock = collectionLock_] {
        return readForLoad(workspace, slug, stamp, addresses, pruning, *lock);
    };
    platform::runDetached<Read>(std::move(work), self_.guard([this, load, slug](Read read) {
        // A later load replaces this one.
        if (load != loadGeneration_) return;
        if (!read) {
            reportLoadError({LoadFailure::Kind::unloadable, read.error().message()},
                            CanvasAnalytics::kNativeFailureReason);
            return;
        }
        heldElsewhere_ = read->heldElsewhere;
        if (heldElsewhere_) {
            logger().error("🔒 The collection " + slug +
                           " is open in another process: it opens without saving until that one lets it go");
        }
        onDiskSlug_ = slug;
        onDisk_ = read->onDisk;
        loadLeftOut_ = !read->leftOut.empty();
        for (const std::string& id : read->leftOut) logger().info("🧹 Left out of the load: " + id);
        if (read->summary.isEmptyDocument || !beforeSend) {
            sendToPage(load, std::move(read->snapshotText), std::move(read->pageText), std::move(read->records));
            return;
        }
        auto text = std::make_shared<LoadRead>(std::move(*read));
        beforeSend(text->snapshotText, self_.guard([this, load, text] {
            sendToPage(load, std::move(text->snapshotText), std::move(text->pageText), std::move(text->records));
        }));
    }));
}

void CanvasSaveSession::sendToPage(std::uint64_t load, std::string snapshotText, std::string pageText,
                                   std::shared_ptr<CanvasRecords> records) {
    if (load != loadGeneration_) return;
    awaitedLoad_ = load;
    // The editor takes no document while it is read-only; the answer sets it again.
    setPageReadOnly(false);
    startLoadWatch(load);
    channel_.evaluate<page::functions::KivoLoadSnapshot>(
        {.text = std::move(pageText)},
        self_.guard([this, load, snapshotText = std::move(snapshotText),
                     records = std::move(records)](std::expected<page::State, WebKitBridgeError> answer) mutable {
            // An answer after the load failed as not answered still counts, unless a retry or
            // another load replaced it.
            if (load != loadGeneration_) return;
            awaitedLoad_ = 0;
            stopLoadWatch();
            if (!answer) {
                logger().error(fmt::format("Failed to call {}: {}", page::functions::KivoLoadSnapshot::kName,
                                           answer.error().message()));
                reportLoadError(
                    {LoadFailure::Kind::unloadable,
                     SnapshotFileError::failedToLoadSnapshotToCanvas().message() + " " + answer.error().message()},
                    CanvasAnalytics::kNativeFailureReason);
                return;
            }
            applyLoadedState(load, *answer, snapshotText, std::move(records));
        }));
}

void CanvasSaveSession::startLoadWatch(std::uint64_t load) {
    stopLoadWatch();
    loadWatch_.emplace(loadLimits_, PageLoadWatch::Clock::now());
    lastActivity_.reset();
    // Several readings within the quiet limit, and none more often than needed to see it.
    const auto interval = std::clamp<std::chrono::milliseconds>(loadLimits_.quiet / 8, std::chrono::milliseconds(10),
                                                                std::chrono::milliseconds(1000));
    loadTimer_.every(interval, [this, load] { readLoadActivity(load); });
}

void CanvasSaveSession::readLoadActivity(std::uint64_t load) {
    if (!readPageActivity) {
        observeLoad(load, std::nullopt);
        return;
    }
    // One reading at a time: on a machine so busy that one takes longer than the interval, the
    // next waits for it.
    if (readingActivity_) return;
    readingActivity_ = true;
    platform::runDetached<PageActivity>(readPageActivity, self_.guard([this, load](PageActivity activity) {
        readingActivity_ = false;
        observeLoad(load, std::move(activity));
    }));
}

void CanvasSaveSession::observeLoad(std::uint64_t load, std::optional<PageActivity> activity) {
    if (!loadWatch_ || load != awaitedLoad_) return;
    const auto now = PageLoadWatch::Clock::now();
    bool worked = false;
    if (activity) {
        // The first reading has nothing to compare with: it counts as work, as the start does.
        worked = !lastActivity_ || workedBetween(*lastActivity_, *activity, now - lastActivityAt_);
        lastActivity_ = std::move(activity);
        lastActivityAt_ = now;
    }
    const PageLoadWatch::Verdict verdict = loadWatch_->observe(now, worked);
    if (verdict != PageLoadWatch::Verdict::waiting) loadNotAnswered(verdict);
}

void CanvasSaveSession::stopLoadWatch() {
    loadTimer_.stop();
    loadWatch_.reset();
}

void CanvasSaveSession::loadNotAnswered(PageLoadWatch::Verdict verdict) {
    stopLoadWatch();
    const bool stopped = verdict == PageLoadWatch::Verdict::stoppedAnswering;
    logger().error(stopped ? fmt::format("❌ The canvas has neither answered its load nor worked on it for {} ms",
                                         loadLimits_.quiet.count())
                           : fmt::format("❌ The canvas has worked on its load for {} ms without an answer",
                                         loadLimits_.ceiling.count()));
    // The page is left as it is: it may still answer, and the person may wait for it.
    reportLoadError({LoadFailure::Kind::notAnswered,
                     stopped ? "The canvas stopped answering while it loaded the collection."
                             : "The canvas is still working on the collection, for longer than a load is given."},
                    CanvasAnalytics::kPageFailureReason);
}

void CanvasSaveSession::waitLonger() {
    if (!target_ || awaitedLoad_ == 0 || loadWatch_ || !target_->state.loadSnapshotFailed.get()) return;
    logger().info("Waiting longer for the canvas to answer its load");
    target_->state.isLoadingSnapshot.set(true);
    target_->state.loadSnapshotFailed.set(false);
    startLoadWatch(awaitedLoad_);
}

void CanvasSaveSession::applyLoadedState(std::uint64_t, const page::State& answer, const std::string& snapshotText,
                                         std::shared_ptr<CanvasRecords> records) {
    if (!target_) return;
    CanvasStateModel& state = target_->state;
    if (!answer.success) {
        logger().error("❌ Snapshot load failed (success=false)");
        reportLoadError({LoadFailure::Kind::unloadable, "The canvas did not take the document."},
                        CanvasAnalytics::kPageFailureReason);
        return;
    }
    std::vector<std::string> omittedIds = answer.omittedShapeIds.value_or(std::vector<std::string>{});
    if (answer.omittedRecordIds) std::ranges::copy(*answer.omittedRecordIds, std::back_inserter(omittedIds));
    omitted_ = std::make_shared<const OmittedRecords>(OmittedRecords::collect(snapshotText, omittedIds));
    if (!omittedIds.empty()) {
        // A document may hold any number of them: the line names the first few.
        constexpr std::size_t kNamed = 10;
        std::string names;
        for (std::size_t i = 0; i < std::min(omittedIds.size(), kNamed); ++i) {
            names += (i == 0 ? "" : ", ") + omittedIds[i];
        }
        if (omittedIds.size() > kNamed) names += fmt::format(" and {} more", omittedIds.size() - kNamed);
        logger().error(
            fmt::format("⚠️ The canvas left out {} records it cannot hold, which its saves keep as they are: {}",
                        omittedIds.size(), names));
    }
    // The page counts the text it was handed as taken: the first save asks only for what changed
    // since the load, and the records the load changed are among those changes.
    if (answer.taken && records) {
        records_ = std::move(records);
        recordsEpoch_ = answer.taken->epoch;
        recordsVersion_ = answer.taken->version;
    }
    state.isLoadingSnapshot.set(false);
    state.loadSnapshotFailed.set(false);
    tellHeldElsewhere();
    logger().info(fmt::format("✅ Snapshot load succeeded - tool: {}, geoShape: {}, color: {}, zoom: {}%", answer.tool,
                              answer.geoShape, answer.color, answer.zoom));
    state.apply(pagesOf(answer.pages));
    state.currentTool.set(fromRawValue<CanvasTool>(answer.tool).value_or(CanvasTool::pointer));
    state.currentGeoShape.set(fromRawValue<GeoShapeType>(answer.geoShape).value_or(GeoShapeType::rectangle));
    state.currentColor.set(fromRawValue<CanvasColor>(answer.color).value_or(CanvasColor::black));
    // A negative zoom means nothing; one beyond the field's range is held at its largest value.
    if (answer.zoom >= 0) state.zoomPercentage.set(static_cast<int>(std::min<std::int64_t>(answer.zoom, INT_MAX)));
    // The file still holds what the load left out. The records held are the document without it,
    // so the page, which may be drawing the document for a while yet, need not be asked.
    if (std::exchange(loadLeftOut_, false)) requestSave({.asHeld = true});
    // The page answers with its video assets, which are then probed for sound.
    channel_.call<page::functions::KivoSendVideoAssets>({.reason = "snapshotLoad"});
    // The reconciliation that hears this parses the document once more on a worker and hands the
    // freed heap of the whole load back to the system when it ends.
    snapshotLoaded.emit(snapshotText);
}

void CanvasSaveSession::reportLoadError(LoadFailure failure, std::string_view analyticsReason) {
    logger().error("❌ Snapshot load error: " + failure.reason);
    analytics_.capture("snapshotLoadFailure", {{"reason", std::string(analyticsReason)}});
    // Those who tell the person why hear it before the failure shows.
    loadFailed.emit(failure);
    if (target_) target_->state.loadSnapshotFailed.set(true);
}

void CanvasSaveSession::retryLoad() {
    if (target_) {
        // The failure is over while the load runs again; another one raises it anew.
        target_->state.isLoadingSnapshot.set(true);
        target_->state.loadSnapshotFailed.set(false);
    }
    // Whatever the page answers now belongs to no load.
    ++loadGeneration_;
    const bool answerOwed = std::exchange(awaitedLoad_, 0) != 0;
    stopLoadWatch();
    WebKitWebView* view = channel_.webView();
    if (view == nullptr) {
        loadCanvasSnapshot();
        return;
    }
    // A page still owing its answer may be busy for ever: it holds a core and would not even take
    // a reload.
    if (answerOwed && endHungPage) endHungPage(view);
    const bool pageWasReady = editorReady_;
    dropRecords();
    pageLoadStarted();
    // A page that never became ready may never have been shown: there is nothing to reload (the
    // view's own address may be a blank page by now), and it is asked for anew.
    if (!pageWasReady && !pageAddress.empty()) {
        webkit_web_view_load_uri(view, pageAddress.c_str());
        return;
    }
    webkit_web_view_reload(view);
}

}  // namespace tamsel::canvas
