/*
 * Defines the look of the toolbar's button groups as CSS classes and applies it to widgets. The
 * helpers that add a class go through addClass, which asks for the style sheet to be installed on
 * the widget's display first, so callers need no setup step.
 */
#include "ui/toolbar/toolbar_style.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/ui/app_icon_view.hpp"
#include "platform/ui/app_style.hpp"

namespace tamsel::ui {

namespace {

namespace AppStyle = platform::ui::AppStyle;

void installStyles(GdkDisplay* display) {
    platform::ui::AppStyle::installDisplayStyleSheet(display, "tamsel-button-groups",
                                                     [] { return buttonGroupStyleSheet(); });
}

void addClass(Gtk::Widget& widget, std::string_view cssClass) {
    installStyles(widget.get_display()->gobj());
    widget.add_css_class(std::string(cssClass));
}

}  // namespace

// Doubled braces are fmt's way to write a literal brace. Both layers share one colour, so only the
// opacity adds up: 0.1 + 0.9 × 0.8 = 0.82.
std::string buttonGroupStyleSheet() {
    // The fill is drawn twice, as one layer over the other.
    return fmt::format(
        ".{0} {{ padding: 4px; border-radius: 12px; background-color: rgba(234, 234, 234, 0.8);"
        " background-image: linear-gradient(rgba(234, 234, 234, 0.1), rgba(234, 234, 234, 0.1)); }}\n"
        ".{1} {{ color: #000000; }}\n"
        ".{2} {{ padding: 6px 4px; color: #B2B2B2; }}\n",
        ButtonGroupContainerStyleModifier::cssClass, ButtonGroupLabelStyleModifier::cssClass, kButtonGroupIconCssClass);
}

void ButtonGroupContainerStyleModifier::apply(Gtk::Widget& widget) const {
    addClass(widget, cssClass);
}

void ButtonGroupLabelStyleModifier::apply(Gtk::Label& label) const {
    platform::ui::FixedFontViewModifier{platform::ui::FixedFont{AppStyle::fonts().sfPro8}}.apply(label);
    // Without ellipsis or wrapping the label requests the full width of its text, which the group
    // has to provide.
    label.set_ellipsize(Pango::EllipsizeMode::NONE);
    label.set_wrap(false);
    addClass(label, cssClass);
}

Gtk::Widget& makeButtonGroupIcon(const platform::ui::AppIcon& icon) {
    auto* view = Gtk::make_managed<platform::ui::AppIconView>(icon);
    Gtk::Box& framed = view->framed(14, 16, 24);
    platform::ui::FixedFontViewModifier{platform::ui::FixedFont{AppStyle::fonts().body}}.apply(framed);
    // The class goes on the frame, so the padding surrounds the icon, which inherits the grey
    // colour through CSS.
    addClass(framed, kButtonGroupIconCssClass);
    return framed;
}

}  // namespace tamsel::ui
