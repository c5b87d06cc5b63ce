/*
 * Works out what a popover's choices look like and where keyboard focus goes among them, without
 * touching a widget. Callers pass in the model, the handler or plain flags and get values back;
 * nothing is kept between calls. Focus code treats all groups as one flat list, in the order of
 * allButtonModels(), and the flags in `enabled` and `selected` must follow that same order.
 * places() maps each flat index back to a group, row and column, scan() walks the flat list, and
 * rowNeighbour() steps through a grid. movePopoverFocus() chooses between them according to the
 * key.
 */
#include "ui/toolbar/toolbar_popover_model.hpp"

#include <algorithm>

namespace tamsel::ui {

namespace {

namespace AppStyle = platform::ui::AppStyle;

// Where one choice sits: its group, and its row and column inside that group.
struct Place {
    std::size_t group = 0;
    std::size_t row = 0;
    std::size_t column = 0;
};

// The position in the result is the flat index used for focus. With 2 columns, the fifth button of
// a group (i = 4) gets row 2, column 0. Raising `columns` to at least 1 keeps the division valid
// and matches the cut made by rows().
std::vector<Place> places(const ToolbarPopoverViewModel& model) {
    std::vector<Place> result;
    for (std::size_t g = 0; g < model.groups.size(); ++g) {
        const auto columns = static_cast<std::size_t>(std::max(1, model.groups[g].columns));
        const std::size_t count = model.groups[g].buttonModels.size();
        for (std::size_t i = 0; i < count; ++i) result.push_back({g, i / columns, i % columns});
    }
    return result;
}

// An index past the end counts as disabled, so a flag list shorter than the model is harmless.
bool enabledAt(const std::vector<bool>& enabled, std::size_t index) {
    return index < enabled.size() && enabled[index];
}

// The first enabled choice from `start` going by `step`, wrapping round or not.
std::optional<std::size_t> scan(const std::vector<bool>& enabled, std::size_t count, std::ptrdiff_t start,
                                std::ptrdiff_t step, bool wrap) {
    const auto n = static_cast<std::ptrdiff_t>(count);
    for (std::ptrdiff_t k = 0, i = start; k < n; ++k, i += step) {
        // The remainder of a negative number is negative in C++, hence the second step: with n =
        // 5, i = -1 becomes 4, and i = 5 becomes 0. An empty list never enters the loop, so n is
        // not zero here.
        if (wrap) i = ((i % n) + n) % n;
        if (i < 0 || i >= n) return std::nullopt;
        if (enabledAt(enabled, static_cast<std::size_t>(i))) return static_cast<std::size_t>(i);
    }
    return std::nullopt;
}

// The choice one grid row above or below `from` in its group, or none at the group's edge.
std::optional<std::size_t> rowNeighbour(const std::vector<Place>& at, std::size_t from, bool down) {
    const Place& here = at[from];
    // Row 0 has to be caught first, because subtracting 1 from an unsigned zero would give a huge
    // row number.
    if (!down && here.row == 0) return std::nullopt;
    const std::size_t row = down ? here.row + 1 : here.row - 1;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (at[i].group != here.group || at[i].row != row) continue;
        // Columns rise with the index, so the last match is the nearest one. In a group of 5 with
        // 3 columns, going down from index 2 (column 2) meets indexes 3 and 4 and settles on 4.
        if (at[i].column <= here.column) best = i;  // the same column, or the last of a short row
    }
    return best;
}

}  // namespace

