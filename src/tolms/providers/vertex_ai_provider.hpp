#pragma once

// The adapter for Google Vertex AI: the publisher models of one Google Cloud project in one
// region, reached with a bearer access token. Text and image models answer ":generateContent" at
// once; Veo models run ":predictLongRunning", whose operation the library's polling loop follows
// through ":fetchPredictOperation" until the videos are ready. Inputs a model takes by reference
// go first into a Cloud Storage bucket, one media upload each.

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
#include "tolms/run/pollable_task.hpp"
#include "tolms/run/provider.hpp"
#include "tolms/wire/vertex_records.hpp"

namespace tolms {

// The servers that stand in for the location's Vertex AI host and for Cloud Storage (a private
// gateway, a test server); the paths under them stay the same.
struct VertexAIEndpoints {
    std::optional<URL> service;
    std::optional<URL> storage;
};

struct VertexAIConfiguration {
    std::string projectId;
    // The region ("us-central1"), or "global": part of the endpoint's host name and of every path.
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
    // Unset: the public services.
    VertexAIEndpoints endpoints;

    // The token source's answer when it gives one (an empty text counts), else accessToken.
    std::optional<std::string> resolvedAccessToken() const;
};

struct VertexAIInitializationError {
    std::string detail;
    std::string message() const { return detail; }
    friend bool operator==(const VertexAIInitializationError&, const VertexAIInitializationError&) = default;
};

class VertexAIProvider : public ProviderAdapter<VertexAIProvider, VertexAIConfiguration,
                                                PollableTask<VertexOperationResponse, VertexOperationStatus>>,
                         public InputUploader {
public:
    // Fails when no endpoint can be built: the location must be a region name (letters, digits
    // and inner hyphens), the project id a non-empty path segment other than "." and "..".
    [[nodiscard]] static std::expected<VertexAIProvider, VertexAIInitializationError> create(
        VertexAIConfiguration configuration);

    ProviderType type() const override { return ProviderType::vertex; }
    std::string name() const override { return "Google Vertex AI"; }

    // The location's endpoint with the path "/v1" ("https://<location>-aiplatform.googleapis.com/v1",
    // "https://aiplatform.googleapis.com/v1" for "global"); baseURL() adds
    // /projects/<project>/locations/<location>.
    const URL& rootURL() const { return rootURL_; }
    // Cloud Storage, where inputs are uploaded and generated videos are read; the access token is
    // good there too.
    const URL& storageURL() const { return storageURL_; }

    // Video models submit a Veo operation and poll it, asking for the videos to be written to the
    // configured storage location when there is one (else the service answers with their bytes);
    // image models and text models call
    // ":generateContent" with the model's body; other models: modelNotSupported with the model's
    // display name. A body of the wrong type for the branch: outputEncodingFailed "Failed to build
    // request body", before any request.
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig& config,
                                                                                   const PipelineContext& context,
                                                                                   std::stop_token stop) const override;
    // The generated videos are read from Cloud Storage, where the token is needed too.
    std::optional<URL> apiBaseURL() const override { return storageURL_; }

    [[nodiscard]] std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token stop) const override;
    [[nodiscard]] std::expected<void, PipelineError> validateAPIKey(std::stop_token stop) const override;

    // "Authorization: Bearer <token>" (token source first, resolved once per call) on requests for
    // the location's endpoint and Cloud Storage; without a token, requests pass unchanged.
    RequestModifier withAuth() const override;

    // --- the video operation ---

    std::string taskId(const VertexOperationResponse& submitted) const override { return submitted.name; }
    // A POST of {"operationName": <name>} to the operation's model (the name up to
    // "/operations/") with ":fetchPredictOperation", under the root.
    [[nodiscard]] std::expected<VertexOperationStatus, HTTPError> fetchStatus(const std::string& taskId,
                                                                              const PipelineContext& context,
                                                                              std::stop_token stop) const override;
    // The finished operation's videos (see videoResponses). Without a response:
    // outputDecodingFailed "Missing response in completed operation"; with no video because the
    // service's safety filters held them back: contentFiltered with the service's reasons.
    [[nodiscard]] std::expected<std::vector<ProviderResponse>, PipelineError> completeTask(
        const VertexOperationStatus& status, const PipelineContext& context) const override;
    // The prompt and answer tokens of the response's usage, else of the metadata's.
    std::optional<PriceUsage> priceUsage(const VertexOperationStatus& status) const override;

    // Each video, in order: a "gs://" reference as its Cloud Storage download URL, else its inline
    // bytes; an entry with neither (or a reference that makes no URL) gives nothing.
    std::vector<ProviderResponse> videoResponses(const std::optional<std::vector<VertexVideo>>& videos) const;
    // "gs://bucket/a/b.mp4" as <storage>/bucket/a/b.mp4, each level one percent-encoded segment.
    std::optional<URL> downloadURL(const std::string& gcsUri) const;

    // --- uploads into Cloud Storage ---

    // One media upload each, named "<prefix>/<UUID>_image.<format>" (video, audio likewise) in the
    // configured bucket; the result is the stored object's "gs://" reference.
    [[nodiscard]] std::expected<URL, PipelineError> uploadImage(const Bytes& data, ImageFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const override;
    [[nodiscard]] std::expected<URL, PipelineError> uploadVideo(const Bytes& data, VideoFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const override;
    [[nodiscard]] std::expected<URL, PipelineError> uploadAudio(const Bytes& data, AudioFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const override;
    // Without a storage location: uploadFailed "Storage URI not configured for VertexAI"; one that
    // names no bucket: uploadFailed "Invalid storage URI format"; both before any request.
    [[nodiscard]] std::expected<URL, PipelineError> uploadToStorage(const Bytes& data, const std::string& filename,
                                                                    const std::string& mimeType,
                                                                    const RequestModifier& auth,
                                                                    std::stop_token stop) const;
    // "gs://" + bucket + "/" + name of the reply; uploadFailed "Failed to construct GCS URI" when
    // that is no URL.
    [[nodiscard]] static std::expected<URL, PipelineError> storageURI(const GCSUploadResponse& reply);

    // The bucket and object-name prefix of a storage location: "gs://" removed, leading "/"
    // skipped, the bucket up to the next "/", the rest (possibly empty) the prefix as written.
    // Nothing when no bucket is left.
    struct StorageLocation {
        std::string bucket;
        std::string prefix;
        friend bool operator==(const StorageLocation&, const StorageLocation&) = default;
    };
    static std::optional<StorageLocation> storageLocation(const std::string& storageUri);
    // The configured location as the "gs://bucket" or "gs://bucket/prefix" a Veo body names for
    // its videos; nothing without a location that names a bucket.
    std::optional<std::string> videoStorageURI() const;

private:
    VertexAIProvider(VertexAIConfiguration configuration, URL rootURL, URL baseURL, URL storageURL);
    URLRequest modelsRequest() const;
    // The model's ":generateContent" request with the run's credential, without its body yet.
    URLRequest contentEndpoint(const ProviderModelConfig& config, const PipelineContext& context) const;
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateVideo(const ProviderModelConfig& config,
                                                                              const PipelineContext& context,
                                                                              std::stop_token stop) const;

    URL rootURL_;
    URL storageURL_;
};

}  // namespace tolms
