/*
 * Builds the icon, text and chevron row that a title-bar menu button carries, and strips the
 * theme's look from that button. The label and the button style each ask for the same style sheet,
 * so neither depends on the other having been made first. Hovering is kept twice, as a flag for
 * callers and as a CSS class for the fill, and the pointer's enter and leave signals change both
 * together.
 */
#include "ui/toolbar/navigation_toolbar_menu.hpp"

#include <algorithm>

#include "platform/ui/app_icon_view.hpp"
#include "platform/ui/app_style.hpp"

namespace tamsel::ui {

namespace {

namespace AppStyle = platform::ui::AppStyle;
using platform::ui::AppIcon;
using platform::ui::FixedFont;
using platform::ui::FixedFontViewModifier;
using platform::ui::IconAccessibility;

constexpr std::string_view kMenuLabelClass = "tamsel-navigation-menu-label";

// The child selector limits the first rule to the menu button's own toggle; buttons deeper down,
// in its popover, keep their look. The transition stands in the label's base rule, so the fill
// fades both in and out.
std::string navigationStyleSheet() {
    return std::string("menubutton.") + std::string(NavigationToolbarMenuStyle::cssClass) +
           " > button { border: none; box-shadow: none; background: none; outline: none; min-width: 0;"
           " min-height: 0; padding: 0; }\n"
           "." +
           std::string(kMenuLabelClass) +
           " { padding: 4px; border-radius: 4px; color: #000000; background-color: transparent;"
           " transition: background-color 150ms ease-in-out; }\n"
           "." +
           std::string(kMenuLabelClass) + ".hovering { background-color: rgba(237,237,237,0.5); }\n";
}

void installNavigationStyle(Gtk::Widget& widget) {
    AppStyle::installDisplayStyleSheet(widget.get_display()->gobj(), "tamsel-navigation-toolbar", navigationStyleSheet);
}

}  // namespace

// Menu label and style

NavigationToolbarMenuText::NavigationToolbarMenuText()
    : Glib::ObjectBase("TamselNavigationToolbarMenuText") {}  // a type of its own, so its measuring is ours

// Raises the label's minimum width to its natural width, capped at 80. A natural width of 50 gives
// a minimum of 50, one of 130 gives 80; a larger minimum from Gtk::Label stays. Heights pass
// through unchanged.
void NavigationToolbarMenuText::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                              int& minimumBaseline, int& naturalBaseline) const {
    Gtk::Label::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    if (orientation == Gtk::Orientation::HORIZONTAL) minimum = std::max(minimum, std::min(natural, kLeastWidth));
}

NavigationToolbarMenuLabel::NavigationToolbarMenuLabel(const AppIcon& icon, const std::string& text,
                                                       std::string_view accessibilityIdentifier)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 12) {
    add_css_class(std::string(kMenuLabelClass));
    installNavigationStyle(*this);
    set_halign(Gtk::Align::START);
    auto* iconView = Gtk::make_managed<platform::ui::AppIconView>(icon);
    Gtk::Box& framedIcon = iconView->framed(14, 16);
    FixedFontViewModifier{FixedFont{AppStyle::fonts().body}}.apply(framedIcon);
    append(framedIcon);

    text_.set_text(text);
    text_.set_name(std::string(accessibilityIdentifier));
    text_.set_single_line_mode(true);
    // Ellipsizing lets a label shrink to almost nothing, which is why measure_vfunc sets a floor.
    text_.set_ellipsize(Pango::EllipsizeMode::END);
    text_.set_xalign(0);
    // What the 180 points leave the text beside the icon, the chevron, their spacing and the
    // padding, in characters of the callout font: a longer name is cut short rather than widening
    // the title bar.
    text_.set_max_width_chars(kMaximumTextCharacters);
    text_.set_hexpand(true);
    AppStyle::applyFont(text_, AppStyle::fonts().calloutSemibold);
    append(text_);

    auto* chevron = Gtk::make_managed<platform::ui::AppIconView>(
        AppIcon{AppIcon::Case::chevron_down, IconAccessibility::decorative()});
    Gtk::Box& framedChevron = chevron->framed(9, 10);
    // A size request is a minimum, so a shortage of width falls on the ellipsized text and not on
    // the chevron.
    framedChevron.set_size_request(9, 10);
    FixedFontViewModifier{FixedFont{AppStyle::fonts().system7_5}}.apply(framedChevron);
    append(framedChevron);

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) {
        hovering_ = true;
        add_css_class("hovering");
    });
    motion->signal_leave().connect([this] {
        hovering_ = false;
        remove_css_class("hovering");
    });
    add_controller(motion);
}

void NavigationToolbarMenuLabel::setText(const std::string& text) {
    text_.set_text(text);
}

// The class has to be the one the style sheet's first rule selects, or the theme's padding and
// border return. The label brings its own chevron, so the button's arrow is turned off.
void NavigationToolbarMenuStyle::apply(Gtk::MenuButton& menu) const {
    menu.add_css_class(std::string(cssClass));
    menu.set_has_frame(false);
    menu.set_always_show_arrow(false);
    installNavigationStyle(menu);
}

}  // namespace tamsel::ui
