#pragma once

// The OpenAI page: the user's OpenAI API key and what is known of the account behind it, behind
// the AI-features consent (what it shows under the field: OpenAISettings).

#include <memory>

#include "ui/settings/ai_consent.hpp"
#include "ui/settings/key_tab_view.hpp"
#include "ui/settings/openai_settings.hpp"

namespace tamsel::ui {

class OpenAISettingsView : public KeyTabView {
public:
    // `report` hears every checked key.
    OpenAISettingsView(AIFeaturesConsentState& consent, std::shared_ptr<KeyTabService> service,
                       KeyInputReporter report);
};

}  // namespace tamsel::ui