std::vector<std::vector<ToolbarButtonModel>> ToolbarPopoverGroup::rows() const {
    const auto size = static_cast<std::size_t>(std::max(1, columns));
    std::vector<std::vector<ToolbarButtonModel>> result;
    // Seven buttons in 3 columns give rows of 3, 3 and 1; the min() keeps the last row inside the
    // list. An empty group gives no rows.
    for (std::size_t start = 0; start < buttonModels.size(); start += size) {
        const std::size_t end = std::min(start + size, buttonModels.size());
        result.emplace_back(buttonModels.begin() + static_cast<std::ptrdiff_t>(start),
                            buttonModels.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return result;
}

std::vector<ToolbarButtonModel> ToolbarPopoverViewModel::allButtonModels() const {
    std::vector<ToolbarButtonModel> all;
    for (const ToolbarPopoverGroup& group : groups)
        all.insert(all.end(), group.buttonModels.begin(), group.buttonModels.end());
    return all;
}

const AppStyle::ButtonColors& popoverBaseColors() {
    return AppStyle::buttonColors().popoverRow;
}

GdkRGBA PopoverChoice::iconColor() const {
    if (!isEnabled) return colors.disabled;
    return isSelected ? colors.selected : colors.enabled;
}

GdkRGBA PopoverChoice::titleColor() const {
    return isEnabled ? colors.enabled : colors.disabled;
}

// A snapshot: enabled and selected state and the icon are read from the handler now, so the caller
// has to build a new choice after the state changes.
PopoverChoice popoverChoice(const ToolbarButtonModel& model, const ToolbarActionHandler& handler) {
    return PopoverChoice{
        .model = model,
        .isEnabled = handler.canPerform(model.action),
        .isSelected = isSelected(model.action, handler),
        .icon = buttonLabelIcon(model.action, handler),
        .title = buttonTitle(model.action),
        .helpText = model.action.helpText(),
        .colors = buttonColors(model.action, popoverBaseColors()),
        .name = model.action.accessibilityIdentifier().value_or("toolbar.popover." + model.action.id()),
    };
}

GdkRGBA PopoverGridButtonStyle::labelColor(bool isEnabled) const {
    if (!isEnabled) return buttonColors.disabled;
    return isSelected ? buttonColors.selected : buttonColors.enabled;
}

// The order of the tests sets the precedence: disabled hides both other states, and a selected
// cell still shows that it is being pressed.
ToolbarFill PopoverGridButtonStyle::background(bool isEnabled, bool isPressed) const {
    if (!isEnabled) return {"#FFFFFF", 0.3};
    if (isPressed) return {"#EDEDED", 1};
    if (isSelected) return {"#DDE6FF", 1};
    return {"#FFFFFF", 1};
}

std::optional<ToolbarFill> PopoverListButtonStyle::background() const {
    if (isSelected) return ToolbarFill{"#DDE6FF", 1};
    return std::nullopt;
}

// The missing point is tested first, so an inactive window closes the popover even when there are
// no bounds yet.
bool popoverClosesOn(const std::optional<platform::ui::WindowPoint>& point, const std::optional<WindowRect>& bounds) {
    if (!point) return true;
    if (!bounds) return false;
    return !bounds->contains(*point);
}

std::optional<std::size_t> movePopoverFocus(const ToolbarPopoverViewModel& model, const std::vector<bool>& enabled,
                                            std::optional<std::size_t> current, PopoverFocusMove move) {
    const std::vector<Place> at = places(model);
    const std::size_t count = at.size();
    const bool forward =
        move == PopoverFocusMove::down || move == PopoverFocusMove::right || move == PopoverFocusMove::next;
    // An index left over from a longer model is treated like no focus: forward moves enter at the
    // first enabled choice, backward moves at the last.
    if (!current || *current >= count) {
        return forward ? scan(enabled, count, 0, 1, false)
                       : scan(enabled, count, static_cast<std::ptrdiff_t>(count) - 1, -1, false);
    }
    const auto from = static_cast<std::ptrdiff_t>(*current);
    const std::ptrdiff_t step = forward ? 1 : -1;
    switch (move) {
        case PopoverFocusMove::next:
        case PopoverFocusMove::previous:
            // The search starts beside the current choice and reaches it last, so Tab stays put
            // when no other choice is enabled.
            return scan(enabled, count, from + step, step, true);
        case PopoverFocusMove::left:
        case PopoverFocusMove::right:
            // Left and right follow the flat order, so they also cross from one grid row, or one
            // group, into the next.
            return scan(enabled, count, from + step, step, false).value_or(*current);
        case PopoverFocusMove::up:
        case PopoverFocusMove::down:
            break;
    }
    std::size_t position = *current;
    // Row by row through a grid; out of it (or in a list) one choice at a time.
    for (std::size_t guard = 0; guard < count; ++guard) {
        std::optional<std::size_t> target;
        if (model.groups[at[position].group].isGrid()) target = rowNeighbour(at, position, forward);
        if (!target) {
            // Leaving the group, or a list: the choice before the group's first row or after its last.
            const auto step2 = static_cast<std::ptrdiff_t>(position) + step;
            // The answer at the edge is the starting choice and not `position`, which may by now
            // be a disabled choice that was passed over.
            if (step2 < 0 || step2 >= static_cast<std::ptrdiff_t>(count)) return *current;
            if (model.groups[at[position].group].isGrid()) {
                // From a grid the next choice outside this group's rows in that direction.
                std::ptrdiff_t i = static_cast<std::ptrdiff_t>(position);
                // With a grid of 6 in 3 columns followed by a list, going down from index 4 walks
                // over 5 and stops at 6, the list's first choice. Going up stops at the last
                // choice of the group before.
                while (i >= 0 && i < static_cast<std::ptrdiff_t>(count) &&
                       at[static_cast<std::size_t>(i)].group == at[position].group)
                    i += step;
                if (i < 0 || i >= static_cast<std::ptrdiff_t>(count)) return *current;
                target = static_cast<std::size_t>(i);
            } else {
                target = static_cast<std::size_t>(step2);
            }
        }
        if (enabledAt(enabled, *target)) return *target;
        position = *target;
    }
    return *current;
}

// `selected` may be shorter than `enabled`, or empty, in which case the first enabled choice is
// taken.
std::optional<std::size_t> initialPopoverFocus(const std::vector<bool>& enabled, const std::vector<bool>& selected) {
    for (std::size_t i = 0; i < enabled.size(); ++i)
        if (enabled[i] && i < selected.size() && selected[i]) return i;
    return scan(enabled, enabled.size(), 0, 1, false);
}

}  // namespace tamsel::ui
