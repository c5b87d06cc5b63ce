#include "ui/settings/account_details_view.hpp"

#include "platform/ui/app_style.hpp"
#include "ui/settings/settings_views.hpp"

namespace tamsel::ui {

AccountDetailsView::AccountDetailsView(const AccountFigures& figures)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6), figures_(figures) {
    set_halign(Gtk::Align::FILL);
    set_hexpand(true);
    if (figures_.usage) {
        auto* usage = Gtk::make_managed<SettingsUsage>(figures_.usage->title, figures_.usage->value,
                                                       figures_.usage->currencyCode);
        append(*usage);
    }
    for (const AccountFigures::Row& row : figures_.rows) {
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        line->set_margin_top(row.topMargin);
        auto* label = Gtk::make_managed<Gtk::Label>(row.label);
        label->set_xalign(0.0F);
        label->set_hexpand(true);
        auto* value = Gtk::make_managed<Gtk::Label>(row.value);
        value->set_xalign(1.0F);
        value->set_selectable(true);
        for (Gtk::Label* text : {label, value}) {
            // The secondary, smaller look of a figure beside the large one.
            text->add_css_class("dim-label");
            platform::ui::AppStyle::applyFont(*text, platform::ui::AppStyle::fonts().subheadline);
            line->append(*text);
        }
        append(*line);
    }
}

}  // namespace tamsel::ui
