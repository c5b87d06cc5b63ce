/*
 * Tests how a settings request travels from the link to the page on screen. The model takes a
 * request out of the link, keeps its tab and coupon code, empties the link and signals that it was
 * applied; the window then shows the matching page. The first tests drive the model over a bare
 * link without widgets, the last one a real window. A choice made in the sidebar changes the tab
 * but leaves the link alone.
 */
#include "ui/settings/settings_window.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/ui/ui_test_support.hpp"
#include "ui/settings/general_settings_view.hpp"
#include "ui/settings/google_settings_view.hpp"
#include "ui/settings/settings_test_support.hpp"
#include "ui/settings/wavespeed_settings_view.hpp"

namespace tamsel::ui {
namespace {

namespace uitest = platform::ui::testing;
using Link = platform::Observable<std::optional<SettingsState>>;

class SettingsWindowModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::MainThread::initialize(); }
};

TEST_F(SettingsWindowModelTest, EachRequestIsAppliedOnceAndClearsTheLink) {
    Link link{std::nullopt};
    SettingsWindowModel model(link);
    EXPECT_EQ(model.selectedTab(), std::nullopt) << "nothing pending";
    // The selected tab may be empty, while the shown tab falls back to General, so there is a page
    // to show even with no row selected.
    EXPECT_EQ(model.shownTab(), SettingsTab::general);

    struct Step {
        SettingsState request;
        SettingsTab shown;
        std::string coupon;
    };
    // The last two steps are equal. The second still changes the link, because applying the first
    // put it back to empty.
    const Step steps[] = {
        {{SettingsTab::coupon, "PASS-1234"}, SettingsTab::coupon, "PASS-1234"},
        {{SettingsTab::coupon, std::nullopt}, SettingsTab::coupon, ""},  // a code does not linger
        {{SettingsTab::google, std::nullopt}, SettingsTab::google, ""},
        {{SettingsTab::wavespeed, std::nullopt}, SettingsTab::wavespeed, ""},
        {{SettingsTab::wavespeed, std::nullopt}, SettingsTab::wavespeed, ""},  // the same again is applied
    };
    int applied = 0;
    model.applied().connect([&](bool) { ++applied; });
    for (const Step& step : steps) {
        link.set(step.request);
        EXPECT_EQ(model.selectedTab(), step.shown);
        EXPECT_EQ(model.couponName(), step.coupon);
        // No main loop runs in this test, so the request has been applied and the link emptied by
        // the time set() returns.
        EXPECT_EQ(link.get(), std::nullopt);
    }
    // Five requests give five signals: emptying the link after each one does not count as another.
    EXPECT_EQ(applied, 5);

    // The person's own choice never writes the link.
    int linkChanges = 0;
    auto watched = link.changed().connect([&](const auto&) { ++linkChanges; });
    model.select(SettingsTab::runway);
    model.select(std::nullopt);
    EXPECT_EQ(model.shownTab(), SettingsTab::general) << "no row selected shows the General page";
    EXPECT_EQ(linkChanges, 0);
    // The callback refers to a local counter that is destroyed before the link, so it is taken off
    // first.
    watched.disconnect();
}

TEST_F(SettingsWindowModelTest, ARequestPendingWhenTheWindowOpensIsAppliedAtOnce) {
    Link link{SettingsState{SettingsTab::google, std::nullopt}};
    // Nothing changes in the link after this, so the constructor itself has to pick up the waiting
    // request.
    SettingsWindowModel model(link);
    EXPECT_EQ(model.selectedTab(), SettingsTab::google);
    EXPECT_EQ(link.get(), std::nullopt);
}

TEST_F(SettingsWindowModelTest, EveryPageHasItsIdentifierAndOnlyWaveSpeedHasNoRow) {
    // The identifier doubles as the page widget's name, for example "settings.tab.google". A page
    // that is not listed has no sidebar row and is reached by a request.
    for (const auto& page : SettingsWindowModel::pages()) {
        EXPECT_EQ(page.identifier, "settings.tab." + std::string(rawValue(page.tab)));
        EXPECT_EQ(page.listed, page.tab != SettingsTab::wavespeed);
    }
    EXPECT_EQ(SettingsWindowModel::page(SettingsTab::coupon).title, "Tamsel Vantapass");
    EXPECT_EQ(SettingsWindowModel::page(SettingsTab::coupon).label, "Vantapass");
}

class SettingsWindowTest : public ::testing::Test, protected testing::SettingsWindowServices {
protected:
    static void SetUpTestSuite() { uitest::startGtk(); }

    SettingsController controller;
};

TEST_F(SettingsWindowTest, ShowsTheRequestedPageUnderItsIdentifierAndSelectsItsRow) {
    // Set before the window exists, so this takes the path of a pending request; the WaveSpeed
    // request further down takes that of an open window.
    controller.link().set(SettingsState{SettingsTab::google, std::nullopt});
    SettingsWindow window(controller, context());
    window.present();
    uitest::settle();
    EXPECT_EQ(window.get_name(), SettingsController::kWindowIdentifier);
    EXPECT_EQ(window.tab(), SettingsTab::google);
    auto* google = dynamic_cast<GoogleSettingsView*>(window.pageWidget(SettingsTab::google));
    ASSERT_NE(google, nullptr);
    EXPECT_EQ(google->get_name(), "settings.tab.google");
    EXPECT_TRUE(google->get_mapped());
    EXPECT_TRUE(google->showsConsent()) << "no consent given yet";

    // A request while the window is open switches at once; WaveSpeed shows with no row selected.
    controller.link().set(SettingsState{SettingsTab::wavespeed, std::nullopt});
    uitest::settle();
    auto* waveSpeed = dynamic_cast<WaveSpeedSettingsView*>(window.pageWidget(SettingsTab::wavespeed));
    ASSERT_NE(waveSpeed, nullptr);
    EXPECT_TRUE(waveSpeed->get_mapped());
    // Reads the earlier pointer after the switch, which relies on the window keeping a page alive
    // while it is hidden.
    EXPECT_FALSE(google->get_mapped());
    auto* row = dynamic_cast<Gtk::ListBoxRow*>(uitest::findByName(window, "settings.sidebar.google"));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->is_selected());

    // The person picks the General row.
    auto* general = dynamic_cast<Gtk::ListBoxRow*>(uitest::findByName(window, "settings.sidebar.general"));
    ASSERT_NE(general, nullptr);
    // Selecting the row in its list stands in for a click and leaves the window to react to the
    // changed selection.
    dynamic_cast<Gtk::ListBox*>(general->get_parent())->select_row(*general);
    uitest::settle();
    EXPECT_EQ(window.tab(), SettingsTab::general);
    auto* generalPage = dynamic_cast<GeneralSettingsView*>(window.pageWidget(SettingsTab::general));
    ASSERT_NE(generalPage, nullptr);
    EXPECT_TRUE(generalPage->get_mapped());
    EXPECT_EQ(controller.link().get(), std::nullopt);
    window.hide();
}

}  // namespace
}  // namespace tamsel::ui
