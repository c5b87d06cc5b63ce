/*
 * Styles popover widgets in two ways. Fixed looks share one display-wide sheet and are switched on
 * by CSS classes, while a grid cell, whose colours come from a style value, gets a sheet of its
 * own. Both kinds of button start from the same plain declarations, which clear the theme's look.
 */
#include "ui/toolbar/popover_styles.hpp"

#include <fmt/format.h>

#include <cmath>

#include "platform/ui/app_style.hpp"

namespace tamsel::ui {

namespace {

namespace AppStyle = platform::ui::AppStyle;

constexpr std::string_view kDividerClass = "tamsel-popover-divider";

// Ties each class to its sheet: no helper here can add one without first asking for the rules on
// the widget's display.
void addClass(Gtk::Widget& widget, std::string_view cssClass) {
    AppStyle::installDisplayStyleSheet(widget.get_display()->gobj(), "tamsel-popovers",
                                       [] { return popoverStyleSheet(); });
    widget.add_css_class(std::string(cssClass));
}

// The theme's borders, gradients and focus rings of a plain button are not part of the popover's look.
constexpr std::string_view kPlain =
    "border: none; box-shadow: none; background-image: none; min-width: 0; min-height: 0; outline-offset: -2px;";

}  // namespace

// Doubled braces are fmt's escape for literal ones. The selected rule names one class more than
// the row's base rule, so its background wins.
std::string popoverStyleSheet() {
    return fmt::format(
        ".{0} {{ background-color: #FFFFFF; border-radius: 8px; }}\n"
        ".{1} {{ color: #666666; }}\n"
        "button.{2} {{ {5} padding: 14px 0; border-radius: 0; background-color: transparent; }}\n"
        "button.{2}.selected {{ background-color: #DDE6FF; }}\n"
        ".{3} {{ color: #000000; }}\n"
        ".{3}:disabled {{ color: #999999; }}\n"
        ".{4} {{ min-height: 1px; background-color: #E5E5E5; }}\n",
        PopoverContainerStyleModifier::cssClass, PopoverSectionTitleStyleModifier::cssClass,
        PopoverListButtonStyleModifier::cssClass, ToolbarTextStyle::cssClass, kDividerClass, kPlain);
}

void PopoverContainerStyleModifier::apply(Gtk::Widget& widget) const {
    addClass(widget, cssClass);
    // List rows have square corners; without clipping, a selected row's fill would cover the
    // container's rounded ones.
    widget.set_overflow(Gtk::Overflow::HIDDEN);
    AppStyle::DropShadowStyleModifier{}.apply(widget);
}

void PopoverSectionTitleStyleModifier::apply(Gtk::Label& label) const {
    AppStyle::applyFont(label, AppStyle::fonts().subheadline);
    addClass(label, cssClass);
}

void PopoverListButtonStyleModifier::apply(Gtk::Button& button) const {
    addClass(button, cssClass);
    // The same button is styled again as the selection moves, so the class must also be taken
    // away.
    if (isSelected)
        button.add_css_class("selected");
    else
        button.remove_css_class("selected");
}

// Asks the style for its enabled, pressed and disabled colours at once and lets the pseudo-classes
// choose, so a press needs no new call. The disabled rule comes last because it is as specific as
// the active one and must win when both match.
void applyPopoverGridButtonStyle(Gtk::Button& button, const PopoverGridButtonStyle& style) {
    AppStyle::setWidgetStyleSheet(
        button, "tamsel-popover-grid-button",
        fmt::format("* {{ {0} padding: 0; border-radius: 8px; color: {1}; background-color: {2};"
                    " transition: transform 100ms ease-in-out, background-color 100ms ease-in-out; }}\n"
                    "*:active {{ background-color: {3}; transform: scale({4}); }}\n"
                    "*:disabled {{ color: {5}; background-color: {6}; }}\n",
                    kPlain, AppStyle::cssColor(style.labelColor(true)),
                    AppStyle::cssColor(style.background(true, false).rgba()),
                    AppStyle::cssColor(style.background(true, true).rgba()), PopoverGridButtonStyle::scale(true),
                    AppStyle::cssColor(style.labelColor(false)),
                    AppStyle::cssColor(style.background(false, false).rgba())));
}

void ToolbarTextStyle::apply(Gtk::Label& label) const {
    AppStyle::applyFont(label, AppStyle::fonts().calloutSemibold);
    addClass(label, cssClass);
}

// The divider is managed, so the container it is added to owns it. A width of -1 sets no minimum.
Gtk::Widget& makePopoverDivider() {
    auto* divider = Gtk::make_managed<Gtk::Box>();
    divider->set_size_request(-1, 1);
    addClass(*divider, kDividerClass);
    return *divider;
}

}  // namespace tamsel::ui
