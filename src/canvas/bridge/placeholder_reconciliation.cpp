#include "canvas/bridge/placeholder_reconciliation.hpp"

#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "canvas/model/shape_parser.hpp"
#include "canvas/model/store_snapshot.hpp"
#include "platform/background.hpp"
#include "platform/freed_memory.hpp"
#include "platform/logger.hpp"
#include "platform/uuid.hpp"
#include "records/pending_results.hpp"

namespace tamsel::canvas {
namespace {

using platform::Uuid;
using RemovePlaceholders = page::functions::KivoRemovePlaceholders;

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "CanvasWebView.Coordinator"};
    return instance;
}

// What the load needs of a document: its counts when it reads as a snapshot, and its placeholders.
struct LoadedDocument {
    std::optional<Snapshot::Counts> counts;
    std::vector<TldrawShape> placeholders;
};

// A placeholder's stored result: the entry, and its result with the media data restored.
struct StoredResult {
    std::optional<records::PendingResultEntry> entry;
    std::optional<records::Tolm> tolm;
};

}  // namespace

struct PlaceholderReconciliation::Run {
    std::uint64_t load = 0;
    // The jobs whose placeholders go, and what the store keeps for each, in the same order.
    std::vector<Uuid> jobs;
    std::vector<StoredResult> stored;
    // The stored results that take their placeholder's place, placed one after the other.
    struct Placement {
        Uuid id;
        StoredResult stored;
        page::PlaceholderBounds bounds;
    };
    std::vector<Placement> placements;
    std::size_t position = 0;
    std::vector<Uuid> placed;    // their pending entries go
    std::vector<Uuid> orphaned;  // their pending entries move to the orphaned results
    bool changed = false;
    std::shared_ptr<records::PendingResultTracker> store;
};

PlaceholderReconciliation::PlaceholderReconciliation(PageChannel& channel, CanvasSaveSession& session,
                                                     GenerationPresenter& generation,
                                                     GenerationPresenter::ProvenanceRecorder recordProvenance,
                                                     CanvasAnalytics& analytics)
    : channel_(channel),
      session_(session),
      generation_(generation),
      recordProvenance_(std::move(recordProvenance)),
      analytics_(analytics),
      self_(this) {
    loaded_ = session_.snapshotLoaded.connect([this](const std::string& text) { snapshotLoaded(text); });
    session_.loadPruning = [this] { return loadPruning(); };
}

PlaceholderReconciliation::~PlaceholderReconciliation() {
    self_.end();
    loaded_.disconnect();
    session_.loadPruning = nullptr;
}

CanvasSaveSession::LoadPruning PlaceholderReconciliation::loadPruning() const {
    // A placeholder that no job will fill and that no stored result replaces would only be deleted
    // by the page right after the load, at the cost of a change to the whole document and a save.
    // What is running is read now; a job that ends before the load is taken keeps its placeholder
    // for the reconciliation after the load.
    return {.shapeType = "rovaz-placeholder",
            .chosen = [running = generation_.inProgressTracker().ids(),
                       store = generation_.pendingResults()](const platform::JsonIndex::Value& record) {
                const auto placeholder = ShapeDataParser::placeholderShape(record);
                const auto* props = placeholder ? placeholder->propsAs<RovazPlaceholderProps>() : nullptr;
                const auto id =
                    props != nullptr && props->interactionId ? Uuid::parse(*props->interactionId) : std::nullopt;
                if (!id || props->isError.value_or(false) || running.contains(*id)) return false;
                return !store || !store->pendingResult(*id);
            }};
}

void PlaceholderReconciliation::snapshotLoaded(std::string snapshotText) {
    const std::uint64_t load = ++load_;
    std::function<LoadedDocument()> read = [text = std::move(snapshotText)] {
        LoadedDocument document;
        // A text that is no snapshot (the empty text of a new collection, the empty-collection
        // marker) has no counts; its placeholders are still looked for.
        if (auto snapshot = Snapshot::decode(text)) document.counts = snapshot->counts();
        document.placeholders = ShapeDataParser::placeholderShapes(text);
        // The whole document was parsed here; this thread's heap keeps the space unless handed back.
        platform::returnFreedMemory();
        return document;
    };
    platform::runDetached<LoadedDocument>(std::move(read), self_.guard([this, load](LoadedDocument document) {
        if (load != load_) return;
        if (document.counts) {
            analytics_.snapshotLoadSuccess(static_cast<std::int64_t>(document.counts->pages),
                                           static_cast<std::int64_t>(document.counts->shapes),
                                           static_cast<std::int64_t>(document.counts->assets));
        }
        reconcilePlaceholders(std::move(document.placeholders));
    }));
}

