// The two alerts as windows over a main window: found by their controls' names, used as a person
// would, and gone once they have done their part.

#include "app/content_view_alert_dialogs.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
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
    // The pointers are borrowed: GTK's windows may go away whenever the main loop runs, so callers
    // take a new list for each look instead of keeping one.
    std::vector<Gtk::Window*> found;
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        // Both checks matter. The toplevel list spans the whole process, the parent itself
        // included, and a window that is hidden but not yet destroyed must not count as shown.
        if (window->get_transient_for() == &parent && window->get_visible()) found.push_back(window);
    }
    return found;
}

// Gives each test a main window of its own that is already on screen, because alerts are
// recognised by being transient for exactly this window.
class AlertDialogsTest : public ::testing::Test {
protected:
    // Runs before the first fixture object exists, so GTK is started by the time the member window
    // is constructed.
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
    // The order of these locals matters: each is built from the ones above it and destroyed before
    // them, so the model goes before the consent state, the observable and the vector its callback
    // writes to.
    testing::TempDir folder;
    platform::SettingsStore defaults{folder.path() / "defaults.json"};
    ui::AIFeaturesConsentState consent{defaults};
    platform::Observable<std::optional<PendingGeneration>> pending{std::nullopt};
    std::vector<PendingGeneration> handedOver;
    ConsentAlertModel model{consent, pending, [&](PendingGeneration g) { handedOver.push_back(std::move(g)); }};
    // A sigc::connection does not disconnect when it goes out of scope, which is why the test ends
    // with an explicit disconnect while the model still exists.
    sigc::connection watching = ConsentAlertDialog::presentWhenHeld(parent, model);

    const PendingGeneration held{ui::TolmsModelReference{.id = "seedream", .name = "Seedream"}};
    // The same request is set twice on purpose: it must lead to one alert, and the wait below is
    // for a count of exactly one.
    pending.set(held);
    pending.set(held);
    ASSERT_TRUE(MainThread::runUntil([&] { return alertsOver(parent).size() == 1; }));
    ui_testing::settle();
    Gtk::Window& alert = *alertsOver(parent).front();
    EXPECT_EQ(alert.get_name(), ConsentAlertDialog::kName);

    // The cast gives null both for a missing name and for a widget of another type, so the
    // assertion after the two lookups guards every use below.
    auto* checkbox = dynamic_cast<Gtk::CheckButton*>(findByName(alert, "settings.aiConsent.checkbox"));
    auto* acknowledge = dynamic_cast<Gtk::Button*>(findByName(alert, "settings.aiConsent.acknowledgeButton"));
    ASSERT_TRUE(checkbox && acknowledge);
    EXPECT_FALSE(acknowledge->get_sensitive());
    // Ticking the box takes effect at once: the consent state and the button's sensitivity are
    // read without running the main loop in between.
    checkbox->set_active(true);
    EXPECT_TRUE(consent.didConsent().get());
    ASSERT_TRUE(acknowledge->get_sensitive());
    ui_testing::click(*acknowledge);

    // A button's activation clicks it only after its pressed look has shown.
    EXPECT_TRUE(MainThread::runUntil([&] { return !handedOver.empty(); }));
    // Comparing with a vector of one also proves that the callback ran once, although the request
    // was set twice.
    EXPECT_EQ(handedOver, std::vector<PendingGeneration>{held});
    EXPECT_TRUE(MainThread::runUntil([&] { return alertsOver(parent).empty(); }));
    watching.disconnect();
}

// Cancel, and a close from outside the alert (the window manager's), drop the held request.
TEST_F(AlertDialogsTest, CancellingTheConsentAlertDropsTheRequest) {
    testing::TempDir folder;
    platform::SettingsStore defaults{folder.path() / "defaults.json"};
    ui::AIFeaturesConsentState consent{defaults};
    platform::Observable<std::optional<PendingGeneration>> pending{std::nullopt};
    // A flag is enough here, as the callback must not run for either way of dismissing.
    bool handedOver = false;
    ConsentAlertModel model{consent, pending, [&](PendingGeneration) { handedOver = true; }};
    sigc::connection watching = ConsentAlertDialog::presentWhenHeld(parent, model);
    // Each way is a name for the failure messages and an action on the alert window. Both run
    // against the same model and the same watcher.
    const std::pair<const char*, std::function<void(Gtk::Window&)>> ways[] = {
        {"cancel",
         [](Gtk::Window& alert) {
             auto* cancel = dynamic_cast<Gtk::Button*>(findByName(alert, "settings.aiConsent.cancelButton"));
             // A failed ASSERT returns only from this lambda, not from the test, so the loop goes
             // on to its waits, which then report under the same name.
             ASSERT_TRUE(cancel);
             // A loaded machine may not have shown the alert yet, and an activation clicks only
             // after the button's pressed look has shown.
             ASSERT_TRUE(MainThread::runUntil([&] { return cancel->get_mapped() && cancel->is_sensitive(); }));
             ui_testing::click(*cancel);
         }},
        {"close", [](Gtk::Window& alert) { gtk_window_close(alert.gobj()); }},
    };
    for (const auto& [way, dismiss] : ways) {
        // The previous round left nothing held, so this also shows that the one watcher presents a
        // new alert for a later request.
        pending.set(PendingGeneration{ui::TolmsModelReference{.id = "seedream"}});
        ASSERT_TRUE(MainThread::runUntil([&] { return alertsOver(parent).size() == 1; })) << way;
        dismiss(*alertsOver(parent).front());
        // The held request and the window are awaited separately, since the main loop may need
        // several turns to finish both.
        EXPECT_TRUE(MainThread::runUntil([&] { return !pending.get().has_value(); })) << way;
        EXPECT_TRUE(MainThread::runUntil([&] { return alertsOver(parent).empty(); })) << way;
    }
    EXPECT_FALSE(handedOver);
    EXPECT_FALSE(consent.isConfirmed());
    watching.disconnect();
}

