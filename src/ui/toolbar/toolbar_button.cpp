/*
 * Draws the toolbar's buttons and the two-segment toggle, and keeps both in step with the state
 * behind the action handler. A click goes to the handler and changes nothing here directly; the
 * look follows when an observed value changes and refresh() reads the handler again. Popovers work
 * the same way: the provider's showPopover flag is the single switch, and its change builds the
 * popover and hands it to the nearest enclosing PopoverLayer, or takes it down. The layer keeps
 * bare pointers to popover and anchor, so a button must dismiss its popover before either one
 * dies, which its destructor does.
 */
#include "ui/toolbar/toolbar_button.hpp"

#include <fmt/format.h>

#include <cmath>

#include "platform/logger.hpp"
#include "platform/ui/app_icon_view.hpp"
#include "platform/ui/app_style.hpp"
#include "platform/ui/control_identity.hpp"
#include "platform/ui/window_tracking.hpp"

namespace tamsel::ui {

namespace {

namespace AppStyle = platform::ui::AppStyle;
using platform::ui::FixedFont;
using platform::ui::FixedFontViewModifier;

// One provider per widget, replaced on every restyle, so the look follows the model's state.
void setStyle(Gtk::Widget& widget, const std::string& sheet) {
    platform::ui::AppStyle::setWidgetStyleSheet(widget, "tamsel-toolbar-style", sheet);
}

// Plain surfaces: the theme's border, gradient and shadow would fight the toolbar's own look.
constexpr std::string_view kPlain =
    "border: none; box-shadow: none; background-image: none; outline: none; min-width: 0; min-height: 0;"
    " transition: transform 100ms ease-in-out, background-color 100ms ease-in-out;";

// Text wins over the icon, and iconPadding applies to the icon form alone. The returned widget is
// managed, so it belongs to whichever container the caller puts it into.
Gtk::Widget& makeLabel(const ToolbarButtonModel& model, const ToolbarActionHandler& handler, int iconPadding) {
    if (model.text) {
        auto* label = Gtk::make_managed<Gtk::Label>(*model.text);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_single_line_mode(true);
        label->set_size_request(-1, 36);
        label->set_margin_start(10);
        label->set_margin_end(10);
        FixedFontViewModifier{FixedFont{AppStyle::fonts().sfPro10}}.apply(*label);
        return *label;
    }
    auto* icon = Gtk::make_managed<platform::ui::AppIconView>(buttonLabelIcon(model.action, handler));
    Gtk::Box& framed = icon->framed(14, 16, 24);
    FixedFontViewModifier{FixedFont{AppStyle::fonts().body}}.apply(framed);
    framed.set_margin(iconPadding);
    return framed;
}

}  // namespace

PopoverLayer::PopoverLayer() {
    set_name("toolbar.popoverLayer");
    // The false puts place() ahead of the overlay's default handler. Connected the usual way,
    // after it, place() would come too late, because the default handler already answers with a
    // position taken from the child's alignment.
    signal_get_child_position().connect(sigc::mem_fun(*this, &PopoverLayer::place), false);
}

// The anchor is recorded before the overlay is added, so place() can find it from the first layout
// on. Both widgets are kept by address and must stay alive until dismiss().
void PopoverLayer::present(Gtk::Widget& popover, Gtk::Widget& anchor, PopoverPlacement placement) {
    anchors_[&popover] = Anchor{&anchor, placement};
    add_overlay(popover);
}

// Erasing doubles as the membership test: a widget that was never presented, or is already
// dismissed, has no entry, and remove_overlay() is not called for it.
void PopoverLayer::dismiss(Gtk::Widget& popover) {
    if (anchors_.erase(&popover) == 0) return;
    remove_overlay(popover);
}

// The search begins at the parent, so a layer passed in is not its own answer; with nested layers
// the innermost one wins.
PopoverLayer* PopoverLayer::of(Gtk::Widget& widget) {
    for (Gtk::Widget* at = widget.get_parent(); at != nullptr; at = at->get_parent())
        if (auto* layer = dynamic_cast<PopoverLayer*>(at)) return layer;
    return nullptr;
}

// Returning false leaves the child to the overlay's default placement. That happens for overlay
// children not added through present(), and when the anchor's bounds cannot be expressed in the
// layer's coordinates.
bool PopoverLayer::place(Gtk::Widget* child, Gdk::Rectangle& allocation) {
    const auto found = anchors_.find(child);
    if (found == anchors_.end()) return false;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(found->second.widget->gobj(), GTK_WIDGET(gobj()), &bounds)) return false;
    int minimum = 0, naturalWidth = 0, minimumHeight = 0, naturalHeight = 0, ignored = 0;
    // Width is measured first without a constraint, then height for exactly that width, since
    // wrapping content gets taller as it gets narrower. The baselines are not needed and all land
    // in one dummy.
    child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, naturalWidth, ignored, ignored);
    child->measure(Gtk::Orientation::VERTICAL, naturalWidth, minimumHeight, naturalHeight, ignored, ignored);
    const WindowRect anchor{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
    const WindowRect frame = popoverFrame(found->second.placement, anchor, get_width(), get_height(), naturalWidth,
                                          minimumHeight, naturalHeight);
    // Position and height are rounded to whole units, so an x of 10.6 becomes 11 where a plain
    // cast would give 10. The width stays the natural one the height was measured for.
    allocation = Gdk::Rectangle(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
                                naturalWidth, static_cast<int>(std::lround(frame.height)));
    return true;
}

