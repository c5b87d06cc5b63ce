#pragma once

// The welcome screen's Vantapass code entry, without widgets. One second after the typing stops
// the code is looked up; once the pass service then holds a pass, the entry asks the onboarding to
// close (dismiss without follow-up). Emptying the field removes the held pass. While a lookup runs,
// further settled texts are dropped.
//
// A code that is blank once spaces and tabs are trimmed from its ends is never looked up.
//
// Main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sigc++/signal.h>

#include "platform/debounce.hpp"
#include "platform/observable.hpp"
#include "platform/weak_self.hpp"
#include "ui/settings/onboarding/onboarding_action.hpp"

namespace tamsel::ui {

// The pass service as the entry sees it. Answers come on the main thread; a lookup's answer has
// been applied to the service (and reported to the analytics) before `done` runs.
class OnboardingCouponService {
public:
    virtual ~OnboardingCouponService() = default;
    virtual bool isConfigured() const = 0;
    virtual bool holdsPass() const = 0;
    // The error to show under the field: none, also when no pass was ever stored.
    virtual std::optional<std::string> errorText() const = 0;
    virtual bool shouldLookUp(std::string_view code) const = 0;
    virtual void lookUp(std::string code, std::function<void()> done) = 0;
    virtual void remove(std::function<void()> done) = 0;
    // Whenever the pass or the error may have changed.
    virtual sigc::signal<void()>& changed() = 0;
};

class OnboardingCouponEntry {
public:
    static constexpr std::chrono::milliseconds kDelay{1000};

    // Both must outlive the entry.
    OnboardingCouponEntry(OnboardingActionHandler& handler, OnboardingCouponService& service,
                          std::chrono::milliseconds delay = kDelay);
    ~OnboardingCouponEntry();
    OnboardingCouponEntry(const OnboardingCouponEntry&) = delete;
    OnboardingCouponEntry& operator=(const OnboardingCouponEntry&) = delete;

    // Read them; setCouponCode and the lookups assign them.
    platform::Observable<std::string>& couponCode() { return couponCode_; }
    void setCouponCode(std::string text);
    platform::Observable<bool>& isLoading() { return isLoading_; }
    OnboardingCouponService& service() { return service_; }

private:
    void settled(const std::string& text);

    OnboardingActionHandler& handler_;
    OnboardingCouponService& service_;
    platform::Observable<std::string> couponCode_{std::string()};
    platform::Observable<bool> isLoading_{false};
    platform::DebounceModifier<std::string> debounce_;
    // Lookups and removals run to their end; what they do to the entry only while it exists.
    platform::WeakSelf<OnboardingCouponEntry> alive_;
};

}  // namespace tamsel::ui
