/*
 * Builds the Runway page by handing the base class everything it needs at construction: a new key
 * model, the consent state and the page's texts and identifiers. After that, the key handling is
 * the base's, with RunwaySettings::fillDetails as the hook for the area under the field.
 */
#include "ui/settings/runway_settings_view.hpp"

#include <string>
#include <utility>

#include "accounts/key_services.hpp"

namespace tamsel::ui {

// The base takes ownership of the model, which in turn receives the moved service and reporter.
RunwaySettingsView::RunwaySettingsView(AIFeaturesConsentState& consent, std::shared_ptr<KeyTabService> service,
                                       KeyInputReporter report)
    : KeyTabView(std::make_unique<KeyTabModel>(std::move(service), RunwaySettings::configuration(std::move(report))),
                 consent,
                 {.title = std::string(RunwaySettings::kTitle),
                  .helpURL = std::string(RunwaySettings::kHelpURL),
                  .fieldIdentifier = std::string(RunwaySettings::kFieldIdentifier),
                  .errorIdentifier = std::string(RunwaySettings::kErrorIdentifier),
                  // One line for the key's and the credit lookup's errors: the details show it.
                  .showKeyErrorLine = false,
                  .details = RunwaySettings::fillDetails}) {}

}  // namespace tamsel::ui
