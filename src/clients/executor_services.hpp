#pragma once

// What the provider executors read of the application when a job runs: the user defaults (the
// HiFi choice), the account services (the credential of each request) and the user's media
// settings (the sizes each provider is asked for). The application hands its one set to the
// executor registry, which gives it to every executor it makes; tests hand in their own.

#include "accounts/api_authenticator.hpp"
#include "clients/google/media_dimension_settings.hpp"
#include "platform/settings_store.hpp"

namespace tamsel::clients {

struct ExecutorServices {
    platform::SettingsStore& userDefaults;
    accounts::AccountServices accounts;
    MediaDimensionSettings& mediaSettings;
};

}  // namespace tamsel::clients
