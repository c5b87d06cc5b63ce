/*
 * Checks when the update action of the application menu can be used. Each application is
 * registered, gets the commands installed with or without an updater, and is then asked for the
 * action's enabled state, which follows the updater's observable flag.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/menu_commands.hpp"
#include "canvas/bridge/own_coordinator.hpp"
#include "platform/ui/ui_test_support.hpp"

namespace tamsel::app {
namespace {

namespace uitest = platform::ui::testing;

// A missing action counts as disabled, so false covers both cases.
bool checkEnabled(const Glib::RefPtr<Gtk::Application>& application) {
    auto action = application->lookup_action("check-for-updates");
    return action && action->get_enabled();
}

// An id of its own: an application stays exported on the bus for the process.
Glib::RefPtr<Gtk::Application> registered(const std::string& name) {
    auto application =
        Gtk::Application::create("com.lintrove.kivoden.tests.updates." + name, Gio::Application::Flags::NON_UNIQUE);
    EXPECT_TRUE(application->register_application());
    return application;
}

TEST(MenuCommandsUpdates, CheckForUpdatesIsEnabledOnlyWithAnUpdaterThatCanCheckNow) {
    uitest::startGtk();
    tamsel::testing::OwnCoordinator coordinator;
    auto without = registered("without");
    MenuCommands::install(*without, coordinator);
    EXPECT_FALSE(checkEnabled(without));

    // The factory yields no real updater, so the flag set below is what drives the action.
    accounts::UpdaterWrapper updater([] { return std::unique_ptr<accounts::SoftwareUpdater>(); });
    auto with = registered("with");
    MenuCommands::install(*with, coordinator, &updater);
    EXPECT_FALSE(checkEnabled(with)) << "no check possible before the updater started";
    // The commands are not installed again: the action already in place must follow the change.
    updater.canCheckForUpdates().set(true);
    EXPECT_TRUE(checkEnabled(with));
    updater.canCheckForUpdates().set(false);
    EXPECT_FALSE(checkEnabled(with)) << "a check runs";
}

}  // namespace
}  // namespace tamsel::app
