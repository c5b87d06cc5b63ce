#include "ui/settings/onboarding/onboarding_styles.hpp"

#include "platform/ui/app_icon_view.hpp"
#include "platform/ui/app_style.hpp"

namespace tamsel::ui {

using platform::ui::AppIcon;
using platform::ui::AppIconView;
using platform::ui::IconAccessibility;

std::string onboardingStyleSheet() {
    // The theme's own button look (gradients, shadows, borders, its dimming of a disabled
    // label) is cleared so that only these colours show.
    return R"css(
button.onboarding-button, button.onboarding-button:hover, button.onboarding-button:active,
button.onboarding-button:disabled, button.onboarding-button:focus {
  font-size: 15px; font-weight: normal; border: none; border-radius: 12px; box-shadow: none;
  background-image: none; text-shadow: none; outline-color: transparent; opacity: 1; filter: none;
  padding: 14px 20px; min-height: 0; transition: none; }
button.onboarding-button.secondary, button.onboarding-button.secondary:hover,
button.onboarding-button.secondary:active, button.onboarding-button.secondary:disabled { padding: 10px 20px; }
button.onboarding-button label, button.onboarding-button appicon { color: inherit; opacity: 1; filter: none; }
button.onboarding-button.primary { color: #FFFFFF; background-color: #000000; }
button.onboarding-button.primary:active { color: #FFFFFF; background-color: rgba(0, 0, 0, 0.8); }
button.onboarding-button.primary:disabled, button.onboarding-button.primary:disabled:active {
  color: #808080; background-color: #EDEDED; }
button.onboarding-button.secondary { color: #666666; background-color: #E5E5E5; }
button.onboarding-button.secondary:active { color: #666666; background-color: #EDEDED; }
button.onboarding-button.secondary:disabled, button.onboarding-button.secondary:disabled:active {
  color: #FFFFFF; background-color: #FFFFFF; }
button.onboarding-button.primary .onboarding-button-icon { color: #808080; }
button.onboarding-button.secondary .onboarding-button-icon { color: #666666; }
button.onboarding-checkbox, button.onboarding-checkbox:hover, button.onboarding-checkbox:active,
button.onboarding-checkbox:checked {
  background: none; border: none; box-shadow: none; padding: 0; min-height: 0; min-width: 0; outline-color: transparent;
  transition: none; }
button.onboarding-checkbox label { font-size: 15px; font-weight: normal; color: #333333; }
.onboarding-checkbox-box { min-width: 18px; min-height: 18px; border-radius: 4px; border: 1px solid #333333;
  background-color: transparent; color: transparent; }
button.onboarding-checkbox:checked .onboarding-checkbox-box { background-color: #000000; color: #FFFFFF; }
.onboarding-backdrop { background-color: rgba(198, 198, 198, 0.6); }
.onboarding-card { background-color: #FFFFFF; border-radius: 16px; }
.onboarding-row-prompted { background-color: #FBFBFB; border-radius: 12px; }
.onboarding-prompt { color: #727272; }
.onboarding-feature { font-size: 15px; color: #666666; }
.onboarding-message { color: #333333; }
.onboarding-message link { color: #666666; }
.onboarding-document { color: #333333; }
.onboarding-document link { color: #333333; }
.onboarding-logo { color: #000000; }
)css";
}

void installOnboardingStyles(Gtk::Widget& widget) {
    platform::ui::AppStyle::installDisplayStyleSheet(widget.get_display()->gobj(), "tamsel-onboarding",
                                                     [] { return onboardingStyleSheet(); });
}

void OnboardingInteractionButtonStyle::apply(Gtk::Button& button) const {
    installOnboardingStyles(button);
    button.add_css_class(std::string(kButtonClass));
    button.remove_css_class(std::string(type == ButtonType::primary ? kSecondaryClass : kPrimaryClass));
    button.add_css_class(std::string(type == ButtonType::primary ? kPrimaryClass : kSecondaryClass));
    button.set_hexpand(type == ButtonType::primary);
    button.set_halign(type == ButtonType::primary ? Gtk::Align::FILL : Gtk::Align::CENTER);
}

Gtk::Box& makeOnboardingButtonLabel(std::optional<AppIcon::Case> icon, std::string_view text) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_halign(Gtk::Align::CENTER);
    if (icon) {
        auto* view = Gtk::make_managed<AppIconView>(AppIcon{*icon, IconAccessibility::decorative()});
        Gtk::Box& frame = view->framed(14, 16);
        frame.add_css_class("onboarding-button-icon");
        row->append(frame);
    }
    auto* label = Gtk::make_managed<Gtk::Label>(std::string(text));
    row->append(*label);
    return *row;
}

OnboardingCheckbox::OnboardingCheckbox(std::string_view label)
    : row_(Gtk::Orientation::HORIZONTAL, 16), label_(std::string(label)) {
    installOnboardingStyles(*this);
    add_css_class(std::string(kCheckboxClass));
    box_.add_css_class("onboarding-checkbox-box");
    box_.set_valign(Gtk::Align::CENTER);
    box_.set_halign(Gtk::Align::CENTER);
    auto* check = Gtk::make_managed<AppIconView>(AppIcon{AppIcon::Case::check_box, IconAccessibility::decorative()});
    Gtk::Box& frame = check->framed(14, 16, 18);
    frame.set_hexpand(true);
    box_.append(frame);
    label_.set_xalign(0);
    label_.set_wrap(true);
    row_.append(box_);
    row_.append(label_);
    set_child(row_);
    set_halign(Gtk::Align::START);
    const std::string text(label);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

}  // namespace tamsel::ui
