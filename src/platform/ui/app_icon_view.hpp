#pragma once

// Draws one AppIcon: a symbol through the icon theme at its natural icon size (it follows the
// surrounding style and colour), an asset scaled to its frame with its aspect ratio kept. Assistive
// technology sees it as an image: labelled, unlabelled, or hidden when decorative.

#include <glibmm/extraclassinit.h>
#include <gtkmm.h>

#include <memory>
#include <optional>

#include "platform/ui/app_icon.hpp"

namespace tamsel::platform::ui {

// Gives the view its own GType, so that its CSS name ("appicon") and accessible role (image) are
// set for the class, as GTK requires.
class AppIconViewClass : public Glib::ExtraClassInit {
protected:
    AppIconViewClass();
};

class AppIconView : public AppIconViewClass, public Gtk::Widget {
public:
    explicit AppIconView(AppIcon icon);
    ~AppIconView() override;

    const AppIcon icon;
    const AppIconSource _icon;

    // Puts the view, centred, into a new horizontal row (managed) and returns the row. An asset
    // icon gets exactly width × height, a symbol keeps its natural size; with a minimum size the
    // row is at least that wide and that tall. The view must be managed or outlive the row.
    Gtk::Box& framed(double width, double height, std::optional<double> minimumSize = std::nullopt);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void loadAsset();
    void hideFromAssistiveTechnology();
    void releaseContent();

    std::unique_ptr<Gtk::Widget> content_;  // Gtk::Image for a symbol, Gtk::Picture for an asset
    std::optional<std::pair<int, int>> frame_;
    sigc::connection destroyed_;
};

}  // namespace tamsel::platform::ui
