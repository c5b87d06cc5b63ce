#pragma once

// The object behind each popover button of the toolbar: what the button shows, whether its popover
// is open, and how to build the popover's content. A provider is identified by its object identity
// (two popover actions are equal when they hold the same provider). Main thread only; every
// observable here tells its listeners of real changes only.

#include <gdk/gdk.h>
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/broadcast.hpp"
#include "platform/observable.hpp"
#include "platform/ui/app_icon.hpp"
#include "platform/ui/window_tracking.hpp"

namespace tamsel::ui {

// An action holds its popover's provider, so the provider names the action only.
class ToolbarAction;

// The content shown inside a popover.
class ToolbarPopoverViewProtocol {
public:
    virtual ~ToolbarPopoverViewProtocol() = default;
    // The widget the popover hosts; it lives as long as this object.
    virtual Gtk::Widget& widget() = 0;
};

// Which popover a provider opens, for the identifier of its button; `other` gets none.
enum class ToolbarPopoverKind { geoShape, colorPicker, aspectRatio, backgroundMode, moreServices, other };

class ToolbarPopoverProvider {
public:
    ToolbarPopoverProvider() = default;
    virtual ~ToolbarPopoverProvider() = default;
    ToolbarPopoverProvider(const ToolbarPopoverProvider&) = delete;
    ToolbarPopoverProvider& operator=(const ToolbarPopoverProvider&) = delete;

    virtual ToolbarPopoverKind popoverKind() const { return ToolbarPopoverKind::other; }
    virtual platform::ui::AppIcon popoverButtonIcon() const = 0;
    // The button's label, also its help text.
    virtual std::string popoverButtonLabel() const = 0;
    // A tint that replaces the icon's normal colour.
    virtual std::optional<GdkRGBA> iconColorOverride() const { return std::nullopt; }
    // Performed whenever the popover is opened through perform(); none unless overridden (the
    // default is defined with the actions).
    virtual std::optional<ToolbarAction> onShowAction() const;
    virtual std::unique_ptr<ToolbarPopoverViewProtocol> makePopoverView() = 0;

    // Whether the popover is open; starts closed.
    platform::Observable<bool> showPopover{false};
    // The measured height of the popover's content, written by the content.
    platform::Observable<double> popoverHeight{0};
    // Clicks relayed into the open popover; no point when the window went inactive.
    platform::Broadcast<std::optional<platform::ui::WindowPoint>> popoverInteractionDetected;
};

// A provider whose popover fades out before it closes.
class FadeDismissiblePopoverProvider : public ToolbarPopoverProvider {
public:
    platform::Observable<double> popoverOpacity{1};
};

}  // namespace tamsel::ui
