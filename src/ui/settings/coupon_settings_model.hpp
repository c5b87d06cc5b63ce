#pragma once

// What the pass page of the settings window shows and does, without widgets. The page looks a typed
// Vantapass code up a second after the typing stopped, reports each lookup, removes the held pass
// when the field is emptied, and shows the pass service's error and the held pass's figures. The
// pass, its error and its stored id live in the pass service and outlive the page.
//
//   CouponSettingsModel model({couponService, consent, analytics}, codeFromTheLink);
//   model.appear();                 // each time the page is shown
//   model.setCouponName(typed);     // each change of the field by the person
//
// Main thread. A lookup or removal that is under way when the model goes still ends and updates the
// service; a pending wait ends with the model.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "accounts/analytics/analytics_client.hpp"
#include "accounts/coupon.hpp"
#include "accounts/coupon_service.hpp"
#include "accounts/service_error.hpp"
#include "platform/debounce.hpp"
#include "platform/observable.hpp"
#include "platform/weak_self.hpp"
#include "ui/settings/ai_consent.hpp"

namespace tamsel::ui {

class CouponSettingsModel {
public:
    static constexpr std::chrono::milliseconds kLookupDelay{1000};
    static constexpr const char* kTitle = "Vantapass";
    static constexpr const char* kConsentAcknowledgeTitle = "Acknowledge & Enter Vantapass";
    static constexpr const char* kCodeInputIdentifier = "settings.coupon.codeInput";
    static constexpr const char* kErrorIdentifier = "settings.coupon.error";
    // The card of the held pass, for tests and the automation channel.
    static constexpr const char* kDetailsIdentifier = "settings.coupon.details";

    struct Dependencies {
        accounts::CouponService& service;
        AIFeaturesConsentState& consent;
        accounts::AnalyticsClient& analytics;
    };

    // `initialCouponName`: a code to put into the field when the page is shown (a settings link's).
    CouponSettingsModel(Dependencies dependencies, std::optional<std::string> initialCouponName);
    ~CouponSettingsModel();
    CouponSettingsModel(const CouponSettingsModel&) = delete;
    CouponSettingsModel& operator=(const CouponSettingsModel&) = delete;

    const std::optional<std::string>& initialCouponName() const { return initialCouponName_; }

    // The field's text. Every change restarts the wait; once the text has stayed the same for
    // kLookupDelay it is looked up (or, when empty, the held pass is removed). A change made while
    // the consent hides the field starts nothing.
    const platform::Observable<std::string>& couponName() const { return couponName_; }
    void setCouponName(std::string text) {
        ++edits_;
        couponName_.set(std::move(text));
    }

    // A refresh or a lookup started by the page is under way; changes are not acted on meanwhile.
    const platform::Observable<bool>& isLoading() const { return isLoading_; }

    // Each time the page is shown: the held pass is fetched again, then the field gets the link's
    // code, else the held pass's name, else nothing; a code the person typed meanwhile stays.
    void appear();

    // The form replaces the consent once the consent has been confirmed.
    bool showsForm() const { return consent_.isConfirmed(); }
    // The field's verdict and busy glow: busy only while no pass is held.
    bool fieldIsValid() const { return service_.isConfigured(); }
    bool fieldIsLoading() const { return isLoading_.get() && !service_.coupon().get().has_value(); }
    // The error line: the service's error, never notSet (no pass was ever stored).
    std::optional<accounts::ServiceError> shownError() const;
    // The details card: the held pass.
    const std::optional<accounts::Coupon>& heldCoupon() const { return service_.coupon().get(); }

    accounts::CouponService& service() { return service_; }
    AIFeaturesConsentState& consent() { return consent_; }

private:
    void codeSettled(const std::string& text);
    void lookUp();
    void remove();

    accounts::CouponService& service_;
    AIFeaturesConsentState& consent_;
    accounts::AnalyticsClient& analytics_;
    std::optional<std::string> initialCouponName_;
    platform::Observable<std::string> couponName_{std::string()};
    // The person's changes of the field so far.
    std::uint64_t edits_ = 0;
    platform::Observable<bool> isLoading_{false};
    std::shared_ptr<platform::DebounceSlot> pendingLookup_ = std::make_shared<platform::DebounceSlot>();
    platform::DebounceModifier<std::string> debounce_;
    // Answers that come back after the model went change only the service.
    platform::WeakSelf<CouponSettingsModel> alive_{this};
};

// The figures of a held pass on the pass page.
struct CouponFigures {
    enum class BarColor { green, pink };

    // value + valueChange, exactly, then as a number; 0 when that has no number form.
    double remaining = 0;
    // |valueChange| / value, only for a value above 0.
    std::optional<double> usedFraction;
    // The used fraction within 0...1; 0 without one.
    double barFraction = 0;
    // Pink once more than 80 % is used.
    BarColor barColor = BarColor::green;
    // The pass's total value, as a number.
    double totalValue = 0;

    static CouponFigures of(const accounts::Coupon& coupon);
};

}  // namespace tamsel::ui
