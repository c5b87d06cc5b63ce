#pragma once

// Whether the user agreed that prompts and reference images may leave the machine for the outside
// AI services. Nothing is generated before the acknowledge time is stored; the checkbox only
// enables the acknowledge button, and is remembered so that a restart shows it as it was left.
//
//   AIFeaturesConsentState consent{userDefaults};
//   if (!consent.confirmConsentTimestamp().get()) { ...hold the generation... }
//   consent.setDidConsent(true);
//   consent.acknowledge();
//
// Main thread. Every assignment is written to the store at once, also when the value is unchanged;
// observers hear only real changes.

#include <array>
#include <optional>
#include <string_view>

#include "platform/observable.hpp"
#include "platform/settings_store.hpp"

namespace tamsel::ui {

class AIFeaturesConsentState {
public:
    static constexpr std::string_view kDidConsentKey = "com.kivoden.aiFeaturesDidConsent";
    static constexpr std::string_view kConfirmTimestampKey = "com.kivoden.aiFeaturesConfirmTimestamp";

    // Reads both values from `userDefaults`, which must outlive the state, and writes them back:
    // afterwards the checkbox key is always present, and a stored time that is not a number is gone.
    explicit AIFeaturesConsentState(platform::SettingsStore& userDefaults);
    AIFeaturesConsentState(const AIFeaturesConsentState&) = delete;
    AIFeaturesConsentState& operator=(const AIFeaturesConsentState&) = delete;

    // The consent checkbox.
    const platform::Observable<bool>& didConsent() const noexcept { return didConsent_; }
    void setDidConsent(bool value);

    // When the user acknowledged, in seconds since 1970; none while the consent is not given.
    const platform::Observable<std::optional<double>>& confirmConsentTimestamp() const noexcept {
        return confirmConsentTimestamp_;
    }
    // None removes the stored time, which holds generations back again.
    void setConfirmConsentTimestamp(std::optional<double> seconds);
    bool isConfirmed() const noexcept { return confirmConsentTimestamp_.get().has_value(); }

    // The acknowledge button: stores the current time.
    void acknowledge();

private:
    platform::SettingsStore& userDefaults_;
    platform::Observable<bool> didConsent_{false};
    platform::Observable<std::optional<double>> confirmConsentTimestamp_{std::nullopt};
};

// The consent's words. Every service that receives the user's data is named.
struct AIFeaturesConsentText {
    static constexpr std::string_view kIntroduction =
        "To enable generation, Tamsel connects to third-party AI services (OpenAI, Google Gemini, Runway, "
        "and/or WaveSpeed). By enabling these features, you agree that:";
    static constexpr std::string_view kBullet = "\u2022";
    static constexpr std::array<std::string_view, 3> kBullets{
        "Your prompts and reference images will be sent to your selected provider for generation.",
        "Promo vantapasses are routed via Tamsel's secure proxy for verification only.",
        "Tamsel never stores or trains on your creative data. Each provider's own data policies apply."};
    static constexpr std::string_view kCheckbox = "Accept and Enable AI Features";
    static constexpr std::string_view kCancel = "Cancel";
    static constexpr std::string_view kCheckboxIdentifier = "settings.aiConsent.checkbox";
    static constexpr std::string_view kAcknowledgeIdentifier = "settings.aiConsent.acknowledgeButton";
};

}  // namespace tamsel::ui
