#pragma once

// The first-run onboarding in the main window: which screens are due once the launch knows whether
// a credential exists, the card laid over the root content while any are, and its removal when the
// screen rule yields none (the agreement stored, the "onboarding" hint seen).
//
//   OnboardingHost host(userDefaults, legalAgreement, coupon, analytics, openSettings);
//   contentModel services: .onboardingScreensDue = [&](bool skip) { return host.screensDue(skip); }
//   once credentials are known: host.present(contentView, anyCredential);
//
// Main thread.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>

#include <sigc++/connection.h>

#include "accounts/analytics/analytics_client.hpp"
#include "accounts/coupon_service.hpp"
#include "ui/feature_discovery/feature_discovery_state.hpp"
#include "ui/settings/onboarding/legal_agreement_state.hpp"
#include "ui/settings/onboarding/onboarding_coupon_entry.hpp"
#include "ui/settings/onboarding/onboarding_flow.hpp"
#include "ui/settings/onboarding/onboarding_views.hpp"

namespace tamsel::app {

// The shared pass service as the onboarding's code entry uses it; each lookup is reported as the
// "keyInput" event of type "coupon".
class OnboardingCouponAdapter : public ui::OnboardingCouponService {
public:
    OnboardingCouponAdapter(accounts::CouponService& service, accounts::AnalyticsClient& analytics);
    ~OnboardingCouponAdapter() override;

    bool isConfigured() const override { return service_.isConfigured(); }
    bool holdsPass() const override { return service_.coupon().get().has_value(); }
    std::optional<std::string> errorText() const override;
    bool shouldLookUp(std::string_view code) const override { return service_.shouldLookUp(code); }
    void lookUp(std::string code, std::function<void()> done) override;
    void remove(std::function<void()> done) override;
    sigc::signal<void()>& changed() override { return changed_; }

private:
    accounts::CouponService& service_;
    accounts::AnalyticsClient& analytics_;
    sigc::signal<void()> changed_;
    std::vector<sigc::connection> connections_;
};

class OnboardingHost {
public:
    // Everything must outlive the host. `openSettings` opens the settings window on a tab (or none).
    OnboardingHost(platform::SettingsStore& userDefaults, ui::LegalAgreementState& legalAgreement,
                   ui::OnboardingCouponService& couponService, ui::OnboardingFlow::OpenSettings openSettings);
    ~OnboardingHost();
    OnboardingHost(const OnboardingHost&) = delete;
    OnboardingHost& operator=(const OnboardingHost&) = delete;

    bool screensDue(bool skipWelcome) const;
    // Lays the card over `overlay` when a screen is due; `whenChanged` runs whenever the due screens
    // may have changed (the card went away).
    void present(Gtk::Overlay& overlay, bool skipWelcome, std::function<void()> whenChanged);
    bool isShown() const { return view_ != nullptr; }

    ui::GlobalFeatureDiscoveryState& discoveryState() { return discovery_; }

private:
    void update();

    ui::GlobalFeatureDiscoveryState discovery_;
    ui::LegalAgreementState& legalAgreement_;
    ui::OnboardingCouponService& couponService_;
    ui::OnboardingFlow::OpenSettings openSettings_;
    bool skipWelcome_ = false;
    Gtk::Overlay* overlay_ = nullptr;
    std::function<void()> whenChanged_;
    std::unique_ptr<ui::OnboardingFlow> flow_;
    ui::OnboardingNavigationView* view_ = nullptr;
    std::vector<sigc::connection> connections_;
    sigc::connection removeLater_;
};

}  // namespace tamsel::app