// A widget outside a window, or in one not yet realized, has no surface; the empty optional then
// lets the other overload pick its fallback. Otherwise that overload receives the surface's scale
// factor.
double devicePixel(Gtk::Widget& widget) {
    Gtk::Native* native = widget.get_native();
    GdkSurface* surface = native != nullptr ? gtk_native_get_surface(native->gobj()) : nullptr;
    if (surface == nullptr) return devicePixel(std::optional<double>());
    return devicePixel(std::optional<double>(gdk_surface_get_scale_factor(surface)));
}

// With an identifier such as "toolbar.export", that string is passed as both the second and third
// argument. Without one, the second is empty and the description takes the third place, so the
// control can still be told apart.
void setControlIdentity(Gtk::Widget& widget, const std::optional<std::string>& identifier,
                        const std::string& description, const std::string& helpText) {
    const std::string name = identifier.value_or("");
    platform::ui::identifyControl(widget, name, name.empty() ? description : name, description, helpText);
}

ToolbarButton::ToolbarButton(ToolbarButtonModel model_, ToolbarActionHandler& handler_, ToolbarPosition position)
    : model(std::move(model_)),
      handler(handler_),
      toolbarPosition(position),
      frame_(Gtk::make_managed<AllocationReader>([this] { measureBounds(); })) {
    set_child(*frame_);
    add_css_class("tamsel-toolbar-button");
    // A mouse click leaves the keyboard focus where it was, for example in a text field being
    // edited.
    set_focus_on_click(false);
    if (const auto* popover = model.action.as<ToolbarAction::Popover>()) provider_ = popover->provider;
    setControlIdentity(*this, model.action.accessibilityIdentifier(),
                       model.text.value_or(buttonIcon(model.action).accessibility.text), model.action.helpText());
    signal_clicked().connect([this] { handler.perform(model.action); });

    // The generic parameter lets one lambda serve signals of different value types. The delivered
    // value is ignored because refresh() reads the current state itself.
    const auto restyle = [this](const auto&) { refresh(); };
    connections_.push_back(handler.currentTool().connectChanged(restyle));
    connections_.push_back(handler.currentGeoShape().connectChanged(restyle));
    connections_.push_back(handler.currentColor().connectChanged(restyle));
    connections_.push_back(handler.mediaChoices().selectedAspectRatio().changed().connect(restyle));
    connections_.push_back(handler.mediaChoices().selectedBackgroundMode().changed().connect(restyle));
    if (provider_) {
        // Only buttons with a provider get a tracker; measureBounds() relies on this and does
        // nothing while tracker_ is null.
        tracker_ = std::make_unique<PopoverBoundsTracker>(handler.windowInteractionDetected(),
                                                          provider_->popoverInteractionDetected);
        connections_.push_back(provider_->showPopover.changed().connect([this](bool show) {
            showPopoverChanged(show);
            refresh();
        }));
    }
    refresh();
    // If the provider already says shown when the button is built, there is no change to react to,
    // and the button has no parent yet through which a layer could be found. Opening therefore
    // waits until the button is mapped. The flag is tested again then, as it may have been cleared
    // meanwhile, and the popover_ test keeps a later map from opening a second one.
    if (provider_ && provider_->showPopover.get()) {
        signal_map().connect([this] {
            if (provider_->showPopover.get() && !popover_) showPopoverChanged(true);
        });
    }
}

