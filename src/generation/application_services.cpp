#include "generation/application_services.hpp"

namespace tamsel::generation {

ApplicationServices::ApplicationServices(const clients::ExecutorServices& foundations)
    : userDefaults(foundations.userDefaults),
      accounts(foundations.accounts),
      mediaSettings(foundations.mediaSettings),
      toggles(userDefaults, mediaSettings),
      registry(executorServices()) {}

ApplicationServices& ApplicationServices::shared() {
    static auto* const services = new ApplicationServices(
        clients::ExecutorServices{platform::SettingsStore::standard(), accounts::AccountServices::shared(),
                                  clients::MediaDimensionSettings::shared()});
    return *services;
}

}  // namespace tamsel::generation
