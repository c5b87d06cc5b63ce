#include "generation/application_services.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tamsel::generation {

ApplicationServices::ApplicationServices(const clients::ExecutorServices& foundations)
    : userDefaults(foundations.userDefaults),
      accounts(foundations.accounts),
      mediaSettings(foundations.mediaSettings),
      toggles(userDefaults, mediaSettings),
      registry(executorServices()) {}

namespace {

std::atomic<ApplicationServices*> made{nullptr};

}  // namespace

ApplicationServices& ApplicationServices::makeShared(const clients::ExecutorServices& foundations) {
    static auto* const services = new ApplicationServices(foundations);
    made.store(services);
    return *services;
}

ApplicationServices& ApplicationServices::shared() {
    ApplicationServices* const services = made.load();
    if (services == nullptr) {
        std::fputs("The application's services were asked for before the application made them\n", stderr);
        std::abort();
    }
    return *services;
}

}  // namespace tamsel::generation
