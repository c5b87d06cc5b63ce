#pragma once

// The pass page: the consent until it is confirmed, then the Vantapass code field, the pass
// service's error and the held pass's figures. The behaviour is the CouponSettingsModel's; this
// view shows it and hands it the person's edits. Each showing of the page fetches the held pass
// again and fills the field.
//
// Main thread only.

#include <gtkmm.h>

#include <optional>
#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "accounts/coupon.hpp"
#include "ui/settings/ai_consent_view.hpp"
#include "ui/settings/coupon_settings_details_view.hpp"
#include "ui/settings/coupon_settings_model.hpp"
#include "ui/settings/key_input_field.hpp"

namespace tamsel::ui {

class CouponSettingsView : public Gtk::Box {
public:
    CouponSettingsView(CouponSettingsModel::Dependencies dependencies, std::optional<std::string> initialCouponName);
    ~CouponSettingsView() override;

    CouponSettingsModel& model() { return model_; }
    KeyInputView& field() { return field_; }
    bool showsConsent() const { return consentView_.get_visible(); }
    AIFeaturesConsentView& consentView() { return consentView_; }
    // Nothing while there is no error to show, or no pass held.
    Gtk::Widget* errorLine() { return errorLine_; }
    Gtk::Widget* details() { return details_; }

private:
    void refresh();
    void refreshConsent();

    CouponSettingsModel model_;
    AIFeaturesConsentView consentView_;
    Gtk::Box form_{Gtk::Orientation::VERTICAL, 6};
    KeyInputView field_;
    Gtk::Box errorArea_{Gtk::Orientation::VERTICAL};
    Gtk::Box detailsArea_{Gtk::Orientation::VERTICAL};
    Gtk::Widget* errorLine_ = nullptr;
    Gtk::Widget* details_ = nullptr;
    std::optional<accounts::ServiceError> shownError_;
    std::optional<accounts::Coupon> shownCoupon_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tamsel::ui
