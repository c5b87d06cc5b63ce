#pragma once

// What a control of the first-run onboarding asks the onboarding flow to do: open the settings
// window (on a tab, or on none in particular), or close the onboarding, optionally followed by a
// further action. An immutable value: copies of a dismissal share its follow-up.
//
// Its text identifier names the buttons and rows of the onboarding screens:
//   settings            "settings", or "settings_" + the tab's raw value
//   dismiss             "dismiss", or "dismiss_" + the follow-up's identifier
// No tab's raw value holds "_" and every level begins with "settings" or "dismiss", so two actions
// have the same identifier exactly when they are equal.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ui/settings/settings_tab.hpp"

namespace tamsel::ui {

class OnboardingAction {
public:
    enum class Case { settings, dismiss };

    static OnboardingAction settings(std::optional<SettingsTab> tab = std::nullopt);
    static OnboardingAction dismiss(std::optional<OnboardingAction> followUp = std::nullopt);

    Case kind() const { return case_; }
    // settings only: the tab asked for, if any.
    const std::optional<SettingsTab>& tab() const { return tab_; }
    // dismiss only: what follows the dismissal; null when nothing does.
    const OnboardingAction* followUp() const { return followUp_.get(); }

    // Built anew on every call.
    std::string id() const;
    // Feeds the case number, a presence byte and the tab's raw value of each level, in that order.
    std::size_t hash() const;

    // By content, whatever the sharing of follow-ups.
    friend bool operator==(const OnboardingAction& a, const OnboardingAction& b);

private:
    OnboardingAction(Case kind, std::optional<SettingsTab> tab, std::shared_ptr<const OnboardingAction> followUp)
        : case_(kind), tab_(tab), followUp_(std::move(followUp)) {}

    Case case_;
    std::optional<SettingsTab> tab_;
    std::shared_ptr<const OnboardingAction> followUp_;
};

// The one requirement of whoever performs onboarding actions: the onboarding flow.
class OnboardingActionHandler {
public:
    virtual ~OnboardingActionHandler() = default;
    virtual void perform(const OnboardingAction& action) = 0;
};

}  // namespace tamsel::ui

template <>
struct std::hash<tamsel::ui::OnboardingAction> {
    std::size_t operator()(const tamsel::ui::OnboardingAction& action) const noexcept { return action.hash(); }
};
