#pragma once

// The toolbars arrange their buttons in groups: a row (with an optional leading icon and a name
// under it) that reports its own width upward, so the bottom toolbar can share out the space, and
// a plain column. Also the lighter button of the title-bar toolbar.

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/app_icon.hpp"
#include "ui/toolbar/toolbar_button.hpp"

namespace tamsel::ui {

struct ToolbarButtonGroupViewModel {
    std::optional<platform::ui::AppIcon> icon;
    std::optional<std::string> displayName;
    std::vector<ToolbarButtonModel> buttonModels;
    std::vector<ToggleButtonModel> toggleModels;
};

struct VerticalToolbarButtonGroupViewModel {
    std::vector<ToolbarButtonModel> buttonModels;
    std::vector<ToggleButtonModel> toggleModels;
};

class ToolbarButtonGroup : public Gtk::Box {
public:
    // `onWidth` hears the group's width whenever it moves by more than one device pixel from the
    // last width reported, starting from `groupWidth`; it is called from the main loop, never
    // while the toolbar is being laid out.
    ToolbarButtonGroup(ToolbarButtonGroupViewModel model, ToolbarActionHandler& handler,
                       std::function<void(double)> onWidth = {}, double groupWidth = 0,
                       ToolbarPosition position = ToolbarPosition::bottom);
    ~ToolbarButtonGroup() override;

    const ToolbarButtonGroupViewModel model;
    double groupWidth() const { return groupWidth_; }
    void refresh();
    // Reports the width as laid out now, and measures the buttons' frames; the toolbar that holds
    // the group calls it after each layout (a box is laid out by its layout manager, which never
    // tells a subclass).
    void reportWidth();
    std::vector<ToolbarButton*> buttons() const { return buttons_; }
    std::vector<ToggleButton*> toggles() const { return toggles_; }

private:
    std::function<void(double)> onWidth_;
    double groupWidth_;
    std::vector<ToolbarButton*> buttons_;
    std::vector<ToggleButton*> toggles_;
    sigc::connection pendingReport_;
};

class VerticalToolbarButtonGroup : public Gtk::Box {
public:
    VerticalToolbarButtonGroup(VerticalToolbarButtonGroupViewModel model, ToolbarActionHandler& handler,
                               ToolbarPosition position = ToolbarPosition::leading);
    const VerticalToolbarButtonGroupViewModel model;
    const std::vector<ToolbarButton*>& buttons() const { return buttons_; }

private:
    std::vector<ToolbarButton*> buttons_;
};

// The title bar's button look: no frame, a light grey fill while hovered, a darker one while
// pressed, grey while disabled.
void applyNavigationToolbarButtonLook(Gtk::Widget& button);

// An icon with an optional text; a light grey fill while hovered, a darker one while pressed.
class NavigationToolbarButton : public Gtk::Button {
public:
    NavigationToolbarButton(ToolbarAction action, std::optional<std::string> text, ToolbarActionHandler& handler,
                            std::optional<platform::ui::AppIcon> iconOverride = std::nullopt);
    const ToolbarAction action;
    void refresh();

private:
    ToolbarActionHandler& handler_;
};

}  // namespace tamsel::ui
