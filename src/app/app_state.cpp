#include "app/app_state.hpp"

#include <system_error>

#include "jobs/executor_inputs.hpp"
#include "platform/logger.hpp"

namespace tamsel::app {

namespace {

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "KivodenApp"};
    return instance;
}

}  // namespace

platform::Uuid temporaryCollectionId(platform::SettingsStore& userDefaults) {
    if (const auto stored = userDefaults.value(kTemporaryCollectionIdKey); stored && stored->is_string()) {
        if (const auto id = platform::Uuid::parse(stored->get<std::string>())) return *id;
    }
    const platform::Uuid id = platform::Uuid::random();
    if (auto written = userDefaults.set(kTemporaryCollectionIdKey, id.text()); !written)
        logger().error("Could not store the temporary collection id: " + written.error().message());
    return id;
}

void resetHighFidelityMode(platform::SettingsStore& userDefaults) {
    // The file is rewritten only when it says otherwise.
    if (const auto stored = userDefaults.value(jobs::kHighFidelityModeEnabledKey); stored && *stored == false) return;
    if (auto reset = userDefaults.set(jobs::kHighFidelityModeEnabledKey, false); !reset)
        logger().error("Could not reset the HiFi setting: " + reset.error().message());
}

void removeRunwayDebugLogs(const std::optional<std::filesystem::path>& documentsFolder) {
    if (!documentsFolder) return;
    const std::filesystem::path folder = *documentsFolder / kRunwayDebugFolder;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, error))) return;
    std::filesystem::remove_all(folder, error);
    if (error) {
        logger().error("⚠️ Failed to clean up RunwayDebug logs: " + error.message());
    } else {
        logger().debug("🧹 Cleaned up RunwayDebug logs");
    }
}

}  // namespace tamsel::app
