#include "ui/settings/ai_consent.hpp"

#include <chrono>
#include <string>

#include "platform/logger.hpp"

namespace tamsel::ui {

namespace {

const platform::Logger& logger() {
    static const platform::Logger instance(platform::Logger::defaultSubsystem(), "AIFeaturesConsentState");
    return instance;
}

template <class Result>
void logFailedWrite(const Result& result) {
    if (!result) logger().error("Could not store the AI-features consent");
}

}  // namespace

AIFeaturesConsentState::AIFeaturesConsentState(platform::SettingsStore& userDefaults) : userDefaults_(userDefaults) {
    setDidConsent(userDefaults_.boolean(kDidConsentKey, false));
    std::optional<double> stored;
    if (auto value = userDefaults_.value(kConfirmTimestampKey); value && value->is_number()) {
        stored = value->get<double>();
    }
    setConfirmConsentTimestamp(stored);
}

void AIFeaturesConsentState::setDidConsent(bool value) {
    didConsent_.set(value);
    logFailedWrite(userDefaults_.set(kDidConsentKey, value));
}

void AIFeaturesConsentState::setConfirmConsentTimestamp(std::optional<double> seconds) {
    confirmConsentTimestamp_.set(seconds);
    if (seconds) {
        logFailedWrite(userDefaults_.set(kConfirmTimestampKey, *seconds));
    } else if (userDefaults_.value(kConfirmTimestampKey)) {
        logFailedWrite(userDefaults_.remove(kConfirmTimestampKey));
    }
}

void AIFeaturesConsentState::acknowledge() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    setConfirmConsentTimestamp(std::chrono::duration<double>(now).count());
}

}  // namespace tamsel::ui
