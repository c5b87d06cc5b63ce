#include "ui/settings/onboarding/onboarding_views.hpp"

#include <glib.h>

#include <algorithm>
#include <utility>

#include "platform/resources.hpp"
#include "platform/ui/app_icon_view.hpp"
#include "platform/ui/control_identity.hpp"
#include "ui/settings/settings_views.hpp"

namespace tamsel::ui {

using platform::ui::AppIcon;
using platform::ui::AppIconView;
using platform::ui::IconAccessibility;
using platform::ui::identifyControl;

namespace {

std::string escaped(std::string_view text) {
    gchar* markup = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    std::string result(markup);
    g_free(markup);
    return result;
}

Gtk::Label& makeLabel(const std::string& text, const char* cssClass) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->add_css_class(cssClass);
    return *label;
}

}  // namespace

OnboardingInteractionContainerView::OnboardingInteractionContainerView(std::optional<std::string> prompt,
                                                                       Gtk::Widget& control)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 12) {
    installOnboardingStyles(*this);
    set_halign(Gtk::Align::FILL);
    if (!prompt) {
        set_margin_top(4);
        set_margin_bottom(4);
        append(control);
        return;
    }
    add_css_class("onboarding-row-prompted");
    // The padding is inside the pale card: the card's own margins would leave it outside.
    Gtk::Label& text = makeLabel(*prompt, "onboarding-prompt");
    text.set_wrap(true);
    text.set_justify(Gtk::Justification::CENTER);
    text.set_halign(Gtk::Align::CENTER);
    text.set_margin_top(16);
    text.set_margin_start(16);
    text.set_margin_end(16);
    control.set_margin_start(16);
    control.set_margin_end(16);
    control.set_margin_bottom(16);
    append(text);
    append(control);
}

OnboardingInteractionButton::OnboardingInteractionButton(OnboardingInteractionButtonModel model,
                                                         OnboardingActionHandler& handler)
    : model_(std::move(model)), gear_(model_.action.kind() == OnboardingAction::Case::settings) {
    OnboardingInteractionButtonStyle{model_.type}.apply(*this);
    set_child(makeOnboardingButtonLabel(gear_ ? std::optional(AppIcon::Case::gear) : std::nullopt, model_.text));
    const bool primary = model_.type == OnboardingInteractionButtonModel::ButtonType::primary;
    identifyControl(*this, primary ? kPrimaryName : kSecondaryName, model_.text);
    signal_clicked().connect([this, &handler] {
        // The handler may take this button away: it acts on a copy.
        const OnboardingAction action = model_.action;
        handler.perform(action);
    });
}

OnboardingCouponInputView::OnboardingCouponInputView(OnboardingActionHandler& handler, OnboardingCouponService& service)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), entry_(handler, service), field_("Enter Vantapass code", std::nullopt) {
    field_.identify(kFieldName);
    // The key field keeps room below itself for a line of its own; here the error line takes it.
    field_.set_margin_bottom(0);
    append(field_);
    connections_.push_back(
        field_.textEdited().connect([this](const std::string& text) { entry_.setCouponCode(text); }));
    connections_.push_back(entry_.isLoading().changed().connect([this](bool) { showState(); }));
    connections_.push_back(service.changed().connect([this] { showState(); }));
    showState();
}

OnboardingCouponInputView::~OnboardingCouponInputView() {
    for (auto& connection : connections_) connection.disconnect();
}

void OnboardingCouponInputView::showState() {
    field_.setState(entry_.service().isConfigured(), entry_.isLoading().get());
    if (error_ != nullptr) {
        remove(*error_);
        error_ = nullptr;
    }
    if (const auto text = entry_.service().errorText()) {
        auto* message = Gtk::make_managed<SettingsMessage>(*text, SettingsMessage::MessageType::error);
        identifyControl(*message, kErrorName, *text);
        append(*message);
        error_ = message;
    }
}

OnboardingInteractionsView::OnboardingInteractionsView(const std::vector<OnboardingInteractionViewModel>& interactions,
                                                       OnboardingActionHandler& handler,
                                                       OnboardingCouponService& couponService)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 16) {
    set_halign(Gtk::Align::FILL);
    for (const OnboardingInteractionViewModel& row : interactions) {
        Gtk::Widget* control = nullptr;
        if (row.interaction.isCouponInput()) {
            control = Gtk::make_managed<OnboardingCouponInputView>(handler, couponService);
        } else {
            control = Gtk::make_managed<OnboardingInteractionButton>(*row.interaction.button, handler);
        }
        append(*Gtk::make_managed<OnboardingInteractionContainerView>(row.prompt, *control));
    }
}

