/*
 * Builds the two toggles from paired actions, one setting the option to true and one to false, and
 * works out a toggle's identifier and a segment's fill.
 */
#include "ui/toolbar/toggle_button_model.hpp"

namespace tamsel::ui {

using records::ToggleOption;

ToggleButtonModel ToggleButtonModel::fitPolicy() {
    return {ToggleOption::fitPolicy,
            {ToolbarAction::setToggleOption(ToggleOption::fitPolicy, true), std::nullopt},
            {ToolbarAction::setToggleOption(ToggleOption::fitPolicy, false), std::nullopt}};
}

ToggleButtonModel ToggleButtonModel::resolution() {
    return {ToggleOption::resolution,
            {ToolbarAction::setToggleOption(ToggleOption::resolution, true), std::nullopt},
            {ToolbarAction::setToggleOption(ToggleOption::resolution, false), std::nullopt}};
}

// Anything other than fitPolicy counts as resolution, so a third option would need its own branch.
std::string ToggleButtonModel::accessibilityIdentifier() const {
    return option == ToggleOption::fitPolicy ? "toolbar.fitPolicyToggle" : "toolbar.resolutionToggle";
}

ToolbarFill ToggleButtonStyle::background(bool isPressed) const {
    // Tested first, so a selected segment also shows the pressed fill.
    if (isPressed) return {"#EDEDED", 1};
    return isOn ? ToolbarFill{"#FFFFFF", 1} : ToolbarFill{"#FFFFFF", 0};
}

}  // namespace tamsel::ui
