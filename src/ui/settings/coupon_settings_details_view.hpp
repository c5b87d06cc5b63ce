#pragma once

// The card of the held pass on the pass page: what remains of the pass, its total value, and a bar
// of the share used, pink once more than 80 % is used.

#include <gtkmm.h>

#include <string>

#include "accounts/coupon.hpp"
#include "ui/settings/coupon_settings_model.hpp"

namespace tamsel::ui {

// The held pass: what remains of it, its total value, and a bar of the share used.
class CouponSettingsDetailsView : public Gtk::Box {
public:
    explicit CouponSettingsDetailsView(const accounts::Coupon& coupon);

    const CouponFigures& figures() const { return figures_; }
    // "Total Value: " and the value as US dollars in the user's locale.
    static std::string totalValueText(const CouponFigures& figures, const std::string& locale = "");

private:
    CouponFigures figures_;
    Gtk::DrawingArea bar_;
};

}  // namespace tamsel::ui
