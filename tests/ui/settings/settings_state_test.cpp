/*
 * Checks how link parts become a settings request, how the controller announces requests and
 * presents the window, and how usage figures and messages are shown. The parsing test is a plain
 * table and needs no toolkit. The other tests share a fixture that starts GTK and the main thread,
 * because they create widgets or wait for delayed work by running the main loop for a while.
 */
#include "ui/settings/settings_state.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/main_thread.hpp"
#include "ui/settings/settings_controller.hpp"
#include "ui/settings/settings_views.hpp"

namespace tamsel::ui {
namespace {

using namespace std::chrono_literals;
using platform::MainThread;

TEST(SettingsStateTest, LinkPartsGiveThePageAndOnlyThePassPageACode) {
    struct Case {
        std::vector<std::string> parts;
        std::optional<SettingsState> expected;
    };
    // One character above the limit: such a code is dropped as a whole, not cut to length, and the
    // pass page still opens.
    const std::string longCode(SettingsState::kMaxCouponLength + 1, 'A');
    // Only a first part other than "settings" gives no state at all. That part matches in any
    // case, but the page name must match exactly, so "openai" finds its page while "OpenAI" falls
    // back to General. A code that cannot be decoded, is not valid UTF-8 or is empty once stripped
    // leaves the pass page without a code: "50%25" becomes "50%", but "50%" ends in an incomplete
    // escape and gives none. The explicit length 7 keeps the zero byte after "coupon", which must
    // not match the page name.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"account", "x"}, std::nullopt},
        {{"settingsx"}, std::nullopt},
        {{"settings"}, SettingsState{SettingsTab::general, std::nullopt}},
        {{"SeTTings", "runway"}, SettingsState{SettingsTab::runway, std::nullopt}},
        {{"settings", "openai"}, SettingsState{SettingsTab::openai, std::nullopt}},
        {{"settings", "OpenAI"}, SettingsState{SettingsTab::general, std::nullopt}},
        {{"settings", "nothing"}, SettingsState{SettingsTab::general, std::nullopt}},
        {{"settings", "wavespeed", "x"}, SettingsState{SettingsTab::wavespeed, std::nullopt}},
        {{"settings", "google", "CODE-1"}, SettingsState{SettingsTab::google, std::nullopt}},
        {{"settings", "coupon"}, SettingsState{SettingsTab::coupon, std::nullopt}},
        {{"settings", "coupon", "CODE-1", "extra"}, SettingsState{SettingsTab::coupon, "CODE-1"}},
        // The router decoded once already; the code is decoded once more.
        {{"settings", "coupon", "AB%2DCD"}, SettingsState{SettingsTab::coupon, "AB-CD"}},
        {{"settings", "coupon", "50%25"}, SettingsState{SettingsTab::coupon, "50%"}},
        {{"settings", "coupon", "50%"}, SettingsState{SettingsTab::coupon, std::nullopt}},
        {{"settings", "coupon", "A%00B"}, SettingsState{SettingsTab::coupon, std::nullopt}},
        // Line breaks and bidirectional overrides are no part of a code.
        {{"settings", "coupon", "%0DCO%0ADE%E2%80%AE-1%0D%0A"}, SettingsState{SettingsTab::coupon, "CODE-1"}},
        {{"settings", "coupon", "%E2%80%AE%0D%0A"}, SettingsState{SettingsTab::coupon, std::nullopt}},
        // Separators and spaces of every kind neither, be they line, paragraph, no-break or wide.
        {{"settings", "coupon", "CO%E2%80%A8DE%E2%80%A9-%C2%A01%E3%80%80"},
         SettingsState{SettingsTab::coupon, "CODE-1"}},
        {{"settings", "coupon", "%E2%80%AF%E2%80%87%20"}, SettingsState{SettingsTab::coupon, std::nullopt}},
        {{"settings", "coupon", "%FF%FE"}, SettingsState{SettingsTab::coupon, std::nullopt}},
        {{"settings", "coupon", longCode}, SettingsState{SettingsTab::coupon, std::nullopt}},
        {{"settings", std::string("coupon\0", 7)}, SettingsState{SettingsTab::general, std::nullopt}},
    };
    for (const Case& c : cases) {
        std::string label;
        // Parts are cut to 20 characters so that the overlong code does not flood a failure
        // message.
        for (const auto& part : c.parts) label += "/" + part.substr(0, 20);
        EXPECT_EQ(SettingsState::fromLinkParts(c.parts), c.expected) << label;
    }
}

class SettingsControllerTest : public ::testing::Test {
protected:
    // No Gtk::Application is created here to set up gtkmm, so its type registration is done by
    // hand, after GTK itself and before a test makes its first gtkmm widget.
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
        MainThread::initialize();
    }
};

