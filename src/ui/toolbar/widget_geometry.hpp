#pragma once

// How a toolbar button and a popover read their own geometry.

#include <gtkmm.h>

#include <functional>
#include <optional>

#include "ui/toolbar/toolbar_button_model.hpp"

namespace tamsel::ui {

// A transparent single-child container that tells when it has been laid out, so its owner can read
// its geometry (a button's frame, a popover's height). GTK's stock containers lay out through a
// layout manager, which never calls a subclass's size_allocate_vfunc; this one lays out its child
// itself, at its own size.
class AllocationReader : public Gtk::Widget {
public:
    explicit AllocationReader(std::function<void()> onAllocate);
    ~AllocationReader() override;

    Gtk::Widget* child() const { return child_; }
    // Replaces the child; a managed child goes with it once replaced.
    void setChild(Gtk::Widget& child);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void releaseChild();

    std::function<void()> onAllocate_;
    Gtk::Widget* child_ = nullptr;
};

// Where `widget` lies in its window's content coordinates (those of the click stream); none while
// it is not laid out in a window.
std::optional<WindowRect> windowBounds(Gtk::Widget& widget);

}  // namespace tamsel::ui
