#include "ui/settings/wavespeed_settings_view.hpp"

namespace tamsel::ui {

bool WaveSpeedSettingsView::isPlausible(std::string_view text) {
    return perceivedLength(text) > 9;
}

KeyTabConfiguration WaveSpeedSettingsView::configuration() {
    return {.keyType = accounts::Analytics::KeyType::wavespeed, .isPlausible = isPlausible};
}

WaveSpeedSettingsView::WaveSpeedSettingsView(AIFeaturesConsentState& consent, std::shared_ptr<KeyTabService> service)
    : KeyTabView(std::make_unique<KeyTabModel>(std::move(service), configuration()), consent,
                 {.title = std::string(kTitle), .helpURL = std::string(kHelpURL)}) {}

WaveSpeedSettingsView::WaveSpeedSettingsView(AIFeaturesConsentState& consent)
    : WaveSpeedSettingsView(consent, keyTabService(accounts::WaveSpeedService::shared())) {}

}  // namespace tamsel::ui
