/*
 * Sets up the shared key tab for one service: the constructor builds the tab's model from the
 * service and a configuration that carries the key type, the plausibility check and the report
 * callback.
 */
#include "ui/settings/wavespeed_settings_view.hpp"

namespace tamsel::ui {

bool WaveSpeedSettingsView::isPlausible(std::string_view text) {
    // Strictly greater: a length of 9 gives false, 10 gives true.
    return perceivedLength(text) > 9;
}

KeyTabConfiguration WaveSpeedSettingsView::configuration(KeyInputReporter report) {
    return {
        .keyType = accounts::Analytics::KeyType::wavespeed, .isPlausible = isPlausible, .report = std::move(report)};
}

WaveSpeedSettingsView::WaveSpeedSettingsView(AIFeaturesConsentState& consent, std::shared_ptr<KeyTabService> service,
                                             KeyInputReporter report)
    : KeyTabView(std::make_unique<KeyTabModel>(std::move(service), configuration(std::move(report))), consent,
                 {.title = std::string(kTitle), .helpURL = std::string(kHelpURL)}) {}

}  // namespace tamsel::ui
