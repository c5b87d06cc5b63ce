#pragma once

// The adapter for the Wavespeed API, reached with a bearer key.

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

class WavespeedProvider : public ProviderAdapter<WavespeedProvider>, public InputUploader {
public:
    explicit WavespeedProvider(ProviderConfiguration configuration);

    // "/api/v3" on the Wavespeed API host.
    static const URL& defaultBaseURL();

    ProviderType type() const override { return ProviderType::wavespeed; }
    std::string name() const override { return "Wavespeed AI"; }

    // Model calls are not wired to the API yet: operationNotSupported "generateWithConfig".
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig& config,
                                                                                   const PipelineContext& context,
                                                                                   std::stop_token stop) const override;

    [[nodiscard]] std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token stop) const override;
    // Succeeds when the model list answers and decodes, whatever its code, message or list.
    [[nodiscard]] std::expected<void, PipelineError> validateAPIKey(std::stop_token stop) const override;
    // The balance in USD.
    [[nodiscard]] std::expected<AccountInfo, PipelineError> getAccountInfo(std::stop_token stop) const override;

    // "Authorization: Bearer <key>" (key source first, resolved once per call) on requests for the
    // API's host; without a key, requests pass unchanged.
    RequestModifier withAuth() const override;

private:
    URLRequest getRequest(const char* path) const;
};

}  // namespace tolms
