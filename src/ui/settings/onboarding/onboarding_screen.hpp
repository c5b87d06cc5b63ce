#pragma once

// The screens of the first-run onboarding, which ones are due, and what each one shows.
//
// Due screens, in order: the legal screen while no agreement time is stored; then the welcome
// screen unless a credential exists or the "onboarding" hint was seen. An empty list ends the
// onboarding.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/enum_text.hpp"
#include "ui/feature_discovery/feature_discovery_state.hpp"
#include "ui/settings/onboarding/legal_agreement_state.hpp"
#include "ui/settings/onboarding/onboarding_interaction.hpp"

namespace tamsel::ui {

enum class OnboardingScreen { legal, welcome };

struct OnboardingScreenViewModel {
    // The selling points of the welcome screen, in this order.
    enum class Feature { freedom, workflow, prompting };

    std::optional<std::string> title;
    std::optional<std::string> titleImageName;
    std::optional<std::string> titleImageAccessibility;
    std::string tagline;
    // Inline Markdown; links "doc://<document>" open a policy document in the card.
    std::string message;
    std::vector<Feature> features;
    // Each inner list is one group of rows.
    std::vector<std::vector<OnboardingInteractionViewModel>> interactions;
};

constexpr auto enumCases(OnboardingScreenViewModel::Feature) {
    using F = OnboardingScreenViewModel::Feature;
    using S = std::string_view;
    return std::array{std::pair{F::freedom, S("freedom")}, std::pair{F::workflow, S("workflow")},
                      std::pair{F::prompting, S("prompting")}};
}

// The line a feature row shows.
std::string_view featureText(OnboardingScreenViewModel::Feature feature);

std::vector<OnboardingScreen> screensToShow(bool skipWelcome, const GlobalFeatureDiscoveryState& discoveryState,
                                            const LegalAgreementState& legalAgreement);

OnboardingScreenViewModel viewModel(OnboardingScreen screen);

}  // namespace tamsel::ui
