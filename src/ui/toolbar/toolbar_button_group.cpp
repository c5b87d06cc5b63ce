/*
 * Builds toolbar groups as trees of GTK boxes from view models, and the lighter button of the
 * title bar. The widgets share one action handler by reference, so it has to outlive them. A
 * horizontal group keeps pointers to its buttons and toggles so that refresh() can pass through to
 * them. After a layout its holder calls reportWidth(), which measures the buttons, drops small
 * changes and queues one idle callback with the new width.
 */
#include "ui/toolbar/toolbar_button_group.hpp"

#include "platform/ui/app_icon_view.hpp"
#include "platform/ui/app_style.hpp"
#include "ui/toolbar/popover_styles.hpp"
#include "ui/toolbar/toolbar_style.hpp"

namespace tamsel::ui {

// The body reads the member `model`, because the parameter `model_` has been moved from by then.
// `groupWidth` is the value the first measurement is compared with, so a group laid out at that
// width reports nothing.
ToolbarButtonGroup::ToolbarButtonGroup(ToolbarButtonGroupViewModel model_, ToolbarActionHandler& handler,
                                       std::function<void(double)> onWidth, double groupWidth, ToolbarPosition position)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 4),
      model(std::move(model_)),
      onWidth_(std::move(onWidth)),
      groupWidth_(groupWidth) {
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);
    set_hexpand(false);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_halign(Gtk::Align::CENTER);
    if (model.icon) {
        Gtk::Widget& icon = makeButtonGroupIcon(*model.icon);
        icon.set_valign(Gtk::Align::START);
        row->append(icon);
    }
    for (const ToolbarButtonModel& buttonModel : model.buttonModels) {
        auto* button = Gtk::make_managed<ToolbarButton>(buttonModel, handler, position);
        button->set_valign(Gtk::Align::START);
        row->append(*button);
        // The row owns the managed button; the vector only points at it, so the pointers are good
        // for as long as the row keeps its children.
        buttons_.push_back(button);
    }
    for (const ToggleButtonModel& toggleModel : model.toggleModels) {
        auto* toggle = Gtk::make_managed<ToggleButton>(toggleModel, handler);
        row->append(*toggle);
        toggles_.push_back(toggle);
    }
    append(*row);
    if (model.displayName) {
        auto* name = Gtk::make_managed<Gtk::Label>(*model.displayName);
        ButtonGroupLabelStyleModifier{}.apply(*name);
        name->set_margin_top(4);
        append(*name);
    }
    ButtonGroupContainerStyleModifier{}.apply(*this);
}

ToolbarButtonGroup::~ToolbarButtonGroup() {
    // A queued report captures `this`, so it must be cancelled before the members it reads are
    // gone.
    pendingReport_.disconnect();
}

void ToolbarButtonGroup::refresh() {
    for (ToolbarButton* button : buttons_) button->refresh();
    for (ToggleButton* toggle : toggles_) toggle->refresh();
}

void ToolbarButtonGroup::reportWidth() {
    // Done before the width check, since a button's frame can change while the group's width stays
    // the same.
    for (ToolbarButton* button : buttons_) button->measureBounds();
    const int width = get_width();
    // The change must exceed the threshold: with a threshold of 1, going from 200 to 201 is
    // ignored and 202 is accepted.
    if (!WidthGate::accepts(groupWidth_, width, devicePixel(*this))) return;
    // Stored even when nobody listens, so groupWidth() stays current.
    groupWidth_ = width;
    if (!onWidth_) return;
    // Whoever hears it may change the layout, which must not happen while it is being allocated.
    // Ahead of the toolbar's own width (a default idle): a group is measured before it is fitted.
    pendingReport_.disconnect();
    // Any earlier report was just cancelled, so at most one is queued however many layouts happen
    // before the loop is idle.
    pendingReport_ = Glib::signal_idle().connect(
        [this] {
            // Reads the member when it runs, not a width captured when it was queued.
            onWidth_(groupWidth_);
            // False removes the idle source after a single call.
            return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
}

VerticalToolbarButtonGroup::VerticalToolbarButtonGroup(VerticalToolbarButtonGroupViewModel model_,
                                                       ToolbarActionHandler& handler, ToolbarPosition position)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 4), model(std::move(model_)) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    column->set_halign(Gtk::Align::START);
    for (const ToolbarButtonModel& buttonModel : model.buttonModels) {
        auto* button = Gtk::make_managed<ToolbarButton>(buttonModel, handler, position);
        button->set_halign(Gtk::Align::START);
        column->append(*button);
        buttons_.push_back(button);
    }
    for (const ToggleButtonModel& toggleModel : model.toggleModels)
        column->append(*Gtk::make_managed<ToggleButton>(toggleModel, handler));
    append(*column);
}

void applyNavigationToolbarButtonLook(Gtk::Widget& button) {
    // The disabled rules name hover and active too, which makes them more specific than the plain
    // hover and active rules, so a disabled button gets no grey fill.
    const std::string sheet =
        "* { border: none; box-shadow: none; background-image: none; outline: none; min-width: 0; min-height: 0;"
        " padding: 0; border-radius: 4px; color: #000000; background-color: transparent; }\n"
        "*:hover { background-color: rgba(237,237,237,0.5); }\n"
        "*:active { background-color: #EDEDED; }\n"
        "*:disabled, *:disabled:hover, *:disabled:active { color: #999999; background-color: transparent; }\n";
    platform::ui::AppStyle::setWidgetStyleSheet(button, "tamsel-navigation-button", sheet);
}

NavigationToolbarButton::NavigationToolbarButton(ToolbarAction action_, std::optional<std::string> text,
                                                 ToolbarActionHandler& handler,
                                                 std::optional<platform::ui::AppIcon> iconOverride)
    : action(std::move(action_)), handler_(handler) {
    set_focus_on_click(false);
    // Uses the member `action`, as `action_` is already moved from.
    const platform::ui::AppIcon icon = iconOverride.value_or(buttonIcon(action));
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    row->append(*Gtk::make_managed<platform::ui::AppIconView>(icon));
    if (text) {
        auto* label = Gtk::make_managed<Gtk::Label>(*text);
        ToolbarTextStyle{}.apply(*label);
        row->append(*label);
    }
    row->set_margin(4);
    set_child(*row);
    // Without a text, the icon's accessibility text becomes the name, so an icon-only button is
    // still announced.
    setControlIdentity(*this, action.accessibilityIdentifier(), text.value_or(icon.accessibility.text),
                       action.helpText());
    applyNavigationToolbarButtonLook(*this);
    signal_clicked().connect([this] { handler_.perform(action); });
    refresh();
}

void NavigationToolbarButton::refresh() {
    // Nothing here subscribes to the handler, so the owner has to call this again whenever the
    // answer may have changed.
    set_sensitive(handler_.canPerform(action));
}

}  // namespace tamsel::ui
