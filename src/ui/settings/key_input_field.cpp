/*
 * Draws the masked key line and turns raw entry changes into single reports. A change of the entry
 * reaches edited(), which recolours the capsule at once and schedules report(); that emits
 * textEdited() only when the text differs from reported_. The caller answers through setState() or
 * setText(), and both end in updateGlow(), the one place that swaps the glow's CSS class.
 * programWrite_ tells the program's own writes from the person's.
 */
#include "ui/settings/key_input_field.hpp"

#include <glib.h>

#include "platform/logger.hpp"
#include "platform/ui/app_style.hpp"
#include "platform/ui/control_identity.hpp"

namespace tamsel::ui {
namespace {

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "KeyInputView"};
    return instance;
}

constexpr const char* kCapsuleClass = "tamsel-key-capsule";
constexpr const char* kEntryClass = "tamsel-key-entry";

// The glow is a shadow around the capsule; a change of colour fades over 0.3 s and the busy glow
// turns through the rainbow's colours once every 5 s.
constexpr const char* kStyleSheet = R"(
.tamsel-key-capsule { padding: 10px; border-radius: 999px; background-color: alpha(@theme_base_color, 0.85);
  border: 1px solid alpha(@theme_fg_color, 0.08); transition: box-shadow 300ms ease-in-out;
  box-shadow: 0 0 0 0 transparent; }
