#pragma once

// The toolbar button of the screenshot tool looks like every other toolbar button and in addition
// outlines itself in orange while the canvas selection holds a drawn shape (geo, arrow, line or
// draw, also inside a selected group), so the user sees that a screenshot will capture it. The
// outline shows whether or not the button is enabled, and fades in and out.

#include <gdk/gdk.h>
#include <gtkmm.h>

#include "platform/ui/app_icon.hpp"
#include "platform/ui/app_style.hpp"
#include "ui/toolbar/toolbar_button_model.hpp"

namespace tamsel::ui {

struct ScreenshotButtonOverlayStyle {
    bool shouldShowStroke = true;
    GdkRGBA strokeColor = platform::ui::AppStyle::color("#E64F03");
    double strokeWidth = 1.5;  // drawn inside the content's edge
    double cornerRadius = 8;
    bool shouldShowArrow = false;
    platform::ui::AppIcon arrowIcon{platform::ui::AppIcon::Case::arrow_right,
                                    platform::ui::IconAccessibility::decorative()};
    double arrowSize = 12;
    int arrowWeight = 500;  // medium
    GdkRGBA arrowColor = platform::ui::AppStyle::color("#E64F03");
    double arrowPadding = 4;        // on the arrow's leading side
    double animationSeconds = 0.2;  // ease-in-out, for the outline and the arrow alike

    // The style of the screenshot button, made once.
    static const ScreenshotButtonOverlayStyle& standard();

    bool showsStroke(bool hasAnyGeoShapes) const { return hasAnyGeoShapes && shouldShowStroke; }
    bool showsArrow(bool hasAnyGeoShapes) const { return hasAnyGeoShapes && shouldShowArrow; }
};

// Whether a toolbar button with this action is the screenshot button: a generate action with the
// screenshot operation and the screenshot service, whatever its model.
bool isScreenshotButtonAction(const ToolbarAction& action);

// Lays the outline (and, when the style asks, an arrow at the trailing edge) over `content`; the
// overlay takes no clicks.
class ScreenshotButtonOverlay : public Gtk::Overlay {
public:
    ScreenshotButtonOverlay(Gtk::Widget& content,
                            const ScreenshotButtonOverlayStyle& style = ScreenshotButtonOverlayStyle::standard());

    void setHasAnyGeoShapes(bool hasAnyGeoShapes);
    bool hasAnyGeoShapes() const { return hasAnyGeoShapes_; }
    // The outline's widget ("toolbar.screenshotOutline"); shown means drawn at full opacity.
    Gtk::Widget& outline() { return outline_; }
    Gtk::Widget* arrow() { return arrow_; }

private:
    const ScreenshotButtonOverlayStyle& style_;
    Gtk::Box outline_;
    Gtk::Widget* arrow_ = nullptr;
    bool hasAnyGeoShapes_ = false;
};

}  // namespace tamsel::ui
