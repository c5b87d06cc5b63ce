/*
 * Fills the toolbar popovers by pairing a choice model with the shared popover view, and animates
 * the opacity of the two that can fade. The fader listens to an opacity observable and steps each
 * fade on the widget's frame clock. The services view listens to a signal instead and rebuilds its
 * whole model when it fires. Both disconnect on destruction, because their callbacks capture this.
 */
#include "ui/toolbar/popover_views.hpp"

#include <algorithm>

#include "ui/toolbar/popover_contents.hpp"

namespace tamsel::ui {

namespace {

constexpr double kFadeSeconds = 0.2;

}  // namespace

PopoverOpacity::PopoverOpacity(Gtk::Widget& content, platform::Observable<double>* opacity) : content_(content) {
    target_ = opacity != nullptr ? opacity->get() : 1.0;
    content_.set_opacity(target_);
    if (opacity != nullptr) changed_ = opacity->changed().connect([this](double value) { fadeTo(value); });
}

// The views declare opacity_ after content_, so this runs while the widget is still there to take
// the callback back.
PopoverOpacity::~PopoverOpacity() {
    changed_.disconnect();
    if (tick_ != 0) content_.remove_tick_callback(tick_);
}

// Cancels a fade under way; the next one starts from the opacity drawn at that moment, so an
// interrupted fade does not jump.
void PopoverOpacity::fadeTo(double target) {
    if (tick_ != 0) {
        content_.remove_tick_callback(tick_);
        tick_ = 0;
    }
    target_ = target;
    if (target >= content_.get_opacity() || !content_.get_mapped()) {
        content_.set_opacity(target);
        return;
    }
    from_ = content_.get_opacity();
    start_ = g_get_monotonic_time();
    tick_ = content_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        const double t =
            std::clamp(static_cast<double>(g_get_monotonic_time() - start_) / (kFadeSeconds * 1e6), 0.0, 1.0);
        // Halfway, at 0.1 s, t is 0.5 and eased is 0.75, so a fade from 1 to 0 already stands at
        // 0.25.
        const double eased = 1 - (1 - t) * (1 - t);  // ease-out
        content_.set_opacity(from_ + (target_ - from_) * eased);
        if (t < 1) return true;
        // Returning false removes the callback, so the id is cleared first; otherwise the next
        // fadeTo() or the destructor would remove it a second time.
        tick_ = 0;
        return false;
    });
}

AspectRatioPopoverView::AspectRatioPopoverView(ToolbarPopoverBindings bindings,
                                               platform::Observable<double>* popoverOpacity)
    : content_(aspectRatioPopoverModel(), std::move(bindings), "toolbar.aspectRatioPopover"),
      opacity_(content_.widget(), popoverOpacity) {}

BackgroundModePopoverView::BackgroundModePopoverView(ToolbarPopoverBindings bindings,
                                                     platform::Observable<double>* popoverOpacity)
    : content_(backgroundModePopoverModel(), std::move(bindings), "toolbar.backgroundModePopover"),
      opacity_(content_.widget(), popoverOpacity) {}

ColorPickerPopoverView::ColorPickerPopoverView(ToolbarPopoverBindings bindings)
    : content_(colorPickerPopoverModel(), std::move(bindings), "toolbar.colorPickerPopover") {}

GeoShapePopoverView::GeoShapePopoverView(ToolbarPopoverBindings bindings)
    : content_(geoShapePopoverModel(), std::move(bindings), "toolbar.geoShapePopover") {}

// The first model is built from handler_ and overflowServices_, so both must stay declared before
// content_.
MoreServicesPopoverView::MoreServicesPopoverView(ToolbarPopoverBindings bindings,
                                                 std::function<std::vector<records::APIService>()> overflowServices,
                                                 sigc::signal<void()>* overflowChanged)
    : handler_(bindings.handler),
      overflowServices_(std::move(overflowServices)),
      content_(moreServicesPopoverModel(overflowServices_(), handler_, handler_.modelCatalogue()), std::move(bindings),
               "toolbar.moreServicesPopover") {
    if (overflowChanged != nullptr) {
        overflow_ = overflowChanged->connect(
            [this] { content_.setModel(moreServicesPopoverModel(overflowServices_(), handler_, handler_.modelCatalogue())); });
    }
}

MoreServicesPopoverView::~MoreServicesPopoverView() {
    overflow_.disconnect();
}

}  // namespace tamsel::ui
