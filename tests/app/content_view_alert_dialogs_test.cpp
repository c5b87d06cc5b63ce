// The two alerts as windows over a main window: found by their controls' names, used as a person
// would, and gone once they have done their part.

#include "app/content_view_alert_dialogs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/settings_store.hpp"
#include "platform/ui/ui_test_support.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::app {
namespace {

namespace ui_testing = platform::ui::testing;
using platform::MainThread;

using ui_testing::findByName;

// The alert windows now shown over the parent.
std::vector<Gtk::Window*> alertsOver(Gtk::Window& parent) {
    std::vector<Gtk::Window*> found;
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        if (window->get_transient_for() == &parent && window->get_visible()) found.push_back(window);
    }
    return found;
}

class AlertDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ui_testing::startGtk(); }
    void SetUp() override {
        parent.set_default_size(900, 700);
        parent.present();
        ui_testing::settle();
    }
    void TearDown() override { parent.hide(); }

    Gtk::Window parent;
};

TEST_F(AlertDialogsTest, TheConsentAlertShowsForAHeldGenerationAndHandsItOverOnAcknowledge) {
    testing::TempDir folder;
    platform::SettingsStore defaults{folder.path() / "defaults.json"};
    ui::AIFeaturesConsentState consent{defaults};
    platform::Observable<std::optional<PendingGeneration>> pending{std::nullopt};
    std::vector<PendingGeneration> handedOver;
    ConsentAlertModel model{consent, pending, [&](PendingGeneration g) { handedOver.push_back(std::move(g)); }};
    sigc::connection watching = ConsentAlertDialog::presentWhenHeld(parent, model);

    const PendingGeneration held{ui::TolmsModelReference{.id = "seedream", .name = "Seedream"}};
    pending.set(held);
    pending.set(held);
    ASSERT_TRUE(MainThread::runUntil([&] { return alertsOver(parent).size() == 1; }));
    ui_testing::settle();
    Gtk::Window& alert = *alertsOver(parent).front();
    EXPECT_EQ(alert.get_name(), ConsentAlertDialog::kName);

    auto* checkbox = dynamic_cast<Gtk::CheckButton*>(findByName(alert, "settings.aiConsent.checkbox"));
    auto* acknowledge = dynamic_cast<Gtk::Button*>(findByName(alert, "settings.aiConsent.acknowledgeButton"));
    ASSERT_TRUE(checkbox && acknowledge);
    EXPECT_FALSE(acknowledge->get_sensitive());
    checkbox->set_active(true);
    EXPECT_TRUE(consent.didConsent().get());
    ASSERT_TRUE(acknowledge->get_sensitive());
    ui_testing::click(*acknowledge);

    // A button's activation clicks it only after its pressed look has shown.
    EXPECT_TRUE(MainThread::runUntil([&] { return !handedOver.empty(); }));
    EXPECT_EQ(handedOver, std::vector<PendingGeneration>{held});
    EXPECT_TRUE(MainThread::runUntil([&] { return alertsOver(parent).empty(); }));
    watching.disconnect();
}

TEST_F(AlertDialogsTest, CancellingTheConsentAlertDropsTheRequest) {
    testing::TempDir folder;
    platform::SettingsStore defaults{folder.path() / "defaults.json"};
    ui::AIFeaturesConsentState consent{defaults};
    platform::Observable<std::optional<PendingGeneration>> pending{std::nullopt};
    bool handedOver = false;
    ConsentAlertModel model{consent, pending, [&](PendingGeneration) { handedOver = true; }};
    sigc::connection watching = ConsentAlertDialog::presentWhenHeld(parent, model);
    pending.set(PendingGeneration{ui::TolmsModelReference{.id = "seedream"}});
    ASSERT_TRUE(MainThread::runUntil([&] { return alertsOver(parent).size() == 1; }));

    auto* cancel =
        dynamic_cast<Gtk::Button*>(findByName(*alertsOver(parent).front(), "settings.aiConsent.cancelButton"));
    ASSERT_TRUE(cancel);
    // A loaded machine may not have shown the alert yet, and an activation clicks only after the
    // button's pressed look has shown.
    ASSERT_TRUE(MainThread::runUntil([&] { return cancel->get_mapped() && cancel->is_sensitive(); }));
    ui_testing::click(*cancel);
    EXPECT_TRUE(MainThread::runUntil([&] { return !pending.get().has_value(); }));
    EXPECT_TRUE(MainThread::runUntil([&] { return alertsOver(parent).empty(); }));
    EXPECT_FALSE(handedOver);
    EXPECT_FALSE(consent.isConfirmed());
    watching.disconnect();
}

TEST_F(AlertDialogsTest, TheLoadFailureAlertAnswersTheButtonPressedOnce) {
    struct Case {
        LoadFailureState state;
        const char* button;
        LoadFailureResponse response;
    };
    const Case cases[] = {
        {LoadFailureState::unloadableFileDetected, "alert.loadFailure.Retry", LoadFailureResponse::retry},
        {LoadFailureState::unloadableFileDetected, "alert.loadFailure.Store for Recovery", LoadFailureResponse::store},
        {LoadFailureState::storedUnloadableFile, "alert.loadFailure.Continue", LoadFailureResponse::dismiss},
        {LoadFailureState::unloadableFileNoLongerExists, "alert.loadFailure.OK", LoadFailureResponse::dismiss},
    };
    for (const auto& c : cases) {
        std::vector<LoadFailureResponse> responses;
        LoadFailureAlertDialog::present(parent, c.state, "Sketches",
                                        [&](LoadFailureResponse response) { responses.push_back(response); });
        ASSERT_TRUE(MainThread::runUntil([&] { return alertsOver(parent).size() == 1; })) << c.button;
        ui_testing::settle();
        Gtk::Window& alert = *alertsOver(parent).front();
        EXPECT_FALSE(alert.get_deletable()) << "closes only through a choice";
        auto* button = dynamic_cast<Gtk::Button*>(findByName(alert, c.button));
        ASSERT_TRUE(button) << c.button;
        ui_testing::click(*button);
        EXPECT_EQ(responses, std::vector<LoadFailureResponse>{c.response}) << c.button;
        EXPECT_TRUE(MainThread::runUntil([&] { return alertsOver(parent).empty(); })) << c.button;
    }
}

}  // namespace
}  // namespace tamsel::app
