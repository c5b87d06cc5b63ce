#pragma once

// The adapter for the Runway API, reached with a bearer key and a fixed API version header.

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

class RunwayProvider : public ProviderAdapter<RunwayProvider>, public InputUploader {
public:
    // `apiVersion` goes with every authorised request in "X-Runway-Version".
    RunwayProvider(ProviderConfiguration configuration, std::string apiVersion);

    // "/v1" on the Runway API host.
    static const URL& defaultBaseURL();

    ProviderType type() const override { return ProviderType::runway; }
    std::string name() const override { return "Runway"; }

    const std::string& apiVersion() const { return apiVersion_; }

    // Runway's models are those of the library's catalogue.
    // Model calls are not wired to the API yet: operationNotSupported "generateWithConfig".
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig& config,
                                                                                   const PipelineContext& context,
                                                                                   std::stop_token stop) const override;

    [[nodiscard]] std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token stop) const override;
    // Succeeds when the organization answers and decodes.
    [[nodiscard]] std::expected<void, PipelineError> validateAPIKey(std::stop_token stop) const override;
    // The organization's credit balance, with the tier's monthly spend limit.
    [[nodiscard]] std::expected<AccountInfo, PipelineError> getAccountInfo(std::stop_token stop) const override;

    // "Authorization: Bearer <key>" and "X-Runway-Version" (key source first, resolved once per
    // call) on requests for the API's host; without a key, requests pass unchanged.
    RequestModifier withAuth() const override;
    // A usable "Authorization" (not empty, not a bare "Bearer ") and a non-empty "X-Runway-Version".
    bool isAuthenticated(const URLRequest& request) const override;

private:
    URLRequest organizationRequest() const;

    std::string apiVersion_;
};

}  // namespace tolms
