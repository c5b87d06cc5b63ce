#pragma once

// The consent text with its checkbox and acknowledge button, as the key and pass pages show it
// until the consent is confirmed. Ticking the box enables the button; the button stores the time,
// and the page then shows its form.
//
// Main thread only.

#include <gtkmm.h>

#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "ui/settings/ai_consent.hpp"

namespace tamsel::ui {

class AIFeaturesConsentView : public Gtk::Box {
public:
    static constexpr const char* kKeyPageAcknowledge = "Acknowledge & Enter API Key";

    AIFeaturesConsentView(AIFeaturesConsentState& consent, std::string acknowledgeTitle);
    ~AIFeaturesConsentView() override;

    Gtk::CheckButton& checkbox() { return checkbox_; }
    Gtk::Button& acknowledgeButton() { return acknowledge_; }

private:
    void refresh();

    AIFeaturesConsentState& consent_;
    Gtk::CheckButton checkbox_;
    Gtk::Button acknowledge_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tamsel::ui
