#pragma once

// The Runway page: the user's Runway API key and the credits of the organisation behind it, behind
// the AI-features consent (what it shows under the field: RunwaySettings).

#include <memory>

#include "ui/settings/ai_consent.hpp"
#include "ui/settings/key_tab_view.hpp"
#include "ui/settings/runway_settings.hpp"

namespace tamsel::ui {

class RunwaySettingsView : public KeyTabView {
public:
    // `report` hears every checked key.
    RunwaySettingsView(AIFeaturesConsentState& consent, std::shared_ptr<KeyTabService> service,
                       KeyInputReporter report);
};

}  // namespace tamsel::ui
