/*
 * Drives the content view's model through its observables and event methods, with recording
 * services in place of the application. Changes to the canvas state and to the knowledge of
 * credentials go in; layout input, settings, toolbar width and the load-failure alert are read
 * back, along with the log of services called. Services that finish later leave their callback
 * with the recorder, so a test can examine the time in between and then choose the result. Most
 * tests run a table of steps on one model, where each step starts from what the one before it
 * left.
 */
#include "app/content_view_model.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/main_thread.hpp"

namespace tamsel::app {
namespace {

using platform::ui::ScenePhase;

// Records what the model asks of the application.
struct Calls {
    // Holds one word per service call, in call order; an error is logged as its title, a colon and
    // its message.
    std::vector<std::string> log;
    std::function<void()> pendingRefresh;
    // While this is set, a store is under way as far as the model knows. Calling it delivers the
    // result.
    std::function<void(StoreUnloadableResult)> pendingStore;
    bool needsValidation = false;
    bool onboardingDue = false;

    // The services capture this object by pointer, so it must stay in place and outlive each model
    // that uses them. The two flags are read at each call, so a test can change them after the
    // model is built.
    ContentViewModel::Services services() {
        return {.refreshCollections =
                    [this](std::function<void()> done) {
                        log.push_back("refresh");
                        // Keeps the latest callback only; a second refresh replaces the one before
                        // it.
                        pendingRefresh = std::move(done);
                    },
                .couponNeedsValidation = [this] { return needsValidation; },
                .revalidateCoupon = [this] { log.push_back("revalidate"); },
                .saveForLifecycleEvent = [this] { log.push_back("save"); },
                .onboardingScreensDue = [this](bool) { return onboardingDue; },
                .activeCollectionName = [] { return std::string("Sketches"); },
                .retryLoad = [this] { log.push_back("retry"); },
                .waitLonger = [this] { log.push_back("wait"); },
                .storeUnloadableCollection =
                    [this](std::function<void(StoreUnloadableResult)> done) {
                        log.push_back("store");
                        pendingStore = std::move(done);
                    },
                .dismissLoadFailure = [this] { log.push_back("dismiss"); },
                .showError = [this](std::string title, std::string message) { log.push_back(title + ": " + message); }};
    }
};

class ContentViewModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::MainThread::initialize(); }
    ContentViewModelTest() {
        // Counts openings instead of showing a window. The constructor's body runs after the
        // counter below has been initialised.
        settings.setOpenSettingsAction([this] { ++settingsOpened; });
    }

    canvas::CanvasStateModel canvasState;
    ui::SettingsController settings;
    Calls calls;
    int settingsOpened = 0;
};

TEST_F(ContentViewModelTest, TheLayoutTakesInputOnlyWithKnownCredentialsAndALoadedCollection) {
    ContentViewModel model(canvasState, &settings, calls.services());
    struct Step {
        const char* name;
        std::function<void()> change;
        bool enabled;
    };
    // The steps build on each other. Input needs known credentials, a finished load and no failure
    // at once: the third step first meets all of these, and each later one breaks or restores a
    // single condition.
    const Step steps[] = {
        {"credentials unknown, collection loading", [] {}, false},
        {"collection loaded", [&] { canvasState.isLoadingSnapshot.set(false); }, false},
        {"credentials known", [&] { model.hasAnyKeys.set(true); }, true},
        {"load failed", [&] { canvasState.loadSnapshotFailed.set(true); }, false},
        {"load failure dismissed", [&] { canvasState.loadSnapshotFailed.set(false); }, true},
        {"next collection loading", [&] { canvasState.isLoadingSnapshot.set(true); }, false},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(model.layoutEnabled.get(), step.enabled) << step.name;
    }
    // A second model on the same canvas, with credentials known and the collection loaded, leaves
    // onboarding as the only reason for the layout to stay disabled.
    calls.onboardingDue = true;
    ContentViewModel onboarding(canvasState, &settings, calls.services());
    canvasState.isLoadingSnapshot.set(false);
    onboarding.hasAnyKeys.set(true);
    EXPECT_FALSE(onboarding.layoutEnabled.get());
    EXPECT_TRUE(onboarding.isOnboardingPresented());
}

