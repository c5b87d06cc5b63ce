/*
 * Gives a gtkmm widget its name, accessible texts and tooltip, using GTK's C API for the
 * accessible ones.
 */
#include "platform/ui/control_identity.hpp"

#include <string>

namespace tamsel::platform::ui {

void identifyControl(Gtk::Widget& widget, std::string_view name, std::string_view label, std::string_view description,
                     std::string_view tooltip) {
    widget.set_name(std::string(name));
    // A string_view need not be null-terminated, so the C call gets a copy; its -1 ends the
    // property list.
    const std::string labelText(label);
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, labelText.c_str(), -1);
    if (!description.empty()) {
        const std::string descriptionText(description);
        gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                       descriptionText.c_str(), -1);
    }
    if (!tooltip.empty()) widget.set_tooltip_text(std::string(tooltip));
}

}  // namespace tamsel::platform::ui
