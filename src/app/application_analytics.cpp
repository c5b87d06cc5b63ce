/*
 * Turns what the canvas and the generation jobs report into calls on one analytics client, held by
 * reference. Load, export and job events go through the `Analytics` senders, while page selections
 * and free-form events go straight to the client. Set-up configures the client, then hooks the
 * coordinator's callbacks, then ties the user's identity to the device identifier, through a
 * connection kept as a member.
 */
#include "app/application_analytics.hpp"

#include <optional>

#include "accounts/analytics/analytics.hpp"
#include "platform/background.hpp"

namespace tamsel::app {

using accounts::Analytics;

ApplicationAnalytics::ApplicationAnalytics(accounts::AnalyticsClient& client) : client_(client) {}

ApplicationAnalytics::~ApplicationAnalytics() {
    // The slot captures `this`, so it must not stay connected once this object is gone.
    deviceIdChanged_.disconnect();
}

void ApplicationAnalytics::setUp(platform::SettingsStore& settings, canvas::CanvasWebView::Coordinator& coordinator,
                                 accounts::DeviceIdService& deviceIds) {
    // Comes first because identifyWhenKnown below asks the client whether it is enabled.
    client_.setup(accounts::analyticsConfiguration(settings));
    attach(coordinator);
    identifyWhenKnown(deviceIds);
}

void ApplicationAnalytics::attach(canvas::CanvasWebView::Coordinator& coordinator) {
    coordinator.pageCommands().canvasSelected = [this] { client_.capture("canvasSelected"); };
    coordinator.selectionExport().tolmExported = [this](std::size_t count, const std::string& method) {
        Analytics::tolmExport(static_cast<std::int64_t>(count), method, client_);
    };
}

void ApplicationAnalytics::identifyWhenKnown(accounts::DeviceIdService& deviceIds) {
    // A repeated call replaces the earlier connection; otherwise one change would identify twice.
    deviceIdChanged_.disconnect();
    // Connected before the current value is read and before any load starts, so an identifier that
    // arrives later is heard here. A change to no identifier is ignored.
    deviceIdChanged_ = deviceIds.deviceId().changed().connect([this](const std::optional<platform::Uuid>& id) {
        if (id) client_.identify(*id);
    });
    if (const auto& known = deviceIds.deviceId().get()) {
        client_.identify(*known);
    } else if (client_.isEnabled()) {
        // The keychain blocks; the observable above hears the answer on the main thread.
        platform::runDetached<bool>([&deviceIds] { return deviceIds.loadOrCreate().has_value(); }, [](bool) {});
    }
}

void ApplicationAnalytics::snapshotLoadSuccess(std::int64_t pages, std::int64_t shapes, std::int64_t assets) {
    Analytics::snapshotLoadSuccess(pages, shapes, assets, client_);
}

void ApplicationAnalytics::capture(const std::string& event, const std::map<std::string, std::string>& properties) {
    accounts::AnalyticsProperties values;
    // The source map's names are unique, so no emplace meets a duplicate.
    for (const auto& [name, value] : properties) values.emplace(name, value);
    client_.capture(event, values);
}

void ApplicationAnalytics::ruckStarted(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind) {
    Analytics::ruckStarted(provider, outputKind, client_);
}

void ApplicationAnalytics::ruckSucceeded(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind) {
    Analytics::ruckSucceeded(provider, outputKind, client_);
}

void ApplicationAnalytics::ruckFailed(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind,
                                      const std::string& error) {
    Analytics::ruckFailed(provider, outputKind, error, client_);
}

}  // namespace tamsel::app
