#include "ui/settings/onboarding/onboarding_coupon_entry.hpp"

#include <utility>

namespace tamsel::ui {

namespace {

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

std::string trimmedSpacesAndTabs(std::string_view text) {
    while (!text.empty() && isSpaceOrTab(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpaceOrTab(text.back())) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

OnboardingCouponEntry::OnboardingCouponEntry(OnboardingActionHandler& handler, OnboardingCouponService& service,
                                             std::chrono::milliseconds delay)
    : handler_(handler),
      service_(service),
      debounce_(std::string(), delay, false,
                [this](const std::string&, const std::string& text) {
                    // The slot stops with the entry, so `this` is alive whenever this runs.
                    settled(text);
                }),
      alive_(this) {}

OnboardingCouponEntry::~OnboardingCouponEntry() {
    debounce_.slot()->cancel();
}

void OnboardingCouponEntry::setCouponCode(std::string text) {
    couponCode_.set(text);
    debounce_.setValue(text);
}

void OnboardingCouponEntry::settled(const std::string& text) {
    if (isLoading_.get()) return;
    if (text.empty()) {
        service_.remove([] {});
        return;
    }
    if (!service_.shouldLookUp(text)) return;
    // Spaces only are a code like any other: what remains of them, the empty code, is looked up and
    // its answer shown, rather than the field staying silent.
    const std::string code = trimmedSpacesAndTabs(couponCode_.get());
    isLoading_.set(true);
    service_.lookUp(code, alive_.guard([this] {
        isLoading_.set(false);
        if (service_.holdsPass()) handler_.perform(OnboardingAction::dismiss());
    }));
}

}  // namespace tamsel::ui
