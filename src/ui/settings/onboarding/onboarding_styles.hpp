#pragma once

// The onboarding's own look, which the AI-features consent also takes in its alert: the action
// button in a primary and a secondary type, and the checkbox.
//
// Button: 15-point regular text, 20 points of padding left and right, 14 (primary) or 10
// (secondary) above and below, corners of radius 12. A primary button fills the width offered, a
// secondary one hugs its label. Colours by state (disabled wins over pressed):
//   primary    normal white on black, pressed white on black at 80 %, disabled #808080 on #EDEDED
//   secondary  normal #666666 on #E5E5E5, pressed #666666 on #EDEDED, disabled white on white
// Checkbox: an 18-point box with a 1-point #333333 outline and radius 4, filled black with a white
// check mark when on, and its label in 15-point regular #333333; the whole row toggles.
//
// Main thread.

#include <gtkmm.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/app_icon.hpp"
#include "ui/settings/onboarding/onboarding_interaction.hpp"

namespace tamsel::ui {

struct OnboardingInteractionButtonStyle {
    using ButtonType = OnboardingInteractionButtonModel::ButtonType;
    static constexpr std::string_view kButtonClass = "onboarding-button";
    static constexpr std::string_view kPrimaryClass = "primary";
    static constexpr std::string_view kSecondaryClass = "secondary";

    ButtonType type = ButtonType::primary;

    // Takes the button's enabled state from the button, as it changes.
    void apply(Gtk::Button& button) const;
};

// The style sheet of the button and the checkbox, installed once per display.
std::string onboardingStyleSheet();
void installOnboardingStyles(Gtk::Widget& widget);

// A button's label: an optional decorative icon (14 by 16 points) and the text, 8 points apart.
Gtk::Box& makeOnboardingButtonLabel(std::optional<platform::ui::AppIcon::Case> icon, std::string_view text);

// The onboarding's checkbox: a toggle button that draws the box and its label.
class OnboardingCheckbox : public Gtk::ToggleButton {
public:
    static constexpr std::string_view kCheckboxClass = "onboarding-checkbox";

    explicit OnboardingCheckbox(std::string_view label);

    Gtk::Widget& box() { return box_; }
    Gtk::Label& label() { return label_; }

private:
    Gtk::Box row_;
    Gtk::Box box_;
    Gtk::Label label_;
};

}  // namespace tamsel::ui