ToolbarButton::~ToolbarButton() {
    // These lambdas capture a bare this, which sigc cannot track, so they have to be disconnected
    // by hand or a later change would call into a destroyed button. The provider's showPopover
    // flag is left as it is.
    for (sigc::connection& connection : connections_) connection.disconnect();
    // Going away, it gives the focus to nothing: the button that would take it is this one.
    closePopover(false);
}

void ToolbarButton::refresh() {
    style_ = ToolbarButtonStyle{false, isSelected(model.action, handler), provider_ && provider_->showPopover.get(),
                                buttonColors(model.action, toolbarBaseColors())};
    set_sensitive(handler.canPerform(model.action));
    // The label shows the action's current icon: a swatch's changes with its selection.
    const platform::ui::AppIcon icon = buttonLabelIcon(model.action, handler);
    // The label is rebuilt only when its icon differs, so a mere colour or selection change keeps
    // the existing widgets. The null test covers the first call, when labelIcon_ still holds a
    // default value that must not count as a match.
    if (frame_->child() == nullptr || icon != labelIcon_) {
        labelIcon_ = icon;
        Gtk::Widget& label = makeLabel(model, handler, 6);
        if (isScreenshotButtonAction(model.action)) {
            screenshot_ = Gtk::make_managed<ScreenshotButtonOverlay>(label);
            frame_->setChild(*screenshot_);
        } else {
            frame_->setChild(label);
        }
    }
    if (screenshot_ != nullptr) screenshot_->setHasAnyGeoShapes(handler.hasGeoShapes());
    // A popover button's label follows its provider's choice ("Landscape", "Choose color (currently red)").
    if (provider_ && !model.text)
        setControlIdentity(*this, model.action.accessibilityIdentifier(), icon.accessibility.text,
                           model.action.helpText());
    // Doubled braces are fmt's escape for literal CSS braces. Pressed and disabled looks are left
    // to the :active and :disabled selectors, so GTK switches between them without another
    // refresh().
    setStyle(*this, fmt::format("* {{ {0} padding: 0; border-radius: 8px; color: {1}; background-color: {2}; }}\n"
                                "*:active {{ background-color: {3}; transform: scale(0.95); }}\n"
                                "*:disabled {{ color: {4}; background-color: {5}; }}\n",
                                kPlain, AppStyle::cssColor(style_.labelColor(true)),
                                AppStyle::cssColor(style_.background(true, false).rgba()),
                                AppStyle::cssColor(style_.background(true, true).rgba()),
                                AppStyle::cssColor(style_.labelColor(false)),
                                AppStyle::cssColor(style_.background(false, false).rgba())));
}

void ToolbarButton::measureBounds() {
    if (!tracker_) return;
    // If the window bounds cannot be determined, the tracker keeps the last frame it was given.
    if (const std::optional<WindowRect> bounds = windowBounds(*this)) tracker_->setButtonBounds(*bounds);
}

void ToolbarButton::showPopoverChanged(bool show) {
    if (!show) {
        closePopover();
        return;
    }
    // A repeated "show" must not replace the open popover, because the layer still holds the
    // address of the current one.
    if (popover_) return;
    PopoverLayer* layer = PopoverLayer::of(*this);
    if (layer == nullptr) {
        platform::Logger(platform::Logger::defaultSubsystem(), "Popover")
            .error("A toolbar popover has no layer to be drawn in");
        return;
    }
    popover_ = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL);
    popover_->add_css_class("tamsel-toolbar-popover");
    popover_->set_halign(Gtk::Align::START);
    popover_->set_valign(Gtk::Align::START);
    // The content draws its own container and shadow.
    setStyle(*popover_, "* { background: none; padding: 0; }");
    // Remembering comes before the content is made and enters the window, so it sees the state
    // from before the popover could affect the focus.
    focusReturn_.remember(*this);
    content_ = provider_->makePopoverView();
    if (content_) popover_->append(content_->widget());
    // The subscription lasts as long as this popover; closePopover() drops it, so a closed popover
    // hears no clicks.
    popoverClicks_ = provider_->popoverInteractionDetected.subscribe(
        [this](const std::optional<platform::ui::WindowPoint>& point) { popoverInteraction(point); });
    layer->present(*popover_, *this, popoverPlacement(toolbarPosition));
}

