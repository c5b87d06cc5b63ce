#include "ui/toolbar/popover_views.hpp"

#include "ui/toolbar/popover_contents.hpp"

namespace tamsel::ui {

namespace {

sigc::connection followOpacity(Gtk::Widget& widget, platform::Observable<double>* opacity) {
    widget.set_opacity(opacity != nullptr ? opacity->get() : 1.0);
    if (opacity == nullptr) return {};
    return opacity->changed().connect([&widget](double value) { widget.set_opacity(value); });
}

}  // namespace

AspectRatioPopoverView::AspectRatioPopoverView(ToolbarPopoverBindings bindings,
                                               platform::Observable<double>* popoverOpacity)
    : content_(aspectRatioPopoverModel(), std::move(bindings), "toolbar.aspectRatioPopover"),
      opacity_(followOpacity(content_.widget(), popoverOpacity)) {}

AspectRatioPopoverView::~AspectRatioPopoverView() {
    opacity_.disconnect();
}

BackgroundModePopoverView::BackgroundModePopoverView(ToolbarPopoverBindings bindings,
                                                     platform::Observable<double>* popoverOpacity)
    : content_(backgroundModePopoverModel(), std::move(bindings), "toolbar.backgroundModePopover"),
      opacity_(followOpacity(content_.widget(), popoverOpacity)) {}

BackgroundModePopoverView::~BackgroundModePopoverView() {
    opacity_.disconnect();
}

ColorPickerPopoverView::ColorPickerPopoverView(ToolbarPopoverBindings bindings)
    : content_(colorPickerPopoverModel(), std::move(bindings), "toolbar.colorPickerPopover") {}

GeoShapePopoverView::GeoShapePopoverView(ToolbarPopoverBindings bindings)
    : content_(geoShapePopoverModel(), std::move(bindings), "toolbar.geoShapePopover") {}

MoreServicesPopoverView::MoreServicesPopoverView(ToolbarPopoverBindings bindings,
                                                 std::function<std::vector<records::APIService>()> overflowServices,
                                                 sigc::signal<void()>* overflowChanged)
    : handler_(bindings.handler),
      overflowServices_(std::move(overflowServices)),
      content_(moreServicesPopoverModel(overflowServices_(), handler_), std::move(bindings),
               "toolbar.moreServicesPopover") {
    if (overflowChanged != nullptr) {
        overflow_ = overflowChanged->connect(
            [this] { content_.setModel(moreServicesPopoverModel(overflowServices_(), handler_)); });
    }
}

MoreServicesPopoverView::~MoreServicesPopoverView() {
    overflow_.disconnect();
}

}  // namespace tamsel::ui
