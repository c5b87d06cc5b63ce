#pragma once

// When the user accepted the legal documents on the onboarding's legal screen, in seconds since
// 1970 (UTC). Only presence counts: the legal screen is due exactly while no time is held.
//
//   LegalAgreementState legal{userDefaults};
//   if (!legal.agreementTimestamp().get()) { ...show the legal screen... }
//
// Main thread. Every assignment is written to the store, also when unchanged; observers hear only
// real changes. A stored value that is not a number reads as not agreed and is removed at creation.

#include <optional>
#include <string_view>

#include "platform/observable.hpp"
#include "platform/settings_store.hpp"

namespace tamsel::ui {

class LegalAgreementState {
public:
    static constexpr std::string_view kTimestampKey = "com.kivoden.legalAgreementTimestamp";

    // `userDefaults` must outlive the state. Loads the stored time and writes it back.
    explicit LegalAgreementState(platform::SettingsStore& userDefaults);
    LegalAgreementState(const LegalAgreementState&) = delete;
    LegalAgreementState& operator=(const LegalAgreementState&) = delete;

    platform::SettingsStore& userDefaults() const noexcept { return userDefaults_; }

    const platform::Observable<std::optional<double>>& agreementTimestamp() const noexcept {
        return agreementTimestamp_;
    }
    // To follow it; assign through setAgreementTimestamp, which stores it.
    platform::Observable<std::optional<double>>& agreementTimestamp() noexcept { return agreementTimestamp_; }
    // None removes the stored entry.
    void setAgreementTimestamp(std::optional<double> seconds);

    // The current time, as the onboarding records it.
    static double now();

private:
    platform::SettingsStore& userDefaults_;
    platform::Observable<std::optional<double>> agreementTimestamp_{std::nullopt};
};

}  // namespace tamsel::ui
