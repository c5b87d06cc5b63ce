#pragma once

// The strip of toolbar groups along the bottom of the main window: the services group and the
// settings group, centred. The services group gets what the window's width leaves after the other
// groups and a 40-point margin. Widths are the window's own logical pixels; a device pixel is one
// pixel of the window's own surface.

#include <gtkmm.h>

#include <memory>

#include "ui/toolbar/services_group.hpp"
#include "ui/toolbar/services_group_model.hpp"
#include "ui/toolbar/settings_button_group.hpp"

namespace tamsel::ui {

class BottomToolbar : public Gtk::Widget {
public:
    BottomToolbar(ToolbarActionHandler& handler, CredentialSource credentials);
    // With the settings group in its slot, its hints kept in the environment's store for the
    // environment's collection.
    BottomToolbar(ToolbarActionHandler& handler, const ToolbarEnvironment& environment, CredentialSource credentials);
    ~BottomToolbar() override;

    // The width the toolbar may fill. Until a width is given, the toolbar takes its own: it spans
    // the window, and it never asks for more room than the window has.
    void setAvailableWidth(double width);

    BottomToolbarViewModel& viewModel() { return viewModel_; }
    ServicesGroup& servicesGroup() { return *services_; }
    // Where the settings group goes; its width reaches viewModel().setSettingsWidth().
    Gtk::Box& settingsSlot() { return *settingsSlot_; }
    // The group in the settings slot; null when the toolbar was made without an environment.
    SettingsButtonGroup* settingsGroup() const { return settings_; }
    void refresh();

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void takeWidth(double width);

    BottomToolbarViewModel viewModel_;
    Gtk::Box row_;
    ServicesGroup* services_;
    Gtk::Box* settingsSlot_;
    SettingsButtonGroup* settings_ = nullptr;
    bool followsOwnWidth_ = true;
    double ownWidth_ = -1;
    sigc::connection pendingWidth_;
    sigc::connection servicesWidth_;
};

}  // namespace tamsel::ui
