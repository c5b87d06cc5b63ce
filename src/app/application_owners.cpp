/*
 * Builds the application's long-lived objects as one heap-allocated group and hands out references
 * into it. Members are constructed in declaration order, each initializer using those above it,
 * and the constructor body then picks the updater. The group is built on the first request, and
 * later requests get a fresh struct of references to the same objects.
 */
#include "app/application_owners.hpp"

#include <memory>
#include <optional>

#include "accounts/api_authenticator.hpp"
#include "accounts/keychain_provider.hpp"
#include "accounts/network_monitor.hpp"
#include "accounts/request_helpers.hpp"
#include "accounts/service_endpoints.hpp"
#include "accounts/update/software_updater.hpp"
#include "accounts/updater.hpp"
#include "app/automation.hpp"
#include "clients/google/media_dimension_settings.hpp"
#include "platform/settings_store.hpp"
#include "platform/thread_owner.hpp"

namespace tamsel::app {

namespace {

// Everything the owners make, each after what it is made over. Made once and never destroyed: jobs
// still running at exit may read any of it.
struct Made {
    platform::SettingsStore userDefaults{platform::userSettingsFile()};
    clients::MediaDimensionSettings mediaSettings{userDefaults};

    // This and the endpoints are references to objects owned elsewhere; the account services below
    // are made over both.
    const accounts::KeychainProviding& keychain = accounts::sharedKeychain();
    const accounts::ServiceEndpoints& endpoints = accounts::ServiceEndpoints::current();
    accounts::DeviceIdService deviceIds{keychain};
    // These shared pointers keep the account services alive for `services`, which is handed the
    // objects and not the pointers.
    std::shared_ptr<accounts::CouponService> coupon = accounts::CouponService::make(
        {keychain, deviceIds, accounts::serviceLoader(), endpoints.couponAPI, accounts::PathMonitorSource::system()});
    std::shared_ptr<accounts::GoogleService> gemini = accounts::GoogleService::make(keychain, endpoints);
    std::shared_ptr<accounts::OpenAIServiceNew> openAI = accounts::OpenAIServiceNew::make(keychain, endpoints);
    std::shared_ptr<accounts::RunwayServiceNew> runway = accounts::RunwayServiceNew::make(keychain, endpoints);
    std::shared_ptr<accounts::WaveSpeedService> waveSpeed = accounts::WaveSpeedService::make(keychain, endpoints);

    // Dereferences every pointer above, so each must be set by now; moving this member higher
    // would read pointers not yet constructed.
    generation::ApplicationServices services{clients::ExecutorServices{
        userDefaults, accounts::AccountServices{*coupon, deviceIds, *gemini, *openAI, *runway, *waveSpeed},
        mediaSettings}};
    AppState appState{services.userDefaults, services.mediaSettings};
    accounts::AnalyticsClient analytics{&platform::backgroundThreads()};
    ApplicationAnalytics analyticsEvents{analytics};
    // Runs driven by the automation channel get an updater that is never started, so they never
    // ask the real update feed.
    std::optional<accounts::Updater> updater;
    std::optional<accounts::UpdaterWrapper> idleUpdater;
    // Runs from its first successful start until the process ends.
    workspace::LocalAssetServer assetServer;
    records::InProgressRuckTracker inProgress;
    records::RunningJobs runningJobs;
    platform::NotificationCenter notifications;

    // Fills exactly one of the two optionals, which shownUpdater relies on.
    Made() {
        if (Automation::enabled()) {
            // The factory yields a null updater, so the wrapper has no real one behind it.
            idleUpdater.emplace([] { return std::unique_ptr<accounts::SoftwareUpdater>(); });
        } else {
            updater.emplace(userDefaults);
        }
    }

    // With `updater` empty, `idleUpdater` is dereferenced unchecked. The reference points into the
    // optional, so neither may be reset or refilled once it is handed out.
    accounts::UpdaterWrapper& shownUpdater() { return updater ? updater->wrapper() : *idleUpdater; }
};

}  // namespace

ApplicationOwners ApplicationOwners::make() {
    // The static is only a pointer, so no destructor of the group runs at exit, and its
    // initializer runs once.
    static auto* const made = new Made();
    return {.services = made->services,
            .appState = made->appState,
            .analytics = made->analytics,
            .analyticsEvents = made->analyticsEvents,
            .updater = made->shownUpdater(),
            .assetServer = made->assetServer,
            .inProgress = made->inProgress,
            .runningJobs = made->runningJobs,
            .notifications = made->notifications};
}

}  // namespace tamsel::app
