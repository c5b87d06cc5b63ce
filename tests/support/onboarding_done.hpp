#pragma once

// The settings of a person who agreed to the terms and saw the onboarding before: a start then
// shows the canvas at once, with no agreement over it. Added to whatever the settings file in
// `folder` (the application's own folder under XDG_CONFIG_HOME) holds already.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.hpp"
#include "ui/feature_discovery/feature_discovery_state.hpp"
#include "ui/settings/onboarding/legal_agreement_state.hpp"

namespace tamsel::testing {

// False when the file there is no settings object, or could not be written.
inline bool markOnboardingDone(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "settings.json";
    nlohmann::json values = nlohmann::json::object();
    if (std::filesystem::exists(file))
        values = nlohmann::json::parse(platform::readFile(file).value_or(""), nullptr, false);
    if (!values.is_object()) return false;
    values.emplace(std::string(ui::LegalAgreementState::kTimestampKey), 1700000000.0);
    values.emplace(ui::globalFeatureKey(ui::feature_key::onboarding), true);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    return platform::writeFileAtomically(file, values.dump()).has_value();
}

}  // namespace tamsel::testing
