/*
 * Shows the figures of one pass as a remaining-value line, a total and a bar. CouponFigures::of()
 * runs once, in the constructor, and everything drawn later reads that copy, so a changed pass
 * needs a new view. The bar is painted by a draw function that runs at every redraw and scales to
 * the width it is given.
 */
#include "ui/settings/coupon_settings_details_view.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ui/app_style.hpp"
#include "ui/settings/settings_views.hpp"

namespace tamsel::ui {

namespace {

constexpr double kBarHeight = 20;

// Only lays down the path; the caller sets the colour and fills. The radius is half the shorter
// side: 200 by 20 gives radius 10 with arcs centred at x 190 and 10. At 6 by 20 the radius is 3
// and both centres fall on x 3, so a tiny share shows as a small dot at mid height.
void capsule(const Cairo::RefPtr<Cairo::Context>& cairo, double width, double height) {
    const double radius = std::min(width, height) / 2;
    cairo->begin_new_sub_path();
    cairo->arc(width - radius, height / 2, radius, -std::numbers::pi / 2, std::numbers::pi / 2);
    cairo->arc(radius, height / 2, radius, std::numbers::pi / 2, 3 * std::numbers::pi / 2);
    cairo->close_path();
}

}  // namespace

std::string CouponSettingsDetailsView::totalValueText(const CouponFigures& figures, const std::string& locale) {
    return "Total Value: " + SettingsUsage::formattedValue(figures.totalValue, "USD", locale);
}

CouponSettingsDetailsView::CouponSettingsDetailsView(const accounts::Coupon& coupon)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6), figures_(CouponFigures::of(coupon)) {
    set_hexpand(true);
    append(*Gtk::make_managed<SettingsUsage>("Remaining", figures_.remaining, "USD"));

    auto* total = Gtk::make_managed<Gtk::Label>(totalValueText(figures_));
    total->set_xalign(0.0F);
    total->set_margin_top(20);
    total->set_margin_bottom(18);
    const GdkRGBA grey = platform::ui::AppStyle::colors().dimGray;
    // GDK channels run from 0 to 1 and CSS rgb() here gets whole numbers up to 255, so a channel
    // of 0.5 becomes 128 after rounding.
    platform::ui::AppStyle::setWidgetStyleSheet(
        *total, "couponTotal",
        "label { color: rgb(" + std::to_string(static_cast<int>(std::lround(grey.red * 255))) + "," +
            std::to_string(static_cast<int>(std::lround(grey.green * 255))) + "," +
            std::to_string(static_cast<int>(std::lround(grey.blue * 255))) + "); }");
    append(*total);

    bar_.set_content_height(static_cast<int>(kBarHeight));
    bar_.set_hexpand(true);
    bar_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height) {
        const double w = width;
        const double h = std::min<double>(height, kBarHeight);
        // The track in the faint fourth level of the text colour, the used share over it.
        const Gdk::RGBA text = bar_.get_style_context()->get_color();
        capsule(cairo, w, h);
        cairo->set_source_rgba(text.get_red(), text.get_green(), text.get_blue(), 0.1);
        // fill() also clears the path, so the second capsule below starts afresh instead of adding
        // to the track.
        cairo->fill();
        // barFraction is already limited to 1: a pass used to 130 % fills the whole width in pink,
        // while 45 % of a 200 wide bar gives 90 in green. With nothing used only the track is
        // painted.
        const double used = std::abs(w * figures_.barFraction);
        if (used <= 0) return;
        const GdkRGBA fill =
            platform::ui::AppStyle::color(figures_.barColor == CouponFigures::BarColor::pink ? "#FF2D55" : "#34C759");
        capsule(cairo, used, h);
        cairo->set_source_rgba(fill.red, fill.green, fill.blue, 1.0);
        cairo->fill();
    });
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_hexpand(true);
    row->append(bar_);
    append(*row);
}

}  // namespace tamsel::ui
