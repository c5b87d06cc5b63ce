/*
 * Shows the onboarding widgets in real GTK windows and checks them by clicking, by measuring and
 * by reading rendered pixels. The navigation view is driven through a real OnboardingFlow, so a
 * click is followed from the widget into the stored agreement, the discovery status and the
 * requested settings tab. Buttons, rows and the pass code field are tested singly, with a handler
 * that only records actions and a pass service that holds each lookup open until the test ends it.
 */
#include "ui/settings/onboarding/onboarding_views.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "platform/main_thread.hpp"
#include "platform/settings_store.hpp"
#include "platform/ui/ui_test_support.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::ui {
namespace {

namespace gui = platform::ui::testing;
using ButtonType = OnboardingInteractionButtonModel::ButtonType;

// A pass service whose answers the test sets; a lookup waits until the test lets it end.
class HeldCoupon : public OnboardingCouponService {
public:
    // One flag answers both this and holdsPass, so a test goes from a refused pass to an accepted
    // one by flipping configured.
    bool isConfigured() const override { return configured; }
    bool holdsPass() const override { return configured; }
    std::optional<std::string> errorText() const override { return std::nullopt; }
    // Every text counts as worth looking up, so the tests need no code of a particular shape.
    bool shouldLookUp(std::string_view) const override { return true; }
    // The completion is kept, not called, which leaves the view in its waiting state. There is
    // room for one only: a second lookup replaces the first completion, so a test ends one lookup
    // before it starts the next.
    void lookUp(std::string code, std::function<void()> done) override {
        lookups.push_back(std::move(code));
        pending = std::move(done);
    }
    void remove(std::function<void()> done) override { done(); }
    sigc::signal<void()>& changed() override { return changed_; }

    bool configured = false;
    std::vector<std::string> lookups;
    std::function<void()> pending;

private:
    sigc::signal<void()> changed_;
};

// Records actions without carrying them out, so a click can be compared with the button's model
// while no state changes.
class RecordingHandler : public OnboardingActionHandler {
public:
    void perform(const OnboardingAction& action) override { performed.push_back(action); }
    std::vector<OnboardingAction> performed;
};

// Red, green and blue of an opaque pixel.
std::array<int, 3> colorAt(const gui::Pixels& pixels, int x, int y) {
    // A pixel takes four bytes, in the order blue, green, red and a fourth, and rows follow each
    // other without a gap. In a picture 10 wide, x 4 and y 2 give (2 * 10 + 4) * 4 = 96, so red is
    // byte 98 and blue byte 96.
    const auto at = static_cast<std::size_t>((y * pixels.width + x) * 4);
    return {pixels.bytes[at + 2], pixels.bytes[at + 1], pixels.bytes[at]};
}

class OnboardingViewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gui::startGtk(); }

    // A missing widget fails the test without stopping it, because a fatal assertion cannot be
    // used in a function that returns a value. The root is returned to keep the reference valid,
    // and a caller's dynamic_cast to another type then throws.
    Gtk::Widget& find(Gtk::Widget& root, const char* name) {
        Gtk::Widget* widget = gui::findByName(root, name);
        EXPECT_NE(widget, nullptr) << name;
        return widget != nullptr ? *widget : root;
    }

    testing::TempDir folder;
    platform::SettingsStore store{folder.path() / "defaults.json"};
    LegalAgreementState legal{store};
    GlobalFeatureDiscoveryState discovery{feature_key::onboarding, store};
    HeldCoupon coupon;
    std::vector<std::optional<SettingsTab>> opened;
    // The initializer uses the store's state and the callback uses opened, so the flow has to be
    // declared after all of them. On a fresh store it starts with the legal screen, followed by
    // the welcome screen.
    OnboardingFlow flow{screensToShow(false, discovery, legal), discovery, legal,
                        [this](std::optional<SettingsTab> tab) { opened.push_back(tab); }};
    // Declared last and therefore destroyed first, while the flow and the coupon service used by
    // the view inside it still exist.
    Gtk::Window window;
};

TEST_F(OnboardingViewsTest, TheLegalScreenContinuesOnlyOnceTheCheckboxIsTickedAndThenWelcomes) {
    window.set_default_size(900, 900);
    auto* view = Gtk::make_managed<OnboardingNavigationView>(flow, coupon);
    gui::show(window, *view);
    auto& checkbox = dynamic_cast<Gtk::ToggleButton&>(find(*view, OnboardingNavigationView::kCheckboxName));
    auto& proceed = find(*view, OnboardingNavigationView::kContinueName);
    EXPECT_FALSE(proceed.get_sensitive());
    EXPECT_EQ(view->card().get_width(), OnboardingNavigationView::kScreenWidth);
    // Ticking, clearing and ticking again shows that the button follows the box in both
    // directions. The box ends ticked, which the continue click needs.
    gui::click(checkbox);
    EXPECT_TRUE(proceed.get_sensitive());
    gui::click(checkbox);
    EXPECT_FALSE(proceed.get_sensitive());
    gui::click(checkbox);
    gui::click(dynamic_cast<Gtk::Button&>(proceed));
    EXPECT_TRUE(legal.agreementTimestamp().get().has_value());
    // The legal screen's box is gone from the view after continuing, so the checkbox reference
    // from above must not be used from here on.
    EXPECT_EQ(gui::findByName(*view, OnboardingNavigationView::kCheckboxName), nullptr);
    EXPECT_NE(gui::findByName(*view, "onboarding.feature.workflow"), nullptr);
    EXPECT_NE(gui::findByName(*view, OnboardingCouponInputView::kFieldName), nullptr);
    // The primary button of the welcome screen is the one for entering API keys. Its action is a
    // dismissal wrapped around the Google settings, hence both the seen hint and the one recorded
    // tab.
    gui::click(dynamic_cast<Gtk::Button&>(find(*view, OnboardingInteractionButton::kPrimaryName)));
    EXPECT_EQ(discovery.status(), FeatureDiscoveryStatus::seen);
    EXPECT_EQ(opened, (std::vector<std::optional<SettingsTab>>{SettingsTab::google}));
}

