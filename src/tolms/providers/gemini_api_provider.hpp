#pragma once

// The adapter for the Gemini API, reached with an API key in the "x-goog-api-key" header.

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

class GeminiAPIProvider : public ProviderAdapter<GeminiAPIProvider>, public InputUploader {
public:
    explicit GeminiAPIProvider(ProviderConfiguration configuration);

    // "/v1beta" on the Gemini API's public host.
    static const URL& defaultBaseURL();

    ProviderType type() const override { return ProviderType::gemini; }
    std::string name() const override { return "Google Gemini API"; }

    // The models the key may use; entries without a display name are left out.
    // Model calls are not wired to the API yet: operationNotSupported "generateWithConfig".
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig& config,
                                                                                   const PipelineContext& context,
                                                                                   std::stop_token stop) const override;

    [[nodiscard]] std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token stop) const override;
    // Succeeds when the model list answers and decodes, whatever it holds.
    [[nodiscard]] std::expected<void, PipelineError> validateAPIKey(std::stop_token stop) const override;

    // The key (key source first), resolved once per call, in "x-goog-api-key" on requests for the
    // API's own host; without a key, requests pass unchanged.
    RequestModifier withAuth() const override;
    // A non-empty "x-goog-api-key".
    bool isAuthenticated(const URLRequest& request) const override;

private:
    URLRequest modelsRequest() const;
};

}  // namespace tolms
