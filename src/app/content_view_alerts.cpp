/*
 * Hands a held generation on when the AI-features consent arrives, and builds the texts and
 * buttons of the load-failure alert. The request itself stays in the observable that the root view
 * lends; the model remembers only whether the consent stood when last seen. Acknowledging
 * therefore takes a detour: it stores the consent, the consent's change signal comes back to the
 * model, and that step empties the holder and calls the root view. The load-failure part keeps no
 * state and computes its content from its arguments alone.
 */
#include "app/content_view_alerts.hpp"

#include <utility>

namespace tamsel::app {

// confirmed_ starts from the consent as it stands, so one given before the model existed does not
// count as newly given.
ConsentAlertModel::ConsentAlertModel(ui::AIFeaturesConsentState& consent,
                                     platform::Observable<std::optional<PendingGeneration>>& pending,
                                     std::function<void(PendingGeneration)> onConsented)
    : consent_(consent), pending_(pending), onConsented_(std::move(onConsented)), confirmed_(consent.isConfirmed()) {
    // Listening changes nothing about the value.
    connection_ = const_cast<platform::Observable<std::optional<double>>&>(consent_.confirmConsentTimestamp())
                      .changed()
                      .connect([this](const std::optional<double>& seconds) { consentChanged(seconds.has_value()); });
}

ConsentAlertModel::~ConsentAlertModel() {
    // The slot captures this and the consent state outlives the model, so a connection left open
    // would call into a destroyed object.
    connection_.disconnect();
}

void ConsentAlertModel::acknowledge() {
    if (canAcknowledge()) consent_.acknowledge();
}

void ConsentAlertModel::cancel() {
    pending_.set(std::nullopt);
}

void ConsentAlertModel::consentChanged(bool confirmed) {
    // Only the step from absent to present counts: a new timestamp over an existing one gives
    // false, while a consent withdrawn and given again gives true.
    const bool becameConfirmed = confirmed && !confirmed_;
    confirmed_ = confirmed;
    if (!becameConfirmed) return;
    std::optional<PendingGeneration> held = pending_.get();
    if (!held) return;
    // Cleared before the hand-over, so that a further change of the consent cannot run it twice.
    pending_.set(std::nullopt);
    if (onConsented_) onConsented_(std::move(*held));
}

LoadFailureAlertContent loadFailureAlertContent(LoadFailureState state, std::string_view collectionName,
                                                std::string_view cause) {
    const std::string name(collectionName);
    // Under the message while the failure stands: why, and that the file is safe from the canvas.
    const auto detail = [&] {
        // An empty cause adds no line break, so the text then starts directly with the fixed
        // sentence.
        std::string text(cause);
        if (!text.empty()) text += "\n";
        return text + "Its file is left as it is, and nothing is saved over it until it loads.";
    };
    using R = LoadFailureResponse;
    switch (state) {
        case LoadFailureState::unloadableFileDetected:
            return {"Unable to Load Collection",
                    "An error occurred while loading the collection \"" + name +
                        "\". You may retry the load, but if the problem persists, please store it in the recovery "
                        "folder to continue.",
                    detail(),
                    {{"Retry", R::retry}, {"Store for Recovery", R::store}},
                    R::retry};
        case LoadFailureState::canvasDidNotAnswer:
            return {"The Canvas Did Not Answer",
                    "The canvas did not answer in time while loading the collection \"" + name +
                        "\". This does not mean that the collection is damaged: a large collection can take "
                        "minutes to load on a busy computer. You may wait longer, or retry the load.",
                    detail(),
                    {{"Wait Longer", R::waitLonger}, {"Retry", R::retry}},
                    R::waitLonger};
        case LoadFailureState::storedUnloadableFile:
            return {"Collection Stored",
                    "The collection \"" + name +
                        "\" is safely stored in the recovery folder. You may be able to retrieve your collection "
                        "after a future app update.",
                    {},
                    {{"Continue", R::dismiss}},
                    R::dismiss};
        // Leaves the switch for the return below it, which also answers for a value outside the
        // enumerators.
        case LoadFailureState::unloadableFileNoLongerExists:
            break;
    }
    return {"Collection Not Found",
            "The collection file is no longer on disk. It may have been moved or deleted by another application.",
            {},
            {{"OK", R::dismiss}},
            R::dismiss};
}

}  // namespace tamsel::app