TEST_F(OnboardingViewsTest, ADocumentLinkWidensTheCardAndBackKeepsTheCheckbox) {
    window.set_default_size(900, 900);
    auto* view = Gtk::make_managed<OnboardingNavigationView>(flow, coupon);
    gui::show(window, *view);
    gui::click(dynamic_cast<Gtk::ToggleButton&>(find(*view, OnboardingNavigationView::kCheckboxName)));
    gboolean handled = FALSE;
    // Emitting the label's signal stands in for a click on the link text, whose position depends
    // on the layout. A TRUE result tells GTK that the link is dealt with, so GTK does not open the
    // address itself.
    g_signal_emit_by_name(find(*view, OnboardingScreenView::kMessageName).gobj(), "activate-link", "doc://privacy",
                          &handled);
    EXPECT_TRUE(handled);
    // Gives the card time to reach its new width before it is measured.
    gui::settle(std::chrono::milliseconds(300));
    auto* content = dynamic_cast<Gtk::Label*>(gui::findByName(*view, OnboardingDocumentView::kContentName));
    ASSERT_NE(content, nullptr);
    EXPECT_NE(std::string(content->get_text()).find("Privacy"), std::string::npos);
    EXPECT_EQ(view->card().get_width(), OnboardingNavigationView::kDocumentWidth);

    gui::click(dynamic_cast<Gtk::Button&>(find(*view, OnboardingNavigationView::kBackName)));
    // Looked up afresh, because the legal screen was replaced by the document in between. The tick
    // must come back from the flow's state.
    auto& checkbox = dynamic_cast<Gtk::ToggleButton&>(find(*view, OnboardingNavigationView::kCheckboxName));
    EXPECT_TRUE(checkbox.get_active());
    EXPECT_TRUE(find(*view, OnboardingNavigationView::kContinueName).get_sensitive());
    EXPECT_EQ(view->card().get_width(), OnboardingNavigationView::kScreenWidth);
}

TEST_F(OnboardingViewsTest, AMissingDocumentShowsTheFailure) {
    // The document folder is the test's temporary one, which holds no credit_policy.md, so loading
    // has to fail. The link callback handles nothing because no link is followed here.
    auto* view = Gtk::make_managed<OnboardingDocumentView>(
        OnboardingDocument::credits, [](const std::string&) { return false; }, folder.path());
    gui::show(window, *view);
    EXPECT_EQ(view->loadError(), "Unable to locate credit_policy.md in bundle");
    EXPECT_NE(gui::findByName(*view, OnboardingDocumentView::kErrorName), nullptr);
}

