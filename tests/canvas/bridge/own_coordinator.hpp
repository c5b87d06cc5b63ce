#pragma once

// A canvas coordinator for tests, over an asset server (not started unless the test starts it) and
// a table of jobs in progress of its own, which the test reaches as `assets` and `inProgress`.

#include "canvas/bridge/canvas_web_view.hpp"
#include "records/in_progress_rucks.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::testing {

struct CoordinatorOwners {
    workspace::LocalAssetServer assets;
    records::InProgressRuckTracker inProgress;
};

// The owners come first, so they are made before the coordinator and outlive it.
class OwnCoordinator : public CoordinatorOwners, public canvas::CanvasWebView::Coordinator {
public:
    OwnCoordinator() : canvas::CanvasWebView::Coordinator(assets, inProgress) {}
};

}  // namespace tamsel::testing
