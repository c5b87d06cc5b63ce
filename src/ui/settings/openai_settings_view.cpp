/*
 * Defines the OpenAI page purely by what it hands to KeyTabView: a model built from the service
 * and the OpenAI configuration, the page's texts and names, and fillDetails as the callback for
 * the area under the field.
 */
#include "ui/settings/openai_settings_view.hpp"

#include <string>
#include <utility>

#include "accounts/key_services.hpp"

namespace tamsel::ui {

// fillDetails gives its key error line the same name as errorIdentifier here.
OpenAISettingsView::OpenAISettingsView(AIFeaturesConsentState& consent, std::shared_ptr<KeyTabService> service,
                                       KeyInputReporter report)
    : KeyTabView(std::make_unique<KeyTabModel>(std::move(service), OpenAISettings::configuration(std::move(report))),
                 consent,
                 {.title = std::string(OpenAISettings::kTitle),
                  .helpURL = std::string(OpenAISettings::kHelpURL),
                  .fieldIdentifier = std::string(OpenAISettings::kFieldIdentifier),
                  .errorIdentifier = std::string(OpenAISettings::kErrorIdentifier),
                  // The account's error comes first, then the key's: the details show both.
                  .showKeyErrorLine = false,
                  .details = OpenAISettings::fillDetails}) {}

}  // namespace tamsel::ui
