#pragma once

// The one content every toolbar popover shows, as plain data: choices in titled groups, each group a
// one-column list or a grid, and what each choice looks like against the handler's current state.
// Also the rules the widget follows without owning them: which relayed click closes the popover,
// and where the keyboard focus goes among the choices. Main thread only.

#include <gdk/gdk.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/app_icon.hpp"
#include "platform/ui/app_style.hpp"
#include "platform/ui/window_tracking.hpp"
#include "ui/toolbar/toolbar_button_model.hpp"
#include "ui/toolbar/toolbar_handlers.hpp"

namespace tamsel::ui {

struct ToolbarPopoverGroup {
    std::optional<std::string> title;  // no heading when absent
    std::vector<ToolbarButtonModel> buttonModels;
    // Below 2 a one-column list, else a grid of that many columns.
    int columns = 1;

    bool isGrid() const { return columns >= 2; }
    // The buttons cut into rows of `columns`; only the last may be short. A list is one per row.
    std::vector<std::vector<ToolbarButtonModel>> rows() const;
};

struct ToolbarPopoverViewModel {
    std::vector<ToolbarPopoverGroup> groups;

    // The least width of headings and list rows: 180 for a popover of at most one group, none
    // for more, where the widest group sets the width.
    double minimumWidth() const { return groups.size() <= 1 ? 180 : 0; }
    // Every choice, group after group, in display order.
    std::vector<ToolbarButtonModel> allButtonModels() const;
};

// The default colours of a popover choice: black, black, black, "#999999".
const platform::ui::AppStyle::ButtonColors& popoverBaseColors();

// One choice as it is drawn now.
struct PopoverChoice {
    ToolbarButtonModel model;
    bool isEnabled = true;
    bool isSelected = false;
    platform::ui::AppIcon icon;  // a selected white swatch shows a filled square labelled "White"
    std::string title;
    std::string helpText;
    platform::ui::AppStyle::ButtonColors colors;
    // What automation and tests find the control by: the action's accessibility identifier, or
    // "toolbar.popover." and the action's text identifier for actions without one.
    std::string name;

    // The list row's icon tint: disabled, else selected, else enabled colour.
    GdkRGBA iconColor() const;
    // The list row's title: selection leaves it alone.
    GdkRGBA titleColor() const;
};
PopoverChoice popoverChoice(const ToolbarButtonModel& model, const ToolbarActionHandler& handler);

// A grid cell's look.
struct PopoverGridButtonStyle {
    bool isSelected = false;
    platform::ui::AppStyle::ButtonColors buttonColors = popoverBaseColors();

    // Disabled, else selected, else enabled; being pressed never changes it.
    GdkRGBA labelColor(bool isEnabled) const;
    ToolbarFill background(bool isEnabled, bool isPressed) const;
    static double scale(bool isPressed) { return isPressed ? 0.95 : 1.0; }
};

// A list row's look: whether it is enabled does not change it.
struct PopoverListButtonStyle {
    bool isEnabled = true;
    bool isSelected = false;

    // "#DDE6FF" when selected, none otherwise.
    std::optional<ToolbarFill> background() const;
};

// Whether a click relayed to the open popover closes it: no point (the window went inactive)
// always does; a point closes it only when it lies outside the popover's measured frame, and
// nothing closes it before the first measurement.
bool popoverClosesOn(const std::optional<platform::ui::WindowPoint>& point, const std::optional<WindowRect>& bounds);

// Keys that move the focus among a popover's choices.
enum class PopoverFocusMove { up, down, left, right, next, previous };

// Where the focus goes from `current` (an index into allButtonModels(), none when no choice has
// it). Disabled choices are passed over. Up and down move by rows (a grid's row above or below,
// at the same column or the last one of a short row), left and right and the list's up and down
// by one choice; at either end these stay put. Next and previous (Tab) go round. None when no
// choice is enabled.
std::optional<std::size_t> movePopoverFocus(const ToolbarPopoverViewModel& model, const std::vector<bool>& enabled,
                                            std::optional<std::size_t> current, PopoverFocusMove move);

// The choice that takes the focus when the popover opens: the first selected enabled one, else the
// first enabled one.
std::optional<std::size_t> initialPopoverFocus(const std::vector<bool>& enabled, const std::vector<bool>& selected);

}  // namespace tamsel::ui
