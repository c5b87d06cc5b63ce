#pragma once

// The adapter for the Runway API, reached with a bearer key and a fixed API version header. A
// generation is a task (text_to_image, video_to_video, image_to_video or text_to_video, chosen by
// what the model makes and what the run holds) that the library's polling loop follows until its
// output URLs can be fetched. Images and videos go up first through Runway's two-step upload, and
// tasks refer to them by their Runway URI.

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
#include "tolms/wire/runway_records.hpp"

namespace tolms {

class RunwayProvider
    : public ProviderAdapter<RunwayProvider, ProviderConfiguration, PollableTask<RunwayTaskResponse, RunwayTaskStatus>>,
      public InputUploader {
public:
    // `apiVersion` goes with every authorised request in "X-Runway-Version".
    RunwayProvider(ProviderConfiguration configuration, std::string apiVersion);

    // "/v1" on the Runway API host.
    static const URL& defaultBaseURL();

    ProviderType type() const override { return ProviderType::runway; }
    std::string name() const override { return "Runway"; }

    const std::string& apiVersion() const { return apiVersion_; }

    enum class Operation { textToImage, videoToVideo, imageToVideo, textToVideo };
    // text_to_image for a model that makes images; else video_to_video when the run holds a
    // video, image_to_video when it holds an image, text_to_video otherwise.
    static Operation operation(const Model& model, const InputBundle& input);

    // Submits the body the model built for the operation and polls the task. A body of another
    // type: outputEncodingFailed "Failed to build request body"; video_to_video without a video
    // URL first, or image_to_video without an image URL first: missingRequiredInput. Both before
    // any request.
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig& config,
                                                                                   const PipelineContext& context,
                                                                                   std::stop_token stop) const override;

    // The catalogue's models that run on Runway, in registry order; no request is made.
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

    // --- the task ---

    std::string taskId(const RunwayTaskResponse& submitted) const override { return submitted.id; }
    // GET tasks/<id>, the id one path segment.
    [[nodiscard]] std::expected<RunwayTaskStatus, HTTPError> fetchStatus(const std::string& taskId,
                                                                         const PipelineContext& context,
                                                                         std::stop_token stop) const override;
    // Each output string that is a URL, in order. No output, or none that is a URL:
    // outputDecodingFailed "No output URLs in response".
    [[nodiscard]] std::expected<std::vector<ProviderResponse>, PipelineError> completeTask(
        const RunwayTaskStatus& status, const PipelineContext& context) const override;

    // --- inputs ---

    // Both go up as uploadFile does, as "image.<extension>" and "video.<extension>".
    [[nodiscard]] std::expected<URL, PipelineError> uploadImage(const Bytes& data, ImageFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const override;
    [[nodiscard]] std::expected<URL, PipelineError> uploadVideo(const Bytes& data, VideoFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const override;
    // Always operationNotSupported "audio upload for Runway".
    [[nodiscard]] std::expected<URL, PipelineError> uploadAudio(const Bytes& data, AudioFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const override;

    // POST uploads (with `auth`) for a slot, then the file as a form to the slot's address without
    // any credential; the result is the file's Runway URI.
    [[nodiscard]] std::expected<URL, PipelineError> uploadFile(const Bytes& data, const std::string& filename,
                                                               const std::string& mimeType, const RequestModifier& auth,
                                                               std::stop_token stop) const;
    // The upload form: one text part per slot field, in the map's order, then the file as "file".
    static std::vector<HTTP::MultipartPart> makeUploadParts(const RunwayUploadResponse& slot, const Bytes& data,
                                                            const std::string& filename, const std::string& mimeType);

private:
    URLRequest organizationRequest() const;

    std::string apiVersion_;
};

}  // namespace tolms
