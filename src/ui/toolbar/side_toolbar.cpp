#include "ui/toolbar/side_toolbar.hpp"

namespace tamsel::ui {

SideToolbar::SideToolbar(ToolbarActionHandler& handler, platform::SettingsStore& userDefaults)
    : Gtk::Box(Gtk::Orientation::VERTICAL, kSpacing), handler_(handler), userDefaults_(userDefaults) {
    set_name("toolbar.side");
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::CENTER);
    add_css_class("tamsel-light");
    toolsSlot_.set_name("toolbar.canvasToolsGroupSlot");
    append(toolsSlot_);
}

}  // namespace tamsel::ui