.tamsel-key-capsule.glow-green { box-shadow: 0 0 8px 3px alpha(#34C759, 0.85); }
.tamsel-key-capsule.glow-red { box-shadow: 0 0 8px 3px alpha(#FF3B30, 0.85); }
.tamsel-key-capsule.glow-rainbow { animation: tamsel-key-rainbow 5s linear infinite; }
@keyframes tamsel-key-rainbow {
  0% { box-shadow: 0 0 8px 3px #FF0000; } 14% { box-shadow: 0 0 8px 3px #FF9500; }
  28% { box-shadow: 0 0 8px 3px #FFCC00; } 42% { box-shadow: 0 0 8px 3px #34C759; }
  57% { box-shadow: 0 0 8px 3px #007AFF; } 71% { box-shadow: 0 0 8px 3px #AF52DE; }
  85% { box-shadow: 0 0 8px 3px #FF2D55; } 100% { box-shadow: 0 0 8px 3px #FF0000; } }
.tamsel-key-entry { font-family: monospace; font-size: 16px; min-height: 28px; background: none; border: none;
  box-shadow: none; outline: none; }
.tamsel-key-capsule button.flat { min-width: 28px; min-height: 28px; padding: 0; color: alpha(@theme_fg_color, 0.55); }
)";

// A failed launch allocates the GError, so it is read for the log and then freed with
// g_clear_error.
void openHelp(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error) == FALSE) {
        logger().error(std::string("Could not open the help page: ") + (error != nullptr ? error->message : ""));
        g_clear_error(&error);
    }
}

}  // namespace

KeyInputView::Glow KeyInputView::glowFor(bool isLoading, std::string_view text, std::optional<bool> isValid) {
    if (isLoading) return Glow::rainbow;
    if (text.empty() || !isValid) return Glow::clear;
    return *isValid ? Glow::green : Glow::red;
}

// Apart from glow-clear the names must match selectors in kStyleSheet; glow-clear has no rule
// there, so the capsule falls back to its own transparent shadow.
std::string_view KeyInputView::cssClass(Glow glow) {
    switch (glow) {
        case Glow::clear:
            return "glow-clear";
        case Glow::green:
            return "glow-green";
        case Glow::red:
            return "glow-red";
        case Glow::rainbow:
            return "glow-rainbow";
    }
    return "glow-clear";
}

KeyInputView::KeyInputView(std::string title, std::optional<std::string> helpURL)
    : Gtk::Box(Gtk::Orientation::VERTICAL), helpURL_(std::move(helpURL)) {
    platform::ui::AppStyle::installDisplayStyleSheet(gdk_display_get_default(), "tamsel-key-input",
                                                     [] { return std::string(kStyleSheet); });
    capsule_.add_css_class(kCapsuleClass);
    capsule_.set_valign(Gtk::Align::CENTER);
    capsule_.set_hexpand(true);
    if (helpURL_) {
        help_ = Gtk::make_managed<Gtk::Button>();
        help_->set_icon_name("help-about-symbolic");
        help_->set_has_frame(false);
        help_->add_css_class("flat");
        platform::ui::identifyControl(*help_, kHelpName, "Open help", {}, "Open help");
        help_->signal_clicked().connect([this] { openHelp(*helpURL_); });
        capsule_.append(*help_);
    }
    entry_.set_placeholder_text(title);
    entry_.set_visibility(false);
    entry_.set_has_frame(false);
    entry_.set_alignment(0.5F);
    entry_.set_hexpand(true);
    entry_.add_css_class(kEntryClass);
    // The text keeps its place with or without the help button.
    entry_.set_margin_start(helpURL_ ? 0 : 36);
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
    capsule_.append(entry_);
    toggle_.set_has_frame(false);
    toggle_.add_css_class("flat");
    platform::ui::identifyControl(toggle_, kToggleName, "Toggle visibility", {}, "Toggle visibility");
    toggle_.signal_clicked().connect([this] { setTextVisible(!visible_); });
    capsule_.append(toggle_);
    append(capsule_);
    // The caller's line below the field keeps its distance.
    set_margin_bottom(20);
    // Gives the toggle its first icon and has visible_, the mask and the icon agree from the
    // start.
    setTextVisible(false);
    entry_.signal_changed().connect([this] { edited(); });
    updateGlow();
}

// A scheduled report captures this, so it has to be dropped before the members go.
KeyInputView::~KeyInputView() {
    pending_.disconnect();
}

void KeyInputView::identify(std::string_view identifier) {
    entry_.set_name(std::string(identifier));
}

void KeyInputView::setState(std::optional<bool> isValid, bool isLoading) {
    isValid_ = isValid;
    isLoading_ = isLoading;
    updateGlow();
}

// The pending report is dropped first and reported_ is set before the write, so an older edit
// cannot come through afterwards. An equal text is not written again, which leaves the cursor
// where it is. set_text emits changed synchronously, so programWrite_ has to be true just around
// it.
void KeyInputView::setText(const std::string& text) {
    pending_.disconnect();
    reported_ = text;
    if (std::string(entry_.get_text()) != text) {
        programWrite_ = true;
        entry_.set_text(text);
        programWrite_ = false;
    }
    updateGlow();
}

std::string KeyInputView::text() const {
    return entry_.get_text();
}

void KeyInputView::setTextVisible(bool visible) {
    visible_ = visible;
    entry_.set_visibility(visible);
    toggle_.set_icon_name(visible ? "view-reveal-symbolic" : "view-conceal-symbolic");
}

// Pasting xyz over abc can change the entry twice, to empty and then to xyz. The first change
// schedules the report, the second finds pending_ connected and returns, and the one report reads
// xyz.
void KeyInputView::edited() {
    updateGlow();
    if (programWrite_ || pending_.connected()) return;
    // Above the default idle priority, so that the report comes before the next redraw, and
    // after the rest of the event that changed the text.
    pending_ = Glib::signal_idle().connect(
        [this] {
            report();
            // Returning false removes the idle source, which lets the next edit schedule a new
            // one.
            return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
}

// reported_ is updated before the signal, so a setText() made by a listener has the last word on
// it. A text changed and changed back before the idle call runs is not reported.
void KeyInputView::report() {
    const std::string now(entry_.get_text());
    if (now == reported_) return;
    reported_ = now;
    textEdited_.emit(now);
}

void KeyInputView::updateGlow() {
    const Glow next = glowFor(isLoading_, std::string(entry_.get_text()), isValid_);
    // At construction glow_ is already clear but the capsule has no glow class yet; the second
    // condition lets that first call add it.
    if (next == glow_ && capsule_.has_css_class(std::string(cssClass(next)))) return;
    capsule_.remove_css_class(std::string(cssClass(glow_)));
    glow_ = next;
    capsule_.add_css_class(std::string(cssClass(glow_)));
}

}  // namespace tamsel::ui
