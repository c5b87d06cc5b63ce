#pragma once

// What every adapter holds: its configuration, the API base its requests go to and the limit of a
// polled operation, and a copy of itself for a run to own. An adapter derives from
// ProviderAdapter<Itself> and writes only what is its own: identity, requests and credentials. An
// adapter whose generation is a polled task names PollableTask<Submitted, Status> as its Base.

#include <concepts>
#include <memory>
#include <optional>
#include <utility>

#include "tolms/core/provider_configuration.hpp"
#include "tolms/core/url.hpp"
#include "tolms/run/provider.hpp"

namespace tolms {

template <typename Adapter, typename Configuration = ProviderConfiguration, typename Base = ConfigurableProvider>
requires std::derived_from<Base, ConfigurableProvider>
class ProviderAdapter : public Base {
public:
    std::shared_ptr<const Provider> copy() const override {
        return std::make_shared<Adapter>(static_cast<const Adapter&>(*this));
    }

    const Configuration& configuration() const { return configuration_; }
    const URL& baseURL() const { return baseURL_; }
    // Seconds; the overall limit of a polled operation when the run's options give none.
    double defaultPollingTimeout() const { return configuration_.defaultTimeout; }

    std::optional<URL> apiBaseURL() const override { return baseURL_; }

protected:
    ProviderAdapter(Configuration configuration, URL baseURL)
        : configuration_(std::move(configuration)), baseURL_(std::move(baseURL)) {}

    // A key-configured adapter goes to the configuration's base when one is set, else to its own
    // default base.
    explicit ProviderAdapter(Configuration configuration) requires std::same_as<Configuration, ProviderConfiguration>
        : configuration_(std::move(configuration)),
          baseURL_(configuration_.baseURL.value_or(Adapter::defaultBaseURL())) {}

    Configuration configuration_;
    URL baseURL_;
};

}  // namespace tolms
