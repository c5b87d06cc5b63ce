#pragma once

// The adapter for the OpenAI API, reached with a bearer key.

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

class OpenAIProvider : public ProviderAdapter<OpenAIProvider> {
public:
    explicit OpenAIProvider(ProviderConfiguration configuration);

    // "/v1" on the OpenAI API host.
    static const URL& defaultBaseURL();
    // Seconds between two status requests of a video task when the run's options give none.
    static constexpr double defaultPollingInterval = 5.0;

    ProviderType type() const override { return ProviderType::openai; }
    std::string name() const override { return "OpenAI"; }

    // Each model's id is its name and display name; its owner, when known, the description.
    // Model calls are not wired to the API yet: operationNotSupported "generateWithConfig".
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig& config,
                                                                                   const PipelineContext& context,
                                                                                   std::stop_token stop) const override;

    [[nodiscard]] std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token stop) const override;
    [[nodiscard]] std::expected<void, PipelineError> validateAPIKey(std::stop_token stop) const override;

    // "Authorization: Bearer <key>" (key source first, resolved once per call) on requests for the
    // API's host; without a key, requests pass unchanged.
    RequestModifier withAuth() const override;

private:
    URLRequest modelsRequest() const;
};

}  // namespace tolms
