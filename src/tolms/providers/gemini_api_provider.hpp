#pragma once

// The adapter for the Gemini API, reached with an API key in the "x-goog-api-key" header. Text
// and image models answer ":generateContent" at once; Veo models run ":predictLongRunning", whose
// operation the library's polling loop follows until the video is ready. Inputs a model takes by
// reference go first into the API's file store through its resumable upload.

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tolms/core/provider_configuration.hpp"
#include "tolms/core/url.hpp"
#include "tolms/providers/provider_adapter.hpp"
#include "tolms/run/pollable_task.hpp"
#include "tolms/run/provider.hpp"
#include "tolms/wire/gemini_records.hpp"

namespace tolms {

class GeminiAPIProvider : public ProviderAdapter<GeminiAPIProvider, ProviderConfiguration,
                                                 PollableTask<GeminiOperationResponse, GeminiOperationStatus>>,
                          public InputUploader {
public:
    explicit GeminiAPIProvider(ProviderConfiguration configuration);

    // "/v1beta" on the Gemini API's public host.
    static const URL& defaultBaseURL();
    // Where uploads start: "/upload" before the base's path, "/files" after it, on the base's
    // server ("/upload/v1beta/files" on the public host for the default base).
    URL uploadEndpoint() const;

    ProviderType type() const override { return ProviderType::gemini; }
    std::string name() const override { return "Google Gemini API"; }

    // Video models submit a Veo operation and poll it; image models and text models call
    // ":generateContent" with the model's body; other models: modelNotSupported with the model's
    // display name. A body of the wrong type for the branch: outputEncodingFailed "Failed to build
    // request body", before any request.
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig& config,
                                                                                   const PipelineContext& context,
                                                                                   std::stop_token stop) const override;

    // The models the key may use, over all pages of the list; entries without a display name are
    // left out.
    [[nodiscard]] std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token stop) const override;
    // Succeeds when the model list answers and decodes, whatever it holds.
    [[nodiscard]] std::expected<void, PipelineError> validateAPIKey(std::stop_token stop) const override;

    // The key (key source first), resolved once per call, in "x-goog-api-key" on requests for the
    // API's own host; without a key, requests pass unchanged.
    RequestModifier withAuth() const override;
    // A non-empty "x-goog-api-key".
    bool isAuthenticated(const URLRequest& request) const override;

    // --- the video operation ---

    std::string taskId(const GeminiOperationResponse& submitted) const override { return submitted.name; }
    // A GET of the operation's name under the base.
    [[nodiscard]] std::expected<GeminiOperationStatus, HTTPError> fetchStatus(const std::string& taskId,
                                                                              const PipelineContext& context,
                                                                              std::stop_token stop) const override;
    // The finished operation's videos (see videoResponses). Without a response:
    // outputDecodingFailed "Missing response in completed operation"; with no video because the
    // service's safety filters held them back: contentFiltered with the service's reasons.
    [[nodiscard]] std::expected<std::vector<ProviderResponse>, PipelineError> completeTask(
        const GeminiOperationStatus& status, const PipelineContext& context) const override;
    // The prompt and answer tokens of the response's usage, else of the metadata's.
    std::optional<PriceUsage> priceUsage(const GeminiOperationStatus& status) const override;

    // Each sample's video by its URI, else by its "videoBytes"; only when the samples give none,
    // each entry of "videos" by its URI, else by its "bytesBase64Encoded".
    static std::vector<ProviderResponse> videoResponses(const GeminiVideoResponse& response);

    // --- uploads into the file store ---

    // The bytes go up in two requests: one that opens a resumable upload (with the key) and one
    // that sends every byte to the address the first answer named and finalizes it (without the
    // key). The result is the stored file's URI.
    [[nodiscard]] std::expected<URL, PipelineError> uploadImage(const Bytes& data, ImageFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const override;
    [[nodiscard]] std::expected<URL, PipelineError> uploadVideo(const Bytes& data, VideoFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const override;
    [[nodiscard]] std::expected<URL, PipelineError> uploadAudio(const Bytes& data, AudioFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const override;
    [[nodiscard]] std::expected<URL, PipelineError> uploadFile(const Bytes& data, const std::string& mimeType,
                                                               const std::string& displayName,
                                                               const RequestModifier& auth, std::stop_token stop) const;

private:
    URLRequest modelsRequest() const;
    // The model's ":generateContent" request with the run's credential, without its body yet.
    URLRequest contentEndpoint(const ProviderModelConfig& config, const PipelineContext& context) const;
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateVideo(const ProviderModelConfig& config,
                                                                              const PipelineContext& context,
                                                                              std::stop_token stop) const;
};

}  // namespace tolms
