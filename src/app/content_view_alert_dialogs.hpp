#pragma once

// The main window's two alerts as modal windows over it (content_view_alerts and content_view_model
// hold what they say and decide).
//
//   sigc::connection consent = ConsentAlertDialog::presentWhenHeld(window, consentModel);
//   sigc::connection failures = LoadFailureAlertDialog::presentWhenFailed(window, contentModel);
//
// Each window destroys itself when it closes. Main thread.

#include <functional>
#include <utility>
#include <vector>

#include <gtkmm.h>
#include <sigc++/connection.h>

#include "app/content_view_alerts.hpp"
#include "app/content_view_model.hpp"

namespace tamsel::app {

// A modal alert over `parent` that follows a model through the connections it is given and
// closes itself: once told to close, it stops following and hides after the signal that told it
// has returned, and goes once hidden. A close from outside (the window manager's) runs
// `closeAnswer`, one of the alert's own answers, which closes it as its button would.
class ModelAlertWindow : public Gtk::Window {
public:
    ~ModelAlertWindow() override;

protected:
    ModelAlertWindow(Gtk::Window& parent, const char* name, std::function<void()> closeAnswer);
    void follow(sigc::connection connection) { connections_.push_back(std::move(connection)); }
    // Once; later calls do nothing.
    void close();
    bool isClosing() const { return closing_; }

private:
    bool closing_ = false;
    std::vector<sigc::connection> connections_;
};

class ConsentAlertDialog : public ModelAlertWindow {
public:
    // Presents the alert over `parent` whenever a generation comes to be held while none shows.
    // Closing it cancels. Disconnect before the model or the window goes.
    static sigc::connection presentWhenHeld(Gtk::Window& parent, ConsentAlertModel& model);

    // Widget names, for automation and tests.
    static constexpr const char* kName = "alert.consent";

private:
    ConsentAlertDialog(Gtk::Window& parent, ConsentAlertModel& model);
    void refresh();

    ConsentAlertModel& model_;
    Gtk::CheckButton checkbox_;
    Gtk::Button acknowledge_;
};

class LoadFailureAlertDialog : public ModelAlertWindow {
public:
    // Presents the alert over `parent` while the model says a load failure stands (at once when
    // one stands already). The alert follows the model's state and closes when the failure ends;
    // it has no other way to close, since the canvas behind it cannot be used until the person
    // has chosen: closing it counts as the choice the model names for it. Disconnect before the
    // model or the window goes.
    static sigc::connection presentWhenFailed(Gtk::Window& parent, ContentViewModel& model);

    static constexpr const char* kName = "alert.loadFailure";

private:
    LoadFailureAlertDialog(Gtk::Window& parent, ContentViewModel& model);
    void refresh();

    ContentViewModel& model_;
    Gtk::Label title_;
    Gtk::Label message_;
    Gtk::Label detail_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 16};
};

}  // namespace tamsel::app
