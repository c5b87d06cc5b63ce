#include "ui/settings/coupon_settings_model.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "accounts/coupon.hpp"
#include "ui/settings/key_input_event.hpp"

namespace tamsel::ui {

namespace {

using accounts::ServiceError;

std::optional<double> numberOf(const accounts::Decimal& decimal) {
    const std::string text = decimal.text();
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

CouponSettingsModel::CouponSettingsModel(Dependencies dependencies, std::optional<std::string> initialCouponName)
    : service_(dependencies.service),
      consent_(dependencies.consent),
      analytics_(dependencies.analytics),
      initialCouponName_(std::move(initialCouponName)),
      debounce_(
          std::string(), kLookupDelay, false,
          [this](const std::string&, const std::string& text) { codeSettled(text); }, pendingLookup_) {
    couponName_.changed().connect([this](const std::string& text) {
        debounce_.setValue(text);
        // Behind the consent there is no field to watch: the text is taken as it stands, and
        // only a later change is looked up.
        if (!consent_.isConfirmed()) pendingLookup_->cancel();
    });
}

CouponSettingsModel::~CouponSettingsModel() {
    alive_.end();
    pendingLookup_->cancel();
}

std::optional<ServiceError> CouponSettingsModel::shownError() const {
    const auto& error = service_.error().get();
    if (!error || error->is(ServiceError::Kind::notSet)) return std::nullopt;
    return error;
}

void CouponSettingsModel::appear() {
    isLoading_.set(true);
    // The refresh may answer after the person began to type: what they typed wins over the fill.
    service_.refresh(alive_.guard([this, editsBefore = edits_](const accounts::CouponService::CouponResult&) {
        if (edits_ == editsBefore) {
            const auto& held = service_.coupon().get();
            couponName_.set(initialCouponName_ && !initialCouponName_->empty() ? *initialCouponName_
                            : held                                             ? held->name
                                                                               : std::string());
        }
        isLoading_.set(false);
    }));
}

void CouponSettingsModel::codeSettled(const std::string& text) {
    if (isLoading_.get()) return;
    if (text.empty()) {
        remove();
        return;
    }
    if (!service_.shouldLookUp(text)) return;
    // Only white space is no code: looking it up could only fail, and would report a failed entry.
    if (accounts::couponCodeOf(text).empty()) return;
    lookUp();
}

void CouponSettingsModel::lookUp() {
    isLoading_.set(true);
    // A pasted code may bring line separators and no-break spaces the field does not show; the
    // service is asked for what the person sees, as a link's code is.
    std::string code = accounts::couponCodeOf(couponName_.get());
    // The service and the analytics client outlive every page; the page may be gone by the answer.
    service_.findCoupon(std::move(code), [alive = alive_.weak(), &service = service_,
                                          &analytics = analytics_](accounts::CouponService::CouponResult result) {
        service.apply(keyInput(KeyType::coupon, std::move(result), analytics));
        if (CouponSettingsModel* model = alive.get()) model->isLoading_.set(false);
    });
}

void CouponSettingsModel::remove() {
    service_.removeCoupon([&service = service_](accounts::CouponService::RemovalResult result) {
        service.applyRemoval(std::move(result));
    });
}

CouponFigures CouponFigures::of(const accounts::Coupon& coupon) {
    CouponFigures figures;
    const std::optional<accounts::Decimal> remaining = coupon.remainingValue();
    figures.remaining = remaining ? numberOf(*remaining).value_or(0) : 0;
    const std::optional<double> value = numberOf(coupon.value);
    figures.totalValue = value.value_or(0);
    if (value && *value > 0) {
        const double change = numberOf(coupon.valueChange).value_or(0);
        figures.usedFraction = std::abs(change) / *value;
    }
    if (figures.usedFraction && *figures.usedFraction > 0) figures.barFraction = std::min(*figures.usedFraction, 1.0);
    if (figures.usedFraction && *figures.usedFraction > 0.8) figures.barColor = BarColor::pink;
    return figures;
}

}  // namespace tamsel::ui
