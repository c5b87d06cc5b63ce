/*
 * Supplies the shared key tab with Google's page texts, key type and shape check; everything else
 * is the work of the base class and its model.
 */
#include "ui/settings/google_settings_view.hpp"

namespace tamsel::ui {

// The prefix test respects case and runs first, so other texts never reach the character count; 38
// characters pass and 37 do not.
bool GoogleSettingsView::isPlausible(std::string_view text) {
    return text.starts_with("AIza") && perceivedLength(text) > 37;
}

KeyTabConfiguration GoogleSettingsView::configuration(KeyInputReporter report) {
    return {.keyType = accounts::Analytics::KeyType::google, .isPlausible = isPlausible, .report = std::move(report)};
}

GoogleSettingsView::GoogleSettingsView(AIFeaturesConsentState& consent, std::shared_ptr<KeyTabService> service,
                                       KeyInputReporter report)
    : KeyTabView(std::make_unique<KeyTabModel>(std::move(service), configuration(std::move(report))), consent,
                 {.title = std::string(kTitle),
                  .helpURL = std::string(kHelpURL),
                  .fieldIdentifier = std::string(kFieldIdentifier),
                  .errorIdentifier = std::string(kErrorIdentifier)}) {}

}  // namespace tamsel::ui
