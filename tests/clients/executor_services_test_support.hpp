#pragma once

// A set of application services of the test's own: the keys and the pass in an isolated keychain
// and held in memory, a pass service that reaches no server, and user defaults and media settings
// in a folder of the test's own. Main thread, like the services it holds.

#include <memory>
#include <optional>

#include "accounts/api_authenticator.hpp"
#include "accounts/keychain_test_support.hpp"
#include "accounts/scripted_path_monitors.hpp"
#include "accounts/service_test_support.hpp"
#include "clients/executor_services.hpp"
#include "platform/main_thread.hpp"
#include "platform/settings_store.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::clients::testing {

class OwnExecutorServices {
public:
    ExecutorServices services() { return {userDefaults, accounts, mediaSettings}; }

    // The settings' observable values belong to the thread that is the main thread when they are
    // made, so it is known first.
    struct MainThreadKnown {
        MainThreadKnown() { platform::MainThread::initialize(); }
    } mainThread;
    tamsel::testing::TempDir folder;
    accounts::testing::IsolatedKeychain keychain;
    accounts::DeviceIdService deviceIds{keychain.provider};
    accounts::ServiceLoader loader = accounts::testing::directLoader();
    std::shared_ptr<accounts::CouponService> coupon =
        accounts::CouponService::make({keychain.provider, deviceIds, loader, "http://127.0.0.1:9/api",
                                       std::make_shared<accounts::testing::ScriptedPathMonitors>()});
    std::shared_ptr<accounts::KeyService> gemini = accounts::GoogleService::make(keychain.provider, std::nullopt);
    std::shared_ptr<accounts::AccountKeyService> openAI =
        accounts::OpenAIServiceNew::make(keychain.provider, std::nullopt);
    std::shared_ptr<accounts::AccountKeyService> runway =
        accounts::RunwayServiceNew::make(keychain.provider, std::nullopt);
    std::shared_ptr<accounts::KeyService> waveSpeed = accounts::WaveSpeedService::make(keychain.provider, std::nullopt);
    accounts::AccountServices accounts{*coupon, deviceIds, *gemini, *openAI, *runway, *waveSpeed};
    platform::SettingsStore userDefaults{folder / "settings.json"};
    MediaDimensionSettings mediaSettings{userDefaults};
};

}  // namespace tamsel::clients::testing
