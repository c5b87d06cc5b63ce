#include "ui/settings/openai_settings_view.hpp"

#include <string>
#include <utility>

#include "accounts/key_services.hpp"

namespace tamsel::ui {

OpenAISettingsView::OpenAISettingsView(AIFeaturesConsentState& consent, std::shared_ptr<KeyTabService> service)
    : KeyTabView(std::make_unique<KeyTabModel>(std::move(service), OpenAISettings::configuration()), consent,
                 {.title = std::string(OpenAISettings::kTitle),
                  .helpURL = std::string(OpenAISettings::kHelpURL),
                  .fieldIdentifier = std::string(OpenAISettings::kFieldIdentifier),
                  .errorIdentifier = std::string(OpenAISettings::kErrorIdentifier),
                  // The account's error comes first, then the key's: the details show both.
                  .showKeyErrorLine = false,
                  .details = OpenAISettings::fillDetails}) {}

OpenAISettingsView::OpenAISettingsView(AIFeaturesConsentState& consent)
    : OpenAISettingsView(consent, keyTabService(accounts::OpenAIServiceNew::shared())) {}

}  // namespace tamsel::ui
