#pragma once

// The adapter for Google Vertex AI: the publisher models of one Google Cloud project in one
// region, reached with a bearer access token.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tolms/core/url.hpp"
#include "tolms/providers/provider_adapter.hpp"
#include "tolms/run/provider.hpp"

namespace tolms {

struct VertexAIConfiguration {
    std::string projectId;
    // The region ("us-central1"): part of the endpoint's host name and of every path.
    std::string location;
    std::optional<std::string> accessToken;
    // Asked for a fresh token before accessToken is used; may be called from any thread.
    std::function<std::optional<std::string>()> accessTokenProvider;
    // "gs://bucket" or "gs://bucket/prefix": where inputs are uploaded.
    std::optional<std::string> storageUri;
    // Seconds: the overall limit of a polled operation when the run's options give none.
    double defaultTimeout = 300.0;
    // Carried along; nothing reads it.
    std::int64_t defaultMaxRetries = 3;

    // The token source's answer when it gives one (an empty text counts), else accessToken.
    std::optional<std::string> resolvedAccessToken() const;
};

struct VertexAIInitializationError {
    std::string message;
    std::string description() const { return message; }
    friend bool operator==(const VertexAIInitializationError&, const VertexAIInitializationError&) = default;
};

class VertexAIProvider : public ProviderAdapter<VertexAIProvider, VertexAIConfiguration>, public InputUploader {
public:
    // Fails when no endpoint can be built: the location must be a region name (letters, digits
    // and inner hyphens), the project id a non-empty path segment other than "." and "..".
    [[nodiscard]] static std::expected<VertexAIProvider, VertexAIInitializationError> create(
        VertexAIConfiguration configuration);

    // Google Cloud Storage, where inputs are uploaded and outputs may be read; the access token
    // is good there too.
    static const URL& storageBaseURL();

    ProviderType type() const override { return ProviderType::vertex; }
    std::string name() const override { return "Google Vertex AI"; }

    // The regional endpoint with the path "/v1"; baseURL() adds /projects/<project>/locations/<location>.
    const URL& rootURL() const { return rootURL_; }

    // Model calls are not wired to the API yet: operationNotSupported "generateWithConfig".
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig& config,
                                                                                   const PipelineContext& context,
                                                                                   std::stop_token stop) const override;
    // The generated videos are read from Cloud Storage, where the token is needed too.
    std::optional<URL> apiBaseURL() const override { return storageBaseURL(); }

    [[nodiscard]] std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token stop) const override;
    [[nodiscard]] std::expected<void, PipelineError> validateAPIKey(std::stop_token stop) const override;

    // "Authorization: Bearer <token>" (token source first, resolved once per call) on requests for
    // the regional endpoint and Cloud Storage; without a token, requests pass unchanged.
    RequestModifier withAuth() const override;

private:
    VertexAIProvider(VertexAIConfiguration configuration, URL rootURL, URL baseURL);
    URLRequest modelsRequest() const;

    URL rootURL_;
};

}  // namespace tolms
