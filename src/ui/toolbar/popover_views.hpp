#pragma once

// The contents of five toolbar popovers: the target aspect ratio, the background mode, the drawing
// colour, the geometric shape, and the services that did not fit in the toolbar. Each builds its
// choices (popover_contents.hpp) and shows them in the one grouped popover; which choice is marked
// is read from the handler's state, so none of them keeps the current value itself.

#include <functional>
#include <vector>

#include "platform/observable.hpp"
#include "records/api_service.hpp"
#include "ui/toolbar/toolbar_popover_view.hpp"

namespace tamsel::ui {

// Draws a popover's content at its provider's opacity: a fall eases out over 0.2 s (the popover
// fading before it closes), a rise shows at once (it opens opaque). Without an opacity the content
// stays fully opaque.
class PopoverOpacity {
public:
    PopoverOpacity(Gtk::Widget& content, platform::Observable<double>* opacity);
    ~PopoverOpacity();
    PopoverOpacity(const PopoverOpacity&) = delete;
    PopoverOpacity& operator=(const PopoverOpacity&) = delete;

private:
    void fadeTo(double target);

    Gtk::Widget& content_;
    sigc::connection changed_;
    guint tick_ = 0;
    double from_ = 1;
    double target_ = 1;
    gint64 start_ = 0;
};

// Drawn at `popoverOpacity`'s value as it changes, or fully opaque without one (a popover that
// fades out before it closes).
class AspectRatioPopoverView : public ToolbarPopoverViewProtocol {
public:
    AspectRatioPopoverView(ToolbarPopoverBindings bindings, platform::Observable<double>* popoverOpacity = nullptr);
    Gtk::Widget& widget() override { return content_.widget(); }
    ToolbarPopoverView& content() { return content_; }

private:
    ToolbarPopoverView content_;
    PopoverOpacity opacity_;
};

class BackgroundModePopoverView : public ToolbarPopoverViewProtocol {
public:
    BackgroundModePopoverView(ToolbarPopoverBindings bindings, platform::Observable<double>* popoverOpacity = nullptr);
    Gtk::Widget& widget() override { return content_.widget(); }
    ToolbarPopoverView& content() { return content_; }

private:
    ToolbarPopoverView content_;
    PopoverOpacity opacity_;
};

class ColorPickerPopoverView : public ToolbarPopoverViewProtocol {
public:
    explicit ColorPickerPopoverView(ToolbarPopoverBindings bindings);
    Gtk::Widget& widget() override { return content_.widget(); }
    ToolbarPopoverView& content() { return content_; }

private:
    ToolbarPopoverView content_;
};

class GeoShapePopoverView : public ToolbarPopoverViewProtocol {
public:
    explicit GeoShapePopoverView(ToolbarPopoverBindings bindings);
    Gtk::Widget& widget() override { return content_.widget(); }
    ToolbarPopoverView& content() { return content_; }

private:
    ToolbarPopoverView content_;
};

// Follows the overflow while open: `overflowChanged`, when given, says that `overflowServices` may
// answer differently now.
class MoreServicesPopoverView : public ToolbarPopoverViewProtocol {
public:
    MoreServicesPopoverView(ToolbarPopoverBindings bindings,
                            std::function<std::vector<records::APIService>()> overflowServices,
                            sigc::signal<void()>* overflowChanged = nullptr);
    ~MoreServicesPopoverView() override;
    Gtk::Widget& widget() override { return content_.widget(); }
    ToolbarPopoverView& content() { return content_; }

private:
    ToolbarActionHandler& handler_;
    std::function<std::vector<records::APIService>()> overflowServices_;
    ToolbarPopoverView content_;
    sigc::connection overflow_;
};

}  // namespace tamsel::ui