void PlaceholderReconciliation::reconcilePlaceholders(std::vector<TldrawShape> placeholders) {
    auto run = std::make_shared<Run>();
    run->load = load_;
    for (const TldrawShape& placeholder : placeholders) {
        const auto* props = placeholder.propsAs<RovazPlaceholderProps>();
        const auto interactionId =
            props != nullptr && props->interactionId ? Uuid::parse(*props->interactionId) : std::nullopt;
        if (!interactionId) {
            logger().debug("Skipping placeholder with missing/invalid props or interactionId");
            continue;
        }
        // A failed job keeps its error placeholder, and a running one its placeholder.
        if (props->isError.value_or(false) || generation_.inProgressTracker().contains(*interactionId)) continue;
        run->jobs.push_back(*interactionId);
    }
    if (run->jobs.empty()) {
        reconciled.emit(false);
        return;
    }
    run->store = generation_.pendingResults();
    std::function<std::vector<StoredResult>()> lookUp = [store = run->store, jobs = run->jobs] {
        std::vector<StoredResult> found(jobs.size());
        if (!store) return found;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            found[i].entry = store->pendingResult(jobs[i]);
            if (found[i].entry) found[i].tolm = store->inlineAssetData(*found[i].entry);
        }
        return found;
    };
    platform::runDetached<std::vector<StoredResult>>(std::move(lookUp),
                                                     self_.guard([this, run](std::vector<StoredResult> stored) {
                                                         if (run->load != load_) return;
                                                         run->stored = std::move(stored);
                                                         removePlaceholders(run);
                                                     }));
}

void PlaceholderReconciliation::removePlaceholders(const std::shared_ptr<Run>& run) {
    // A large document pays for each change of it (the editor's work, a save), so the placeholders
    // go in one call, and the save after them sees the document without any of them.
    channel_.evaluate<RemovePlaceholders>({.interactionIds = run->jobs}, self_.guard([this, run](auto answer) {
        if (run->load != load_) return;
        if (!answer) {
            // Nothing changed: the placeholders and their stored results stay for the next load.
            logger().error(fmt::format("Failed to call {}: {}", RemovePlaceholders::kName, answer.error().message()));
            finish(run);
            return;
        }
        std::map<Uuid, page::PlaceholderBounds> removed;
        for (auto& placeholder : *answer) removed.emplace(placeholder.interactionId, std::move(placeholder.bounds));
        run->changed = !removed.empty();
        for (std::size_t i = 0; i < run->jobs.size(); ++i) {
            const Uuid& id = run->jobs[i];
            StoredResult& stored = run->stored[i];
            const std::string idText = id.text();
            const auto bounds = removed.find(id);
            if (!stored.entry) {
                if (bounds != removed.end()) logger().info(fmt::format("🧹 Deleted stale placeholder: {}", idText));
                continue;
            }
            if (!stored.tolm) {
                logger().error(
                    fmt::format("⚠️ Could not restore tolm for pending result {} - removed placeholder", idText));
                run->placed.push_back(id);
                continue;
            }
            if (bounds == removed.end()) {
                logger().error(fmt::format("⚠️ Failed to get bounds for pending result {}", idText));
                run->orphaned.push_back(id);
                continue;
            }
            logger().info(fmt::format("🔄 Found pending result for {} - replacing placeholder with content", idText));
            run->placements.push_back({.id = id, .stored = std::move(stored), .bounds = bounds->second});
        }
        next(run);
    }));
}

void PlaceholderReconciliation::next(const std::shared_ptr<Run>& run) {
    // A newer load replaced the document these placeholders were in.
    if (run->load != load_) return;
    if (run->position == run->placements.size()) {
        finish(run);
        return;
    }
    const std::size_t at = run->position++;
    const Run::Placement& placing = run->placements[at];
    generation_.insertGenerationResult(
        *placing.stored.tolm, placing.id, placing.bounds,
        self_.guard([this, run, at](std::optional<std::string> shapeId) {
            // The run keeps its placements; the answer finds its own by its place among them.
            const Run::Placement& placement = run->placements[at];
            const std::string idText = placement.id.text();
            if (shapeId) {
                logger().info(fmt::format("✅ Replaced placeholder with pending result for {}", idText));
                run->placed.push_back(placement.id);
                if (recordProvenance_) {
                    recordProvenance_(*shapeId, *placement.stored.tolm, placement.stored.entry->generationContext);
                }
            } else {
                logger().error(fmt::format("⚠️ Failed to create shape for pending result {}", idText));
                run->orphaned.push_back(placement.id);
            }
            next(run);
        }));
}

void PlaceholderReconciliation::finish(const std::shared_ptr<Run>& run) {
    if (!run->changed) {
        reconciled.emit(false);
        return;
    }
    session_.saveCanvasSnapshot(false, self_.guard([this, run](bool saved) {
        if (!saved || !run->store) {
            // The file still holds the placeholders: their results stay stored for the next load.
            if (!saved) logger().error("The canvas was not saved after its placeholders changed; their results stay");
            reconciled.emit(true);
            return;
        }
        std::function<bool()> settle = [run] {
            run->store->removePendingResults(run->placed);
            run->store->orphanPendingResults(run->orphaned);
            return true;
        };
        platform::runDetached<bool>(std::move(settle), self_.guard([this](bool) { reconciled.emit(true); }));
    }));
}

}  // namespace tamsel::canvas
