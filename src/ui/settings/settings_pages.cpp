#include "ui/settings/settings_pages.hpp"

#include "ui/settings/coupon_settings_view.hpp"
#include "ui/settings/general_settings_view.hpp"
#include "ui/settings/google_settings_view.hpp"
#include "ui/settings/openai_settings_view.hpp"
#include "ui/settings/runway_settings_view.hpp"
#include "ui/settings/wavespeed_settings_view.hpp"

namespace tamsel::ui {

Gtk::Widget* makeSettingsPage(SettingsTab tab, SettingsPageContext& context,
                              const std::optional<std::string>& initialCouponName) {
    switch (tab) {
        case SettingsTab::general:
            return Gtk::make_managed<GeneralSettingsView>(context.updater);
        case SettingsTab::google:
            return Gtk::make_managed<GoogleSettingsView>(context.consent);
        case SettingsTab::wavespeed:
            return Gtk::make_managed<WaveSpeedSettingsView>(context.consent);
        case SettingsTab::coupon:
            return Gtk::make_managed<CouponSettingsView>(context.consent, initialCouponName);
        case SettingsTab::openai:
            return Gtk::make_managed<OpenAISettingsView>(context.consent);
        case SettingsTab::runway:
            return Gtk::make_managed<RunwaySettingsView>(context.consent);
    }
    return Gtk::make_managed<Gtk::Box>();
}

}  // namespace tamsel::ui