TEST_F(ContentViewModelTest, SettingsOpenOnTheGooglePageOnlyWithoutAnyCredential) {
    struct Case {
        const char* name;
        std::optional<bool> hasAnyKeys;
        bool onboardingDue;
        int opened;
    };
    const Case cases[] = {
        {"credentials unknown", std::nullopt, false, 0},
        {"a credential exists", true, false, 0},
        {"no credential, onboarding due", false, true, 0},
        {"no credential, nothing due", false, false, 2},  // when the flag changes, and after the launch refresh
    };
    for (const Case& c : cases) {
        settingsOpened = 0;
        // Clears the page left by the case before, so the check on the link sees only what this
        // case set.
        settings.link().set(std::nullopt);
        calls.onboardingDue = c.onboardingDue;
        ContentViewModel model(canvasState, &settings, calls.services());
        model.launch();
        // Comes after launch and before its refresh completes, so the settings can open at two
        // points: here, and in the callback below.
        model.hasAnyKeys.set(c.hasAnyKeys);
        ASSERT_TRUE(calls.pendingRefresh) << c.name;
        // Completes the launch refresh. With no credential and nothing due this is the second
        // opening, hence the 2 in the last case.
        calls.pendingRefresh();
        EXPECT_EQ(settingsOpened, c.opened) << c.name;
        EXPECT_EQ(settings.link().get(),
                  c.opened > 0 ? std::optional(ui::SettingsState{ui::SettingsTab::google, std::nullopt}) : std::nullopt)
            << c.name;
    }
    // Without a settings controller nothing opens.
    ContentViewModel alone(canvasState, nullptr, calls.services());
    calls.onboardingDue = false;
    // The very change that opened the settings in the last case, now on a model without a
    // controller.
    alone.hasAnyKeys.set(false);
    // The counter still stands at 2 from the last case, so any further opening would show.
    EXPECT_EQ(settingsOpened, 2);
}

TEST_F(ContentViewModelTest, TheToolbarWidthMovesOnlyByMoreThanOneDevicePixel) {
    ContentViewModel model(canvasState, &settings, calls.services());
    struct Step {
        double width;
        double scale;
        double expected;
    };
    // One device pixel is 1 divided by the scale. At scale 2 that is 0.5, so 1200.4 is ignored and
    // 1200.6 taken. At scale 1, 1201.5 is 0.9 away and ignored, while 1201.7 is 1.1 away and
    // taken. A scale of 0 must work too: there a move of 0.4 is ignored and one of 0.6 taken.
    const Step steps[] = {{1200, 2, 1200},     {1200.4, 2, 1200},   {1200.6, 2, 1200.6}, {1201.5, 1, 1200.6},
                          {1201.7, 1, 1201.7}, {1202.1, 0, 1201.7}, {1202.3, 0, 1202.3}};
    for (const Step& step : steps) {
        // The distance is measured from the last accepted width, not the last reported one: 1201.7
        // is only 0.2 from the ignored 1201.5, yet it counts because 1200.6 was still in force.
        model.windowWidthChanged(step.width, step.scale);
        EXPECT_DOUBLE_EQ(model.toolbarWidth.get(), step.expected) << step.width << " at " << step.scale;
    }
}

TEST_F(ContentViewModelTest, PhaseAndNetworkChangesRefreshSaveAndRevalidate) {
    ContentViewModel model(canvasState, &settings, calls.services());
    struct Step {
        const char* name;
        std::function<void()> change;
        bool needsValidation;
        std::vector<std::string> expected;
    };
    // Becoming active refreshes each time, even twice in a row, and revalidates only if the coupon
    // needs it. The connectivity calls pass the old state and then the new one, so only a change
    // from false to true may revalidate.
    const Step steps[] = {
        {"active", [&] { model.scenePhaseChanged(ScenePhase::active); }, false, {"refresh"}},
        {"active, pass to check",
         [&] { model.scenePhaseChanged(ScenePhase::active); },
         true,
         {"refresh", "revalidate"}},
        {"inactive", [&] { model.scenePhaseChanged(ScenePhase::inactive); }, true, {"save"}},
        {"background", [&] { model.scenePhaseChanged(ScenePhase::background); }, true, {"save"}},
        {"network lost", [&] { model.connectivityChanged(true, false); }, true, {}},
        {"network back, nothing to check", [&] { model.connectivityChanged(false, true); }, false, {}},
        {"network back", [&] { model.connectivityChanged(false, true); }, true, {"revalidate"}},
    };
    for (const Step& step : steps) {
        calls.log.clear();
        // Has to be set before the change, since the model asks for it while handling the event.
        calls.needsValidation = step.needsValidation;
        step.change();
        EXPECT_EQ(calls.log, step.expected) << step.name;
    }
}

