#pragma once

// What follows a load the page took. The document's counts of pages, shapes and assets go to
// analytics, and the generation placeholders saved in it are brought in line with the jobs: a
// placeholder whose job finished while its collection was closed is replaced by the stored result
// at its place, one that belongs to no running job and no stored result is deleted, and those of
// running or failed jobs stay. When anything changed, the canvas is saved once, after the last
// placeholder; only a save that wrote the file lets the stored results go (placed ones are removed,
// ones that found no place are moved to the orphaned results), since until then the file still
// holds their placeholders.
//
// The document is read off the main thread (a large one takes a while); the stores are read and
// changed off it too. Everything else runs on the main thread: the placeholders go in one page
// call, then the stored results are placed one after the other. A newer load ends an older one's
// reconciliation before its next page call: that document is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include "canvas/bridge/canvas_analytics.hpp"
#include "canvas/bridge/canvas_save_session.hpp"
#include "canvas/bridge/generation_presenter.hpp"
#include "canvas/bridge/page_channel.hpp"
#include "canvas/model/shape.hpp"
#include "platform/weak_self.hpp"

namespace tamsel::canvas {

class PlaceholderReconciliation {
public:
    // Follows `session`'s loads; places results through `generation`, whose stores it shares, and
    // tells `recordProvenance` of each; the load statistics go to `analytics`. All must outlive this.
    PlaceholderReconciliation(PageChannel& channel, CanvasSaveSession& session, GenerationPresenter& generation,
                              GenerationPresenter::ProvenanceRecorder recordProvenance, CanvasAnalytics& analytics);
    ~PlaceholderReconciliation();
    PlaceholderReconciliation(const PlaceholderReconciliation&) = delete;
    PlaceholderReconciliation& operator=(const PlaceholderReconciliation&) = delete;

    // A load the page took, with the file's text as read.
    void snapshotLoaded(std::string snapshotText);
    // Brings these placeholders (of the document the page now holds) in line with the jobs.
    void reconcilePlaceholders(std::vector<TldrawShape> placeholders);

    // Each reconciliation that ran to its end (after its save and the stores' changes, when there
    // were any), with whether it changed the document.
    sigc::signal<void(bool changed)> reconciled;

private:
    struct Run;
    // The stale placeholders a load leaves out, before the page gets the document.
    CanvasSaveSession::LoadPruning loadPruning() const;
    void removePlaceholders(const std::shared_ptr<Run>& run);
    void next(const std::shared_ptr<Run>& run);
    void finish(const std::shared_ptr<Run>& run);

    PageChannel& channel_;
    CanvasSaveSession& session_;
    GenerationPresenter& generation_;
    GenerationPresenter::ProvenanceRecorder recordProvenance_;
    CanvasAnalytics& analytics_;
    std::uint64_t load_ = 0;
    sigc::connection loaded_;
    // Answers that arrive after this is gone are dropped.
    platform::WeakSelf<PlaceholderReconciliation> self_;
};

}  // namespace tamsel::canvas
