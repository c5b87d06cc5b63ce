#pragma once

// What a toolbar button shows for its action and how it looks in each state, the relay that lets an
// open popover hear clicks outside its button, and the one-device-pixel rule every measured width
// of the toolbar passes through. All of it is plain data and arithmetic, so the widgets stay thin.

#include <gdk/gdk.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/broadcast.hpp"
#include "platform/logger.hpp"
#include "platform/ui/app_icon.hpp"
#include "platform/ui/app_style.hpp"
#include "platform/ui/window_tracking.hpp"
#include "ui/toolbar/toolbar_action.hpp"
#include "ui/toolbar/toolbar_handlers.hpp"

namespace tamsel::ui {

struct ToolbarButtonModel {
    ToolbarAction action;
    std::optional<std::string> text;  // shown instead of the icon when present

    // The text takes no part in a model's identity.
    friend bool operator==(const ToolbarButtonModel& a, const ToolbarButtonModel& b) { return a.action == b.action; }
};

// The window edge along which a toolbar sits.
enum class ToolbarPosition { top, bottom, leading };

// Where a popover sits relative to its button: which corner of the button it shares, and how far it
// is moved from there.
struct PopoverPlacement {
    bool anchorAtBottom = false;  // bottom-leading corner, else top-leading
    double dx = 0;
    double dy = 0;
};
PopoverPlacement popoverPlacement(ToolbarPosition position);

// The base colours of every toolbar button: black, white, black, "#999999".
const platform::ui::AppStyle::ButtonColors& toolbarBaseColors();

// The platform's standard colour for a canvas colour.
GdkRGBA systemColor(canvas::CanvasColor color);

// Presentation of an action.
platform::ui::AppIcon buttonIcon(const ToolbarAction& action);
std::string buttonTitle(const ToolbarAction& action);
platform::ui::AppStyle::ButtonColors buttonColors(const ToolbarAction& action,
                                                  const platform::ui::AppStyle::ButtonColors& base);
bool isSelected(const ToolbarAction& action, const ToolbarActionHandler& handler);
// The icon a button draws: buttonIcon(), except a selected white swatch, which shows a filled square.
platform::ui::AppIcon buttonLabelIcon(const ToolbarAction& action, const ToolbarActionHandler& handler);

// A fill as "#RRGGBB" text and an opacity.
struct ToolbarFill {
    std::string hex;
    double opacity = 1;
    GdkRGBA rgba() const;
    friend bool operator==(const ToolbarFill&, const ToolbarFill&) = default;
};

struct ToolbarButtonStyle {
    bool isHighlighted = false;
    bool isSelected = false;
    bool isOpen = false;
    platform::ui::AppStyle::ButtonColors buttonColors = toolbarBaseColors();

    // Being pressed never changes the label colour.
    GdkRGBA labelColor(bool isEnabled) const;
    ToolbarFill background(bool isEnabled, bool isPressed) const;
    static double scale(bool isPressed) { return isPressed ? 0.95 : 1.0; }
};

// A rectangle in the window's content coordinates (origin top-left).
struct WindowRect {
    double x = 0, y = 0, width = 0, height = 0;
    // Points on the minimum edges are inside, points on the maximum edges outside.
    bool contains(const platform::ui::WindowPoint& point) const {
        return point.x >= x && point.y >= y && point.x < x + width && point.y < y + height;
    }
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// Where a popover goes in its window's popover layer (`layerWidth` by `layerHeight`), next to a
// button whose frame is `anchor`: at its natural size when there is room for it, never taller than
// the room on its side of the anchor point (above it for a bottom anchor, below it otherwise, less
// a margin of 8 from the layer's edge) yet never below its minimum height, and moved as little as
// needed to stay inside the layer.
WindowRect popoverFrame(const PopoverPlacement& placement, const WindowRect& anchor, double layerWidth,
                        double layerHeight, double naturalWidth, double minimumHeight, double naturalHeight);

// Hands the window's clicks to a popover, leaving out those on the popover's own button (its tap
// toggles the popover by itself). The "no point" value, sent when the window goes inactive, always
// passes. Relays whether or not the popover is open.
class PopoverBoundsTracker {
public:
    PopoverBoundsTracker(WindowInteractions& windowInteractions, WindowInteractions& popoverInteractions);

    // The button's latest frame; clicks before the first are dropped.
    void setButtonBounds(const WindowRect& bounds) { buttonBounds_ = bounds; }
    const std::optional<WindowRect>& buttonBounds() const { return buttonBounds_; }

    void receive(const std::optional<platform::ui::WindowPoint>& point);

private:
    WindowInteractions& popoverInteractions_;
    std::optional<WindowRect> buttonBounds_;
    platform::Logger logger_{platform::Logger::defaultSubsystem("com.example.Kivoden"), "Popover"};
    platform::Subscription subscription_;
};

// One device pixel in logical pixels for a surface of that scale; half a pixel when nothing is shown
// yet to ask.
double devicePixel(std::optional<double> surfaceScale);

// A measured width that only moves when it moves by more than one device pixel, so sub-pixel jitter
// of the layout does not reach the width arithmetic. Small moves add up against the last accepted
// value.
struct WidthGate {
    // Whether `proposed` is to replace `current`.
    static bool accepts(double current, double proposed, double threshold) {
        const double delta = current > proposed ? current - proposed : proposed - current;
        return delta > threshold;
    }
};

}  // namespace tamsel::ui