// The texts of the labels in `root`, in the order of the widget tree.
std::vector<std::string> labelsIn(Gtk::Widget& root) {
    // Walks depth first, a widget before its children, so the texts come out in reading order.
    // Button captions are included, because a button with a text holds a label as its child.
    std::vector<std::string> texts;
    // Only the label's own visible flag is asked; a hidden container does not keep the labels
    // inside it out of the list.
    if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_visible())
        texts.push_back(label->get_text());
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        for (auto& text : labelsIn(*child)) texts.push_back(std::move(text));
    }
    return texts;
}

TEST_F(AlertDialogsTest, TheLoadFailureAlertFollowsTheFailureAndHandsOnThePersonsChoice) {
    canvas::CanvasStateModel canvasState;
    std::vector<std::string> log;
    // Holds the model's completion callback, so the test decides when the store ends and can look
    // at the alert while it is still under way.
    std::function<void(StoreUnloadableResult)> pendingStore;
    // No settings controller is given, and services not named here keep their defaults.
    ContentViewModel model(canvasState, nullptr,
                           {.activeCollectionName = [] { return std::string("Sketches"); },
                            .retryLoad =
                                [&] {
                                    log.push_back("retry");
                                    // Clearing the failure is what takes the alert down; a service
                                    // that only logged would leave it open.
                                    canvasState.loadSnapshotFailed.set(false);
                                },
                            .storeUnloadableCollection =
                                [&](std::function<void(StoreUnloadableResult)> done) {
                                    log.push_back("store");
                                    pendingStore = std::move(done);
                                },
                            .dismissLoadFailure =
                                [&] {
                                    log.push_back("dismiss");
                                    canvasState.loadSnapshotFailed.set(false);
                                }});
    // The failure is not presented while it is unknown whether any credentials exist, so no alert
    // would appear without this.
    model.hasAnyKeys.set(true);
    sigc::connection watching = LoadFailureAlertDialog::presentWhenFailed(parent, model);

    // Looks the alert up anew at each call and gives null unless exactly one is shown, so waits
    // can use it before the window exists and after it is gone.
    auto alert = [&]() -> Gtk::Window* {
        const auto shown = alertsOver(parent);
        return shown.size() == 1 ? shown.front() : nullptr;
    };
    // Buttons are named by their caption, so "Retry" is sought as "alert.loadFailure.Retry". The
    // wait repeats the lookup until the button is on screen and takes input; the null check
    // afterwards covers a button that was never found.
    auto press = [&](const std::string& title) {
        Gtk::Button* button = nullptr;
        EXPECT_TRUE(MainThread::runUntil([&] {
            button = alert() ? dynamic_cast<Gtk::Button*>(findByName(*alert(), "alert.loadFailure." + title)) : nullptr;
            return button && button->get_mapped() && button->is_sensitive();
        })) << title;
        if (button) ui_testing::click(*button);
    };
    struct Case {
        const char* name;
        StoreUnloadableResult stored;
        std::string title;
        std::string next;
    };
    // Each case pairs the store's result with the title the alert must then change to and the one
    // button that ends it.
    const Case cases[] = {
        {"stored", {StoreUnloadableResult::Kind::stored, {}}, "Collection Stored", "Continue"},
        {"gone", {StoreUnloadableResult::Kind::noLongerExists, {}}, "Collection Not Found", "OK"},
    };
    for (const Case& c : cases) {
        log.clear();
        canvasState.loadSnapshotFailed.set(true);
        // The cause is set after the failure, yet the detail text compared below must contain it.
        model.loadFailureCause.set("Failed to decode snapshot: end of text");
        ASSERT_TRUE(MainThread::runUntil([&] { return alert() != nullptr; })) << c.name;
        EXPECT_EQ(alert()->get_name(), LoadFailureAlertDialog::kName);
        EXPECT_FALSE(alert()->get_deletable()) << "closes only through a choice";
        const auto failed = loadFailureAlertContent(LoadFailureState::unloadableFileDetected, "Sketches",
                                                    "Failed to decode snapshot: end of text");
        // The comparison covers order and completeness: heading, message and detail first, then
        // the two captions, with no other visible label.
        EXPECT_EQ(labelsIn(*alert()), (std::vector<std::string>{failed.title, failed.message, failed.detail, "Retry",
                                                                "Store for Recovery"}));

        press("Store for Recovery");
        ASSERT_TRUE(MainThread::runUntil([&] { return bool(pendingStore); })) << c.name;
        ui_testing::settle();
        auto* retry = dynamic_cast<Gtk::Button*>(findByName(*alert(), "alert.loadFailure.Retry"));
        ASSERT_TRUE(retry);
        EXPECT_FALSE(retry->is_sensitive()) << "no other choice while the file moves";
        // The exchange empties the variable before the callback runs. Otherwise the next round's
        // wait for a store would be met by this round's callback.
        std::exchange(pendingStore, {})(c.stored);
        ASSERT_TRUE(MainThread::runUntil([&] { return alert() && alert()->get_title().raw() == c.title; })) << c.name;
        press(c.next);
        EXPECT_TRUE(MainThread::runUntil([&] { return alertsOver(parent).empty(); })) << c.name;
        // For "stored" this is the whole path: the store is asked for, its answer changes the
        // alert, Continue dismisses it, and nothing else is called.
        EXPECT_EQ(log, (std::vector<std::string>{"store", "dismiss"})) << c.name;
    }

    // Retrying closes the alert; a load that fails again shows it anew.
    log.clear();
    canvasState.loadSnapshotFailed.set(true);
    // No wait for the alert is needed first, as press waits for its button.
    press("Retry");
    EXPECT_TRUE(MainThread::runUntil([&] { return alertsOver(parent).empty(); }));
    EXPECT_EQ(log, std::vector<std::string>{"retry"});
    canvasState.loadSnapshotFailed.set(true);
    EXPECT_TRUE(MainThread::runUntil([&] { return alert() != nullptr; }));
    // Here the failure ends without any button being pressed, and the alert must close all the
    // same.
    canvasState.loadSnapshotFailed.set(false);
    EXPECT_TRUE(MainThread::runUntil([&] { return alertsOver(parent).empty(); }));
    watching.disconnect();
}