OnboardingFeaturesView::OnboardingFeaturesView(const std::vector<OnboardingScreenViewModel::Feature>& features)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8) {
    using Feature = OnboardingScreenViewModel::Feature;
    installOnboardingStyles(*this);
    set_halign(Gtk::Align::FILL);
    for (const Feature feature : features) {
        static constexpr auto iconOf = [](Feature f) {
            switch (f) {
                case Feature::freedom:
                    return AppIcon::Case::pencil_and_outline;
                case Feature::workflow:
                    return AppIcon::Case::magic_wand;
                case Feature::prompting:
                    return AppIcon::Case::curved_path;
            }
            return AppIcon::Case::pencil_and_outline;
        };
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
        row->set_halign(Gtk::Align::START);
        row->add_css_class("onboarding-feature");
        row->set_name("onboarding.feature." + std::string(platform::rawValue(feature)));
        auto* icon = Gtk::make_managed<AppIconView>(AppIcon{iconOf(feature), IconAccessibility::decorative()});
        Gtk::Box& frame = icon->framed(14, 16);
        frame.set_hexpand(false);
        row->append(frame);
        Gtk::Label& text = makeLabel(std::string(featureText(feature)), "onboarding-feature");
        text.set_xalign(0);
        row->append(text);
        append(*row);
    }
}

OnboardingDocumentView::OnboardingDocumentView(OnboardingDocument document,
                                               std::function<bool(const std::string&)> openURL,
                                               const std::filesystem::path& folder)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 32) {
    installOnboardingStyles(*this);
    set_hexpand(true);
    auto loaded = loadDocument(document, folder);
    if (loaded) {
        markdownContent_ = std::move(*loaded);
        auto* text = Gtk::make_managed<Gtk::Label>();
        text->add_css_class("onboarding-document");
        text->set_markup(toPangoMarkup(*markdownContent_));
        text->set_wrap(true);
        text->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        text->set_xalign(0);
        text->set_halign(Gtk::Align::FILL);
        text->set_selectable(true);
        text->set_name(kContentName);
        text->signal_activate_link().connect([openURL](const Glib::ustring& uri) { return openURL(uri); }, false);
        append(*text);
        return;
    }
    loadError_ = loaded.error();
    auto* failure = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    failure->set_name(kErrorName);
    failure->set_valign(Gtk::Align::CENTER);
    failure->set_vexpand(true);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("dialog-warning-symbolic");
    icon->set_icon_size(Gtk::IconSize::LARGE);
    icon->add_css_class("dim-label");
    failure->append(*icon);
    auto& headline = makeLabel("Failed to load document", "heading");
    failure->append(headline);
    auto& description = makeLabel(*loadError_, "caption");
    description.add_css_class("dim-label");
    description.set_wrap(true);
    failure->append(description);
    append(*failure);
}

std::string OnboardingScreenView::messageMarkup(const OnboardingScreenViewModel& model) {
    StyledText message = parseMarkdownInline(model.message);
    for (StyledRun& run : message.runs)
        if (run.style.link) run.style.underline = true;
    return "<span font=\"15px\" weight=\"medium\" foreground=\"#000000\">" + escaped(model.tagline) +
           "</span><span font=\"15px\" foreground=\"#333333\"> " + toPangoMarkup(message) + "</span>";
}

