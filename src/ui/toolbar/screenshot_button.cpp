/*
 * Lays an outline, and an arrow if the style asks for one, over a toolbar button's content, and
 * tells which action belongs to that button. The constructor writes the style's numbers into CSS
 * once; afterwards a state change only switches a class and the CSS transition does the fading.
 * The style is kept by reference, so one passed in by a caller must outlive the overlay.
 */
#include "ui/toolbar/screenshot_button.hpp"

#include <fmt/format.h>

#include <cmath>

#include "platform/ui/app_icon_view.hpp"
#include "platform/ui/app_style.hpp"

namespace tamsel::ui {

namespace {

namespace AppStyle = platform::ui::AppStyle;

// Shown or hidden by opacity, so the change fades; the class "shown" is what is asked for.
void markShown(Gtk::Widget& widget, bool shown) {
    // Adding a class that is there or removing one that is not changes nothing, so repeating a
    // state does not restart the fade.
    if (shown)
        widget.add_css_class("shown");
    else
        widget.remove_css_class("shown");
}

}  // namespace

const ScreenshotButtonOverlayStyle& ScreenshotButtonOverlayStyle::standard() {
    static const ScreenshotButtonOverlayStyle style;
    return style;
}

bool isScreenshotButtonAction(const ToolbarAction& action) {
    const auto* generate = action.as<ToolbarAction::Generate>();
    return generate != nullptr && generate->operation == records::RuckOperation::screenshot() &&
           generate->service == records::APIService::screenshot;
}

ScreenshotButtonOverlay::ScreenshotButtonOverlay(Gtk::Widget& content, const ScreenshotButtonOverlayStyle& style)
    : style_(style) {
    set_child(content);
    // With the standard 0.2 s this gives "opacity 200ms".
    const std::string transition =
        fmt::format("transition: opacity {}ms ease-in-out;", std::lround(style_.animationSeconds * 1000));
    outline_.set_name("toolbar.screenshotOutline");
    // The outline lies on top of the button and would otherwise take the pointer events meant for
    // it.
    outline_.set_can_target(false);
    outline_.set_hexpand(true);
    outline_.set_vexpand(true);
    // A CSS border lies inside the box's edge, as the outline should.
    AppStyle::setWidgetStyleSheet(
        outline_, "tamsel-screenshot-outline",
        fmt::format("* {{ border: {}px solid {}; border-radius: {}px; background: none; opacity: 0; {} }}\n"
                    "*.shown {{ opacity: 1; }}\n",
                    style_.strokeWidth, AppStyle::cssColor(style_.strokeColor), style_.cornerRadius, transition));
    add_overlay(outline_);
    if (style_.shouldShowArrow) {
        auto* arrow = Gtk::make_managed<platform::ui::AppIconView>(style_.arrowIcon);
        arrow->set_name("toolbar.screenshotArrow");
        arrow->set_can_target(false);
        arrow->set_halign(Gtk::Align::END);
        arrow->set_valign(Gtk::Align::CENTER);
        arrow->set_margin_start(static_cast<int>(std::lround(style_.arrowPadding)));
        AppStyle::setWidgetStyleSheet(
            *arrow, "tamsel-screenshot-arrow",
            fmt::format("* {{ color: {}; font-size: {}pt; font-weight: {}; opacity: 0; {} }}\n"
                        "*.shown {{ opacity: 1; }}\n",
                        AppStyle::cssColor(style_.arrowColor), style_.arrowSize, style_.arrowWeight, transition));
        add_overlay(*arrow);
        arrow_ = arrow;
    }
    // Runs after arrow_ is set, so that both parts start out hidden.
    setHasAnyGeoShapes(false);
}

void ScreenshotButtonOverlay::setHasAnyGeoShapes(bool hasAnyGeoShapes) {
    hasAnyGeoShapes_ = hasAnyGeoShapes;
    markShown(outline_, style_.showsStroke(hasAnyGeoShapes));
    // The standard style asks for no arrow, so arrow_ stays null there.
    if (arrow_ != nullptr) markShown(*arrow_, style_.showsArrow(hasAnyGeoShapes));
}

}  // namespace tamsel::ui
