#pragma once

// The page every provider key tab is: the consent until it is confirmed, then the key field, the
// key's error line and whatever the tab shows below it (account figures). The behaviour is the
// KeyTabModel's; this view shows it and hands it the person's edits. Each showing of the page
// loads the stored key again.
//
// Main thread only.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "ui/settings/ai_consent.hpp"
#include "ui/settings/ai_consent_view.hpp"
#include "ui/settings/key_input_field.hpp"
#include "ui/settings/key_tab_model.hpp"

namespace tamsel::ui {

struct KeyTabViewOptions {
    std::string title;                   // the empty field's placeholder
    std::optional<std::string> helpURL;  // no help button without
    std::string fieldIdentifier;         // empty: the field is not named
    std::string errorIdentifier;         // empty: the error line is not named
    bool showKeyErrorLine = true;        // false: `details` shows the errors itself
    // Fills the area below the error line again after every change of the tab's state.
    std::function<void(Gtk::Box& details, KeyTabModel& model)> details;
};

class KeyTabView : public Gtk::Box {
public:
    KeyTabView(std::unique_ptr<KeyTabModel> model, AIFeaturesConsentState& consent, KeyTabViewOptions options);
    ~KeyTabView() override;

    KeyTabModel& model() { return *model_; }
    KeyInputView& field() { return field_; }
    // Nothing while there is no error to show.
    Gtk::Widget* errorLine() { return errorLine_; }
    bool showsConsent() const { return consentView_.get_visible(); }
    AIFeaturesConsentView& consentView() { return consentView_; }

private:
    void refresh();
    void refreshConsent();

    std::unique_ptr<KeyTabModel> model_;
    AIFeaturesConsentState& consent_;
    KeyTabViewOptions options_;
    AIFeaturesConsentView consentView_;
    Gtk::Box form_{Gtk::Orientation::VERTICAL, 6};
    KeyInputView field_;
    Gtk::Box errorArea_{Gtk::Orientation::VERTICAL};
    Gtk::Widget* errorLine_ = nullptr;
    std::string shownKey_;
    Gtk::Box details_{Gtk::Orientation::VERTICAL, 6};
    std::vector<sigc::connection> connections_;
};

}  // namespace tamsel::ui
