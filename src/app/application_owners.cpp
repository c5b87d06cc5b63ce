#include "app/application_owners.hpp"

#include <memory>

#include "accounts/api_authenticator.hpp"
#include "accounts/update/software_updater.hpp"
#include "accounts/updater.hpp"
#include "app/automation.hpp"
#include "clients/google/media_dimension_settings.hpp"
#include "platform/settings_store.hpp"

namespace tamsel::app {

namespace {

accounts::UpdaterWrapper& applicationUpdater() {
    if (!Automation::enabled()) return accounts::Updater::shared().wrapper();
    static auto* idle = new accounts::UpdaterWrapper([] { return std::unique_ptr<accounts::SoftwareUpdater>(); });
    return *idle;
}

}  // namespace

ApplicationOwners ApplicationOwners::make() {
    static auto* const services = new generation::ApplicationServices(
        clients::ExecutorServices{platform::SettingsStore::standard(), accounts::AccountServices::shared(),
                                  clients::MediaDimensionSettings::shared()});
    static auto* const appState = new AppState(services->userDefaults, services->mediaSettings);
    accounts::AnalyticsClient& analytics = accounts::AnalyticsClient::shared();
    static auto* const analyticsEvents = new ApplicationAnalytics(analytics);
    static auto* const inProgress = new records::InProgressRuckTracker();
    static auto* const runningJobs = new records::RunningJobs();
    static auto* const notifications = new platform::NotificationCenter();
    return {.services = *services,
            .appState = *appState,
            .analytics = analytics,
            .analyticsEvents = *analyticsEvents,
            .updater = applicationUpdater(),
            .assetServer = workspace::LocalAssetServer::shared(),
            .inProgress = *inProgress,
            .runningJobs = *runningJobs,
            .notifications = *notifications};
}

}  // namespace tamsel::app