TEST_F(ContentViewModelTest, TheLoadFailureAlertWaitsForOnboardingAndLetsThePersonGoOn) {
    ContentViewModel model(canvasState, &settings, calls.services());
    canvasState.loadSnapshotFailed.set(true);
    EXPECT_FALSE(model.isLoadFailurePresented.get()) << "not while the credentials are unknown";
    // The failure is already standing; learning of the credentials is enough to bring the alert
    // up, with no second failure needed.
    model.hasAnyKeys.set(true);
    ASSERT_TRUE(model.isLoadFailurePresented.get());
    model.loadFailureCause.set("Failed to decode snapshot: end of text");
    const LoadFailureAlertContent shown = model.loadFailureAlertContent();
    // The model adds the state and the active collection's name to the cause, so its content must
    // equal that of the free function called with the same three values.
    EXPECT_EQ(shown, loadFailureAlertContent(LoadFailureState::unloadableFileDetected, "Sketches",
                                             "Failed to decode snapshot: end of text"));

    // The recording service does not clear the failure, so the alert stays up and a store can
    // follow the retry.
    model.respondToLoadFailure(LoadFailureResponse::retry);
    model.respondToLoadFailure(LoadFailureResponse::store);
    EXPECT_TRUE(model.isStoringUnloadable.get());
    // While the file moves, no other choice runs.
    model.respondToLoadFailure(LoadFailureResponse::store);
    model.respondToLoadFailure(LoadFailureResponse::dismiss);
    // Four responses were given after the log began, but the last two came during the store and
    // left no entry.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"retry", "store"}));

    struct Case {
        StoreUnloadableResult result;
        LoadFailureState state;
        std::vector<std::string> log;
    };
    // Only the failed result calls for an error message. A file that no longer exists changes the
    // alert instead, even though its result carries a message, and notListed returns quietly to
    // the first state.
    const Case cases[] = {
        {{StoreUnloadableResult::Kind::stored, {}}, LoadFailureState::storedUnloadableFile, {}},
        {{StoreUnloadableResult::Kind::noLongerExists, "Failed to store unloadable collection: gone"},
         LoadFailureState::unloadableFileNoLongerExists,
         {}},
        {{StoreUnloadableResult::Kind::failed, "Failed to store unloadable collection: Permission denied"},
         LoadFailureState::unloadableFileDetected,
         {"Unable to Store Collection: Failed to store unloadable collection: Permission denied"}},
        {{StoreUnloadableResult::Kind::notListed, {}}, LoadFailureState::unloadableFileDetected, {}},
    };
    for (const Case& c : cases) {
        // Each showing of the alert starts afresh.
        canvasState.loadSnapshotFailed.set(false);
        EXPECT_FALSE(model.isLoadFailurePresented.get());
        canvasState.loadSnapshotFailed.set(true);
        // From the second round on this proves the reset: the round before may have ended in the
        // stored or the missing state, and the new showing must not keep it.
        ASSERT_EQ(model.loadFailureAlertState.get(), LoadFailureState::unloadableFileDetected);
        calls.log.clear();
        // The first round answers the store begun above the table; later rounds find the callback
        // used up and begin their own.
        if (!calls.pendingStore) model.respondToLoadFailure(LoadFailureResponse::store);
        ASSERT_TRUE(calls.pendingStore);
        // Emptied before it is called, so that the next round sees no store waiting.
        std::exchange(calls.pendingStore, {})(c.result);
        EXPECT_FALSE(model.isStoringUnloadable.get());
        EXPECT_EQ(model.loadFailureAlertState.get(), c.state) << c.result.message;
        // The first round has no "store" in its log and the others do, so it is taken out before
        // the comparison.
        std::erase(calls.log, "store");
        EXPECT_EQ(calls.log, c.log) << c.result.message;
        EXPECT_TRUE(model.isLoadFailurePresented.get()) << "the failure stands until a choice ends it";
    }
    calls.log.clear();
    model.respondToLoadFailure(LoadFailureResponse::dismiss);
    // The last result ended the store without success, so choices are accepted again and dismiss
    // gets through.
    EXPECT_EQ(calls.log, std::vector<std::string>{"dismiss"});
}

