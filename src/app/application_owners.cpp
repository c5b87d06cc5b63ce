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
    generation::ApplicationServices& services = generation::ApplicationServices::makeShared(
        clients::ExecutorServices{platform::SettingsStore::standard(), accounts::AccountServices::shared(),
                                  clients::MediaDimensionSettings::shared()});
    static AppState appState{services.userDefaults, services.mediaSettings};
    return {.services = services,
            .appState = appState,
            .analytics = accounts::AnalyticsClient::shared(),
            .updater = applicationUpdater(),
            .assetServer = workspace::LocalAssetServer::shared(),
            .inProgress = records::InProgressRuckTracker::shared()};
}

AppState& AppState::shared() {
    return ApplicationOwners::make().appState;
}

}  // namespace tamsel::app
