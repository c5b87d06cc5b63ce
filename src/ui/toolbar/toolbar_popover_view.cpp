/*
 * Builds the GTK widgets of a toolbar popover and connects them to the toolbar's handler. build()
 * creates one button per choice from the model, and refresh() fills those buttons from the
 * handler's current state, again whenever the tool, shape, colour, aspect ratio or background mode
 * changes. A click or an Enter or Space key ends in choose(), which performs the action and
 * reports it afterwards from an idle callback. Keys and relayed clicks are judged by the rules of
 * the popover model, while this code supplies the measured frame and the real GTK focus. A
 * separate helper remembers what had the focus before the popover opened and gives it back.
 */
#include "ui/toolbar/toolbar_popover_view.hpp"

#include <fmt/format.h>

#include <cmath>
#include <memory>

#include "platform/ui/app_icon_view.hpp"
#include "platform/ui/app_style.hpp"
#include "platform/ui/control_identity.hpp"
#include "ui/toolbar/popover_styles.hpp"
#include "ui/toolbar/widget_geometry.hpp"

namespace tamsel::ui {

namespace {

namespace AppStyle = platform::ui::AppStyle;
using platform::ui::FixedFont;
using platform::ui::FixedFontViewModifier;

// The doubled braces are fmt's escape for the single braces that CSS needs.
void setColor(Gtk::Widget& widget, const GdkRGBA& color) {
    AppStyle::setWidgetStyleSheet(widget, "tamsel-popover-tint",
                                  fmt::format("* {{ color: {}; }}", AppStyle::cssColor(color)));
}

// The widgets are managed, so the caller has to put the returned box into a parent, which then
// owns it.
Gtk::Box& makeIcon(const PopoverChoice& choice) {
    auto* view = Gtk::make_managed<platform::ui::AppIconView>(choice.icon);
    Gtk::Box& framed = view->framed(14, 16, 24);
    FixedFontViewModifier{FixedFont{AppStyle::fonts().body}}.apply(framed);
    return framed;
}

}  // namespace

ToolbarPopoverBindings ToolbarPopoverBindings::of(ToolbarPopoverProvider& provider, ToolbarActionHandler& handler,
                                                  std::function<void()> didHandleAction) {
    return {handler, std::move(didHandleAction), provider.showPopover, provider.popoverHeight,
            provider.popoverInteractionDetected};
}

// The returned function keeps a reference to the provider, so the provider must outlive it,
// including a call still waiting in the idle queue.
std::function<void()> closePopoverOnHandledAction(ToolbarPopoverProvider& provider) {
    return [&provider] {
        if (provider.showPopover.get()) provider.showPopover.set(false);
    };
}

ToolbarPopoverView::ToolbarPopoverView(ToolbarPopoverViewModel model, ToolbarPopoverBindings bindings,
                                       const std::string& name)
    : model_(std::move(model)),
      bindings_(std::move(bindings)),
      root_(std::make_unique<AllocationReader>([this] { allocated(); })) {
    root_->set_halign(Gtk::Align::CENTER);
    root_->set_valign(Gtk::Align::START);
    platform::ui::identifyControl(*root_, name, name);
    PopoverContainerStyleModifier{}.apply(*root_);
    // As tall as its choices while the window has room for them; the layer gives it less when it
    // has not, and the choices scroll inside the container.
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    // With no sideways scrolling the scroller cannot become narrower than its content; only the
    // height may be cut.
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller->set_propagate_natural_width(true);
    scroller->set_propagate_natural_height(true);
    stack_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    scroller->set_child(*stack_);
    root_->setChild(*scroller);

    auto keys = Gtk::EventControllerKey::create();
    // In the capture phase the root sees a key before the focused button does, so arrows, Tab and
    // Enter are handled by keyPressed() and not by GTK's own focus moves and button activation.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType state) { return keyPressed(key, state); }, false);
    root_->add_controller(keys);
    // The first focus waits until the view is mapped, when it belongs to a window that can hold a
    // focus. The flag makes this happen once, so mapping the view again does not move the focus.
    root_->signal_map().connect([this] {
        if (focusTaken_) return;
        focusTaken_ = true;
        std::vector<bool> enabled, selected;
        for (const PopoverChoice& choice : choices_) {
            enabled.push_back(choice.isEnabled);
            selected.push_back(choice.isSelected);
        }
        focusChoice(initialPopoverFocus(enabled, selected));
    });

    ToolbarActionHandler& handler = bindings_.handler;
    // The new value is ignored because refresh() reads everything from the handler again. State
    // that changes without one of the signals below shows only at the next refresh, which is why
    // choose() asks canPerform() again.
    const auto restyle = [this](const auto&) { refresh(); };
    connections_.push_back(handler.currentTool().connectChanged(restyle));
    connections_.push_back(handler.currentGeoShape().connectChanged(restyle));
    connections_.push_back(handler.currentColor().connectChanged(restyle));
    connections_.push_back(handler.mediaChoices().selectedAspectRatio().changed().connect(restyle));
    connections_.push_back(handler.mediaChoices().selectedBackgroundMode().changed().connect(restyle));
    clicks_ = bindings_.popoverInteractionDetected.subscribe(
        [this](const std::optional<platform::ui::WindowPoint>& point) { relayed(point); });
    // Comes after stack_ and the bindings are in place, since it fills the one and reads the
    // handler through the other.
    build();
}

// The signals come from objects that can outlive the view, and their callbacks use `this`, so they
// are cut here. Disconnecting deferred_ also drops a close or a report that has not run yet.
ToolbarPopoverView::~ToolbarPopoverView() {
    for (sigc::connection& connection : connections_) connection.disconnect();
    deferred_.disconnect();
    clicks_.reset();
}

Gtk::Widget& ToolbarPopoverView::widget() {
    return *root_;
}

void ToolbarPopoverView::setModel(ToolbarPopoverViewModel model) {
    // Compares field by field, because a group has no equality operator. A field added to
    // ToolbarPopoverGroup has to be added here too, or a change in it alone would not rebuild the
    // popover.
    const auto same = [](const ToolbarPopoverViewModel& a, const ToolbarPopoverViewModel& b) {
        if (a.groups.size() != b.groups.size()) return false;
        for (std::size_t i = 0; i < a.groups.size(); ++i) {
            if (a.groups[i].title != b.groups[i].title || a.groups[i].columns != b.groups[i].columns ||
                a.groups[i].buttonModels != b.groups[i].buttonModels)
                return false;
        }
        return true;
    };
    // An equal model leaves the buttons alone, and with them the keyboard focus.
    if (same(model, model_)) return;
    // Has to be read before build() removes the buttons, as the focus goes with them. A focus
    // outside the popover is left where it is.
    const bool hadFocus = focusedChoice().has_value();
    model_ = std::move(model);
    build();
    if (hadFocus) focusChoice(initialPopoverFocus(std::vector<bool>(buttons_.size(), true), {}));
}

// Replaces all the widgets. buttons_ holds plain pointers to managed buttons, so it is emptied
// together with the stack. Afterwards buttons_ and choices_ run in parallel, in the flat order
// that the focus rules use.
void ToolbarPopoverView::build() {
    while (Gtk::Widget* child = stack_->get_first_child()) stack_->remove(*child);
    buttons_.clear();
    choices_.clear();
    const double minimumWidth = model_.minimumWidth();
    // A size request of -1 leaves the width to GTK: one group gives 180, several groups give -1.
    const int width = minimumWidth > 0 ? static_cast<int>(minimumWidth) : -1;
    for (std::size_t g = 0; g < model_.groups.size(); ++g) {
        const ToolbarPopoverGroup& group = model_.groups[g];
        if (group.title) {
            auto* title = Gtk::make_managed<Gtk::Label>(*group.title);
            title->set_xalign(0);
            title->set_margin(8);
            title->set_size_request(width, -1);
            title->set_halign(Gtk::Align::FILL);
            PopoverSectionTitleStyleModifier{}.apply(*title);
            stack_->append(*title);
            stack_->append(makePopoverDivider());
        }
        // Takes the index before the button is added, so it equals the button's own position. It
        // holds until the next build(), which discards the button along with its click handler.
        const auto makeButton = [this](const ToolbarButtonModel& model) {
            auto* button = Gtk::make_managed<Gtk::Button>();
            button->set_focus_on_click(false);
            const std::size_t index = buttons_.size();
            button->signal_clicked().connect([this, index] { choose(index); });
            buttons_.push_back(button);
            choices_.push_back(popoverChoice(model, bindings_.handler));
            return button;
        };
        if (!group.isGrid()) {
            auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
            for (const ToolbarButtonModel& model : group.buttonModels) {
                Gtk::Button* row = makeButton(model);
                row->set_size_request(width, -1);
                row->set_halign(Gtk::Align::FILL);
                list->append(*row);
            }
            stack_->append(*list);
        } else {
            auto* grid = Gtk::make_managed<Gtk::Grid>();
            grid->set_row_spacing(8);
            grid->set_column_spacing(8);
            grid->set_margin(4);
            grid->set_halign(Gtk::Align::CENTER);
            int r = 0;
            // rows() cuts the buttons with the same arithmetic as the focus rules, so Up and Down
            // move to the cell that is seen above or below.
            for (const std::vector<ToolbarButtonModel>& cut : group.rows()) {
                int c = 0;
                for (const ToolbarButtonModel& model : cut) {
                    Gtk::Button* cell = makeButton(model);
                    cell->set_halign(Gtk::Align::CENTER);
                    cell->set_valign(Gtk::Align::CENTER);
                    cell->set_hexpand(false);
                    grid->attach(*cell, c++, r);
                }
                ++r;
            }
            stack_->append(*grid);
        }
        // Dividers stand between groups only: three groups get two, and the last has none after
        // it.
        if (g + 1 < model_.groups.size()) stack_->append(makePopoverDivider());
    }
    // The buttons have no content until this call gives them their icons, titles and styles.
    refresh();
}

// Walks the model in the order build() used, so one running index finds both the button and its
// choice. The buttons themselves stay and only their content is replaced, which keeps click
// handlers and focus in place.
void ToolbarPopoverView::refresh() {
    std::size_t index = 0;
    for (const ToolbarPopoverGroup& group : model_.groups) {
        for (const ToolbarButtonModel& model : group.buttonModels) {
            Gtk::Button& button = *buttons_[index];
            PopoverChoice& choice = choices_[index];
            choice = popoverChoice(model, bindings_.handler);
            ++index;
            button.set_sensitive(choice.isEnabled);
            // The accessible label prefers the icon's own text and falls back to the title. This
            // matters most in a grid, whose cells show an icon and no title.
            platform::ui::identifyControl(
                button, choice.name,
                choice.icon.accessibility.text.empty() ? choice.title : choice.icon.accessibility.text, {},
                choice.helpText);
            // The state and value pairs are a C variable argument list, which has to end with -1.
            gtk_accessible_update_state(GTK_ACCESSIBLE(button.gobj()), GTK_ACCESSIBLE_STATE_SELECTED,
                                        choice.isSelected ? TRUE : FALSE, -1);
            Gtk::Box& icon = makeIcon(choice);
            if (group.isGrid()) {
                icon.set_margin_start(6);
                icon.set_margin_end(6);
                icon.set_margin_top(6);
                icon.set_margin_bottom(6);
                button.set_child(icon);
                // A grid cell gets its colours through the button style, while a list row tints
                // its icon and title separately below.
                applyPopoverGridButtonStyle(button, PopoverGridButtonStyle{choice.isSelected, choice.colors});
                continue;
            }
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            // Icon and title keep to the leading edge; only the spacer takes the room left over.
            icon.set_hexpand(false);
            icon.set_margin_start(8);
            setColor(icon, choice.iconColor());
            row->append(icon);
            auto* title = Gtk::make_managed<Gtk::Label>(choice.title);
            title->set_xalign(0);
            AppStyle::applyFont(*title, AppStyle::fonts().callout);
            setColor(*title, choice.titleColor());
            row->append(*title);
            auto* spacer = Gtk::make_managed<Gtk::Box>();
            // The spacer takes the spare width and keeps at least 24 pixels free after the title.
            spacer->set_hexpand(true);
            spacer->set_size_request(24, -1);
            spacer->set_margin_end(8);
            row->append(*spacer);
            button.set_child(*row);
            PopoverListButtonStyleModifier{choice.isEnabled, choice.isSelected}.apply(button);
        }
    }
}

// Clicks and keys both come through here. The handler is asked again because the state drawn on
// the button may be out of date.
void ToolbarPopoverView::choose(std::size_t index) {
    if (index >= choices_.size() || !bindings_.handler.canPerform(choices_[index].model.action)) return;
    // Performing may take this popover down with its toolbar; nothing of it is touched afterwards.
    const ToolbarAction action = choices_[index].model.action;
    std::function<void()> didHandleAction = bindings_.didHandleAction;
    const platform::WeakRef<ToolbarPopoverView> alive = alive_.weak();
    bindings_.handler.perform(action);
    // The weak reference shows whether the view survived the action. If it did not, members such
    // as deferred_ must not be touched and there is no open popover left to report on.
    if (!didHandleAction || alive.get() == nullptr) return;
    // Reported once the click is over: closing destroys the button being clicked.
    deferred_.disconnect();
    // The callback holds its own copy of the function, and returning false makes it run once.
    // deferred_ has room for one pending call, so this replaces a close requested by Escape.
    deferred_ = Glib::signal_idle().connect([didHandleAction] {
        didHandleAction();
        return false;
    });
}

// Runs when the root is given its size. If the window bounds cannot be determined, the last known
// ones stay in use for judging clicks.
void ToolbarPopoverView::allocated() {
    const double height = root_->get_height();
    if (bindings_.popoverHeight.get() != height) bindings_.popoverHeight.set(height);
    if (const std::optional<WindowRect> bounds = windowBounds(*root_)) popoverBounds_ = bounds;
}

void ToolbarPopoverView::relayed(const std::optional<platform::ui::WindowPoint>& point) {
    if (popoverClosesOn(point, popoverBounds_)) bindings_.showPopover.set(false);
}

// Asks GTK for the focus each time instead of storing an index, so it cannot go stale. A focused
// widget inside a button counts as that button; no window, or a focus elsewhere, gives none.
std::optional<std::size_t> ToolbarPopoverView::focusedChoice() const {
    Gtk::Root* root = root_->get_root();
    Gtk::Widget* focus = root != nullptr ? root->get_focus() : nullptr;
    for (std::size_t i = 0; focus != nullptr && i < buttons_.size(); ++i)
        if (focus == buttons_[i] || focus->is_ancestor(*buttons_[i])) return i;
    return std::nullopt;
}

// No index, or one out of range, leaves the focus where it is.
void ToolbarPopoverView::focusChoice(std::optional<std::size_t> index) {
    if (index && *index < buttons_.size()) buttons_[*index]->grab_focus();
}

// Returning true stops the key here. Moves do so even when the focus stays put, so an arrow at the
// edge or a Tab cannot carry the focus out of the popover.
bool ToolbarPopoverView::keyPressed(guint key, Gdk::ModifierType state) {
    const auto move = [&](PopoverFocusMove direction) {
        std::vector<bool> enabled;
        for (const PopoverChoice& choice : choices_) enabled.push_back(choice.isEnabled);
        focusChoice(movePopoverFocus(model_, enabled, focusedChoice(), direction));
        return true;
    };
    switch (key) {
        case GDK_KEY_Escape:
            // Once the key is handled: closing takes down the widget this key is on its way through.
            deferred_.disconnect();
            // The view's destructor disconnects it, so `this` is alive whenever it runs.
            deferred_ = Glib::signal_idle().connect([this] {
                bindings_.showPopover.set(false);
                return false;
            });
            return true;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            return move(PopoverFocusMove::up);
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            return move(PopoverFocusMove::down);
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            return move(PopoverFocusMove::left);
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            return move(PopoverFocusMove::right);
        case GDK_KEY_Tab:
        case GDK_KEY_KP_Tab:
            return move((state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK
                            ? PopoverFocusMove::previous
                            : PopoverFocusMove::next);
        // Shift+Tab can arrive as a key value of its own, apart from Tab with the shift modifier.
        case GDK_KEY_ISO_Left_Tab:
            return move(PopoverFocusMove::previous);
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
        case GDK_KEY_space:
        case GDK_KEY_KP_Space:
            // The key is consumed whether or not a choice has the focus, so the button's own
            // activation cannot perform the action a second time.
            if (const std::optional<std::size_t> focused = focusedChoice()) choose(*focused);
            return true;
        default:
            return false;
    }
}

// The weak pointers are registered by the address of this object's members, so they must be
// withdrawn before those members go away.
PopoverFocusReturn::~PopoverFocusReturn() {
    forget();
}

// Must run before the popover takes the focus, or the remembered widget would be one inside the
// popover. A button outside any window leaves nothing remembered, and restoreFrom() then does
// nothing.
void PopoverFocusReturn::remember(Gtk::Widget& button) {
    forget();
    Gtk::Root* root = button.get_root();
    if (root == nullptr) return;
    const auto watch = [](GtkWidget*& slot, GtkWidget* widget) {
        slot = widget;
        // GObject sets the slot to null when the widget is destroyed, so a later null test is
        // enough. Since the slot's address is registered, this object must stay at the same place
        // in memory while it remembers something.
        g_object_add_weak_pointer(G_OBJECT(slot), reinterpret_cast<gpointer*>(&slot));
    };
    watch(window_, GTK_WIDGET(root->gobj()));
    watch(button_, button.gobj());
    if (GtkWidget* focus = gtk_root_get_focus(root->gobj())) watch(focus_, focus);
}

void PopoverFocusReturn::restoreFrom(Gtk::Widget& popover) {
    if (window_ != nullptr) {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
        // A focus that has already moved elsewhere in the window is respected. No focus at all
        // counts as inside, which covers a popover whose focused button is already gone.
        const bool inside =
            focus == nullptr || focus == popover.gobj() || gtk_widget_is_ancestor(focus, popover.gobj());
        if (inside) {
            // Prefers the widget that had the focus before, then the button that opened the
            // popover. Each must still exist and be mapped; otherwise the focus is not moved.
            if (focus_ != nullptr && gtk_widget_get_mapped(focus_))
                gtk_widget_grab_focus(focus_);
            else if (button_ != nullptr && gtk_widget_get_mapped(button_))
                gtk_widget_grab_focus(button_);
        }
    }
    // What was remembered serves for one return only.
    forget();
}

// Slots that GObject has already cleared are skipped, as their registration ended with the widget.
// The others must be withdrawn with the same address that remember() registered. Calling this
// twice is harmless.
void PopoverFocusReturn::forget() {
    for (GtkWidget** slot : {&window_, &focus_, &button_}) {
        if (*slot != nullptr) g_object_remove_weak_pointer(G_OBJECT(*slot), reinterpret_cast<gpointer*>(slot));
        *slot = nullptr;
    }
}

}  // namespace tamsel::ui
