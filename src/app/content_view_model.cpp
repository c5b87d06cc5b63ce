/*
 * Derives what the main window shows and allows from the credentials, the canvas's load flags and
 * the onboarding check. Changes of these inputs run through one recomputation, which sets the
 * layout's input flag and raises or lowers the load-failure alert. The alert's answers go out
 * through the services, and storing an unloadable file comes back to move the alert to its next
 * state. Because the onboarding check is a plain function without a change signal,
 * onboardingChanged has to be called when its answer may differ.
 */
#include "app/content_view_model.hpp"

#include <cmath>

namespace tamsel::app {

ContentViewModel::ContentViewModel(canvas::CanvasStateModel& canvasState, ui::SettingsController* settings,
                                   Services services)
    : canvasState_(canvasState), settings_(settings), services_(std::move(services)) {
    connections_.push_back(hasAnyKeys.changed().connect([this](const std::optional<bool>&) {
        updateLayoutEnabled();
        openSettingsIfNoCredentials();
    }));
    connections_.push_back(canvasState_.isLoadingSnapshot.changed().connect([this](bool) { updateLayoutEnabled(); }));
    connections_.push_back(canvasState_.loadSnapshotFailed.changed().connect([this](bool) { updateLayoutEnabled(); }));
    // A canvas that did not answer in time may still answer with a failure: the alert that shows
    // then says what that failure says.
    connections_.push_back(loadNotAnswered.changed().connect([this](bool) {
        // Only the two starting states are chosen anew; an alert that already says the file is
        // stored or gone keeps its text.
        const LoadFailureState shown = loadFailureAlertState.get();
        if (isLoadFailurePresented.get() &&
            (shown == LoadFailureState::unloadableFileDetected || shown == LoadFailureState::canvasDidNotAnswer)) {
            loadFailureAlertState.set(failedState());
        }
    }));
    // The signals report later changes only, so the state that the canvas already has is taken in
    // here.
    updateLayoutEnabled();
}

ContentViewModel::~ContentViewModel() {
    for (auto& connection : connections_) connection.disconnect();
}

bool ContentViewModel::isOnboardingPresented() const {
    const std::optional<bool> keys = hasAnyKeys.get();
    // Unknown credentials count as onboarding, which keeps the layout off and the failure alert
    // back until the account services have answered.
    if (!keys) return true;
    return services_.onboardingScreensDue && services_.onboardingScreensDue(*keys);
}

void ContentViewModel::updateLayoutEnabled() {
    layoutEnabled.set(!isOnboardingPresented() && !canvasState_.isLoadingSnapshot.get() &&
                      !canvasState_.loadSnapshotFailed.get());
    const bool presented = canvasState_.loadSnapshotFailed.get() && !isOnboardingPresented();
    // The state is set before the alert shows, and only on the step from hidden to shown. A later
    // recomputation, say after a change of the credentials, thus does not turn
    // storedUnloadableFile back into the first question.
    if (presented && !isLoadFailurePresented.get()) loadFailureAlertState.set(failedState());
    isLoadFailurePresented.set(presented);
}

LoadFailureState ContentViewModel::failedState() const {
    return loadNotAnswered.get() ? LoadFailureState::canvasDidNotAnswer : LoadFailureState::unloadableFileDetected;
}

LoadFailureAlertContent ContentViewModel::loadFailureAlertContent() const {
    const std::string name = services_.activeCollectionName ? services_.activeCollectionName() : std::string();
    // The app:: prefix is needed: the bare name would find this member function, which takes no
    // arguments.
    return app::loadFailureAlertContent(loadFailureAlertState.get(), name, loadFailureCause.get());
}

void ContentViewModel::respondToLoadFailure(LoadFailureResponse response) {
    // An answer given during the move is dropped, not kept for later.
    if (isStoringUnloadable.get()) return;
    switch (response) {
        case LoadFailureResponse::retry:
            if (services_.retryLoad) services_.retryLoad();
            return;
        case LoadFailureResponse::waitLonger:
            if (services_.waitLonger) services_.waitLonger();
            return;
        case LoadFailureResponse::store:
            storeUnloadableCollection();
            return;
        case LoadFailureResponse::dismiss:
            if (services_.dismissLoadFailure) services_.dismissLoadFailure();
            return;
    }
}

void ContentViewModel::closeLoadFailureAlert() {
    // The answer follows the state shown: closing retries a failed load, waits longer for a silent
    // canvas, and dismisses once the file is stored or gone.
    if (isLoadFailurePresented.get()) respondToLoadFailure(loadFailureAlertContent().closeAnswer);
}

void ContentViewModel::storeUnloadableCollection() {
    if (!services_.storeUnloadableCollection) return;
    // Set before the call because the service may answer at once, as it does for a collection that
    // is not listed; set afterwards, it would stay true and block the alert's choices.
    isStoringUnloadable.set(true);
    services_.storeUnloadableCollection(alive_.guard([this](StoreUnloadableResult result) {
        isStoringUnloadable.set(false);
        switch (result.kind) {
            case StoreUnloadableResult::Kind::stored:
                loadFailureAlertState.set(LoadFailureState::storedUnloadableFile);
                return;
            case StoreUnloadableResult::Kind::noLongerExists:
                loadFailureAlertState.set(LoadFailureState::unloadableFileNoLongerExists);
                return;
            case StoreUnloadableResult::Kind::failed:
                if (services_.showError) services_.showError("Unable to Store Collection", result.message);
                return;
            // The alert stays as it was, with its choices available again.
            case StoreUnloadableResult::Kind::notListed:
                return;
        }
    }));
}

void ContentViewModel::launch() {
    if (!services_.refreshCollections) {
        openSettingsIfNoCredentials();
        return;
    }
    services_.refreshCollections([this] { openSettingsIfNoCredentials(); });
}

void ContentViewModel::openSettingsIfNoCredentials() {
    // Both unknown and existing credentials return here; only a known false goes on.
    if (hasAnyKeys.get() != std::optional<bool>(false)) return;
    if (services_.onboardingScreensDue && services_.onboardingScreensDue(false)) return;
    if (settings_ == nullptr) return;
    settings_->link().set(ui::SettingsState{.tab = ui::SettingsTab::google, .coupon = std::nullopt});
    settings_->presentSettings();
}

void ContentViewModel::windowWidthChanged(double width, double scale) {
    // At scale 2 a device pixel is 0.5 wide, so after 800 a width of 800.4 is ignored and 800.6 is
    // taken. A scale of zero or less falls back to 0.5.
    const double devicePixel = scale > 0 ? 1.0 / scale : 0.5;
    // Compares with the last width taken, not the last one reported, so small steps add up until
    // they count. The first width is taken whatever its size.
    if (!widthKnown_ || std::abs(width - toolbarWidth.get()) > devicePixel) {
        widthKnown_ = true;
        toolbarWidth.set(width);
    }
}

void ContentViewModel::scenePhaseChanged(platform::ui::ScenePhase phase) {
    if (phase == platform::ui::ScenePhase::active) {
        if (services_.refreshCollections) services_.refreshCollections({});
        if (services_.couponNeedsValidation && services_.couponNeedsValidation() && services_.revalidateCoupon)
            services_.revalidateCoupon();
        return;
    }
    // Reached for every phase other than active, so each such change asks for a save.
    if (services_.saveForLifecycleEvent) services_.saveForLifecycleEvent();
}

void ContentViewModel::connectivityChanged(bool wasConnected, bool isConnected) {
    // Only the step from offline to online goes on.
    if (wasConnected || !isConnected) return;
    if (services_.couponNeedsValidation && services_.couponNeedsValidation() && services_.revalidateCoupon)
        services_.revalidateCoupon();
}

}  // namespace tamsel::app
