#pragma once

// What the main window's root view decides, without widgets: whether its layout takes input,
// when the settings window opens by itself, when the load-failure alert shows and what its choices
// do, the width it hands to the bottom toolbar, and how the application reacts to its window's
// phase and to the network coming back.
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sigc++/connection.h>

#include "app/content_view_alerts.hpp"
#include "canvas/model/canvas_state_model.hpp"
#include "platform/observable.hpp"
#include "platform/ui/window_tracking.hpp"
#include "platform/weak_self.hpp"
#include "ui/settings/settings_controller.hpp"

namespace tamsel::app {

class ContentViewModel {
public:
    // What the model calls; each one left empty is skipped.
    struct Services {
        // Lists the workspace's collections again; `done` runs when the list is fresh.
        std::function<void(std::function<void()> done)> refreshCollections;
        // Whether the pass asks to be checked with its issuer again, and that check.
        std::function<bool()> couponNeedsValidation;
        std::function<void()> revalidateCoupon;
        // A save of the canvas as on leaving it (going inactive, quitting).
        std::function<void()> saveForLifecycleEvent;
        // Whether a first-run onboarding screen is due; `skipWelcome` when a credential exists.
        // Until onboarding exists none is due.
        std::function<bool(bool skipWelcome)> onboardingScreensDue;
        // The load-failure alert's steps: the active collection's display name; loading it again;
        // waiting longer for a canvas that did not answer; moving its file into the recovery
        // folder; leaving the failure; an error alert over the window.
        std::function<std::string()> activeCollectionName;
        std::function<void()> retryLoad;
        std::function<void()> waitLonger;
        std::function<void(std::function<void(StoreUnloadableResult)> done)> storeUnloadableCollection;
        std::function<void()> dismissLoadFailure;
        std::function<void(std::string title, std::string message)> showError;
    };

    // `settings` may be null: nothing then opens the settings window by itself.
    ContentViewModel(canvas::CanvasStateModel& canvasState, ui::SettingsController* settings, Services services);
    ~ContentViewModel();
    ContentViewModel(const ContentViewModel&) = delete;
    ContentViewModel& operator=(const ContentViewModel&) = delete;

    // Whether any provider key or pass exists: unknown until the account services have loaded.
    platform::Observable<std::optional<bool>> hasAnyKeys{std::nullopt};
    // Whether the canvas and the toolbars take input: not while the credentials are unknown, an
    // onboarding screen is due, a collection loads, or after its load failed.
    platform::Observable<bool> layoutEnabled{false};
    // The window's width as the bottom toolbar gets it.
    platform::Observable<double> toolbarWidth{0};

    // The load-failure alert shows while the canvas's collection failed to load and no onboarding
    // screen stands in front; each showing starts at unloadableFileDetected, or at
    // canvasDidNotAnswer for a load the canvas did not answer in time. It closes only when a choice
    // ends the failure: a retry (which raises it again if the load fails again), waiting longer, or
    // leaving it once the file is stored or gone. Closing the alert counts as the choice its
    // content names.
    platform::Observable<bool> isLoadFailurePresented{false};
    platform::Observable<LoadFailureState> loadFailureAlertState{LoadFailureState::unloadableFileDetected};
    // Why the load failed, as the canvas said it, and whether the canvas only did not answer in
    // time; both told before the failure shows.
    platform::Observable<std::string> loadFailureCause;
    platform::Observable<bool> loadNotAnswered{false};
    // While the file is being moved: the alert's choices wait, so that none runs twice.
    platform::Observable<bool> isStoringUnloadable{false};
    LoadFailureAlertContent loadFailureAlertContent() const;
    void respondToLoadFailure(LoadFailureResponse response);
    // The alert's close: its content's close answer.
    void closeLoadFailureAlert();

    bool isOnboardingPresented() const;
    // The due onboarding screens may have changed: the layout may take input again.
    void onboardingChanged() { updateLayoutEnabled(); }

    // The first showing of the layout: the collections are listed, then the settings open on the
    // Google page when no credential exists and no onboarding screen is due.
    void launch();
    void openSettingsIfNoCredentials();

    // A new width of the window at the screen's scale (device pixels per logical pixel): taken only
    // when it moves by more than one device pixel, so rounding never makes the toolbar refit.
    void windowWidthChanged(double width, double scale);

    void scenePhaseChanged(platform::ui::ScenePhase phase);
    void connectivityChanged(bool wasConnected, bool isConnected);

private:
    void updateLayoutEnabled();
    // The state a failure that stands starts in.
    LoadFailureState failedState() const;
    void storeUnloadableCollection();

    canvas::CanvasStateModel& canvasState_;
    ui::SettingsController* settings_;
    Services services_;
    bool widthKnown_ = false;
    std::vector<sigc::connection> connections_;
    platform::WeakSelf<ContentViewModel> alive_{this};
};

}  // namespace tamsel::app