TEST_F(SettingsControllerTest, OnlyAChangedRequestIsAnnounced) {
    SettingsController controller;
    int heard = 0;
    controller.link().changed().connect([&](const std::optional<SettingsState>&) { ++heard; });
    // The link starts out empty, so setting it to nothing is no change.
    controller.link().set(std::nullopt);
    EXPECT_EQ(heard, 0);
    controller.link().set(SettingsState{SettingsTab::coupon, "A"});
    // An equal request made as a new object counts as the same: requests are compared by value,
    // and the count stays at 1.
    controller.link().set(SettingsState{SettingsTab::coupon, "A"});
    EXPECT_EQ(heard, 1);
    controller.link().set(SettingsState{SettingsTab::coupon, "B"});
    EXPECT_EQ(heard, 2);
}

TEST_F(SettingsControllerTest, PresentingWithoutAnActionKeepsTheRequest) {
    SettingsController controller;
    controller.link().set(SettingsState{SettingsTab::google, std::nullopt});
    // No open action was assigned, so there is nothing to run, and the request has to stay in the
    // link for a window that opens later.
    controller.presentSettings();
    EXPECT_EQ(controller.link().get(), (SettingsState{SettingsTab::google, std::nullopt}));
}

TEST_F(SettingsControllerTest, PresentingOpensTheWindowAndBringsItToTheFrontAMomentLater) {
    SettingsController controller;
    Gtk::Window settings;
    settings.set_name("AppSettingsWindow");
    int opened = 0;
    int assigned = 0;
    controller.openSettingsActionAssigned().connect([&] { ++assigned; });
    controller.setOpenSettingsAction([&] {
        ++opened;
        settings.present();
    });
    EXPECT_EQ(assigned, 1);
    controller.presentSettings();
    EXPECT_EQ(opened, 1);
    MainThread::runUntil([&] { return settings.get_visible(); }, 2s);
    Gtk::Window other;
    other.present();
    // The condition is never true, so this simply runs the main loop for 50 ms and gives the
    // second window time to appear.
    MainThread::runUntil([] { return false; }, 50ms);
    controller.presentSettings();
    controller.presentSettings();
    // One call before and two just now make 3. The loop has not run since those two, so the action
    // is called directly and not after the raise delay, and calls in quick succession are not
    // merged.
    EXPECT_EQ(opened, 3);
    // Each call raises the window once its delay passed; a controller gone first raises nothing.
    MainThread::runUntil([] { return false; }, std::chrono::milliseconds(SettingsController::kRaiseDelayMs * 3));
    EXPECT_TRUE(settings.get_visible());
    {
        // Leaving this scope destroys the controller right after it presented. The loop below then
        // runs for twice the delay, so the moment of the raise passes when the controller no
        // longer exists.
        SettingsController shortLived;
        shortLived.setOpenSettingsAction([] {});
        shortLived.presentSettings();
    }
    MainThread::runUntil([] { return false; }, std::chrono::milliseconds(SettingsController::kRaiseDelayMs * 2));
}

TEST_F(SettingsControllerTest, UsageFiguresFollowTheLocale) {
    struct Case {
        double value;
        std::optional<std::string> currency;
        std::string locale;
        std::string expected;
    };
    // With a currency the figure keeps two decimals, so 12.5 gives "$12.50"; without one, two
    // decimals are the most and trailing zeros go, so 3.14159 gives "3.14" and 2 gives "2". German
    // swaps the separators and puts a no-break space before the euro sign.
    const Case cases[] = {
        {12.5, "USD", "en_US", "$12.50"},           {1234.5, "EUR", "de_DE", "1.234,50\u00A0€"},
        {3.14159, std::nullopt, "en_US", "3.14"},   {2, std::nullopt, "en_US", "2"},
        {1234.5, std::nullopt, "de_DE", "1.234,5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsUsage::formattedValue(c.value, c.currency, c.locale), c.expected) << c.expected;
}

TEST_F(SettingsControllerTest, AMessageShowsItsTextAndTheSymbolOfItsKind) {
    // Shares no base with other failures, so the message row has to take its text from message()
    // alone.
    struct ServiceFailure {
        std::string message() const { return "The key was refused."; }
    };
    SettingsMessage error(ServiceFailure{}, SettingsMessage::MessageType::error);
    EXPECT_EQ(error.message(), "The key was refused.");
    EXPECT_STREQ(SettingsMessage::symbolName(SettingsMessage::MessageType::error), "exclamationmark.triangle");
    EXPECT_STREQ(SettingsMessage::symbolName(SettingsMessage::MessageType::information), "info.circle");

    // Each kind's symbol is drawn by the installed icon set, not as GTK's missing-image picture.
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
    for (const auto type : {SettingsMessage::MessageType::error, SettingsMessage::MessageType::information}) {
        SettingsMessage message("A line.", type);
        auto* icon = dynamic_cast<Gtk::Image*>(message.get_first_child());
        ASSERT_NE(icon, nullptr);
        // An icon name can be read only from an image that stores one, so this must hold before
        // the lookup below.
        ASSERT_EQ(icon->get_storage_type(), Gtk::Image::Type::ICON_NAME);
        EXPECT_TRUE(gtk_icon_theme_has_icon(theme, icon->get_icon_name().c_str())) << icon->get_icon_name();
    }
}

}  // namespace
}  // namespace tamsel::ui
