#include "ui/settings/onboarding/onboarding_screen.hpp"

namespace tamsel::ui {

namespace {

using Feature = OnboardingScreenViewModel::Feature;
using ButtonType = OnboardingInteractionButtonModel::ButtonType;

// Link texts keep their words together: the spaces in them are no-break spaces.
constexpr std::string_view kLegalMessage =
    "Before we start, please take a moment to review our policies. They cover how Tamsel works, how we protect "
    "your data, and how our AI processes your content:\n\n"
    "[Terms\u00A0of\u00A0Service](doc://terms), [Privacy\u00A0Policy](doc://privacy), [EULA](doc://eula), "
    "[Credits\u00A0Policy](doc://credits), [AI\u00A0Processing\u00A0Notice](doc://ai-processing).";

}  // namespace

std::string_view featureText(Feature feature) {
    switch (feature) {
        case Feature::freedom:
            return "More freedom, less downtime";
        case Feature::workflow:
            return "Flexible multi-model workflow";
        case Feature::prompting:
            return "Visual reference prompting";
    }
    return {};
}

std::vector<OnboardingScreen> screensToShow(bool skipWelcome, const GlobalFeatureDiscoveryState& discoveryState,
                                            const LegalAgreementState& legalAgreement) {
    std::vector<OnboardingScreen> screens;
    if (!legalAgreement.agreementTimestamp().get()) screens.push_back(OnboardingScreen::legal);
    if (skipWelcome || discoveryState.status() == FeatureDiscoveryStatus::seen) return screens;
    screens.push_back(OnboardingScreen::welcome);
    return screens;
}

OnboardingScreenViewModel viewModel(OnboardingScreen screen) {
    OnboardingScreenViewModel model{.title = std::nullopt,
                                    .titleImageName = "TamselLogo",
                                    .titleImageAccessibility = "Tamsel",
                                    .tagline = {},
                                    .message = {},
                                    .features = {},
                                    .interactions = {}};
    if (screen == OnboardingScreen::legal) {
        model.tagline = "Let's get you creating!";
        model.message = std::string(kLegalMessage);
        return model;
    }
    model.tagline = "Welcome to Tamsel!";
    model.message =
        "Roam the fields of imagination.\nCreate, remix, and organize images and videos on an infinite canvas.";
    model.features = {Feature::freedom, Feature::workflow, Feature::prompting};
    using Interaction = OnboardingInteractionViewModel::Interaction;
    model.interactions = {
        {{.prompt = "Enter Vantapass code and start creating immediately", .interaction = Interaction::couponInput()},
         {.prompt = "Don't have a Vantapass? Add your API keys in Settings instead",
          .interaction = Interaction::makeButton(
              {.text = "Enter API Keys",
               .action = OnboardingAction::dismiss(OnboardingAction::settings(SettingsTab::google)),
               .type = ButtonType::primary})}},
        {{.prompt = std::nullopt,
          .interaction = Interaction::makeButton({.text = "or browse the app first",
                                                  .action = OnboardingAction::dismiss(),
                                                  .type = ButtonType::secondary})}}};
    return model;
}

}  // namespace tamsel::ui
