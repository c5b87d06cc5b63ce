#pragma once

// The adapter for the Freepik API, reached with the bare key in "x-freepik-api-key".

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tolms/core/provider_configuration.hpp"
#include "tolms/core/url.hpp"
#include "tolms/providers/provider_adapter.hpp"
#include "tolms/run/provider.hpp"

namespace tolms {

class FreepikProvider : public ProviderAdapter<FreepikProvider> {
public:
    explicit FreepikProvider(ProviderConfiguration configuration);

    // The Freepik API host, without a path.
    static const URL& defaultBaseURL();

    ProviderType type() const override { return ProviderType::freepik; }
    std::string name() const override { return "Freepik"; }

    // Freepik's models are those of the library's catalogue.
    // Model calls are not wired to the API yet: operationNotSupported "generateWithConfig".
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig& config,
                                                                                   const PipelineContext& context,
                                                                                   std::stop_token stop) const override;

    [[nodiscard]] std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token stop) const override;
    // One authorised GET of a model route; any 2xx answer is a working key.
    [[nodiscard]] std::expected<void, PipelineError> validateAPIKey(std::stop_token stop) const override;

    // "x-freepik-api-key: <key>" (key source first, resolved once per call) on requests for the
    // API's host; without a key, requests pass unchanged.
    RequestModifier withAuth() const override;
    // A non-empty "x-freepik-api-key".
    bool isAuthenticated(const URLRequest& request) const override;
};

}  // namespace tolms
