#pragma once

// A two-segment switch for one boolean generation setting: the first segment sets it on, the
// second off, and the one matching the current value is drawn selected. It owns no state.

#include <string>

#include "records/media_choices.hpp"
#include "ui/toolbar/toolbar_button_model.hpp"

namespace tamsel::ui {

struct ToggleButtonModel {
    records::ToggleOption option;
    ToolbarButtonModel enabledButtonModel;   // sets the option on
    ToolbarButtonModel disabledButtonModel;  // sets it off

    friend bool operator==(const ToggleButtonModel&, const ToggleButtonModel&) = default;

    static ToggleButtonModel fitPolicy();
    static ToggleButtonModel resolution();

    // "toolbar.fitPolicyToggle" or "toolbar.resolutionToggle".
    std::string accessibilityIdentifier() const;
};

// One segment's look: the label black when it is the selected segment, "#999999" otherwise; the
// fill "#EDEDED" while pressed, else white when selected and clear when not.
struct ToggleButtonStyle {
    bool isOn = false;
    platform::ui::AppStyle::ButtonColors buttonColors = toolbarBaseColors();

    GdkRGBA labelColor() const { return isOn ? buttonColors.enabled : buttonColors.disabled; }
    // Opacity 0 is clear.
    ToolbarFill background(bool isPressed) const;
};

}  // namespace tamsel::ui
