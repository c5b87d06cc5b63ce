/*
 * Lays out the consent, the key field, its error and optional details, and keeps them in step with
 * the model. A person's edit goes from the field to the model; the model's changed() signal comes
 * back to refresh(), which sets the whole state anew rather than the part that changed.
 * refreshConsent() is driven separately by the consent's timestamp.
 */
#include "ui/settings/key_tab_view.hpp"

#include "ui/settings/settings_views.hpp"

namespace tamsel::ui {

KeyTabView::KeyTabView(std::unique_ptr<KeyTabModel> model, AIFeaturesConsentState& consent, KeyTabViewOptions options)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6),
      model_(std::move(model)),
      consent_(consent),
      options_(std::move(options)),
      consentView_(consent, AIFeaturesConsentView::kKeyPageAcknowledge),
      field_(options_.title, options_.helpURL) {
    set_margin(20);
    set_valign(Gtk::Align::START);
    if (!options_.fieldIdentifier.empty()) field_.identify(options_.fieldIdentifier);
    form_.append(field_);
    form_.append(errorArea_);
    form_.append(details_);
    append(consentView_);
    append(form_);

    field_.textEdited().connect([this](const std::string& text) { model_->edit(text); });
    connections_.push_back(model_->changed().connect([this] { refresh(); }));
    // The cast is there only to reach changed(); nothing is written through it.
    connections_.push_back(const_cast<platform::Observable<std::optional<double>>&>(consent_.confirmConsentTimestamp())
                               .changed()
                               .connect([this](const std::optional<double>&) { refreshConsent(); }));
    // Every showing loads the stored key, also while the consent hides the field.
    signal_map().connect([this] { model_->appear(); });
    refreshConsent();
    refresh();
}

// The consent state is held by reference and may outlive the view, so the handler that captures
// this has to be cut.
KeyTabView::~KeyTabView() {
    for (auto& connection : connections_) connection.disconnect();
}

void KeyTabView::refreshConsent() {
    const bool confirmed = consent_.isConfirmed();
    consentView_.set_visible(!confirmed);
    form_.set_visible(confirmed);
}

void KeyTabView::refresh() {
    // Only a text the model wrote goes into the field: one the person is still typing stays.
    if (model_->apiKey().get() != shownKey_) {
        // A typed text has already reached apiKey() through edit(), so here it equals the field's
        // and is not written again.
        shownKey_ = model_->apiKey().get();
        if (field_.text() != shownKey_) field_.setText(shownKey_);
    }
    field_.setState(model_->isValid(), model_->fieldIsLoading());
    // The line is a managed widget that goes with its removal, so the pointer must be reset.
    if (errorLine_ != nullptr) {
        errorArea_.remove(*errorLine_);
        errorLine_ = nullptr;
    }
    if (options_.showKeyErrorLine) {
        if (const auto error = model_->keyErrorLine()) {
            auto* line = Gtk::make_managed<SettingsMessage>(*error, SettingsMessage::MessageType::error);
            if (!options_.errorIdentifier.empty()) line->set_name(options_.errorIdentifier);
            line->set_halign(Gtk::Align::CENTER);
            errorArea_.append(*line);
            errorLine_ = line;
        }
    }
    // The old details go first, or each refresh would add another set.
    if (options_.details) {
        while (Gtk::Widget* child = details_.get_first_child()) details_.remove(*child);
        options_.details(details_, *model_);
    }
}

}  // namespace tamsel::ui
