#pragma once

// The toolbar's two toggles: HiFi, which switches the Gemini models to their high-fidelity
// variants and allows Gemini videos from references, and the reference fit policy (on: fit, off:
// fill). HiFi is written through to the user default the Generate rule and the Gemini jobs read;
// the fit toggle and the media settings' fit policy stay equal in both directions.
//
// Main thread only, like the media settings it mirrors.

#include <array>
#include <string_view>
#include <utility>

#include <sigc++/connection.h>

#include "clients/google/media_dimension_settings.hpp"
#include "platform/observable.hpp"
#include "platform/settings_store.hpp"

namespace tamsel::generation {

using records::kAllToggleOptions;
using records::ToggleOption;

class ToggleSettings {
public:
    // HiFi starts off; the fit toggle starts as the media settings' policy says.
    ToggleSettings(platform::SettingsStore& userDefaults, clients::MediaDimensionSettings& mediaSettings);
    ~ToggleSettings();
    ToggleSettings(const ToggleSettings&) = delete;
    ToggleSettings& operator=(const ToggleSettings&) = delete;

    const platform::Observable<bool>& hiFi() const noexcept { return hiFi_; }
    const platform::Observable<bool>& fitPolicy() const noexcept { return fitPolicy_; }

    // Also stores the value as "highFidelityModeEnabled".
    void setHiFi(bool enabled);
    // Also sets the media settings' policy (fit for true, fill for false) when it differs.
    void setFitPolicy(bool enabled);

private:
    platform::SettingsStore& userDefaults_;
    clients::MediaDimensionSettings& mediaSettings_;
    platform::Observable<bool> hiFi_{false};
    platform::Observable<bool> fitPolicy_;
    // Brings a policy chosen elsewhere back into the toggle.
    sigc::connection observation_;
};

}  // namespace tamsel::generation
