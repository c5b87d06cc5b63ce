/*
 * Builds a column of consent text, a check box and an acknowledge button over the
 * AIFeaturesConsentState passed in. A click writes to that state, the state's change signal calls
 * refresh(), and refresh() sets both controls from it, so the answer lives in the state and not in
 * the widgets. The state is kept by reference and has to outlive the view.
 */
#include "ui/settings/ai_consent_view.hpp"

#include "platform/ui/control_identity.hpp"

namespace tamsel::ui {
namespace {

// The label is managed: the container it is appended to owns it, so a caller has to append it and
// never deletes it.
Gtk::Label* wrapped(std::string_view text) {
    auto* label = Gtk::make_managed<Gtk::Label>(std::string(text));
    label->set_wrap(true);
    label->set_xalign(0.0F);
    label->set_max_width_chars(60);
    return label;
}

}  // namespace

AIFeaturesConsentView::AIFeaturesConsentView(AIFeaturesConsentState& consent, std::string acknowledgeTitle)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 32), consent_(consent) {
    append(*wrapped(AIFeaturesConsentText::kIntroduction));
    auto* bullets = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    for (std::string_view text : AIFeaturesConsentText::kBullets) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* bullet = Gtk::make_managed<Gtk::Label>(std::string(AIFeaturesConsentText::kBullet));
        bullet->set_valign(Gtk::Align::START);
        row->append(*bullet);
        auto* label = wrapped(text);
        label->set_hexpand(true);
        row->append(*label);
        bullets->append(*row);
    }
    append(*bullets);
    checkbox_.set_label(std::string(AIFeaturesConsentText::kCheckbox));
    platform::ui::identifyControl(checkbox_, AIFeaturesConsentText::kCheckboxIdentifier,
                                  AIFeaturesConsentText::kCheckbox);
    append(checkbox_);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
    buttons->set_halign(Gtk::Align::CENTER);
    acknowledge_.set_label(acknowledgeTitle);
    acknowledge_.add_css_class("suggested-action");
    platform::ui::identifyControl(acknowledge_, AIFeaturesConsentText::kAcknowledgeIdentifier, acknowledgeTitle);
    buttons->append(acknowledge_);
    append(*buttons);

    checkbox_.signal_toggled().connect([this] {
        // set_active() in refresh() emits toggled as well; the comparison keeps that echo from
        // being written back to the state.
        if (checkbox_.get_active() != consent_.didConsent().get()) consent_.setDidConsent(checkbox_.get_active());
    });
    acknowledge_.signal_clicked().connect([this] {
        // The consent is read from the state at the click itself, independent of whether the
        // button is drawn as enabled.
        if (consent_.didConsent().get()) consent_.acknowledge();
    });
    connections_.push_back(
        const_cast<platform::Observable<bool>&>(consent_.didConsent()).changed().connect([this](bool) { refresh(); }));
    refresh();
}

AIFeaturesConsentView::~AIFeaturesConsentView() {
    // The handler captures this and the state lives longer than the view, so a connection left
    // open would call refresh() on a destroyed object.
    for (auto& connection : connections_) connection.disconnect();
}

void AIFeaturesConsentView::refresh() {
    checkbox_.set_active(consent_.didConsent().get());
    acknowledge_.set_sensitive(consent_.didConsent().get());
}

}  // namespace tamsel::ui
