#pragma once

// What every view of the process shares, and the few stored values that start-up reads or writes.
// The process's one state is the application's owners' (application_owners.hpp). Main thread.

#include <filesystem>
#include <optional>
#include <string>

#include "clients/google/media_dimension_settings.hpp"
#include "platform/observable.hpp"
#include "platform/settings_store.hpp"
#include "platform/uuid.hpp"
#include "ui/settings/ai_consent.hpp"
#include "ui/settings/onboarding/legal_agreement_state.hpp"

namespace tamsel::app {

// The user-defaults key of the temporary collection id, written at the first start.
inline constexpr std::string_view kTemporaryCollectionIdKey = "com.kivoden.collection.id.temporary";
// The folder of old provider debug logs below the user's documents folder.
inline constexpr std::string_view kRunwayDebugFolder = "Kivoden/RunwayDebug";

class AppState {
public:
    AppState(platform::SettingsStore& userDefaults, clients::MediaDimensionSettings& mediaDimensionSettings)
        : userDefaults(userDefaults),
          mediaDimensionSettings(mediaDimensionSettings),
          aiFeatureConsentState(userDefaults) {}
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    platform::SettingsStore& userDefaults;
    clients::MediaDimensionSettings& mediaDimensionSettings;
    // The slug of the collection the canvas shows; the per-collection hints follow it, so a hint
    // seen in one collection is still offered in the next.
    platform::Observable<std::optional<std::string>> openCollection{std::nullopt};
    // The one consent every generation and every key page waits for.
    ui::AIFeaturesConsentState aiFeatureConsentState;
    // When the user agreed to the legal documents; read from the user defaults at creation.
    ui::LegalAgreementState legalAgreementState{userDefaults};
};

// The stored temporary collection id; a new one is stored when none is, or the stored text is no
// UUID. Nothing is stored when the store cannot be written: the id then lasts for this run.
platform::Uuid temporaryCollectionId(platform::SettingsStore& userDefaults);

// Every start begins with the high-fidelity mode off, whatever the last run left.
void resetHighFidelityMode(platform::SettingsStore& userDefaults);

// Removes "Kivoden/RunwayDebug" below the documents folder when it is there.
void removeRunwayDebugLogs(const std::optional<std::filesystem::path>& documentsFolder);

}  // namespace tamsel::app