void ToolbarButton::popoverInteraction(const std::optional<platform::ui::WindowPoint>& point) {
    if (!popover_) return;
    // A click before the popover has its place cannot be told inside or out: it stays.
    std::optional<WindowRect> frame = windowBounds(*popover_);
    // A width of zero means the popover has not been laid out; its frame is dropped so that it is
    // not compared with the click as if it were real.
    if (frame && frame->width <= 0) frame.reset();
    // Closing goes through the provider's flag instead of calling closePopover() directly, so the
    // flag, the button's look and the widget cannot disagree.
    if (popoverClosesOn(point, frame)) provider_->showPopover.set(false);
}

// The order matters. Clicks are cut off first, then focus is handed back while the popover is
// still in the window. The layer is looked up from the popover rather than the button, which may
// already have lost its parent during destruction. The content's widget leaves the box before its
// owner is destroyed, and the box goes last, once the layer has forgotten its address. Calling it
// with nothing open does nothing.
void ToolbarButton::closePopover(bool giveFocusBack) {
    if (!popover_) return;
    popoverClicks_.reset();
    if (giveFocusBack) focusReturn_.restoreFrom(*popover_);
    if (PopoverLayer* layer = PopoverLayer::of(*popover_)) layer->dismiss(*popover_);
    if (content_) popover_->remove(content_->widget());
    content_.reset();
    popover_.reset();
}

ToggleButton::ToggleButton(ToggleButtonModel model_, ToolbarActionHandler& handler_)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0), model(std::move(model_)), handler(handler_) {
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);
    set_hexpand(false);
    set_margin(0);
    const std::string identifier = model.accessibilityIdentifier();
    platform::ui::identifyControl(*this, identifier, identifier);
    setStyle(*this, "* { padding: 2px; background-color: #E6E6E6; border-radius: 8px; }");
    const auto makeSegment = [this](const ToolbarButtonModel& segment) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->set_focus_on_click(false);
        const platform::ui::AppIcon icon = buttonIcon(segment.action);
        // The toggle carries the identifier; a segment is known by its text.
        setControlIdentity(*button, std::nullopt, icon.accessibility.text, segment.action.helpText());
        auto* view = Gtk::make_managed<platform::ui::AppIconView>(icon);
        Gtk::Box& framed = view->framed(14, 16, 24);
        FixedFontViewModifier{FixedFont{AppStyle::fonts().body}}.apply(framed);
        framed.set_margin(4);
        button->set_child(framed);
        // The click handler holds its own copy of the action. The segment's look changes only when
        // the binding reports the new value.
        button->signal_clicked().connect([this, action = segment.action] { handler.perform(action); });
        append(*button);
        return button;
    };
    // makeSegment appends as it goes, so these two calls also fix the visual order: the enabled
    // segment comes first.
    first_ = makeSegment(model.enabledButtonModel);
    second_ = makeSegment(model.disabledButtonModel);
    binding_ = handler.toggleBinding(model.option).connectChanged([this](bool) { refresh(); });
    refresh();
}

ToggleButton::~ToggleButton() {
    // The binding's lambda captures this and would otherwise outlive the toggle.
    binding_.disconnect();
}

void ToggleButton::refresh() {
    const bool value = handler.toggleBinding(model.option).get();
    // Exactly one segment is on at a time: with the option true, first_ gets true and second_
    // false; with it false, the reverse.
    for (auto [button, isOn] : {std::pair{first_, value}, std::pair{second_, !value}}) {
        const ToggleButtonStyle look{
            isOn, buttonColors(isOn ? model.enabledButtonModel.action : model.disabledButtonModel.action,
                               toolbarBaseColors())};
        if (isOn)
            button->add_css_class("selected");
        else
            button->remove_css_class("selected");
        // The style class is invisible to assistive technology, so the pressed state is reported
        // separately. The -1 ends GTK's variable argument list and must stay last.
        gtk_accessible_update_state(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_STATE_PRESSED,
                                    isOn ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
        setStyle(*button, fmt::format("* {{ {0} padding: 0; border-radius: 8px; color: {1}; background-color: {2}; }}\n"
                                      "*:active {{ background-color: {3}; transform: scale(0.95); }}\n",
                                      kPlain, AppStyle::cssColor(look.labelColor()),
                                      AppStyle::cssColor(look.background(false).rgba()),
                                      AppStyle::cssColor(look.background(true).rgba())));
    }
}

}  // namespace tamsel::ui
