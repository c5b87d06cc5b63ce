#pragma once

// The application's one sender of product-analytics events: what the canvas and the generation
// jobs report goes through the analytics client, in the forms its `Analytics` senders fix.
//
//   ApplicationAnalytics& analytics = owners.analyticsEvents;   // the canvas's coordinator is handed it
//   analytics.setUp(settings, coordinator, deviceIds);
//   GenerationLauncher::Stages{.analytics = &analytics};

#include <cstdint>
#include <map>
#include <string>

#include <sigc++/connection.h>

#include "accounts/analytics/analytics_client.hpp"
#include "accounts/device_id_service.hpp"
#include "canvas/bridge/canvas_analytics.hpp"
#include "canvas/bridge/canvas_web_view.hpp"
#include "generation/ruck_generation_workflow.hpp"
#include "platform/settings_store.hpp"

namespace tamsel::app {

class ApplicationAnalytics final : public canvas::CanvasAnalytics, public generation::GenerationAnalytics {
public:
    explicit ApplicationAnalytics(accounts::AnalyticsClient& client);
    ~ApplicationAnalytics() override;
    ApplicationAnalytics(const ApplicationAnalytics&) = delete;
    ApplicationAnalytics& operator=(const ApplicationAnalytics&) = delete;

    // Main thread, once: sets the client up from the user defaults and the environment, and gives
    // this sender the coordinator's page selections and exports and the installation identifier.
    // The application's sender is its owners' (never destroyed, so it outlives the coordinator and
    // every job), which the coordinator was made with for its load reports.
    void setUp(platform::SettingsStore& settings, canvas::CanvasWebView::Coordinator& coordinator,
               accounts::DeviceIdService& deviceIds);

    // The coordinator's page selections and exports come here; `this` must outlive it.
    void attach(canvas::CanvasWebView::Coordinator& coordinator);
    // Main thread: identifies the user by the installation identifier whenever it becomes known;
    // while analytics is on and nobody has asked for it yet, asks for it.
    void identifyWhenKnown(accounts::DeviceIdService& deviceIds);

    void snapshotLoadSuccess(std::int64_t pages, std::int64_t shapes, std::int64_t assets) override;
    void capture(const std::string& event, const std::map<std::string, std::string>& properties) override;

    void ruckStarted(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind) override;
    void ruckSucceeded(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind) override;
    void ruckFailed(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind,
                    const std::string& error) override;

private:
    accounts::AnalyticsClient& client_;
    sigc::connection deviceIdChanged_;
};

}  // namespace tamsel::app
