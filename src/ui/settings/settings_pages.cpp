/*
 * Maps a settings tab to a newly made page widget, wiring in what that page needs from the shared
 * context. The key pages follow one pattern: the consent state, a service for their own provider
 * and a reporter built on the analytics client. Nothing is cached here, so a second call for the
 * same tab makes a second, independent page.
 */
#include "ui/settings/settings_pages.hpp"

#include "ui/settings/coupon_settings_view.hpp"
#include "ui/settings/general_settings_view.hpp"
#include "ui/settings/google_settings_view.hpp"
#include "ui/settings/openai_settings_view.hpp"
#include "ui/settings/runway_settings_view.hpp"
#include "ui/settings/wavespeed_settings_view.hpp"

namespace tamsel::ui {

// The caller must put the result into a container, which then owns it. The coupon name is used by
// the coupon page alone and ignored for every other tab.
Gtk::Widget* makeSettingsPage(SettingsTab tab, SettingsPageContext& context,
                              const std::optional<std::string>& initialCouponName) {
    const accounts::AccountServices& accounts = context.accounts;
    switch (tab) {
        case SettingsTab::general:
            return Gtk::make_managed<GeneralSettingsView>(context.updater);
        case SettingsTab::google:
            return Gtk::make_managed<GoogleSettingsView>(context.consent, keyTabService(accounts.gemini),
                                                         keyInputReporter(context.analytics));
        case SettingsTab::wavespeed:
            return Gtk::make_managed<WaveSpeedSettingsView>(context.consent, keyTabService(accounts.waveSpeed),
                                                            keyInputReporter(context.analytics));
        case SettingsTab::coupon:
            return Gtk::make_managed<CouponSettingsView>(
                CouponSettingsModel::Dependencies{accounts.coupon, context.consent, context.analytics},
                initialCouponName);
        case SettingsTab::openai:
            return Gtk::make_managed<OpenAISettingsView>(context.consent, keyTabService(accounts.openAI),
                                                         keyInputReporter(context.analytics));
        case SettingsTab::runway:
            return Gtk::make_managed<RunwaySettingsView>(context.consent, keyTabService(accounts.runway),
                                                         keyInputReporter(context.analytics));
    }
    // Reached only by a value outside the enumeration; an empty box spares callers a null check.
    return Gtk::make_managed<Gtk::Box>();
}

}  // namespace tamsel::ui
