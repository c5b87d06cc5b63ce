#pragma once

// The application's one handle on software updates. At creation it starts its wrapper for daily
// automatic checks (the defaults of choices the user has not made); everything the user sees or
// does about updates goes through the wrapper.

#include <memory>

#include "accounts/update_wrapper/updater_wrapper.hpp"
#include "platform/logger.hpp"
#include "platform/settings_store.hpp"

namespace tamsel::accounts {

class Updater {
public:
    static constexpr double kDailyInterval = 86400;

    explicit Updater(UpdaterWrapper::UpdaterFactory makeUpdater);
    // Over the user's settings, the real clock, libcurl and the cache folder.
    explicit Updater(platform::SettingsStore& settings);
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    UpdaterWrapper& wrapper() { return wrapper_; }
    const platform::Logger& logger() const { return logger_; }

private:
    platform::Logger logger_;
    UpdaterWrapper wrapper_;
};

}  // namespace tamsel::accounts
