#pragma once

// The one button the toolbar groups are built from, the in-window layer its popovers are drawn in,
// and the two-segment toggle.
//
// Popovers are not GTK popovers: those grab the pointer and swallow the click that closes them. A
// toolbar popover is a child of the window's PopoverLayer (an overlay over the whole content), and
// closes when the window's click stream (published in the capture phase, never claimed) reports a
// click outside it and its button, so that click still reaches what it was aimed at.

#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/broadcast.hpp"
#include "ui/toolbar/screenshot_button.hpp"
#include "ui/toolbar/toggle_button_model.hpp"
#include "ui/toolbar/toolbar_button_model.hpp"
#include "ui/toolbar/toolbar_handlers.hpp"
#include "ui/toolbar/toolbar_popover_provider.hpp"
#include "ui/toolbar/toolbar_popover_view.hpp"
#include "ui/toolbar/widget_geometry.hpp"

namespace tamsel::ui {

// The window's layer for toolbar popovers; the window (or its content view) puts its content into
// one as the main child. A popover is placed next to the widget it belongs to.
class PopoverLayer : public Gtk::Overlay {
public:
    PopoverLayer();

    // Shows `popover` (managed by the caller's object, which must remove it before it goes) placed
    // relative to `anchor`.
    void present(Gtk::Widget& popover, Gtk::Widget& anchor, PopoverPlacement placement);
    void dismiss(Gtk::Widget& popover);

    // The layer `widget` is drawn in, or null.
    static PopoverLayer* of(Gtk::Widget& widget);

private:
    bool place(Gtk::Widget* child, Gdk::Rectangle& allocation);
    struct Anchor {
        Gtk::Widget* widget;
        PopoverPlacement placement;
    };
    std::map<Gtk::Widget*, Anchor> anchors_;
};

// One device pixel of the window showing `widget`, or half a point when it is in none.
double devicePixel(Gtk::Widget& widget);
// Sets the control's identity for automation and assistive technology and its tooltip.
void setControlIdentity(Gtk::Widget& widget, const std::optional<std::string>& identifier,
                        const std::string& description, const std::string& helpText);

class ToolbarButton : public Gtk::Button {
public:
    ToolbarButton(ToolbarButtonModel model, ToolbarActionHandler& handler,
                  ToolbarPosition position = ToolbarPosition::bottom);
    ~ToolbarButton() override;

    const ToolbarButtonModel model;
    ToolbarActionHandler& handler;
    const ToolbarPosition toolbarPosition;

    // Takes the button's frame in the window, for telling clicks on it from clicks elsewhere.
    void measureBounds();
    // Reads the handler again: enabled state, selection and colours.
    void refresh();
    const ToolbarButtonStyle& style() const { return style_; }
    bool isPopoverShown() const { return popover_ != nullptr; }
    // The popover's outer widget while open.
    Gtk::Widget* popoverWidget() const { return popover_.get(); }
    // The screenshot button's outline around the label; null for every other action.
    ScreenshotButtonOverlay* screenshotOverlay() const { return screenshot_; }

private:
    void showPopoverChanged(bool show);
    void closePopover(bool giveFocusBack = true);
    void popoverInteraction(const std::optional<platform::ui::WindowPoint>& point);

    std::shared_ptr<ToolbarPopoverProvider> provider_;
    std::unique_ptr<PopoverBoundsTracker> tracker_;
    AllocationReader* frame_;  // the button's only child, holding its label
    ToolbarButtonStyle style_;
    platform::ui::AppIcon labelIcon_{};
    ScreenshotButtonOverlay* screenshot_ = nullptr;
    std::unique_ptr<ToolbarPopoverViewProtocol> content_;
    std::unique_ptr<Gtk::Box> popover_;
    PopoverFocusReturn focusReturn_;
    platform::Subscription popoverClicks_;
    std::vector<sigc::connection> connections_;
};

class ToggleButton : public Gtk::Box {
public:
    ToggleButton(ToggleButtonModel model, ToolbarActionHandler& handler);
    ~ToggleButton() override;

    const ToggleButtonModel model;
    ToolbarActionHandler& handler;

    void refresh();
    Gtk::Button& segment(bool first) { return first ? *first_ : *second_; }

private:
    Gtk::Button* first_;
    Gtk::Button* second_;
    sigc::connection binding_;
};

}  // namespace tamsel::ui
