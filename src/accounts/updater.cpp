#include "accounts/updater.hpp"

#include <glib.h>

#include "build_config.hpp"
#include "platform/clock.hpp"

namespace tamsel::accounts {

Updater::Updater(UpdaterWrapper::UpdaterFactory makeUpdater)
    : logger_(platform::Logger::defaultSubsystem("com.kivoden"), "Updater"), wrapper_(std::move(makeUpdater)) {
    wrapper_.start(kDailyInterval);
    logger_.info("Updater configured for the production build");
}

Updater::Updater(platform::SettingsStore& settings)
    : Updater([&settings] {
          return std::make_unique<SoftwareUpdater>(SoftwareUpdater::Options{
              settings,
              platform::Clock::real(),
              std::make_shared<tolms::DefaultTransport>(),
              build::kVersion,
              std::filesystem::path(g_get_user_cache_dir()) / "tamsel" / "Updates",
          });
      }) {}

}  // namespace tamsel::accounts
