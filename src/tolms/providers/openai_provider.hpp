#pragma once

// The adapter for the OpenAI API, reached with a bearer key. Image models call images/generations,
// or images/edits as a form when the run has input images; chat models call chat/completions;
// Sora models create a video job, which the library's polling loop follows until its content can
// be fetched.

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tolms/core/provider_configuration.hpp"
#include "tolms/core/url.hpp"
#include "tolms/models/gpt_image.hpp"
#include "tolms/providers/provider_adapter.hpp"
#include "tolms/run/pollable_task.hpp"
#include "tolms/run/provider.hpp"
#include "tolms/wire/openai_records.hpp"

namespace tolms {

class OpenAIProvider : public ProviderAdapter<OpenAIProvider, ProviderConfiguration,
                                              PollableTask<OpenAIVideoResponse, OpenAIVideoStatus>> {
public:
    explicit OpenAIProvider(ProviderConfiguration configuration);

    // "/v1" on the OpenAI API host.
    static const URL& defaultBaseURL();
    // Seconds between two status requests of a video job when the run's options give none.
    static constexpr double defaultPollingInterval = 5.0;

    ProviderType type() const override { return ProviderType::openai; }
    std::string name() const override { return "OpenAI"; }

    // Video models create a video job and poll it; image models generate, or edit the run's input
    // images; text models complete a chat; other models: modelNotSupported with the model's
    // display name. A model body of the wrong type: outputEncodingFailed "Failed to build request
    // body", before any request.
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig& config,
                                                                                   const PipelineContext& context,
                                                                                   std::stop_token stop) const override;

    // Each model's id is its name and display name; its owner, when known, the description.
    [[nodiscard]] std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token stop) const override;
    // Succeeds when the model list answers and decodes, whatever it holds.
    [[nodiscard]] std::expected<void, PipelineError> validateAPIKey(std::stop_token stop) const override;

    // "Authorization: Bearer <key>" (key source first, resolved once per call) on requests for the
    // API's host; without a key, requests pass unchanged.
    RequestModifier withAuth() const override;

    // --- the video job ---

    std::string taskId(const OpenAIVideoResponse& submitted) const override { return submitted.id; }
    // GET videos/<id>, the id one path segment.
    [[nodiscard]] std::expected<OpenAIVideoStatus, HTTPError> fetchStatus(const std::string& taskId,
                                                                          const PipelineContext& context,
                                                                          std::stop_token stop) const override;
    // The finished job's video: videos/<id>/content?variant=video under the base, fetched with the
    // run's credential since it is the API's own.
    [[nodiscard]] std::expected<std::vector<ProviderResponse>, PipelineError> completeTask(
        const OpenAIVideoStatus& status, const PipelineContext& context) const override;
    std::optional<PriceUsage> priceUsage(const OpenAIVideoStatus& status) const override;
    double fallbackPollingInterval() const override { return defaultPollingInterval; }

    // --- the pieces of a request ---

    // Input and output tokens of a reply: the chat counts (prompt, completion) where given, else
    // the image and video counts (input, output). Nothing without a usage.
    static std::optional<PriceUsage> priceUsageOf(const std::optional<OpenAIUsage>& usage);
    // The format an image reply is read as for the body's output format: "jpeg" and "jpg" (any
    // letter case) jpeg, "webp" webp, anything else png.
    static ImageFormat outputImageFormat(const OpenAIImageGenerationRequest& body);
    // The form of an edit: "model", "prompt", then "size", "quality", "n" and "output_format" when
    // set, then one "image[]" file per inline image ("image<index>.<extension>"). An image given
    // by URL: invalidInputFormat; other inputs are skipped.
    [[nodiscard]] static std::expected<std::vector<HTTP::MultipartPart>, PipelineError> makeImageEditParts(
        const std::string& model, const std::string& prompt, const std::vector<PipelineInput>& images,
        const GPTImageParameters& parameters);
    // The form of a video job: "model", "prompt", "size" (the reference's default "1280x720" when
    // there is a reference and no size), "input_reference" when there is one, "seconds" when set.
    static std::vector<HTTP::MultipartPart> makeVideoParts(const std::string& model, const std::string& prompt,
                                                           const std::optional<std::string>& size,
                                                           const PipelineInput::ImageData* reference,
                                                           const std::optional<std::string>& seconds);

private:
    URLRequest modelsRequest() const;
    URLRequest postRequest(const std::vector<std::string>& path, const PipelineContext& context) const;
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateImage(const ProviderModelConfig& config,
                                                                              const PipelineContext& context,
                                                                              std::stop_token stop) const;
    [[nodiscard]] std::expected<PipelineContext, PipelineError> completeChat(const ProviderModelConfig& config,
                                                                             const PipelineContext& context,
                                                                             std::stop_token stop) const;
    [[nodiscard]] std::expected<PipelineContext, PipelineError> generateVideo(const ProviderModelConfig& config,
                                                                              const PipelineContext& context,
                                                                              std::stop_token stop) const;
};

}  // namespace tolms
