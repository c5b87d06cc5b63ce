#pragma once

// The onboarding card's state and what its controls do, without widgets: the due screens, the one
// on show, the legal checkbox, a policy document shown in place of the screen, the actions of the
// screens' controls, the continue button and the links inside the card.
//
// The onboarding ends when the screen rule (onboarding_screen.hpp) yields no screen: dismissing
// marks the "onboarding" hint seen, continuing from the legal screen stores the agreement time.
// Whoever shows the card watches both states; nothing here closes it.
//
// Main thread.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/observable.hpp"
#include "ui/feature_discovery/feature_discovery_state.hpp"
#include "ui/settings/onboarding/legal_agreement_state.hpp"
#include "ui/settings/onboarding/onboarding_action.hpp"
#include "ui/settings/onboarding/onboarding_document.hpp"
#include "ui/settings/onboarding/onboarding_screen.hpp"

namespace tamsel::ui {

class OnboardingFlow : public OnboardingActionHandler {
public:
    // Opens the settings window, on the tab when one is given.
    using OpenSettings = std::function<void(std::optional<SettingsTab>)>;

    // `screens` must not be empty; the states must outlive the flow.
    OnboardingFlow(std::vector<OnboardingScreen> screens, GlobalFeatureDiscoveryState& discoveryState,
                   LegalAgreementState& legalAgreementState, OpenSettings openSettings);

    const std::vector<OnboardingScreen>& screens() const { return screens_; }
    // Read them; only the flow assigns them (the checkbox aside).
    platform::Observable<OnboardingScreen>& currentScreen() { return currentScreen_; }
    platform::Observable<bool>& agreedToLegal() { return agreedToLegal_; }
    platform::Observable<std::optional<OnboardingDocument>>& presentedDocument() { return presentedDocument_; }

    // dismiss: marks the hint seen, then performs the follow-up; settings: opens the settings.
    void perform(const OnboardingAction& action) override;
    // The legal screen's continue button: stores the agreement time (unless on the welcome screen),
    // then shows the next screen, or dismisses after the last one.
    void advance();
    // A link activated in the card: "doc://<document>" shows that document and is handled; any other
    // link is left to the system (false).
    bool handleOpenURL(std::string_view uri);
    // The document's Back button: the screen again, as it was left.
    void back();

private:
    std::vector<OnboardingScreen> screens_;
    GlobalFeatureDiscoveryState& discoveryState_;
    LegalAgreementState& legalAgreementState_;
    OpenSettings openSettings_;
    platform::Observable<OnboardingScreen> currentScreen_;
    platform::Observable<bool> agreedToLegal_{false};
    platform::Observable<std::optional<OnboardingDocument>> presentedDocument_{std::nullopt};
};

}  // namespace tamsel::ui