// Closing the alert, in any state, is the choice that gives nothing up.
TEST_F(ContentViewModelTest, ClosingTheLoadFailureAlertAnswersSafely) {
    ContentViewModel model(canvasState, &settings, calls.services());
    model.hasAnyKeys.set(true);
    canvasState.loadSnapshotFailed.set(true);
    ASSERT_TRUE(model.isLoadFailurePresented.get());
    struct Case {
        LoadFailureState state;
        std::string call;
    };
    const Case cases[] = {
        {LoadFailureState::unloadableFileDetected, "retry"},
        {LoadFailureState::canvasDidNotAnswer, "wait"},
        {LoadFailureState::storedUnloadableFile, "dismiss"},
        {LoadFailureState::unloadableFileNoLongerExists, "dismiss"},
    };
    for (const Case& c : cases) {
        // The services only log, so the failure stands throughout, and each state can be set
        // directly within one showing.
        model.loadFailureAlertState.set(c.state);
        calls.log.clear();
        model.closeLoadFailureAlert();
        EXPECT_EQ(calls.log, std::vector<std::string>{c.call}) << static_cast<int>(c.state);
    }

    // While the file moves, a close waits as the buttons do.
    model.loadFailureAlertState.set(LoadFailureState::unloadableFileDetected);
    // The callback is deliberately not called, which keeps the store under way for the close
    // below.
    model.respondToLoadFailure(LoadFailureResponse::store);
    calls.log.clear();
    model.closeLoadFailureAlert();
    EXPECT_TRUE(calls.log.empty());
}

// A load the canvas did not answer in time is no damaged file: its alert offers to wait, and
// follows the canvas when it answers with a failure after all.
TEST_F(ContentViewModelTest, ALoadNotAnsweredInTimeOffersToWaitNotToStoreTheFile) {
    ContentViewModel model(canvasState, &settings, calls.services());
    model.hasAnyKeys.set(true);
    const std::string cause = "The canvas stopped answering while it loaded the collection.";
    // As the canvas tells it: why first, then the failure.
    model.loadFailureCause.set(cause);
    // Set ahead of the failure, because the alert takes its first state from this flag when the
    // failure arrives.
    model.loadNotAnswered.set(true);
    canvasState.loadSnapshotFailed.set(true);
    ASSERT_TRUE(model.isLoadFailurePresented.get());
    EXPECT_EQ(model.loadFailureAlertState.get(), LoadFailureState::canvasDidNotAnswer);
    EXPECT_EQ(model.loadFailureAlertContent(),
              loadFailureAlertContent(LoadFailureState::canvasDidNotAnswer, "Sketches", cause));
    // Only logged here, so the alert remains up and the changes below reach it while it is shown.
    model.respondToLoadFailure(LoadFailureResponse::waitLonger);
    EXPECT_EQ(calls.log, std::vector<std::string>{"wait"});

    // The canvas answers after all, with a failure; and a later load is not answered again.
    model.loadNotAnswered.set(false);
    // With the alert open, the flag alone moves it between the two states, in both directions; the
    // failure itself does not change.
    EXPECT_EQ(model.loadFailureAlertState.get(), LoadFailureState::unloadableFileDetected);
    model.loadNotAnswered.set(true);
    EXPECT_EQ(model.loadFailureAlertState.get(), LoadFailureState::canvasDidNotAnswer);
    // A stored file stays stored whatever the canvas says next, until its Continue.
    model.loadNotAnswered.set(false);
    model.loadFailureAlertState.set(LoadFailureState::storedUnloadableFile);
    // The same change that switched the alert a moment ago must now have no effect, because the
    // stored state takes precedence.
    model.loadNotAnswered.set(true);
    EXPECT_EQ(model.loadFailureAlertState.get(), LoadFailureState::storedUnloadableFile);

    // Each showing starts as its failure says.
    for (const bool notAnswered : {false, true}) {
        // Ends the current showing, so the flag is changed while no alert is up and the state can
        // only come from the next failure. The first round also has to leave the stored state set
        // above.
        canvasState.loadSnapshotFailed.set(false);
        model.loadNotAnswered.set(notAnswered);
        canvasState.loadSnapshotFailed.set(true);
        EXPECT_EQ(model.loadFailureAlertState.get(),
                  notAnswered ? LoadFailureState::canvasDidNotAnswer : LoadFailureState::unloadableFileDetected);
    }
}

}  // namespace
}  // namespace tamsel::app
