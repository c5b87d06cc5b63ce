#include "ui/settings/onboarding/legal_agreement_state.hpp"

#include <chrono>

#include "platform/logger.hpp"

namespace tamsel::ui {

namespace {

const platform::Logger& logger() {
    static const platform::Logger instance(platform::Logger::defaultSubsystem(), "LegalAgreementState");
    return instance;
}

}  // namespace

LegalAgreementState::LegalAgreementState(platform::SettingsStore& userDefaults) : userDefaults_(userDefaults) {
    std::optional<double> stored;
    if (auto value = userDefaults_.value(kTimestampKey); value && value->is_number()) stored = value->get<double>();
    setAgreementTimestamp(stored);
}

void LegalAgreementState::setAgreementTimestamp(std::optional<double> seconds) {
    agreementTimestamp_.set(seconds);
    const auto written = seconds ? userDefaults_.set(kTimestampKey, *seconds) : userDefaults_.remove(kTimestampKey);
    if (!written) logger().error("Could not store the legal agreement");
}

double LegalAgreementState::now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace tamsel::ui
