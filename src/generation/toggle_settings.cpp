#include "generation/toggle_settings.hpp"

#include <string>

#include "jobs/executor_inputs.hpp"
#include "platform/logger.hpp"

namespace tamsel::generation {

using clients::ReferenceFitPolicy;

ToggleSettings::ToggleSettings(platform::SettingsStore& userDefaults, clients::MediaDimensionSettings& mediaSettings)
    : userDefaults_(userDefaults),
      mediaSettings_(mediaSettings),
      fitPolicy_(mediaSettings.selectedReferenceFitPolicy().get() == ReferenceFitPolicy::fit) {
    observation_ = mediaSettings_.selectedReferenceFitPolicy().changed().connect(
        [this](const ReferenceFitPolicy& policy) { fitPolicy_.set(policy == ReferenceFitPolicy::fit); });
}

ToggleSettings::~ToggleSettings() {
    observation_.disconnect();
}

void ToggleSettings::setHiFi(bool enabled) {
    // Stored first: those who hear the toggle change (the toolbar's Generate buttons) read the
    // stored value at once.
    if (auto written = userDefaults_.set(jobs::kHighFidelityModeEnabledKey, enabled); !written) {
        // The value still holds in memory for this run.
        platform::Logger(platform::Logger::defaultSubsystem(), "ToggleSettings")
            .error("Could not store the HiFi setting: " + written.error().message());
    }
    hiFi_.set(enabled);
}

void ToggleSettings::setFitPolicy(bool enabled) {
    fitPolicy_.set(enabled);
    const ReferenceFitPolicy policy = enabled ? ReferenceFitPolicy::fit : ReferenceFitPolicy::fill;
    if (mediaSettings_.selectedReferenceFitPolicy().get() != policy) {
        mediaSettings_.setSelectedReferenceFitPolicy(policy);
    }
}

}  // namespace tamsel::generation
