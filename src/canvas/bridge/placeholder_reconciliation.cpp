#include "canvas/bridge/placeholder_reconciliation.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "canvas/model/shape_parser.hpp"
#include "canvas/model/store_snapshot.hpp"
#include "platform/background.hpp"
#include "platform/logger.hpp"
#include "platform/uuid.hpp"
#include "records/pending_results.hpp"

namespace tamsel::canvas {
namespace {

using platform::Uuid;
using RemovePlaceholder = page::functions::KivoRemovePlaceholderAndReturnPosition;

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
    std::vector<TldrawShape> placeholders;
    std::size_t position = 0;
    std::vector<Uuid> placed;    // their pending entries go
    std::vector<Uuid> orphaned;  // their pending entries move to the orphaned results
    bool changed = false;
    std::shared_ptr<records::PendingResultTracker> store;
};

PlaceholderReconciliation::PlaceholderReconciliation(PageChannel& channel, CanvasSaveSession& session,
                                                     GenerationPresenter& generation,
                                                     GenerationPresenter::ProvenanceRecorder recordProvenance)
    : channel_(channel),
      session_(session),
      generation_(generation),
      recordProvenance_(std::move(recordProvenance)),
      self_(std::make_shared<PlaceholderReconciliation*>(this)) {
    loaded_ = session_.snapshotLoaded.connect([this](const std::string& text) { snapshotLoaded(text); });
}

PlaceholderReconciliation::~PlaceholderReconciliation() {
    self_.reset();
    loaded_.disconnect();
}

void PlaceholderReconciliation::snapshotLoaded(std::string snapshotText) {
    const std::uint64_t load = ++load_;
    std::weak_ptr<PlaceholderReconciliation*> weak = self_;
    std::function<LoadedDocument()> read = [text = std::move(snapshotText)] {
        LoadedDocument document;
        // A text that is no snapshot (the empty text of a new collection, the empty-collection
        // marker) has no counts; its placeholders are still looked for.
        if (auto snapshot = Snapshot::decode(text)) document.counts = snapshot->counts();
        document.placeholders = ShapeDataParser::placeholderShapes(text);
        return document;
    };
    platform::runDetached<LoadedDocument>(weak, std::move(read), [weak, load](LoadedDocument document) {
        auto self = weak.lock();
        if (!self || load != (*self)->load_) return;
        PlaceholderReconciliation& me = **self;
        if (document.counts) {
            me.analytics_->snapshotLoadSuccess(static_cast<std::int64_t>(document.counts->pages),
                                               static_cast<std::int64_t>(document.counts->shapes),
                                               static_cast<std::int64_t>(document.counts->assets));
        }
        me.reconcilePlaceholders(std::move(document.placeholders));
    });
}

void PlaceholderReconciliation::reconcilePlaceholders(std::vector<TldrawShape> placeholders) {
    if (placeholders.empty()) {
        reconciled.emit(false);
        return;
    }
    auto run = std::make_shared<Run>();
    run->load = load_;
    run->placeholders = std::move(placeholders);
    run->store = generation_.pendingResults();
    next(run);
}

void PlaceholderReconciliation::next(const std::shared_ptr<Run>& run) {
    // A newer load replaced the document these placeholders are in.
    if (run->load != load_) return;
    if (run->position == run->placeholders.size()) {
        finish(run);
        return;
    }
    const TldrawShape& placeholder = run->placeholders[run->position++];
    const auto* props = placeholder.propsAs<RovazPlaceholderProps>();
    const auto interactionId =
        props != nullptr && props->interactionId ? Uuid::parse(*props->interactionId) : std::nullopt;
    if (!interactionId) {
        logger().debug("Skipping placeholder with missing/invalid props or interactionId");
        next(run);
        return;
    }
    // A failed job keeps its error placeholder, and a running one its placeholder.
    if (props->isError.value_or(false) || generation_.inProgressTracker().contains(*interactionId)) {
        next(run);
        return;
    }
    const Uuid id = *interactionId;
    std::weak_ptr<PlaceholderReconciliation*> weak = self_;
    std::function<StoredResult()> lookUp = [store = run->store, id] {
        StoredResult stored;
        if (!store) return stored;
        stored.entry = store->pendingResult(id);
        if (stored.entry) stored.tolm = store->inlineAssetData(*stored.entry);
        return stored;
    };
    platform::runDetached<StoredResult>(weak, std::move(lookUp), [weak, run, id](StoredResult stored) {
        auto self = weak.lock();
        if (!self || run->load != (*self)->load_) return;
        PlaceholderReconciliation& me = **self;
        const std::string idText = id.text();
        if (!stored.entry || !stored.tolm) {
            if (stored.entry) {
                logger().error(
                    fmt::format("⚠️ Could not restore tolm for pending result {} - removing placeholder", idText));
                run->placed.push_back(id);
            } else {
                logger().info(fmt::format("🧹 Deleting stale placeholder: {}", idText));
            }
            run->changed = true;
            // Waited for, so that the save after the last placeholder sees the document without it.
            me.channel_.evaluate<RemovePlaceholder>({.interactionId = id}, [weak, run](auto) {
                if (auto self = weak.lock()) (*self)->next(run);
            });
            return;
        }
        logger().info(fmt::format("🔄 Found pending result for {} - replacing placeholder with content", idText));
        me.channel_.evaluate<RemovePlaceholder>(
            {.interactionId = id}, [weak, run, id, idText, stored = std::move(stored)](auto answer) {
                auto self = weak.lock();
                if (!self) return;
                PlaceholderReconciliation& me = **self;
                run->changed = true;
                if (!answer || !*answer) {
                    if (!answer) {
                        logger().error(fmt::format("Failed to call {} with '{}': {}", RemovePlaceholder::kName, idText,
                                                   answer.error().message()));
                    }
                    logger().error(fmt::format("⚠️ Failed to get bounds for pending result {}", idText));
                    run->orphaned.push_back(id);
                    me.next(run);
                    return;
                }
                me.generation_.insertGenerationResult(
                    *stored.tolm, id, **answer, [weak, run, id, idText, stored](std::optional<std::string> shapeId) {
                        auto self = weak.lock();
                        if (!self) return;
                        PlaceholderReconciliation& me = **self;
                        if (shapeId) {
                            logger().info(fmt::format("✅ Replaced placeholder with pending result for {}", idText));
                            run->placed.push_back(id);
                            if (me.recordProvenance_) {
                                me.recordProvenance_(*shapeId, *stored.tolm, stored.entry->generationContext);
                            }
                        } else {
                            logger().error(fmt::format("⚠️ Failed to create shape for pending result {}", idText));
                            run->orphaned.push_back(id);
                        }
                        me.next(run);
                    });
            });
    });
}

void PlaceholderReconciliation::finish(const std::shared_ptr<Run>& run) {
    if (!run->changed) {
        reconciled.emit(false);
        return;
    }
    std::weak_ptr<PlaceholderReconciliation*> weak = self_;
    session_.saveCanvasSnapshot(false, [weak, run](bool saved) {
        auto self = weak.lock();
        if (!self) return;
        if (!saved || !run->store) {
            // The file still holds the placeholders: their results stay stored for the next load.
            if (!saved) logger().error("The canvas was not saved after its placeholders changed; their results stay");
            (*self)->reconciled.emit(true);
            return;
        }
        std::function<bool()> settle = [run] {
            run->store->removePendingResults(run->placed);
            run->store->orphanPendingResults(run->orphaned);
            return true;
        };
        platform::runDetached<bool>(weak, std::move(settle), [weak](bool) {
            if (auto self = weak.lock()) (*self)->reconciled.emit(true);
        });
    });
}

}  // namespace tamsel::canvas
