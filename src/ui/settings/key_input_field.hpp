#pragma once

// The one entry control for secret codes (provider API keys, the Vantapass code): a capsule with a
// monospaced, masked entry line, a button that reveals or hides the text, an optional help button
// that opens the provider's page, and a glow around the capsule that tells the code's state: none
// while there is nothing to judge, green for a good code, red for a bad one, a colour cycle while a
// check runs.
//
// The control only shows and edits. The caller watches textEdited(), runs its own checks and feeds
// the verdict back through setState(). Text the program writes (setText) is never reported as an
// edit: GTK passes through the empty text while it replaces a text, and that must never look like
// the person clearing a key. For the same reason a person's edit is reported once the event that
// made it is over, with the text as it then stands, so a paste over a selection arrives as the new
// text and not as an empty one first.
//
// Main thread only.

#include <gtkmm.h>

#include <optional>
#include <string>
#include <string_view>

#include <sigc++/signal.h>

namespace tamsel::ui {

class KeyInputView : public Gtk::Box {
public:
    enum class Glow { clear, green, red, rainbow };

    // A running check wins; an empty line shows no colour whatever the verdict; no verdict shows
    // none; otherwise green for true and red for false.
    static Glow glowFor(bool isLoading, std::string_view text, std::optional<bool> isValid);
    static std::string_view cssClass(Glow glow);

    // The reveal button carries this name wherever the control is used.
    static constexpr const char* kToggleName = "settings.openai.keyToggle";
    static constexpr const char* kHelpName = "settings.keyHelp";

    // `title`: the placeholder of the empty line, shown as it is. `helpURL`: no help button when
    // absent.
    KeyInputView(std::string title, std::optional<std::string> helpURL);
    ~KeyInputView() override;

    // Names the entry line, the part a person types into, for tests and screen readers.
    void identify(std::string_view identifier);

    // The caller's verdict on the stored code (none: no verdict) and whether a check runs.
    void setState(std::optional<bool> isValid, bool isLoading);

    // Writes the text as the program does: not reported, and it drops an edit not yet reported.
    void setText(const std::string& text);
    std::string text() const;

    // The person's edits, with the text they left.
    sigc::signal<void(const std::string&)>& textEdited() { return textEdited_; }

    bool isTextVisible() const { return visible_; }
    void setTextVisible(bool visible);

    Glow glow() const { return glow_; }
    Gtk::Entry& entry() { return entry_; }
    Gtk::Button& visibilityToggle() { return toggle_; }
    Gtk::Button* helpButton() { return help_; }

private:
    void edited();
    void report();
    void updateGlow();

    std::optional<std::string> helpURL_;
    Gtk::Box capsule_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Button* help_ = nullptr;
    Gtk::Entry entry_;
    Gtk::Button toggle_;
    bool visible_ = false;
    bool programWrite_ = false;
    std::optional<bool> isValid_;
    bool isLoading_ = false;
    Glow glow_ = Glow::clear;
    std::string reported_;  // the last text the caller knows of
    sigc::connection pending_;
    sigc::signal<void(const std::string&)> textEdited_;
};

}  // namespace tamsel::ui
