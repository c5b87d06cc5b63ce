#include "ui/settings/onboarding/onboarding_flow.hpp"

#include <algorithm>
#include <string>

#include <glib.h>

namespace tamsel::ui {

OnboardingFlow::OnboardingFlow(std::vector<OnboardingScreen> screens, GlobalFeatureDiscoveryState& discoveryState,
                               LegalAgreementState& legalAgreementState, OpenSettings openSettings)
    : screens_(std::move(screens)),
      discoveryState_(discoveryState),
      legalAgreementState_(legalAgreementState),
      openSettings_(std::move(openSettings)),
      currentScreen_(screens_.empty() ? OnboardingScreen::legal : screens_.front()) {}

void OnboardingFlow::perform(const OnboardingAction& action) {
    // A chain of dismissals is walked, not recursed: its length is all the depth an action has.
    for (const OnboardingAction* step = &action; step != nullptr; step = step->followUp()) {
        if (step->kind() == OnboardingAction::Case::settings) {
            if (openSettings_) openSettings_(step->tab());
            return;
        }
        discoveryState_.setStatus(FeatureDiscoveryStatus::seen);
    }
}

void OnboardingFlow::advance() {
    const OnboardingScreen current = currentScreen_.get();
    if (current != OnboardingScreen::welcome) legalAgreementState_.setAgreementTimestamp(LegalAgreementState::now());
    const auto position = std::find(screens_.begin(), screens_.end(), current);
    if (position != screens_.end() && std::next(position) != screens_.end()) {
        currentScreen_.set(*std::next(position));
        return;
    }
    perform(OnboardingAction::dismiss());
}

bool OnboardingFlow::handleOpenURL(std::string_view uri) {
    const std::string text(uri);
    gchar* scheme = nullptr;
    gchar* host = nullptr;
    bool handled = false;
    if (g_uri_split(text.c_str(), G_URI_FLAGS_NON_DNS, &scheme, nullptr, &host, nullptr, nullptr, nullptr, nullptr,
                    nullptr) &&
        scheme != nullptr && host != nullptr && g_ascii_strcasecmp(scheme, "doc") == 0) {
        if (const auto document = platform::fromRawValue<OnboardingDocument>(host)) {
            presentedDocument_.set(*document);
            handled = true;
        }
    }
    g_free(scheme);
    g_free(host);
    return handled;
}

void OnboardingFlow::back() {
    presentedDocument_.set(std::nullopt);
}

}  // namespace tamsel::ui
