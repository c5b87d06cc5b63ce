#pragma once

// The common look of the toolbar's button groups: the rounded translucent container, the small
// black label, and the grey leading icon.

#include <gtkmm.h>

#include <string>
#include <string_view>

#include "platform/ui/app_icon.hpp"

namespace tamsel::ui {

// 4 points of padding, then a rounded rectangle (radius 12) of "#EAEAEA" at 0.8 with the same fill
// at 0.1 drawn over it.
struct ButtonGroupContainerStyleModifier {
    static constexpr std::string_view cssClass = "tamsel-button-group";
    void apply(Gtk::Widget& widget) const;
};

// Fixed 8-point interface font, black, never truncated or wrapped.
struct ButtonGroupLabelStyleModifier {
    static constexpr std::string_view cssClass = "tamsel-button-group-label";
    void apply(Gtk::Label& label) const;
};

// A group's leading icon: 14 × 16 in a frame of at least 24 × 24, 4 points of padding at the sides
// and 6 at top and bottom, tinted "#B2B2B2". The returned widget is managed.
inline constexpr std::string_view kButtonGroupIconCssClass = "tamsel-button-group-icon";
Gtk::Widget& makeButtonGroupIcon(const platform::ui::AppIcon& icon);

// The style sheet of the three classes, installed once per display by the helpers above.
std::string buttonGroupStyleSheet();

}  // namespace tamsel::ui