OnboardingScreenView::OnboardingScreenView(const OnboardingScreenViewModel& model, OnboardingActionHandler& handler,
                                           OnboardingCouponService& couponService,
                                           std::function<bool(const std::string&)> openURL)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 32) {
    installOnboardingStyles(*this);
    set_halign(Gtk::Align::FILL);
    if (model.titleImageName) {
        const std::filesystem::path file = platform::resourceRoot() / "icons" / (*model.titleImageName + ".svg");
        auto* logo = Gtk::make_managed<Gtk::Picture>();
        logo->set_filename(file.string());
        logo->set_content_fit(Gtk::ContentFit::CONTAIN);
        logo->set_can_shrink(true);
        logo->set_size_request(200, 50);
        logo->add_css_class("onboarding-logo");
        logo->set_name(kLogoName);
        logo->set_alternative_text(model.titleImageAccessibility.value_or(""));
        if (model.titleImageAccessibility)
            gtk_accessible_update_property(GTK_ACCESSIBLE(logo->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                           model.titleImageAccessibility->c_str(), -1);
        // In a row, which gives the logo its width before its height is asked: 50 points high.
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
        row->set_halign(Gtk::Align::CENTER);
        row->append(*logo);
        append(*row);
    }
    if (model.title) {
        auto* title = Gtk::make_managed<Gtk::Label>();
        title->set_markup("<span font=\"24px\" weight=\"bold\" foreground=\"#000000\">" + escaped(*model.title) +
                          "</span>");
        append(*title);
    }
    auto* message = Gtk::make_managed<Gtk::Label>();
    message->add_css_class("onboarding-message");
    message->set_markup(messageMarkup(model));
    message->set_wrap(true);
    message->set_xalign(0);
    message->set_halign(Gtk::Align::FILL);
    message->set_name(kMessageName);
    message->signal_activate_link().connect([openURL](const Glib::ustring& uri) { return openURL(uri); }, false);
    append(*message);
    if (!model.features.empty()) append(*Gtk::make_managed<OnboardingFeaturesView>(model.features));
    for (const auto& group : model.interactions)
        append(*Gtk::make_managed<OnboardingInteractionsView>(group, handler, couponService));
}

OnboardingCard::OnboardingCard(Gtk::Widget& child, Gtk::Widget& content, int margin)
    : Glib::ObjectBase("TamselOnboardingCard"),  // a type of its own, so its measuring is ours
      child_(child),
      content_(content),
      margin_(margin) {
    child_.set_parent(*this);
}

OnboardingCard::~OnboardingCard() {
    child_.unparent();
}

Gtk::SizeRequestMode OnboardingCard::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

// The scrolled window in the card measures its content at the content's own natural width, where
// wrapped text needs fewer lines: the card asks the content itself, at the card's width.
void OnboardingCard::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                   int& minimumBaseline, int& naturalBaseline) const {
    int ignored = 0;
    child_.measure(orientation, forSize, minimum, natural, ignored, ignored);
    minimumBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        if (maximumWidth >= 0) natural = std::max(minimum, std::min(natural, maximumWidth));
        return;
    }
    int contentMinimum = 0;
    int contentNatural = 0;
    content_.measure(Gtk::Orientation::VERTICAL, forSize, contentMinimum, contentNatural, ignored, ignored);
    natural = std::max(minimum, contentNatural);
    const auto* root = dynamic_cast<const Gtk::Widget*>(get_root());
    if (root != nullptr && root->get_height() > 0)
        natural = std::max(minimum, std::min(natural, root->get_height() - 2 * margin_));
}

