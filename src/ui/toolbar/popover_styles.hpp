#pragma once

// The look of the toolbar's popovers: the white rounded container with the application's drop
// shadow, the grey section titles, the list rows that turn pale blue when selected, and the
// rounded grid cells. Also the text style of toolbar button labels.

#include <gtkmm.h>

#include <string>
#include <string_view>

#include "ui/toolbar/toolbar_popover_model.hpp"

namespace tamsel::ui {

// Plain white under everything, clipped to a rounded rectangle (radius 8), then the drop shadow.
struct PopoverContainerStyleModifier {
    static constexpr std::string_view cssClass = "tamsel-popover-container";
    void apply(Gtk::Widget& widget) const;
};

// The subheadline text style in "#666666".
struct PopoverSectionTitleStyleModifier {
    static constexpr std::string_view cssClass = "tamsel-popover-section-title";
    void apply(Gtk::Label& label) const;
};

// 14 points above and below, the whole row takes clicks, "#DDE6FF" under a selected row. Applied
// again whenever the selection changes.
struct PopoverListButtonStyleModifier {
    static constexpr std::string_view cssClass = "tamsel-popover-list-button";
    bool isEnabled = true;
    bool isSelected = false;
    void apply(Gtk::Button& button) const;
};

// A grid cell drawn from PopoverGridButtonStyle; applied again whenever its state changes.
void applyPopoverGridButtonStyle(Gtk::Button& button, const PopoverGridButtonStyle& style);

// Callout semibold, black, "#999999" when the label's control is disabled.
struct ToolbarTextStyle {
    static constexpr std::string_view cssClass = "tamsel-toolbar-text";
    void apply(Gtk::Label& label) const;
};

// The divider between a heading and its choices and between groups: one point of "#E5E5E5".
Gtk::Widget& makePopoverDivider();

// The display-wide part of the styles above, installed once per display by the helpers.
std::string popoverStyleSheet();

}  // namespace tamsel::ui