TEST_F(OnboardingViewsTest, ButtonsTakeTheirTypesLookWidthAndIcon) {
    RecordingHandler handler;
    struct Case {
        const char* what;
        OnboardingInteractionButtonModel model;
        bool enabled;
        const char* name;
        bool gear;
        bool fills;
        std::array<int, 3> background;
    };
    // The gear goes with the action and not with the type: settings() on its own shows it, while
    // settings wrapped in dismiss does not. The width goes with the type, as only primary buttons
    // fill the row. The background depends on the type and on whether the button is enabled.
    const std::vector<Case> cases{
        {"primary",
         {"Enter API Keys", OnboardingAction::dismiss(OnboardingAction::settings(SettingsTab::google)),
          ButtonType::primary},
         true,
         OnboardingInteractionButton::kPrimaryName,
         false,
         true,
         {0, 0, 0}},
        {"disabled primary",
         {"Go", OnboardingAction::settings(), ButtonType::primary},
         false,
         OnboardingInteractionButton::kPrimaryName,
         true,
         true,
         {0xED, 0xED, 0xED}},
        {"secondary",
         {"Browse", OnboardingAction::settings(), ButtonType::secondary},
         true,
         OnboardingInteractionButton::kSecondaryName,
         true,
         false,
         {0xE5, 0xE5, 0xE5}},
        {"disabled secondary",
         {"Browse", OnboardingAction::dismiss(), ButtonType::secondary},
         false,
         OnboardingInteractionButton::kSecondaryName,
         false,
         false,
         {0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Gtk::Window frame;
        frame.set_default_size(400, 100);
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        // A box of at least 400 pixels leaves a secondary button visibly narrower than its row, so
        // filling and not filling can be told apart.
        box->set_size_request(400, -1);
        auto* button = Gtk::make_managed<OnboardingInteractionButton>(c.model, handler);
        button->set_sensitive(c.enabled);
        box->append(*button);
        gui::show(frame, *box);
        EXPECT_EQ(button->get_name(), c.name);
        EXPECT_EQ(button->showsGear(), c.gear);
        // The border box: a widget's own width leaves its padding out.
        graphene_rect_t bounds;
        // Measured in the box's coordinates. The assertion has to come before bounds is read,
        // since a failed call gives no usable rectangle.
        ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(button->gobj()), GTK_WIDGET(box->gobj()), &bounds));
        EXPECT_EQ(static_cast<int>(bounds.size.width) == box->get_width(), c.fills) << bounds.size.width;
        const gui::Pixels pixels = gui::render(*button);
        // Sampled 4 pixels from the left edge at half height, to hit the plain background and not
        // the label, the icon or a corner.
        EXPECT_EQ(colorAt(pixels, 4, pixels.height / 2), c.background);
        if (c.enabled) {
            // The handler is shared by all cases, so it is emptied first and the size of 1 counts
            // this click alone.
            handler.performed.clear();
            gui::click(*button);
            ASSERT_EQ(handler.performed.size(), 1U);
            EXPECT_EQ(handler.performed[0], c.model.action);
        }
    }
}

TEST_F(OnboardingViewsTest, RowsWithAPromptSitOnAPaleCardAndBareRowsDoNot) {
    RecordingHandler handler;
    auto* button = Gtk::make_managed<OnboardingInteractionButton>(
        OnboardingInteractionButtonModel{"b", OnboardingAction::dismiss(), ButtonType::secondary}, handler);
    const OnboardingInteractionContainerView bare(std::nullopt, *button);
    EXPECT_FALSE(bare.has_css_class("onboarding-row-prompted"));
    EXPECT_EQ(bare.get_margin_top(), 4);
    auto* other = Gtk::make_managed<OnboardingInteractionButton>(
        OnboardingInteractionButtonModel{"b", OnboardingAction::dismiss(), ButtonType::secondary}, handler);
    // An empty string still counts as a prompt and gets the card; only nullopt makes a bare row.
    const OnboardingInteractionContainerView prompted(std::string(), *other);
    EXPECT_TRUE(prompted.has_css_class("onboarding-row-prompted"));
}

TEST_F(OnboardingViewsTest, ThePassCodeIsTypedIntoTheMaskedKeyFieldWhoseGlowTellsTheLookup) {
    RecordingHandler handler;
    HeldCoupon service;
    auto* view = Gtk::make_managed<OnboardingCouponInputView>(handler, service);
    gui::show(window, *view);
    auto* field = dynamic_cast<Gtk::Entry*>(gui::findByName(*view, OnboardingCouponInputView::kFieldName));
    ASSERT_NE(field, nullptr);
    // The glow and capsule classes sit on the entry's parent, so that widget is watched and not
    // the entry.
    Gtk::Widget* capsule = field->get_parent();
    ASSERT_NE(capsule, nullptr);
    EXPECT_TRUE(capsule->has_css_class("tamsel-key-capsule"));
    EXPECT_FALSE(field->get_visibility());
    EXPECT_EQ(field->get_placeholder_text(), "Enter Vantapass code");
    // The code field brings along the visibility toggle of the settings' key field, under its
    // usual name, but not the key help.
    ASSERT_NE(gui::findByName(*view, "settings.openai.keyToggle"), nullptr);
    EXPECT_EQ(gui::findByName(*view, "settings.keyHelp"), nullptr);

    const auto glows = [&](const char* glow) { return capsule->has_css_class(glow); };
    field->set_text("VANTA-1");
    // Runs the main loop until the typed code reaches the service, for ten seconds at most. It
    // must have arrived before pending is called, because calling an empty std::function throws.
    ASSERT_TRUE(platform::MainThread::runUntil([&] { return !service.lookups.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(service.lookups, std::vector<std::string>{"VANTA-1"});
    EXPECT_TRUE(glows("glow-rainbow"));
    // Ends the lookup while configured is still false, so the rainbow of the running lookup turns
    // into the red of a missing pass.
    service.pending();
    gui::settle();
    EXPECT_TRUE(glows("glow-red")) << "no pass is held";
    // Set before the second lookup ends, so that the view finds a pass when it asks.
    service.configured = true;
    field->set_text("VANTA-2");
    // The list still holds VANTA-1, so the second lookup makes it two. By then pending is the
    // completion for VANTA-2.
    ASSERT_TRUE(platform::MainThread::runUntil([&] { return service.lookups.size() == 2; }, std::chrono::seconds(10)));
    service.pending();
    gui::settle();
    EXPECT_TRUE(glows("glow-green"));
    gui::savePicture(*view, "onboarding-pass-code");
}

}  // namespace
}  // namespace tamsel::ui
