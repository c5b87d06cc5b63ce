#include "ui/settings/google_settings_view.hpp"

namespace tamsel::ui {

bool GoogleSettingsView::isPlausible(std::string_view text) {
    return text.starts_with("AIza") && perceivedLength(text) > 37;
}

KeyTabConfiguration GoogleSettingsView::configuration() {
    return {.keyType = accounts::Analytics::KeyType::google, .isPlausible = isPlausible};
}

GoogleSettingsView::GoogleSettingsView(AIFeaturesConsentState& consent, std::shared_ptr<KeyTabService> service)
    : KeyTabView(std::make_unique<KeyTabModel>(std::move(service), configuration()), consent,
                 {.title = std::string(kTitle),
                  .helpURL = std::string(kHelpURL),
                  .fieldIdentifier = std::string(kFieldIdentifier),
                  .errorIdentifier = std::string(kErrorIdentifier)}) {}

GoogleSettingsView::GoogleSettingsView(AIFeaturesConsentState& consent)
    : GoogleSettingsView(consent, keyTabService(accounts::GoogleService::shared())) {}

}  // namespace tamsel::ui
