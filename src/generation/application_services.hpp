#pragma once

// The application's services, made once: the user defaults, the account services (the keys, the
// pass, the installation identifier), the media settings, the toolbar's toggles, the notifier the
// jobs report their status on, and the executor registry, whose executors are made over the same
// defaults, accounts and media settings. The application's owners make the one set at start-up
// (app/application_owners.hpp) and hand its parts to what they build; an executor, a registry
// factory or a view takes what it needs as a parameter and never reaches for a process-wide object
// itself.
//
// Main thread: the settings, the toggles and the account services live there.

#include "accounts/api_authenticator.hpp"
#include "clients/executor_services.hpp"
#include "clients/google/media_dimension_settings.hpp"
#include "generation/ruck_executor_registry.hpp"
#include "generation/toggle_settings.hpp"
#include "platform/settings_store.hpp"
#include "records/generation_status.hpp"

namespace tamsel::generation {

struct ApplicationServices {
    // Over the given defaults, accounts and media settings, which must outlive the set: the
    // toggles and the registry are made here.
    explicit ApplicationServices(const clients::ExecutorServices& foundations);
    ApplicationServices(const ApplicationServices&) = delete;
    ApplicationServices& operator=(const ApplicationServices&) = delete;

    // What the provider executors read: the defaults, the accounts and the media settings.
    clients::ExecutorServices executorServices() const { return {userDefaults, accounts, mediaSettings}; }

    platform::SettingsStore& userDefaults;
    accounts::AccountServices accounts;
    clients::MediaDimensionSettings& mediaSettings;
    ToggleSettings toggles;
    // Every copy reaches the same streams.
    records::GenerationStatusNotifier statusNotifier;
    RuckExecutorRegistry registry;
};

}  // namespace tamsel::generation
