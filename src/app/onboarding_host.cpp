/*
 * Links the shared coupon service to the onboarding's code entry and keeps the onboarding card
 * over the main content while a screen is due. present() asks the screen rule and, when it names
 * screens, builds the flow and the view on top of it. A change of the discovery status or of the
 * agreement timestamp runs update(), which asks the same rule again and, once it yields nothing,
 * takes the card down from the idle loop. A non-null view_ marks a card that is up, and both
 * methods test it first.
 */
#include "app/onboarding_host.hpp"

#include <utility>

#include "ui/settings/key_input_event.hpp"

namespace tamsel::app {

OnboardingCouponAdapter::OnboardingCouponAdapter(accounts::CouponService& service, accounts::AnalyticsClient& analytics)
    : service_(service), analytics_(analytics) {
    // Coupon and error changes come out as one signal without a value, so a listener reads
    // holdsPass() and errorText() again.
    connections_.push_back(service_.coupon().changed().connect([this](const auto&) { changed_.emit(); }));
    connections_.push_back(service_.error().changed().connect([this](const auto&) { changed_.emit(); }));
}

OnboardingCouponAdapter::~OnboardingCouponAdapter() {
    for (auto& connection : connections_) connection.disconnect();
}

std::optional<std::string> OnboardingCouponAdapter::errorText() const {
    const auto& error = service_.error().get();
    // An error of kind notSet counts as no error, so the entry gets no text for it.
    if (!error || error->kind() == accounts::ServiceError::Kind::notSet) return std::nullopt;
    return error->message();
}

void OnboardingCouponAdapter::lookUp(std::string code, std::function<void()> done) {
    // The shared service lives for the whole run; the analytics client too.
    accounts::CouponService* service = &service_;
    accounts::AnalyticsClient* analytics = &analytics_;
    // The callback holds pointers to the service and the client instead of `this`, so an answer
    // that arrives after the adapter is gone still has valid objects to work on.
    service_.findCoupon(std::move(code),
                        [service, analytics, done = std::move(done)](accounts::CouponService::CouponResult result) {
                            // Applied before `done` runs, so that `done` finds the service in its
                            // new state.
                            const auto applied = service->apply(std::move(result));
                            ui::captureKeyInput(ui::KeyType::coupon, applied.has_value(), *analytics);
                            if (done) done();
                        });
}

void OnboardingCouponAdapter::remove(std::function<void()> done) {
    accounts::CouponService* service = &service_;
    service_.removeCoupon([service, done = std::move(done)](accounts::CouponService::RemovalResult result) {
        (void)service->applyRemoval(std::move(result));
        if (done) done();
    });
}

OnboardingHost::OnboardingHost(platform::SettingsStore& userDefaults, ui::LegalAgreementState& legalAgreement,
                               ui::OnboardingCouponService& couponService,
                               ui::OnboardingFlow::OpenSettings openSettings)
    : discovery_(ui::feature_key::onboarding, userDefaults),
      legalAgreement_(legalAgreement),
      couponService_(couponService),
      openSettings_(std::move(openSettings)) {
    connections_.push_back(discovery_.statusChanged().connect([this](ui::FeatureDiscoveryStatus) { update(); }));
    connections_.push_back(
        legalAgreement_.agreementTimestamp().changed().connect([this](const std::optional<double>&) { update(); }));
}

OnboardingHost::~OnboardingHost() {
    for (auto& connection : connections_) connection.disconnect();
    // A removal still waiting in the idle loop captures `this` and must not run after the
    // destructor.
    removeLater_.disconnect();
}

bool OnboardingHost::screensDue(bool skipWelcome) const {
    return !ui::screensToShow(skipWelcome, discovery_, legalAgreement_).empty();
}

void OnboardingHost::present(Gtk::Overlay& overlay, bool skipWelcome, std::function<void()> whenChanged) {
    skipWelcome_ = skipWelcome;
    overlay_ = &overlay;
    whenChanged_ = std::move(whenChanged);
    if (view_ != nullptr) return;
    auto screens = ui::screensToShow(skipWelcome, discovery_, legalAgreement_);
    if (screens.empty()) return;
    // The view keeps working on this flow, so the flow is made first and, on removal, destroyed
    // last.
    flow_ = std::make_unique<ui::OnboardingFlow>(std::move(screens), discovery_, legalAgreement_, openSettings_);
    view_ = Gtk::make_managed<ui::OnboardingNavigationView>(*flow_, couponService_);
    overlay.add_overlay(*view_);
}

void OnboardingHost::update() {
    if (view_ == nullptr || screensDue(skipWelcome_)) return;
    // Not inside the handler of the control that ended the onboarding: removing the card takes the
    // control with it.
    if (removeLater_.connected()) return;
    // Returning false makes this run once and drops the connection, so a card presented later can
    // be removed the same way.
    removeLater_ = Glib::signal_idle().connect([this] {
        if (view_ != nullptr && overlay_ != nullptr) overlay_->remove_overlay(*view_);
        view_ = nullptr;
        flow_.reset();
        // Second call for the same removal: the first came when it was scheduled, this one comes
        // when isShown() is already false.
        if (whenChanged_) whenChanged_();
        return false;
    });
    // The content beneath takes input again at once.
    if (whenChanged_) whenChanged_();
}

}  // namespace tamsel::app
