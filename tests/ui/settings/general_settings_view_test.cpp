/*
 * Checks that the general settings view and the updater's observable values stay in step in both
 * directions. The first test sets values on the updater and reads the widgets, then operates the
 * widgets and reads the updater. The second calls the date formatting directly and needs no view.
 */
#include "ui/settings/general_settings_view.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/ui/ui_test_support.hpp"

namespace tamsel::ui {
namespace {

namespace uitest = platform::ui::testing;

class GeneralSettingsViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::startGtk(); }

    // Not started: the mirrors are what the test sets.
    accounts::UpdaterWrapper updater{[] { return std::unique_ptr<accounts::SoftwareUpdater>(); }};
};

TEST_F(GeneralSettingsViewTest, TheControlsFollowTheUpdaterAndWriteThrough) {
    Gtk::Window window;
    GeneralSettingsView view(updater);
    uitest::show(window, view);
    EXPECT_EQ(view.lastCheck().get_text(), "Never");
    EXPECT_FALSE(view.checkButton().get_sensitive()) << "no check possible yet";
    EXPECT_EQ(view.checkButton().get_name(), GeneralSettingsView::kCheckUpdatesIdentifier);
    EXPECT_EQ(view.autoCheck().get_name(), GeneralSettingsView::kAutoCheckIdentifier);
    EXPECT_TRUE(view.intervalButton(1).get_active()) << "Daily";

    // The updater's own changes show without any action here.
    updater.canCheckForUpdates().set(true);
    // The check below asks just that "Never" is gone; the formatted text is tested further down
    // with a given locale.
    updater.lastUpdateCheckDate().set(std::chrono::system_clock::time_point(std::chrono::seconds(1704207840)));
    updater.setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(view.checkButton().get_sensitive());
    EXPECT_NE(view.lastCheck().get_text(), "Never");
    EXPECT_TRUE(view.autoCheck().get_active());

    // Turning the switch off writes false; the interval choice stays enabled and writes its value.
    view.autoCheck().set_active(false);
    EXPECT_FALSE(updater.automaticallyChecksForUpdates().get());
    const struct {
        std::size_t segment;
        double seconds;
    } choices[] = {{2, 604800}, {0, 3600}, {1, 86400}};
    // Segment 1 is active at the start, so the order 2, 0, 1 makes every step a real change. It
    // ends on the daily segment, which the next step relies on.
    for (const auto& choice : choices) {
        EXPECT_TRUE(view.intervalButton(choice.segment).get_sensitive());
        view.intervalButton(choice.segment).set_active(true);
        EXPECT_EQ(updater.updateCheckInterval().get(), choice.seconds);
        for (std::size_t other = 0; other < 3; ++other)
            EXPECT_EQ(view.intervalButton(other).get_active(), other == choice.segment);
    }
    // Pressing the chosen segment again does not let it up.
    view.intervalButton(1).set_active(false);
    // If the button stayed up, no segment would show as chosen although the interval is still
    // 86400.
    EXPECT_TRUE(view.intervalButton(1).get_active());
    EXPECT_EQ(updater.updateCheckInterval().get(), 86400);

    // Any other interval shows no segment chosen and is not rewritten.
    updater.setUpdateCheckInterval(1234);
    for (std::size_t segment = 0; segment < 3; ++segment) EXPECT_FALSE(view.intervalButton(segment).get_active());
    // Clearing the segments changes toggle buttons too, and that must not write an interval back
    // over 1234.
    EXPECT_EQ(updater.updateCheckInterval().get(), 1234);
    window.unset_child();
}

TEST_F(GeneralSettingsViewTest, TheLastCheckIsANumericDateAndAShortTimeInTheLocale) {
    const auto date = std::chrono::system_clock::time_point(std::chrono::seconds(1704207840));  // 2 Jan 2024 15:04 UTC
    EXPECT_EQ(GeneralSettingsView::lastCheckText(std::nullopt, "en_US"), "Never");
    const std::string us = GeneralSettingsView::lastCheckText(date, "en_US");
    const std::string german = GeneralSettingsView::lastCheckText(date, "de_DE");
    // The local time zone may shift the hour, but no zone's offset takes 2 January 15:04 UTC back
    // into 2023, so the test looks for the year's last two digits.
    EXPECT_NE(us.find("24"), std::string::npos) << us;
    EXPECT_NE(german.find("24"), std::string::npos) << german;
    EXPECT_NE(us, german);
}

}  // namespace
}  // namespace tamsel::ui
