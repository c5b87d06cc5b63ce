#pragma once

// The Google page: the user's Gemini API key, behind the AI-features consent.

#include <string_view>

#include "accounts/key_services.hpp"
#include "ui/settings/key_tab_view.hpp"

namespace tamsel::ui {

class GoogleSettingsView : public KeyTabView {
public:
    static constexpr std::string_view kTitle = "Google API Key";
    static constexpr std::string_view kHelpURL = "https://aistudio.google.com/app/api-keys";
    static constexpr std::string_view kFieldIdentifier = "settings.google.keyInput";
    static constexpr std::string_view kErrorIdentifier = "settings.google.error";

    // More than 37 characters as a person counts them, beginning with "AIza" in that case.
    static bool isPlausible(std::string_view text);
    static KeyTabConfiguration configuration(KeyInputReporter report);

    // `report` hears every checked key.
    GoogleSettingsView(AIFeaturesConsentState& consent, std::shared_ptr<KeyTabService> service,
                       KeyInputReporter report);
};

}  // namespace tamsel::ui
