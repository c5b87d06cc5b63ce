/*
 * Builds two modal alerts over the main window and keeps them in step with their models. A
 * presenter listens to a model value and makes one alert at a time; the alert reads the model
 * again in refresh() after each change it follows, and closes itself when nothing is left to ask.
 * Buttons and outside closes only give the model an answer, and the resulting change of state is
 * what ends the alert. It then hides in one idle call and is deleted in a later one.
 */
#include "app/content_view_alert_dialogs.hpp"
#include "platform/ui/app_style.hpp"
#include "platform/ui/close_request.hpp"
#include "platform/ui/control_identity.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tamsel::app {

namespace {

// Button text needs its own white rule: the general label rule matches the label inside a button
// directly, and would beat the colour the button passes down.
constexpr const char* kStyle = R"css(
window.tamsel-alert, window.tamsel-alert > * { background-color: #ffffff; }
window.tamsel-alert label { color: #333333; font-size: 15pt; }
window.tamsel-alert label.alert-title { color: #000000; font-size: 24pt; font-weight: bold; }
window.tamsel-alert label.alert-large-title { color: #000000; font-size: 26pt; font-weight: 600; }
window.tamsel-alert label.alert-message { color: #000000; font-size: 17pt; }
window.tamsel-alert label.alert-detail { color: #555555; font-size: 12pt; }
window.tamsel-alert button.alert-primary { background: #000000; color: #ffffff; border-radius: 10px;
                                          padding: 8px 20px; font-weight: 600; }
window.tamsel-alert button.alert-primary label { color: #ffffff; }
window.tamsel-alert button.alert-primary:disabled { background: #b8b8b8; }
)css";

// The sheet is installed for the whole display, not for this window; its selectors all begin with
// window.tamsel-alert, so the class added here is what makes them apply.
void installStyle(Gtk::Window& window) {
    platform::ui::AppStyle::installDisplayStyleSheet(window.get_display()->gobj(), "tamsel-alert",
                                                     [] { return std::string(kStyle); });
    window.add_css_class("tamsel-alert");
}

// The control's name is also what a screen reader says of it.
void identify(Gtk::Widget& widget, const char* identifier, std::string_view label) {
    platform::ui::identifyControl(widget, identifier, label);
}

// The alert's content width, not the text, decides where the lines break: a label that asked for
// sixty characters of the alerts' large type would widen the alert past it.
Gtk::Label* wrappedLabel(std::string_view text, const char* cssClass = nullptr) {
    auto* label = Gtk::make_managed<Gtk::Label>(std::string(text));
    label->set_wrap(true);
    label->set_xalign(0);
    label->set_max_width_chars(1);
    if (cssClass) label->add_css_class(cssClass);
    return label;
}

// Presents, when it is due, the alert that `make` makes, unless one it made still shows.
std::function<void(bool due)> presentingOne(std::function<Gtk::Window*()> make) {
    // The flag is shared because copying a std::function copies its captures: with a plain bool
    // each copy would keep its own flag. presentWhenFailed connects one copy and calls another,
    // and a failure could then get two alerts.
    return [make = std::move(make), showing = std::make_shared<bool>(false)](bool due) {
        if (!due || *showing) return;
        *showing = true;
        Gtk::Window* alert = make();
        alert->signal_hide().connect([showing] { *showing = false; });
        alert->present();
    };
}

}  // namespace

// Create it with new: hiding ends in delete this. The deletion waits for an idle call because
// destroying the window inside its own hide signal would free it while the signal is still being
// emitted.
ModelAlertWindow::ModelAlertWindow(Gtk::Window& parent, const char* name, std::function<void()> closeAnswer) {
    set_name(name);
    set_transient_for(parent);
    set_modal(true);
    set_resizable(false);
    set_deletable(false);
    // Without a title-bar button a window manager still closes it (Alt+F4, its own menu).
    platform::ui::answerCloseRequest(gobj(), std::move(closeAnswer));
    installStyle(*this);
    // Each alert owns itself and goes when it is hidden.
    signal_hide().connect([this] { Glib::signal_idle().connect_once([this] { delete this; }); });
}

// Also covers a window destroyed without close(): the followed handlers capture this, and one left
// connected would run on a dead object.
ModelAlertWindow::~ModelAlertWindow() {
    for (auto& connection : connections_) connection.disconnect();
}

// Stands in for Gtk::Window::close(), which would send a close request and so run the close
// answer. Following ends at once, while hiding waits for an idle call, so no later change touches
// an alert on its way out.
void ModelAlertWindow::close() {
    if (std::exchange(closing_, true)) return;
    for (auto& connection : connections_) connection.disconnect();
    Glib::signal_idle().connect_once([this] { hide(); });
}

sigc::connection ConsentAlertDialog::presentWhenHeld(Gtk::Window& parent, ConsentAlertModel& model) {
    // At most one alert: it stays while the holder holds anything, and a newer request only
    // replaces what it will hand over.
    auto present = presentingOne([&parent, &model] { return new ConsentAlertDialog(parent, model); });
    // Only changes are heard: a generation held before this call brings up no alert until the
    // holder changes again.
    return model.pending().changed().connect(
        [present](const std::optional<PendingGeneration>& held) { present(held.has_value()); });
}

// model_ is bound after the base class is built, so the close answer reads it only when a close
// request comes.
ConsentAlertDialog::ConsentAlertDialog(Gtk::Window& parent, ConsentAlertModel& model)
    : ModelAlertWindow(parent, kName, [this] { model_.cancel(); }), model_(model) {
    set_title(std::string(ConsentAlertModel::kTitle));

    auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 32);
    stack->set_margin(32);
    stack->set_size_request(560, -1);
    stack->set_halign(Gtk::Align::CENTER);

    auto* title = Gtk::make_managed<Gtk::Label>(std::string(ConsentAlertModel::kTitle));
    title->add_css_class("alert-title");
    stack->append(*title);

    auto* consent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 32);
    consent->append(*wrappedLabel(ui::AIFeaturesConsentText::kIntroduction));
    auto* bullets = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    for (std::string_view text : ui::AIFeaturesConsentText::kBullets) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* bullet = Gtk::make_managed<Gtk::Label>(std::string(ui::AIFeaturesConsentText::kBullet));
        bullet->set_valign(Gtk::Align::START);
        row->append(*bullet);
        auto* label = wrappedLabel(text);
        // The label asks for one character of width, so it has to expand to get the rest of the
        // row.
        label->set_hexpand(true);
        row->append(*label);
        bullets->append(*row);
    }
    consent->append(*bullets);

    checkbox_.set_label(std::string(ui::AIFeaturesConsentText::kCheckbox));
    identify(checkbox_, ui::AIFeaturesConsentText::kCheckboxIdentifier.data(), ui::AIFeaturesConsentText::kCheckbox);
    consent->append(checkbox_);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
    buttons->set_halign(Gtk::Align::CENTER);
    acknowledge_.set_label(std::string(ConsentAlertModel::kAcknowledge));
    acknowledge_.add_css_class("alert-primary");
    identify(acknowledge_, ui::AIFeaturesConsentText::kAcknowledgeIdentifier.data(), ConsentAlertModel::kAcknowledge);
    buttons->append(acknowledge_);
    auto* cancel = Gtk::make_managed<Gtk::Button>(std::string(ui::AIFeaturesConsentText::kCancel));
    cancel->add_css_class("flat");
    identify(*cancel, "settings.aiConsent.cancelButton", ui::AIFeaturesConsentText::kCancel);
    buttons->append(*cancel);
    consent->append(*buttons);
    stack->append(*consent);
    set_child(*stack);

    checkbox_.signal_toggled().connect([this] { model_.setChecked(checkbox_.get_active()); });
    acknowledge_.signal_clicked().connect([this] { model_.acknowledge(); });
    cancel->signal_clicked().connect([this] { model_.cancel(); });

    follow(model_.pending().changed().connect([this](const std::optional<PendingGeneration>&) { refresh(); }));
    auto& consentState = model_.consent();
    // The consent state hands out const observables; the cast serves only to subscribe, and
    // nothing is written through it.
    follow(const_cast<platform::Observable<bool>&>(consentState.didConsent()).changed().connect([this](bool) {
        refresh();
    }));
    follow(const_cast<platform::Observable<std::optional<double>>&>(consentState.confirmConsentTimestamp())
               .changed()
               .connect([this](const std::optional<double>&) { refresh(); }));
    refresh();
}

void ConsentAlertDialog::refresh() {
    // GTK signals a toggle only on a real change, so this write and the toggle handler's
    // setChecked do not keep calling each other.
    checkbox_.set_active(model_.consent().didConsent().get());
    acknowledge_.set_sensitive(model_.canAcknowledge());
    // Handing over, or cancelling, empties the holder; the alert then has nothing left to ask.
    if (!model_.isPresented() || model_.consent().isConfirmed()) close();
}

sigc::connection LoadFailureAlertDialog::presentWhenFailed(Gtk::Window& parent, ContentViewModel& model) {
    // At most one alert: it follows the model's state until the failure ends.
    auto present = presentingOne([&parent, &model] { return new LoadFailureAlertDialog(parent, model); });
    sigc::connection connection = model.isLoadFailurePresented.changed().connect(present);
    // A failure from before the connection will signal no change, so the present value is passed
    // in by hand. The shared flag keeps this from adding a second alert.
    present(model.isLoadFailurePresented.get());
    return connection;
}

LoadFailureAlertDialog::LoadFailureAlertDialog(Gtk::Window& parent, ContentViewModel& model)
    : ModelAlertWindow(parent, kName, [this] { model_.closeLoadFailureAlert(); }), model_(model) {
    auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 32);
    stack->set_margin(32);
    stack->set_size_request(620, -1);
    for (auto [label, cssClass] : {std::pair{&title_, "alert-large-title"}, std::pair{&message_, "alert-message"},
                                   std::pair{&detail_, "alert-detail"}}) {
        label->set_wrap(true);
        label->set_xalign(0);
        label->set_max_width_chars(60);
        label->add_css_class(cssClass);
        stack->append(*label);
    }
    buttons_.set_valign(Gtk::Align::CENTER);
    stack->append(buttons_);
    set_child(*stack);

    // One choice may change several of these values, and refresh() then runs for each. It
    // therefore has to be repeatable, which is why it removes the old buttons before adding new
    // ones.
    follow(model_.isLoadFailurePresented.changed().connect([this](bool) { refresh(); }));
    follow(model_.loadFailureAlertState.changed().connect([this](LoadFailureState) { refresh(); }));
    follow(model_.loadFailureCause.changed().connect([this](const std::string&) { refresh(); }));
    follow(model_.isStoringUnloadable.changed().connect([this](bool) { refresh(); }));
    refresh();
}

void LoadFailureAlertDialog::refresh() {
    if (isClosing()) return;
    if (!model_.isLoadFailurePresented.get()) {
        close();
        return;
    }
    const LoadFailureAlertContent content = model_.loadFailureAlertContent();
    set_title(content.title);
    title_.set_text(content.title);
    message_.set_text(content.message);
    detail_.set_text(content.detail);
    // A hidden label takes no spacing, so an empty detail leaves no second 32-pixel gap above the
    // buttons.
    detail_.set_visible(!content.detail.empty());
    while (Gtk::Widget* child = buttons_.get_first_child()) buttons_.remove(*child);
    for (const auto& button : content.buttons) {
        auto* widget = Gtk::make_managed<Gtk::Button>(button.title);
        widget->add_css_class("alert-primary");
        // A button titled "Retry" is named "alert.loadFailure.Retry", so rewording a button also
        // changes the name that automation finds it by.
        identify(*widget, ("alert.loadFailure." + button.title).c_str(), button.title);
        // No second choice can be made while the collection is being stored; when
        // isStoringUnloadable changes back, refresh() runs again and makes usable buttons.
        widget->set_sensitive(!model_.isStoringUnloadable.get());
        // Handled once the click has returned: the choice may replace these buttons.
        widget->signal_clicked().connect([this, response = button.response] {
            // The response is copied into the idle call, which may run after the button and its
            // handler have gone.
            Glib::signal_idle().connect_once([this, response] { model_.respondToLoadFailure(response); });
        });
        buttons_.append(*widget);
    }
}

}  // namespace tamsel::app
