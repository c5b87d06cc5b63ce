/*
 * Joins the pass page's widgets to CouponSettingsModel. Typed text goes from the field to the
 * model; changes of the model, the pass service and the consent come back as signals.
 * refreshConsent() switches between consent and form, while refresh() updates the field state, the
 * error line and the details card. Both halves exist from the start, so the form is kept current
 * even while it is hidden.
 */
#include "ui/settings/coupon_settings_view.hpp"

#include <utility>

#include "accounts/analytics/analytics_client.hpp"
#include "ui/settings/settings_views.hpp"

namespace tamsel::ui {

CouponSettingsView::CouponSettingsView(CouponSettingsModel::Dependencies dependencies,
                                       std::optional<std::string> initialCouponName)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6),
      model_(dependencies, std::move(initialCouponName)),
      consentView_(dependencies.consent, CouponSettingsModel::kConsentAcknowledgeTitle),
      field_(CouponSettingsModel::kTitle, std::nullopt) {
    set_margin(20);
    set_valign(Gtk::Align::START);
    field_.identify(CouponSettingsModel::kCodeInputIdentifier);
    form_.append(field_);
    form_.append(errorArea_);
    form_.append(detailsArea_);
    append(consentView_);
    append(form_);

    // The person's edits go to the model; what the page writes into the field is not an edit.
    field_.textEdited().connect([this](const std::string& text) { model_.setCouponName(text); });
    // The casts below serve to connect to the change signals; the view does not set these values
    // through them, and typed text goes through setCouponName() so that it counts as an edit.
    auto& model = model_;
    connections_.push_back(const_cast<platform::Observable<std::string>&>(model.couponName())
                               .changed()
                               .connect([this](const std::string& text) {
                                   // Typed text comes back here through the model with the same
                                   // content. The comparison leaves the field alone then, and only
                                   // a text the model chose itself, such as the held pass's name,
                                   // is written into it.
                                   if (field_.text() != text) field_.setText(text);
                               }));
    connections_.push_back(
        const_cast<platform::Observable<bool>&>(model.isLoading()).changed().connect([this](bool) { refresh(); }));
    connections_.push_back(model.service().coupon().changed().connect([this](const auto&) { refresh(); }));
    connections_.push_back(model.service().error().changed().connect([this](const auto&) { refresh(); }));
    connections_.push_back(
        const_cast<platform::Observable<std::optional<double>>&>(dependencies.consent.confirmConsentTimestamp())
            .changed()
            .connect([this](const std::optional<double>&) { refreshConsent(); }));
    // Every showing fetches the pass again, also while the consent hides the field.
    signal_map().connect([this] { model_.appear(); });
    refreshConsent();
    refresh();
}

CouponSettingsView::~CouponSettingsView() {
    // The pass service and the consent state outlive the page. Their handlers capture this, so
    // they are cut before the members they use are destroyed.
    for (auto& connection : connections_) connection.disconnect();
}

void CouponSettingsView::refreshConsent() {
    const bool confirmed = model_.showsForm();
    consentView_.set_visible(!confirmed);
    form_.set_visible(confirmed);
}

// Runs on every change of loading, pass or error. The field state is set each time, but the error
// line and the card are rebuilt only when their content differs from what was last shown, so a
// lookup starting or ending does not recreate them.
void CouponSettingsView::refresh() {
    field_.setState(model_.fieldIsValid(), model_.fieldIsLoading());

    const std::optional<accounts::ServiceError> error = model_.shownError();
    // Going from error A to B replaces the line, A to A keeps it, and A to none removes it. The
    // second condition builds a line when there is an error but no widget for it yet.
    if (error != shownError_ || (error && errorLine_ == nullptr)) {
        shownError_ = error;
        // The line is managed and this box is its parent, so removing it destroys it; the pointer
        // must be cleared at once because errorLine() hands it out.
        if (errorLine_ != nullptr) errorArea_.remove(*errorLine_);
        errorLine_ = nullptr;
        if (error) {
            auto* line = Gtk::make_managed<SettingsMessage>(*error, SettingsMessage::MessageType::error);
            line->set_name(CouponSettingsModel::kErrorIdentifier);
            line->set_halign(Gtk::Align::CENTER);
            errorArea_.append(*line);
            errorLine_ = line;
        }
    }

    const std::optional<accounts::Coupon>& coupon = model_.heldCoupon();
    // The card reads the pass only in its constructor, so a different pass gets a new card instead
    // of an update.
    if (coupon != shownCoupon_ || (coupon && details_ == nullptr)) {
        shownCoupon_ = coupon;
        if (details_ != nullptr) detailsArea_.remove(*details_);
        details_ = nullptr;
        if (coupon) {
            auto* card = Gtk::make_managed<CouponSettingsDetailsView>(*coupon);
            auto* section = Gtk::make_managed<SettingsSection>(*card);
            // The card puts its content at the leading edge; the bar takes the whole width.
            card->set_halign(Gtk::Align::FILL);
            section->set_name(CouponSettingsModel::kDetailsIdentifier);
            detailsArea_.append(*section);
            // The section is remembered, not the card inside it, because remove() needs a direct
            // child of detailsArea_.
            details_ = section;
        }
    }
}

}  // namespace tamsel::ui
