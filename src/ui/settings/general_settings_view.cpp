/*
 * Puts the updater's settings on two cards. Each control hands its click to the UpdaterWrapper,
 * and a change of any of the four observed values runs refresh(), which sets all controls from the
 * wrapper again. Setting a toggle from code emits the same signal as a click, so refreshing_ marks
 * the writes that come from refresh(). The wrapper is held by reference and has to outlive the
 * page.
 */
#include "ui/settings/general_settings_view.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include "platform/ui/control_identity.hpp"
#include "ui/settings/settings_views.hpp"

namespace tamsel::ui {

std::string GeneralSettingsView::lastCheckText(const std::optional<std::chrono::system_clock::time_point>& date,
                                               const std::string& locale) {
    if (!date) return "Never";
    const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    // The caller owns the formatter ICU returns, and creation can yield null, hence the check
    // before it is used.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, where));
    if (!format) return "Never";
    // ICU's UDate is a count of milliseconds since the start of 1970 in UTC, so finer clock ticks
    // are cut off: 1,500,700 microseconds become 1500. The formatter turns that into local time.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(millis), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

GeneralSettingsView::GeneralSettingsView(accounts::UpdaterWrapper& updater)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 16), updater_(updater) {
    set_margin(20);
    set_valign(Gtk::Align::START);
    auto* cards = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);

    auto* checkRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    checkRow->append(*Gtk::make_managed<Gtk::Label>("Last check:"));
    lastCheck_.add_css_class("dim-label");
    checkRow->append(lastCheck_);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    // The empty box takes the spare width and so pushes the button to the far end of the row.
    spacer->set_hexpand(true);
    checkRow->append(*spacer);
    check_.set_label("Check for Updates Now");
    platform::ui::identifyControl(check_, kCheckUpdatesIdentifier, "Check for Updates Now");
    check_.signal_clicked().connect([this] { updater_.checkForUpdates(); });
    checkRow->append(check_);
    cards->append(*Gtk::make_managed<SettingsSection>(*checkRow));

    auto* autoRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    autoCheck_.set_label("Automatically check for updates");
    platform::ui::identifyControl(autoCheck_, kAutoCheckIdentifier, "Automatically check for updates");
    autoCheck_.signal_toggled().connect([this] {
        // Without the flag, refresh() setting the switch would write the value straight back to
        // the wrapper.
        if (!refreshing_) updater_.setAutomaticallyChecksForUpdates(autoCheck_.get_active());
    });
    autoRow->append(autoCheck_);
    auto* autoSpacer = Gtk::make_managed<Gtk::Box>();
    autoSpacer->set_hexpand(true);
    autoRow->append(*autoSpacer);
    // A segmented choice: three linked buttons, at most one of them down.
    auto* segments = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    segments->add_css_class("linked");
    // kIntervals and intervals_ are paired by index and both have three entries; another interval
    // means enlarging both arrays.
    for (std::size_t index = 0; index < kIntervals.size(); ++index) {
        Gtk::ToggleButton& button = intervals_[index];
        button.set_label(kIntervals[index].label);
        button.signal_toggled().connect([this, index] {
            if (refreshing_) return;
            // With Daily down, a click on Weekly writes 604800, and refresh() then lets Daily up
            // once the wrapper holds that value. A second click on Daily lets the button up, so
            // nothing is written and refresh() presses it again.
            if (intervals_[index].get_active()) {
                updater_.setUpdateCheckInterval(kIntervals[index].seconds);
            }
            // A segment is never let up by a click: the wrapper's value decides what is down.
            refresh();
        });
        segments->append(button);
    }
    autoRow->append(*segments);
    cards->append(*Gtk::make_managed<SettingsSection>(*autoRow));
    append(*cards);

    connections_.push_back(updater_.lastUpdateCheckDate().changed().connect(
        [this](const std::optional<std::chrono::system_clock::time_point>&) { refresh(); }));
    connections_.push_back(updater_.canCheckForUpdates().changed().connect([this](bool) { refresh(); }));
    connections_.push_back(updater_.automaticallyChecksForUpdates().changed().connect([this](bool) { refresh(); }));
    connections_.push_back(updater_.updateCheckInterval().changed().connect([this](double) { refresh(); }));
    refresh();
}

GeneralSettingsView::~GeneralSettingsView() {
    // The handlers capture this and hang on the wrapper's signals, which go on firing after the
    // page is gone.
    for (auto& connection : connections_) connection.disconnect();
}

void GeneralSettingsView::refresh() {
    // GTK emits toggled inside set_active(), so every signal caused below arrives before the flag
    // is cleared at the end, and the handlers drop it.
    refreshing_ = true;
    lastCheck_.set_text(lastCheckText(updater_.lastUpdateCheckDate().get()));
    check_.set_sensitive(updater_.canCheckForUpdates().get());
    autoCheck_.set_active(updater_.automaticallyChecksForUpdates().get());
    const double interval = updater_.updateCheckInterval().get();
    for (std::size_t index = 0; index < kIntervals.size(); ++index) {
        // Comparing doubles for equality works here because whole seconds of this size are exact.
        // An interval outside the list, say 7200, leaves all three buttons up.
        intervals_[index].set_active(kIntervals[index].seconds == interval);
    }
    refreshing_ = false;
}

}  // namespace tamsel::ui
