#pragma once

// The onboarding's widgets: the card laid over the main window with its screens, the welcome
// screen's rows (action buttons and the Vantapass entry), the features list and the policy
// document view. What they show and do comes from the models beside them; the widgets are thin.
//
// Widget names (also their accessible names) begin with "onboarding.".
//
// Main thread.

#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "platform/ui/app_style.hpp"
#include "ui/settings/key_input_field.hpp"
#include "ui/settings/onboarding/onboarding_coupon_entry.hpp"
#include "ui/settings/onboarding/onboarding_document.hpp"
#include "ui/settings/onboarding/onboarding_flow.hpp"
#include "ui/settings/onboarding/onboarding_screen.hpp"
#include "ui/settings/onboarding/onboarding_styles.hpp"

namespace tamsel::ui {

// One row: with a prompt, the prompt above the control on a rounded pale card; without, the control
// alone with 4 points above and below.
class OnboardingInteractionContainerView : public Gtk::Box {
public:
    // `control` must be managed.
    OnboardingInteractionContainerView(std::optional<std::string> prompt, Gtk::Widget& control);
};

// An action button: a gear before the text when the action opens the settings itself.
class OnboardingInteractionButton : public Gtk::Button {
public:
    static constexpr const char* kPrimaryName = "onboarding.apiKeysButton";
    static constexpr const char* kSecondaryName = "onboarding.browseButton";

    // `handler` must outlive the button.
    OnboardingInteractionButton(OnboardingInteractionButtonModel model, OnboardingActionHandler& handler);
    const OnboardingInteractionButtonModel& model() const { return model_; }
    bool showsGear() const { return gear_; }

private:
    OnboardingInteractionButtonModel model_;
    bool gear_ = false;
};

// The Vantapass code entry: the masked key field, whose glow tells a running lookup and the held
// pass, and the error under it.
class OnboardingCouponInputView : public Gtk::Box {
public:
    static constexpr const char* kFieldName = "onboarding.couponInput";
    static constexpr const char* kErrorName = "onboarding.couponError";

    // Both must outlive the view.
    OnboardingCouponInputView(OnboardingActionHandler& handler, OnboardingCouponService& service);
    ~OnboardingCouponInputView() override;

    Gtk::Entry& field() { return field_.entry(); }
    OnboardingCouponEntry& entry() { return entry_; }

private:
    void showState();

    OnboardingCouponEntry entry_;
    KeyInputView field_;
    Gtk::Widget* error_ = nullptr;
    std::vector<sigc::connection> connections_;
};

// One group of rows, centred, 16 points apart.
class OnboardingInteractionsView : public Gtk::Box {
public:
    // `handler` and `couponService` must outlive the view.
    OnboardingInteractionsView(const std::vector<OnboardingInteractionViewModel>& interactions,
                               OnboardingActionHandler& handler, OnboardingCouponService& couponService);
};

// The selling points, one icon and line each, 8 points apart.
class OnboardingFeaturesView : public Gtk::Box {
public:
    explicit OnboardingFeaturesView(const std::vector<OnboardingScreenViewModel::Feature>& features);
};

// A policy document: its text once loaded, or the failure.
class OnboardingDocumentView : public Gtk::Box {
public:
    static constexpr const char* kContentName = "onboarding.documentContent";
    static constexpr const char* kErrorName = "onboarding.documentError";

    // `openURL` serves the links in the document; it answers whether it handled one.
    OnboardingDocumentView(OnboardingDocument document, std::function<bool(const std::string&)> openURL,
                           const std::filesystem::path& folder = documentFolder());

    const std::optional<StyledText>& markdownContent() const { return markdownContent_; }
    const std::optional<std::string>& loadError() const { return loadError_; }

private:
    std::optional<StyledText> markdownContent_;
    std::optional<std::string> loadError_;
};

// The logo, the tagline with the message, the features and the groups of rows.
class OnboardingScreenView : public Gtk::Box {
public:
    static constexpr const char* kLogoName = "onboarding.logoImage";
    static constexpr const char* kMessageName = "onboarding.messageText";

    OnboardingScreenView(const OnboardingScreenViewModel& model, OnboardingActionHandler& handler,
                         OnboardingCouponService& couponService, std::function<bool(const std::string&)> openURL);

    // The tagline followed by the message, as markup; a message that cannot be parsed is plain text.
    static std::string messageMarkup(const OnboardingScreenViewModel& model);
};

// The white card around `content`: at most `maximumWidth` wide, and as high as the content needs
// at the card's width, up to the window's height less twice `margin`; what does not fit scrolls.
// A widget of its own: a box's layout manager would measure it without asking.
class OnboardingCard : public Gtk::Widget {
public:
    // `content` must be managed or outlive the card.
    OnboardingCard(Gtk::Widget& child, Gtk::Widget& content, int margin);
    ~OnboardingCard() override;
    int maximumWidth = -1;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    Gtk::Widget& child_;
    Gtk::Widget& content_;
    int margin_;
};

// The card over the main window, with its backdrop. It shows the flow's current screen, or the
// document the flow presents, and follows the flow as it moves.
class OnboardingNavigationView : public Gtk::Box {
public:
    static constexpr const char* kName = "onboarding.overlay";
    static constexpr const char* kCardName = "onboarding.card";
    static constexpr const char* kCheckboxName = "onboarding.legalCheckbox";
    static constexpr const char* kContinueName = "onboarding.continueButton";
    static constexpr const char* kBackName = "onboarding.documentBackButton";
    static constexpr int kScreenWidth = 560;
    static constexpr int kDocumentWidth = 640;
    static constexpr int kVerticalMargin = 96;

    // All must outlive the view.
    OnboardingNavigationView(OnboardingFlow& flow, OnboardingCouponService& couponService,
                             std::filesystem::path documents = documentFolder());
    ~OnboardingNavigationView() override;

    OnboardingFlow& flow() { return flow_; }
    Gtk::Widget& card() { return *card_; }

private:
    void rebuild();
    bool openURL(const std::string& uri);

    OnboardingFlow& flow_;
    OnboardingCouponService& couponService_;
    std::filesystem::path documents_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box content_;
    std::unique_ptr<platform::ui::AppStyle::ScrollFadeModifier> fade_;
    std::unique_ptr<OnboardingCard> card_;
    std::vector<sigc::connection> connections_;
    sigc::connection rebuildLater_;
    sigc::connection agreedConnection_;
};

}  // namespace tamsel::ui
