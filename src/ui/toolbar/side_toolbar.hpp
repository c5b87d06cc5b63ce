#pragma once

// The vertical bar over the canvas at the window's leading edge: it holds the canvas tools group
// (tools, geo shapes, colours, media and the screenshot), whose popovers open beside it. Drawn
// light whatever the desktop's scheme.

#include <gtkmm.h>

#include "platform/settings_store.hpp"
#include "ui/toolbar/toolbar_handlers.hpp"

namespace tamsel::ui {

class SideToolbar : public Gtk::Box {
public:
    static constexpr int kSpacing = 8;

    // Both must outlive the bar; the canvas tools group keeps its hints in `userDefaults`.
    SideToolbar(ToolbarActionHandler& handler, platform::SettingsStore& userDefaults);

    ToolbarActionHandler& handler() noexcept { return handler_; }
    platform::SettingsStore& userDefaults() noexcept { return userDefaults_; }
    // Where the canvas tools group goes, built from handler() and userDefaults() with the leading
    // toolbar position.
    Gtk::Box& toolsSlot() noexcept { return toolsSlot_; }

private:
    ToolbarActionHandler& handler_;
    platform::SettingsStore& userDefaults_;
    Gtk::Box toolsSlot_{Gtk::Orientation::VERTICAL, 0};
};

}  // namespace tamsel::ui
