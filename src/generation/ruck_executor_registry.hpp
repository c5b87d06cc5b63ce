#pragma once

// Which executor runs a job of each service. Each job gets an executor of its own, made by the
// factory registered for its service, so jobs that run at the same time share no executor state.
// The waveSpeed service has none: its generations go through the provider library instead.

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "clients/executor_services.hpp"
#include "jobs/ruck_executor.hpp"
#include "records/api_service.hpp"

namespace tamsel::generation {

class RuckExecutorRegistry {
public:
    using Factory = std::function<std::unique_ptr<jobs::RuckExecutor>()>;

    // The application's executors, each made over `services`.
    explicit RuckExecutorRegistry(const clients::ExecutorServices& services);
    // With no executor at all, for tests that register their own.
    struct Empty {};
    explicit RuckExecutorRegistry(Empty) {}

    // Replaces what was registered for the service.
    void registerExecutor(records::APIService service, Factory factory);
    // A new executor for a job of the service; nothing when none is registered.
    std::unique_ptr<jobs::RuckExecutor> makeExecutor(records::APIService service) const;

private:
    mutable std::mutex mutex_;
    std::map<records::APIService, Factory> factories_;
};

}  // namespace tamsel::generation
