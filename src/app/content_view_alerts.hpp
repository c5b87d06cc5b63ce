#pragma once

// What the main window's two alerts say and decide, without widgets (content_view_alert_dialogs
// shows them):
//
// - The consent alert stands in front of the first generation: while a generation is held for the
//   AI-features consent it shows; acknowledging stores the consent, upon which the held request is
//   taken out of the holder and handed on once; cancelling drops it.
// - The load-failure alert tells that a collection could not be loaded, that the canvas did not
//   answer its load in time, that the collection was stored for recovery, or that it is no longer
//   on disk, and offers the next step; the root view decides what each does.
//
// Neither can be closed without an answer: closing it (its window's close button, the window
// manager's close) counts as its safe answer.
//
// Main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sigc++/connection.h>

#include "app/content_view_actions.hpp"
#include "platform/observable.hpp"
#include "ui/settings/ai_consent.hpp"

namespace tamsel::app {

class ConsentAlertModel {
public:
    static constexpr std::string_view kTitle = "Enable AI Features";
    static constexpr std::string_view kAcknowledge = "Acknowledge & Continue";

    // `pending` is the root view's held generation; `onConsented` gets it once the consent is
    // given. Both given objects must outlive the model.
    ConsentAlertModel(ui::AIFeaturesConsentState& consent,
                      platform::Observable<std::optional<PendingGeneration>>& pending,
                      std::function<void(PendingGeneration)> onConsented);
    ~ConsentAlertModel();
    ConsentAlertModel(const ConsentAlertModel&) = delete;
    ConsentAlertModel& operator=(const ConsentAlertModel&) = delete;

    // Shown while a generation is held.
    bool isPresented() const { return pending_.get().has_value(); }
    ui::AIFeaturesConsentState& consent() { return consent_; }
    platform::Observable<std::optional<PendingGeneration>>& pending() { return pending_; }

    // The checkbox; the acknowledge button is enabled only while it is ticked.
    void setChecked(bool checked) { consent_.setDidConsent(checked); }
    bool canAcknowledge() const { return consent_.didConsent().get(); }
    // Stores the consent, which hands the held generation on.
    void acknowledge();
    // Drops the held generation; the consent stays as it is.
    void cancel();

private:
    void consentChanged(bool confirmed);

    ui::AIFeaturesConsentState& consent_;
    platform::Observable<std::optional<PendingGeneration>>& pending_;
    std::function<void(PendingGeneration)> onConsented_;
    bool confirmed_;
    sigc::connection connection_;
};

// canvasDidNotAnswer: the canvas did not answer the load in time, which says nothing of the file,
// so the alert does not offer to put it away.
enum class LoadFailureState {
    unloadableFileDetected,
    storedUnloadableFile,
    unloadableFileNoLongerExists,
    canvasDidNotAnswer
};

enum class LoadFailureResponse { retry, store, dismiss, waitLonger };

struct LoadFailureAlertContent {
    struct Button {
        std::string title;
        LoadFailureResponse response;
        friend bool operator==(const Button&, const Button&) = default;
    };
    std::string title;
    std::string message;
    // Under the message, while the failure stands: why the load failed, and that the file is
    // kept as it is.
    std::string detail;
    // In their order on screen, side by side.
    std::vector<Button> buttons;
    // What closing the alert counts as: the choice that neither moves nor gives up anything.
    LoadFailureResponse closeAnswer = LoadFailureResponse::dismiss;
    friend bool operator==(const LoadFailureAlertContent&, const LoadFailureAlertContent&) = default;
};

// The collection's name goes between two plain quotation marks as it is, quotation marks of its
// own included. `cause` is why the load failed, as the canvas said it (may be empty).
LoadFailureAlertContent loadFailureAlertContent(LoadFailureState state, std::string_view collectionName,
                                                std::string_view cause = {});

}  // namespace tamsel::app
