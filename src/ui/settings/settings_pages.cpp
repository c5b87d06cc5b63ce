#include "ui/settings/settings_pages.hpp"

#include "ui/settings/general_settings_view.hpp"
#include "ui/settings/google_settings_view.hpp"
#include "ui/settings/wavespeed_settings_view.hpp"

namespace tamsel::ui {

Gtk::Widget* makeSettingsPage(SettingsTab tab, SettingsPageContext& context,
                              const std::optional<std::string>& initialCouponName) {
    (void)initialCouponName;
    switch (tab) {
        case SettingsTab::general:
            return Gtk::make_managed<GeneralSettingsView>(context.updater);
        case SettingsTab::google:
            return Gtk::make_managed<GoogleSettingsView>(context.consent);
        case SettingsTab::wavespeed:
            return Gtk::make_managed<WaveSpeedSettingsView>(context.consent);
        case SettingsTab::coupon:
        case SettingsTab::openai:
        case SettingsTab::runway:
            break;
    }
    // A page not made yet shows nothing.
    return Gtk::make_managed<Gtk::Box>();
}

}  // namespace tamsel::ui
