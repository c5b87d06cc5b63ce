#pragma once

// The vertical bar over the canvas at the window's leading edge: it holds the canvas tools group
// (tools, geo shapes, colours, media and the screenshot), whose popovers open beside it. Drawn
// light whatever the desktop's scheme.

#include <gtkmm.h>

#include "ui/toolbar/canvas_tools_button_group.hpp"
#include "ui/toolbar/settings_button_group.hpp"
#include "ui/toolbar/toolbar_handlers.hpp"

namespace tamsel::ui {

class SideToolbar : public Gtk::Box {
public:
    static constexpr int kSpacing = 8;

    // Both must outlive the bar; the canvas tools group keeps its hints per collection in the
    // environment's user defaults.
    SideToolbar(ToolbarActionHandler& handler, const ToolbarEnvironment& environment);

    CanvasToolsButtonGroup& canvasTools() noexcept { return tools_; }
    // Every control reads the handler again.
    void refresh() { tools_.refresh(); }

private:
    Gtk::Box toolsSlot_{Gtk::Orientation::VERTICAL, 0};
    CanvasToolsButtonGroup tools_;
};

}  // namespace tamsel::ui
