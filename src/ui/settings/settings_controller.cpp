/*
 * Opens the settings window through an action stored from outside and raises it shortly
 * afterwards. The controller holds no window pointer: a timer looks the window up by name among
 * GTK's toplevels. Pending timer ids are shared between presentSettings, its callback and the
 * destructor.
 */
#include "ui/settings/settings_controller.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tamsel::ui {

namespace {

// The first toplevel, in GTK's order, whose widget name holds the settings identifier.
GtkWindow* settingsWindow() {
    GListModel* toplevels = gtk_window_get_toplevels();
    GtkWindow* found = nullptr;
    for (guint index = 0; found == nullptr && index < g_list_model_get_n_items(toplevels); ++index) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, index));
        const char* name = gtk_widget_get_name(GTK_WIDGET(window));
        if (name != nullptr && std::strstr(name, SettingsController::kWindowIdentifier) != nullptr) found = window;
        // Drops the reference that get_item added; the result is borrowed, for immediate use.
        g_object_unref(window);
    }
    return found;
}

}  // namespace

SettingsController::~SettingsController() {
    // Removing a source also frees its Raise, and no callback can then reach a destroyed
    // controller.
    for (const unsigned source : raises_) g_source_remove(source);
}

void SettingsController::setOpenSettingsAction(OpenSettingsAction action) {
    openSettingsAction_ = std::move(action);
    openSettingsActionAssigned_.emit();
}

void SettingsController::presentSettings() {
    if (!openSettingsAction_) return;
    openSettingsAction_();
    struct Raise {
        SettingsController* self;
        unsigned source = 0;
    };
    auto* raise = new Raise{this};
    raise->source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kRaiseDelayMs,
        +[](gpointer data) -> gboolean {
            auto* raise = static_cast<Raise*>(data);
            // Forgotten before the source ends, so the destructor never removes a finished id.
            std::erase(raise->self->raises_, raise->source);
            if (GtkWindow* window = settingsWindow()) gtk_window_present(window);
            return G_SOURCE_REMOVE;
        },
        raise, +[](gpointer data) { delete static_cast<Raise*>(data); });
    raises_.push_back(raise->source);
}

}  // namespace tamsel::ui