void OnboardingCard::size_allocate_vfunc(int width, int height, int baseline) {
    child_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

OnboardingNavigationView::OnboardingNavigationView(OnboardingFlow& flow, OnboardingCouponService& couponService,
                                                   std::filesystem::path documents)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      flow_(flow),
      couponService_(couponService),
      documents_(std::move(documents)),
      content_(Gtk::Orientation::VERTICAL, 0) {
    installOnboardingStyles(*this);
    set_name(kName);
    add_css_class("onboarding-backdrop");
    set_hexpand(true);
    set_vexpand(true);
    content_.set_margin(32);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_child(content_);
    fade_ = std::make_unique<platform::ui::AppStyle::ScrollFadeModifier>(scroller_,
                                                                         platform::ui::AppStyle::colors().white, 96, 0);
    card_ = std::make_unique<OnboardingCard>(*fade_, content_, kVerticalMargin);
    card_->set_name(kCardName);
    card_->add_css_class("onboarding-card");
    card_->set_overflow(Gtk::Overflow::HIDDEN);
    platform::ui::AppStyle::WindowShadowStyleModifier{}.apply(*card_);
    // Spacers around the card, not alignment: a row gives the card its width before its height is
    // asked, so the wrapping text is measured at the card's own width.
    const auto spacer = [](Gtk::Orientation orientation) {
        auto* space = Gtk::make_managed<Gtk::Box>(orientation);
        if (orientation == Gtk::Orientation::HORIZONTAL) {
            space->set_hexpand(true);
        } else {
            space->set_vexpand(true);
            space->set_size_request(-1, kVerticalMargin);
        }
        return space;
    };
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    row->append(*spacer(Gtk::Orientation::HORIZONTAL));
    row->append(*card_);
    row->append(*spacer(Gtk::Orientation::HORIZONTAL));
    append(*spacer(Gtk::Orientation::VERTICAL));
    append(*row);
    append(*spacer(Gtk::Orientation::VERTICAL));
    const auto later = [this] {
        // Not inside the handler of the control that moved the flow: rebuilding removes it.
        if (rebuildLater_.connected()) return;
        rebuildLater_ = Glib::signal_idle().connect([this] {
            rebuild();
            return false;
        });
    };
    connections_.push_back(flow_.currentScreen().changed().connect([later](OnboardingScreen) { later(); }));
    connections_.push_back(
        flow_.presentedDocument().changed().connect([later](const std::optional<OnboardingDocument>&) { later(); }));
    rebuild();
}

OnboardingNavigationView::~OnboardingNavigationView() {
    for (auto& connection : connections_) connection.disconnect();
    rebuildLater_.disconnect();
    agreedConnection_.disconnect();
}

bool OnboardingNavigationView::openURL(const std::string& uri) {
    return flow_.handleOpenURL(uri);
}

void OnboardingNavigationView::rebuild() {
    rebuildLater_.disconnect();
    agreedConnection_.disconnect();
    while (Gtk::Widget* child = content_.get_first_child()) content_.remove(*child);
    const auto openLink = [this](const std::string& uri) { return openURL(uri); };
    if (const auto document = flow_.presentedDocument().get()) {
        card_->set_size_request(kDocumentWidth, -1);
        card_->maximumWidth = kDocumentWidth;
        auto* back = Gtk::make_managed<Gtk::Button>();
        OnboardingInteractionButtonStyle{OnboardingInteractionButtonModel::ButtonType::primary}.apply(*back);
        back->set_child(makeOnboardingButtonLabel(AppIcon::Case::chevron_left, "Back"));
        back->set_hexpand(false);
        back->set_halign(Gtk::Align::START);
        back->set_size_request(140, -1);
        back->set_margin_bottom(28);
        identifyControl(*back, kBackName, "Back");
        back->signal_clicked().connect([this] { flow_.back(); });
        content_.append(*back);
        content_.append(*Gtk::make_managed<OnboardingDocumentView>(*document, openLink, documents_));
        return;
    }
    card_->set_size_request(kScreenWidth, -1);
    card_->maximumWidth = kScreenWidth;
    const OnboardingScreen screen = flow_.currentScreen().get();
    content_.append(*Gtk::make_managed<OnboardingScreenView>(viewModel(screen), flow_, couponService_, openLink));
    if (screen != OnboardingScreen::legal) return;
    auto* checkbox = Gtk::make_managed<OnboardingCheckbox>("I have read and agree to the terms and conditions");
    checkbox->set_name(kCheckboxName);
    checkbox->set_margin_top(32);
    checkbox->set_active(flow_.agreedToLegal().get());
    checkbox->signal_toggled().connect([this, checkbox] { flow_.agreedToLegal().set(checkbox->get_active()); });
    content_.append(*checkbox);
    auto* proceed = Gtk::make_managed<Gtk::Button>();
    OnboardingInteractionButtonStyle{OnboardingInteractionButtonModel::ButtonType::primary}.apply(*proceed);
    proceed->set_child(makeOnboardingButtonLabel(AppIcon::Case::check_box, "I Agree and Continue"));
    identifyControl(*proceed, kContinueName, "I Agree and Continue");
    proceed->set_margin_top(32);
    proceed->set_sensitive(flow_.agreedToLegal().get());
    content_.append(*proceed);
    // The button lives only as long as this screen: the next rebuild ends the connection.
    agreedConnection_ =
        flow_.agreedToLegal().changed().connect([proceed](bool agreed) { proceed->set_sensitive(agreed); });
    proceed->signal_clicked().connect([this] { flow_.advance(); });
}

}  // namespace tamsel::ui
