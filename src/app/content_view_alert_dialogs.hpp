#pragma once

// The main window's two alerts as modal windows over it (content_view_alerts and content_view_model
// hold what they say and decide).
//
//   auto* consent = ConsentAlertDialog::present(window, consentModel);   // closes itself once
//                                                                          // nothing is held
//   sigc::connection failures = LoadFailureAlertDialog::presentWhenFailed(window, contentModel);
//
// Each window destroys itself when it closes. Main thread.

#include <functional>
#include <string_view>
#include <vector>

#include <gtkmm.h>
#include <sigc++/connection.h>

#include "app/content_view_alerts.hpp"
#include "app/content_view_model.hpp"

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
    // Presents the alert over `parent` while the model says a load failure stands (at once when
    // one stands already). The alert follows the model's state and closes when the failure ends;
    // it has no other way to close, since the canvas behind it cannot be used until the person
    // has chosen. Disconnect before the model or the window goes.
    static sigc::connection presentWhenFailed(Gtk::Window& parent, ContentViewModel& model);
    ~LoadFailureAlertDialog() override;

    static constexpr const char* kName = "alert.loadFailure";

private:
    LoadFailureAlertDialog(Gtk::Window& parent, ContentViewModel& model);
    void refresh();

    ContentViewModel& model_;
    bool closing_ = false;
    Gtk::Label title_;
    Gtk::Label message_;
    Gtk::Label detail_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 16};
    std::vector<sigc::connection> connections_;
};

}  // namespace tamsel::app
