#pragma once

// The page of each settings tab, made for the settings window. One place names every page, so a
// page added later is one case here.

#include <gtkmm.h>

#include <optional>
#include <string>

#include "accounts/analytics/analytics_client.hpp"
#include "accounts/api_authenticator.hpp"
#include "accounts/update_wrapper/updater_wrapper.hpp"
#include "ui/settings/ai_consent.hpp"
#include "ui/settings/settings_tab.hpp"

namespace tamsel::ui {

// What the pages work with; it outlives the settings window.
struct SettingsPageContext {
    AIFeaturesConsentState& consent;
    accounts::UpdaterWrapper& updater;
    // The key services and the pass the pages show and change.
    accounts::AccountServices accounts;
    // Where the pages report checked keys and passes.
    accounts::AnalyticsClient& analytics;
};

// A managed widget. `initialCouponName`: the code the pass page starts with.
Gtk::Widget* makeSettingsPage(SettingsTab tab, SettingsPageContext& context,
                              const std::optional<std::string>& initialCouponName);

}  // namespace tamsel::ui
