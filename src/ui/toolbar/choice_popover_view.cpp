/*
 * Lays out a popover's choices as a grid of toolbar buttons under an optional title and tells its
 * owner, from an idle callback, that a choice was clicked. An optional observable drives the
 * opacity of the whole box: fadeTo() applies a rise at once and animates a fall. The destructor
 * ends the idle callback, the observable's connection and the animation, since all three capture
 * this.
 */
#include "ui/toolbar/choice_popover_view.hpp"

#include <algorithm>

#include "platform/ui/app_style.hpp"
#include "platform/ui/control_identity.hpp"

namespace tamsel::ui {

namespace {

constexpr double kFadeSeconds = 0.2;

}  // namespace

ChoicePopoverView::ChoicePopoverView(Content content, ToolbarActionHandler& handler,
                                     std::function<void()> didHandleAction, platform::Observable<double>* opacity)
    : box_(Gtk::Orientation::VERTICAL, 8), didHandleAction_(std::move(didHandleAction)) {
    box_.set_name(content.name);
    if (content.title) {
        auto* title = Gtk::make_managed<Gtk::Label>(*content.title);
        title->set_halign(Gtk::Align::START);
        platform::ui::AppStyle::setWidgetStyleSheet(*title, "tamsel-popover-title",
                                                    "* { color: #666666; font-size: 0.9em; }");
        box_.append(*title);
    }
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_row_spacing(4);
    grid->set_column_spacing(4);
    // At least one column, because the count is a divisor below.
    const int columns = std::max(1, content.columns);
    for (std::size_t index = 0; index < content.choices.size(); ++index) {
        const ToolbarButtonModel& choice = content.choices[index];
        auto* button = Gtk::make_managed<ToolbarButton>(choice, handler);
        // Choices have no identifier of their own in the toolbar's vocabulary: they are named after
        // their action, so automation and tests can still find each one.
        const std::string label = buttonIcon(choice.action).accessibility.text;
        platform::ui::identifyControl(*button, "toolbar.choice." + choice.action.id(), label, label,
                                      choice.action.helpText());
        // After the button's own handler: the action has been performed when the provider hears of it.
        button->signal_clicked().connect([this] {
            // A second click before the idle callback runs replaces the queued report, so the
            // owner hears once.
            handled_.disconnect();
            handled_ = Glib::signal_idle().connect([this] {
                if (didHandleAction_) didHandleAction_();
                return false;
            });
        });
        // Filled row by row: with 3 columns, index 4 lands in column 1 of row 1.
        grid->attach(*button, static_cast<int>(index) % columns, static_cast<int>(index) / columns);
        buttons_.push_back(button);
    }
    box_.append(*grid);
    if (opacity != nullptr) {
        box_.set_opacity(opacity->get());
        fadeTarget_ = opacity->get();
        opacityChanged_ = opacity->changed().connect([this](double value) { fadeTo(value); });
    }
}

ChoicePopoverView::~ChoicePopoverView() {
    handled_.disconnect();
    opacityChanged_.disconnect();
    if (tick_ != 0) box_.remove_tick_callback(tick_);
}

void ChoicePopoverView::fadeTo(double target) {
    // A new target replaces a running fade and continues from the opacity reached so far.
    if (tick_ != 0) {
        box_.remove_tick_callback(tick_);
        tick_ = 0;
    }
    fadeTarget_ = target;
    if (target >= box_.get_opacity() || !box_.get_mapped()) {
        box_.set_opacity(target);
        return;
    }
    fadeFrom_ = box_.get_opacity();
    fadeStart_ = g_get_monotonic_time();
    tick_ = box_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        // The clock counts microseconds. After 0.1 s t is 0.5 and eased is 0.75, so a fade from 1
        // to 0.4 stands at 0.55.
        const double t = std::clamp((g_get_monotonic_time() - fadeStart_) / (kFadeSeconds * 1e6), 0.0, 1.0);
        const double eased = 1 - (1 - t) * (1 - t);  // ease-out
        box_.set_opacity(fadeFrom_ + (fadeTarget_ - fadeFrom_) * eased);
        if (t < 1) return true;
        // Returning false removes the callback, so the id is cleared first; otherwise the
        // destructor or the next fadeTo() would remove it again.
        tick_ = 0;
        return false;
    });
}

}  // namespace tamsel::ui
