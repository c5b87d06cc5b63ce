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
    RunwaySettingsView(AIFeaturesConsentState& consent, std::shared_ptr<KeyTabService> service);
    // Over the application's Runway key service.
    explicit RunwaySettingsView(AIFeaturesConsentState& consent);
};

}  // namespace tamsel::ui
