#pragma once

// The General page: the software updates. When the last check ran, a button that checks now, the
// automatic-check switch and the interval of those checks. The controls keep no state of their
// own: each shows and writes a value of the updater wrapper, so they follow every change the
// updater makes by itself too.
//
// Main thread only.

#include <gtkmm.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "accounts/update_wrapper/updater_wrapper.hpp"

namespace tamsel::ui {

class GeneralSettingsView : public Gtk::Box {
public:
    static constexpr const char* kCheckUpdatesIdentifier = "settings.general.checkUpdates";
    static constexpr const char* kAutoCheckIdentifier = "settings.general.autoCheckToggle";

    struct Interval {
        const char* label;
        double seconds;
    };
    static constexpr std::array<Interval, 3> kIntervals{{{"Hourly", 3600}, {"Daily", 86400}, {"Weekly", 604800}}};

    // "Never" without a date; else the date in numeric form and the time in short form, in the
    // given locale ("" is the user's).
    static std::string lastCheckText(const std::optional<std::chrono::system_clock::time_point>& date,
                                     const std::string& locale = "");

    explicit GeneralSettingsView(accounts::UpdaterWrapper& updater);
    ~GeneralSettingsView() override;

    Gtk::Label& lastCheck() { return lastCheck_; }
    Gtk::Button& checkButton() { return check_; }
    Gtk::CheckButton& autoCheck() { return autoCheck_; }
    // In the order of kIntervals.
    Gtk::ToggleButton& intervalButton(std::size_t index) { return intervals_[index]; }

private:
    void refresh();

    accounts::UpdaterWrapper& updater_;
    Gtk::Label lastCheck_;
    Gtk::Button check_;
    Gtk::CheckButton autoCheck_;
    std::array<Gtk::ToggleButton, 3> intervals_;
    bool refreshing_ = false;
    std::vector<sigc::connection> connections_;
};

}  // namespace tamsel::ui
