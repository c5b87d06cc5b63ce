#pragma once

// The adapter for the Wavespeed API, reached with a bearer key. A generation posts the model's
// body to the model's route and follows the prediction it names through the library's polling
// loop until its outputs, which the service gives as URLs, can be fetched. Inputs a model takes
// by reference go first into the service's media store, files straight from disk.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tolms/core/http.hpp"
#include "tolms/core/media.hpp"
#include "tolms/core/provider_configuration.hpp"
#include "tolms/core/url.hpp"
#include "tolms/providers/provider_adapter.hpp"
#include "tolms/run/pollable_task.hpp"
#include "tolms/run/provider.hpp"
#include "tolms/wire/wavespeed_records.hpp"

namespace tolms {

class WavespeedProvider
    : public ProviderAdapter<
          WavespeedProvider, ProviderConfiguration,
          PollableTask<WavespeedResponse<WavespeedTaskData>, WavespeedResponse<WavespeedStatusData>>>,
      public InputUploader {
public:
    explicit WavespeedProvider(ProviderConfiguration configuration);

    // "/api/v3" on the Wavespeed API host.
    static const URL& defaultBaseURL();

    ProviderType type() const override { return ProviderType::wavespeed; }
    std::string name() const override { return "Wavespeed AI"; }

    // Video and image models post the body their builder made to the route it named, then poll
    // the prediction; other models: modelNotSupported with the model's display name, before any
    // request. A body that cannot be encoded ends the run with outputEncodingFailed naming its
    // record, and nothing is sent.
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

    // The ratio strings of the image and video routes (see wavespeed_requests.hpp).
    static std::string imageAspectRatioString(const AspectRatio& ratio);
    static std::string videoAspectRatioString(const AspectRatio& ratio);

    // --- the prediction ---

    std::string taskId(const WavespeedResponse<WavespeedTaskData>& submitted) const override {
        return submitted.data.id;
    }
    // A GET of "predictions/<id>/result"; the id is one path segment, whatever it holds.
    [[nodiscard]] std::expected<WavespeedResponse<WavespeedStatusData>, HTTPError> fetchStatus(
        const std::string& taskId, const PipelineContext& context, std::stop_token stop) const override;
    // Each output that is a URL, in order; texts that are none are skipped. Never fails.
    [[nodiscard]] std::expected<std::vector<ProviderResponse>, PipelineError> completeTask(
        const WavespeedResponse<WavespeedStatusData>& status, const PipelineContext& context) const override;
    static std::vector<ProviderResponse> outputResponses(const std::optional<std::vector<std::string>>& outputs);

    // --- uploads into the media store ---
    // One multipart part "file" named by the kind and declared format ("video.mov", of type
    // "video/quicktime"); the bytes are not inspected. The result is the stored file's address;
    // one that is no URL: uploadFailed "Invalid upload URL returned".

    [[nodiscard]] std::expected<URL, PipelineError> uploadImage(const Bytes& data, ImageFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const override;
    [[nodiscard]] std::expected<URL, PipelineError> uploadVideo(const Bytes& data, VideoFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const override;
    [[nodiscard]] std::expected<URL, PipelineError> uploadAudio(const Bytes& data, AudioFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const override;
    // The same for a file, read from disk while it is sent. A path that names no regular file:
    // downloadFailed with the path and the reason, before any request.
    [[nodiscard]] std::expected<URL, PipelineError> uploadImageFile(const std::filesystem::path& file,
                                                                    ImageFormat format, const RequestModifier& auth,
                                                                    std::stop_token stop) const override;
    [[nodiscard]] std::expected<URL, PipelineError> uploadVideoFile(const std::filesystem::path& file,
                                                                    VideoFormat format, const RequestModifier& auth,
                                                                    std::stop_token stop) const override;
    [[nodiscard]] std::expected<URL, PipelineError> uploadAudioFile(const std::filesystem::path& file,
                                                                    AudioFormat format, const RequestModifier& auth,
                                                                    std::stop_token stop) const override;

private:
    URLRequest getRequest(const char* path) const;
    URLRequest uploadRequest(const RequestModifier& auth) const;
    [[nodiscard]] std::expected<URL, PipelineError> sendUpload(const URLRequest& request, std::stop_token stop) const;
    [[nodiscard]] std::expected<URL, PipelineError> upload(std::string filename, std::string_view mimeType,
                                                           const Bytes& data, const RequestModifier& auth,
                                                           std::stop_token stop) const;
    [[nodiscard]] std::expected<URL, PipelineError> uploadFromDisk(std::string filename, std::string_view mimeType,
                                                                   const std::filesystem::path& file,
                                                                   const RequestModifier& auth,
                                                                   std::stop_token stop) const;
    [[nodiscard]] std::expected<PipelineContext, PipelineError> submit(const ProviderModelConfig& config,
                                                                       const PipelineContext& context,
                                                                       std::stop_token stop) const;
};

}  // namespace tolms
