/*
 * Puts the canvas tools group into a named slot inside a vertical box that is centred at the start
 * edge and carries the light style class.
 */
#include "ui/toolbar/side_toolbar.hpp"

namespace tamsel::ui {

SideToolbar::SideToolbar(ToolbarActionHandler& handler, const ToolbarEnvironment& environment)
    : Gtk::Box(Gtk::Orientation::VERTICAL, kSpacing), tools_(handler, environment) {
    set_name("toolbar.side");
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::CENTER);
    add_css_class("tamsel-light");
    toolsSlot_.set_name("toolbar.canvasToolsGroupSlot");
    toolsSlot_.append(tools_);
    append(toolsSlot_);
}

}  // namespace tamsel::ui
