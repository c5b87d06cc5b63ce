#pragma once

// The main window's two alerts as modal windows over it (content_view_alerts holds what they say
// and decide).
//
//   auto* consent = ConsentAlertDialog::present(window, consentModel);   // closes itself once
//                                                                          // nothing is held
//   LoadFailureAlertDialog::present(window, LoadFailureState::unloadableFileDetected, "Sketches",
//                                   [&](LoadFailureResponse response) { ... });
//
// Each window destroys itself when it closes. Main thread.

#include <functional>
#include <string_view>

#include <gtkmm.h>
#include <sigc++/connection.h>

#include "app/content_view_alerts.hpp"

namespace tamsel::app {

class ConsentAlertDialog : public Gtk::Window {
public:
    // The model must outlive the window while it shows.
    static ConsentAlertDialog* present(Gtk::Window& parent, ConsentAlertModel& model);
    // Presents the alert over `parent` whenever a generation comes to be held while none shows.
    // Disconnect before the model or the window goes.
    static sigc::connection presentWhenHeld(Gtk::Window& parent, ConsentAlertModel& model);
    ~ConsentAlertDialog() override;

    // Widget names, for automation and tests.
    static constexpr const char* kName = "alert.consent";

private:
    ConsentAlertDialog(Gtk::Window& parent, ConsentAlertModel& model);
    void refresh();

    ConsentAlertModel& model_;
    bool closing_ = false;
    Gtk::CheckButton checkbox_;
    Gtk::Button acknowledge_;
    std::vector<sigc::connection> connections_;
};

class LoadFailureAlertDialog : public Gtk::Window {
public:
    // `respond` is called once, with the button pressed; the window has no other way to close, since
    // the canvas behind it cannot be used until the user has chosen.
    static LoadFailureAlertDialog* present(Gtk::Window& parent, LoadFailureState state, std::string_view collectionName,
                                           std::function<void(LoadFailureResponse)> respond);

    static constexpr const char* kName = "alert.loadFailure";

private:
    LoadFailureAlertDialog(Gtk::Window& parent, const LoadFailureAlertContent& content,
                           std::function<void(LoadFailureResponse)> respond);

    std::function<void(LoadFailureResponse)> respond_;
};

}  // namespace tamsel::app
