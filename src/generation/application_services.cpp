/*
 * Builds the application's services from the given foundations; toggles takes two sibling members,
 * so their declaration order in the class matters.
 */
#include "generation/application_services.hpp"

namespace tamsel::generation {

ApplicationServices::ApplicationServices(const clients::ExecutorServices& foundations)
    : userDefaults(foundations.userDefaults),
      accounts(foundations.accounts),
      mediaSettings(foundations.mediaSettings),
      toggles(userDefaults, mediaSettings),
      registry(executorServices()) {}

}  // namespace tamsel::generation
