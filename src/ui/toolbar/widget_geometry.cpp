#include "ui/toolbar/widget_geometry.hpp"

#include <utility>

#include "platform/ui/window_tracking.hpp"

namespace tamsel::ui {

AllocationReader::AllocationReader(std::function<void()> onAllocate)
    : Glib::ObjectBase("TamselAllocationReader"),  // a type of its own, so the vfuncs below are called
      onAllocate_(std::move(onAllocate)) {
    // A managed reader is destroyed by GTK, which wants its child gone before the destructor runs.
    signal_destroy().connect([this] { releaseChild(); });
}

AllocationReader::~AllocationReader() {
    releaseChild();
}

void AllocationReader::releaseChild() {
    if (child_ == nullptr) return;
    child_->unparent();
    child_ = nullptr;
}

void AllocationReader::setChild(Gtk::Widget& child) {
    if (child_ == &child) return;
    releaseChild();
    child_ = &child;
    child_->set_parent(*this);
}

Gtk::SizeRequestMode AllocationReader::get_request_mode_vfunc() const {
    return child_ != nullptr ? child_->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void AllocationReader::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                     int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
    if (child_ != nullptr && child_->should_layout())
        child_->measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

void AllocationReader::size_allocate_vfunc(int width, int height, int baseline) {
    if (child_ != nullptr && child_->should_layout())
        child_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
    if (onAllocate_) onAllocate_();
}

std::optional<WindowRect> windowBounds(Gtk::Widget& widget) {
    GtkWindow* window = platform::ui::windowOf(widget.gobj());
    if (window == nullptr) return std::nullopt;
    GtkWidget* content = gtk_window_get_child(window);
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget.gobj(), content != nullptr ? content : GTK_WIDGET(window), &bounds))
        return std::nullopt;
    return WindowRect{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
}

}  // namespace tamsel::ui
