#pragma once

// The widget every toolbar popover shows: the choices of a ToolbarPopoverViewModel in titled
// groups, as lists or grids. A choice performs its action through the handler and then reports
// that an action was handled (the provider decides what follows); the content reports its height
// and closes the popover on a relayed click outside itself or when the window goes inactive.
//
// Keyboard: the popover takes the focus when it opens (the selected choice, else the first);
// arrows and Tab move among the choices, Enter or Space performs the focused one and Escape closes
// the popover. The focus goes back where it was when the popover closes.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/broadcast.hpp"
#include "platform/observable.hpp"
#include "platform/weak_self.hpp"
#include "ui/toolbar/toolbar_handlers.hpp"
#include "ui/toolbar/toolbar_popover_model.hpp"
#include "ui/toolbar/toolbar_popover_provider.hpp"

namespace tamsel::ui {

// What a popover content is wired to; all of it outlives the content.
struct ToolbarPopoverBindings {
    ToolbarActionHandler& handler;
    // Told after every choice that was performed; absent, the popover just stays open.
    std::function<void()> didHandleAction;
    platform::Observable<bool>& showPopover;
    platform::Observable<double>& popoverHeight;
    WindowInteractions& popoverInteractionDetected;

    // Wired to a provider's fields.
    static ToolbarPopoverBindings of(ToolbarPopoverProvider& provider, ToolbarActionHandler& handler,
                                     std::function<void()> didHandleAction);
};

// The handled-action report of the popovers that close at once.
std::function<void()> closePopoverOnHandledAction(ToolbarPopoverProvider& provider);

class AllocationReader;

class ToolbarPopoverView : public ToolbarPopoverViewProtocol {
public:
    // `name` identifies the content for automation and assistive technology.
    ToolbarPopoverView(ToolbarPopoverViewModel model, ToolbarPopoverBindings bindings, const std::string& name);
    ~ToolbarPopoverView() override;

    Gtk::Widget& widget() override;

    const ToolbarPopoverViewModel& model() const { return model_; }
    // Builds the choices again when the model changed.
    void setModel(ToolbarPopoverViewModel model);
    // The content's frame in the window, once measured.
    const std::optional<WindowRect>& popoverBounds() const { return popoverBounds_; }
    // One button per choice, in allButtonModels() order.
    const std::vector<Gtk::Button*>& choiceButtons() const { return buttons_; }
    // Reads the handler again: enabled state, selection, icons and colours.
    void refresh();

private:
    void build();
    void choose(std::size_t index);
    void allocated();
    void relayed(const std::optional<platform::ui::WindowPoint>& point);
    bool keyPressed(guint key, Gdk::ModifierType state);
    std::optional<std::size_t> focusedChoice() const;
    void focusChoice(std::optional<std::size_t> index);

    ToolbarPopoverViewModel model_;
    ToolbarPopoverBindings bindings_;
    std::unique_ptr<AllocationReader> root_;  // the styled container; it measures itself when laid out
    Gtk::Box* stack_ = nullptr;               // the groups, inside the scroller that bounds their height
    std::vector<Gtk::Button*> buttons_;
    std::vector<PopoverChoice> choices_;
    std::optional<WindowRect> popoverBounds_;
    platform::Subscription clicks_;
    std::vector<sigc::connection> connections_;
    sigc::connection deferred_;  // a report or a close waiting for the event that caused it to end
    bool focusTaken_ = false;
    platform::WeakSelf<ToolbarPopoverView> alive_{this};
};

// Remembers where the keyboard focus was when a popover opened, and puts it back when the popover
// closes with the focus inside it; when it was nowhere, or that widget is gone from the screen, the
// popover's button takes it, so the keyboard goes on from where the popover was. Holds no widget
// alive.
class PopoverFocusReturn {
public:
    PopoverFocusReturn() = default;
    ~PopoverFocusReturn();
    PopoverFocusReturn(const PopoverFocusReturn&) = delete;
    PopoverFocusReturn& operator=(const PopoverFocusReturn&) = delete;

    // The focus of the window the popover's `button` is in, as it is now.
    void remember(Gtk::Widget& button);
    // Gives the focus back when it is inside `popover` (or nowhere); forgets it in any case.
    void restoreFrom(Gtk::Widget& popover);

private:
    void forget();
    GtkWidget* window_ = nullptr;
    GtkWidget* focus_ = nullptr;
    GtkWidget* button_ = nullptr;
};

}  // namespace tamsel::ui
