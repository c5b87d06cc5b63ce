/*
 * Keeps a map from each service to the factory that builds its executor, and calls that factory
 * when a job asks for one. The constructor fills the map with the built-in entries through the
 * same method that later registrations use, so one mutex covers writes and lookups alike.
 */
#include "generation/ruck_executor_registry.hpp"

#include "clients/google/gemini_ruck_executor.hpp"
#include "clients/openai_runway/openai_ruck_executor.hpp"
#include "clients/openai_runway/runway/runway_ruck_executor.hpp"
#include "generation/local_ruck_executors.hpp"

namespace tamsel::generation {

using records::APIService;

RuckExecutorRegistry::RuckExecutorRegistry(const clients::ExecutorServices& services) {
    // The lambda holds its own copy of `services`, so the registry does not need the caller's
    // object to stay alive.
    registerExecutor(APIService::openAI,
                     [services] { return std::make_unique<clients::OpenAIRuckExecutor>(services); });
    registerExecutor(APIService::runway,
                     [services] { return std::make_unique<clients::RunwayRuckExecutor>(services); });
    registerExecutor(APIService::gemini,
                     [services] { return std::make_unique<clients::GeminiRuckExecutor>(services); });
    registerExecutor(APIService::compose, [] { return std::make_unique<ComposeRuckExecutor>(); });
    registerExecutor(APIService::screenshot, [] { return std::make_unique<ScreenshotRuckExecutor>(); });
}

void RuckExecutorRegistry::registerExecutor(APIService service, Factory factory) {
    const std::lock_guard lock(mutex_);
    factories_[service] = std::move(factory);
}

std::unique_ptr<jobs::RuckExecutor> RuckExecutorRegistry::makeExecutor(APIService service) const {
    Factory factory;
    {
        const std::lock_guard lock(mutex_);
        const auto found = factories_.find(service);
        if (found == factories_.end()) return nullptr;
        // Copied under the lock and called after it is released: building an executor holds up no
        // other lookup, and a factory may use the registry itself without a deadlock.
        factory = found->second;
    }
    return factory();
}

}  // namespace tamsel::generation
