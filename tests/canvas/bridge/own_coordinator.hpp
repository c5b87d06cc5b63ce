#pragma once

// A canvas coordinator for tests, over an asset server (not started unless the test starts it), a
// table of jobs in progress, a recorder of the canvas's analytics events and a notification center
// of its own, which the test reaches as `assets`, `inProgress`, `canvasAnalytics` and
// `notifications`.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "canvas/bridge/canvas_analytics.hpp"
#include "canvas/bridge/canvas_web_view.hpp"
#include "platform/notification_center.hpp"
#include "records/in_progress_rucks.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::testing {

// Each event as [name, properties]. Main thread.
struct RecordingCanvasAnalytics final : canvas::CanvasAnalytics {
    std::vector<nlohmann::json> events;
    void snapshotLoadSuccess(std::int64_t pages, std::int64_t shapes, std::int64_t assets) override {
        events.push_back({"snapshotLoadSuccess", {{"pages", pages}, {"shapes", shapes}, {"assets", assets}}});
    }
    void capture(const std::string& event, const std::map<std::string, std::string>& properties) override {
        events.push_back({event, properties});
    }
};

struct CoordinatorOwners {
    workspace::LocalAssetServer assets;
    records::InProgressRuckTracker inProgress;
    RecordingCanvasAnalytics canvasAnalytics;
    platform::NotificationCenter notifications;
};

// The owners come first, so they are made before the coordinator and outlive it.
class OwnCoordinator : public CoordinatorOwners, public canvas::CanvasWebView::Coordinator {
public:
    OwnCoordinator() : canvas::CanvasWebView::Coordinator(assets, inProgress, canvasAnalytics, notifications) {}
};

}  // namespace tamsel::testing
