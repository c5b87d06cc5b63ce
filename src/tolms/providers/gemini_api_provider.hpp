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
#include "tolms/run/provider.hpp"

namespace tolms {

class GeminiAPIProvider : public ConfigurableProvider, public InputUploader {
public:
    std::shared_ptr<const Provider> copy() const override { return std::make_shared<GeminiAPIProvider>(*this); }
    explicit GeminiAPIProvider(ProviderConfiguration configuration);

    // "/v1beta" on the Gemini API's public host.
    static const URL& defaultBaseURL();

    ProviderType type() const override { return ProviderType::gemini; }
    std::string name() const override { return "Google Gemini API"; }

    const ProviderConfiguration& configuration() const { return configuration_; }
    // The configuration's baseURL when set, else the default base.
    const URL& baseURL() const { return baseURL_; }
    // Seconds; the overall limit of a polled operation when the run's options give none.
    double defaultPollingTimeout() const { return configuration_.defaultTimeout; }

    // The models the key may use; entries without a display name are left out.
    // Model calls are not wired to the API yet: operationNotSupported "generateWithConfig".
    std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig& config,
                                                                     const PipelineContext& context,
                                                                     std::stop_token stop) const override;
    std::optional<URL> apiBaseURL() const override { return baseURL_; }

    std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token stop) const override;
    // Succeeds when the model list answers and decodes, whatever it holds.
    std::expected<void, PipelineError> validateAPIKey(std::stop_token stop) const override;

    // The key (key source first), resolved once per call, in "x-goog-api-key" on requests for the
    // API's own host; without a key, requests pass unchanged.
    RequestModifier withAuth() const override;
    // A non-empty "x-goog-api-key".
    bool isAuthenticated(const URLRequest& request) const override;

private:
    URLRequest modelsRequest() const;

    ProviderConfiguration configuration_;
    URL baseURL_;
};

}  // namespace tolms
