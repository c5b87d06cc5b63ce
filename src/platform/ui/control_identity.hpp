#pragma once

#include <gtkmm.h>

#include <string_view>

namespace tamsel::platform::ui {

// A control's widget name (what tests and the automation channel find it by) and its accessible
// label (what a screen reader says); the accessible description and the tooltip only when given.
void identifyControl(Gtk::Widget& widget, std::string_view name, std::string_view label,
                     std::string_view description = {}, std::string_view tooltip = {});

}  // namespace tamsel::platform::ui
