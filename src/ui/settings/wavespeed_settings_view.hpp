#pragma once

// The WaveSpeed page: the user's Wavespeed API key, behind the AI-features consent. Neither its
// field nor its error line is named.

#include <string_view>

#include "accounts/key_services.hpp"
#include "ui/settings/key_tab_view.hpp"

namespace tamsel::ui {

class WaveSpeedSettingsView : public KeyTabView {
public:
    static constexpr std::string_view kTitle = "WaveSpeed API Key";
    static constexpr std::string_view kHelpURL = "https://wavespeed.ai/";

    // More than 9 characters as a person counts them, of any kind.
    static bool isPlausible(std::string_view text);
    static KeyTabConfiguration configuration(KeyInputReporter report);

    // `report` hears every checked key.
    WaveSpeedSettingsView(AIFeaturesConsentState& consent, std::shared_ptr<KeyTabService> service,
                          KeyInputReporter report);
};

}  // namespace tamsel::ui