// A close from outside the load-failure alert (what the window manager's close does) never leaves
// the person without an answer: in each state it counts as the choice that gives nothing up.
TEST_F(AlertDialogsTest, ClosingTheLoadFailureAlertFromOutsideCountsAsItsSafeChoice) {
    canvas::CanvasStateModel canvasState;
    std::vector<std::string> log;
    // Makes a service that logs its name and ends the failure. The name is captured by value,
    // because the parameter is gone by the time the service runs.
    const auto ends = [&](const char* choice) {
        return [&log, &canvasState, choice] {
            log.push_back(choice);
            canvasState.loadSnapshotFailed.set(false);
        };
    };
    // No store service is given, since closing must not lead to storing in any of the four states.
    ContentViewModel model(canvasState, nullptr,
                           {.activeCollectionName = [] { return std::string("Sketches"); },
                            .retryLoad = ends("retry"),
                            .waitLonger = ends("wait"),
                            .dismissLoadFailure = ends("dismiss")});
    model.hasAnyKeys.set(true);
    sigc::connection watching = LoadFailureAlertDialog::presentWhenFailed(parent, model);
    struct Case {
        LoadFailureState state;
        std::string title;
        std::string choice;
    };
    const Case cases[] = {
        {LoadFailureState::unloadableFileDetected, "Unable to Load Collection", "retry"},
        {LoadFailureState::canvasDidNotAnswer, "The Canvas Did Not Answer", "wait"},
        {LoadFailureState::storedUnloadableFile, "Collection Stored", "dismiss"},
        {LoadFailureState::unloadableFileNoLongerExists, "Collection Not Found", "dismiss"},
    };
    for (const Case& c : cases) {
        log.clear();
        // Set before the failure, because a showing picks its first state from this flag at the
        // moment the failure arrives.
        model.loadNotAnswered.set(c.state == LoadFailureState::canvasDidNotAnswer);
        canvasState.loadSnapshotFailed.set(true);
        // Set after the failure, because a new showing starts from its own first state and would
        // overwrite a value set earlier.
        model.loadFailureAlertState.set(c.state);
        Gtk::Window* alert = nullptr;
        ASSERT_TRUE(MainThread::runUntil([&] {
            const auto shown = alertsOver(parent);
            alert = shown.size() == 1 ? shown.front() : nullptr;
            // Waiting for the title, not just for a window, makes sure the alert already shows the
            // state under test when it is closed.
            return alert && alert->get_title().raw() == c.title;
        })) << c.title;
        gtk_window_close(alert->gobj());
        EXPECT_TRUE(MainThread::runUntil([&] { return alertsOver(parent).empty(); })) << c.title;
        // Exactly one entry: a close in the canvasDidNotAnswer state, for instance, gives "wait"
        // once and no second answer as the window goes.
        EXPECT_EQ(log, std::vector<std::string>{c.choice}) << c.title;
        EXPECT_FALSE(canvasState.loadSnapshotFailed.get()) << c.title;
    }
    watching.disconnect();
}

}  // namespace
}  // namespace tamsel::app
