#pragma once

// What the Gemini generate-content answers become in a run, for the Gemini API and Vertex AI
// alike: the text models' answer one text output, the image models' answer one image output per
// inline image. Both record the answer's token usage under "priceUsage". The caller's context is
// never changed: the result is a new context, or the failure.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tolms/constraints/price.hpp"
#include "tolms/constraints/provider_model_config.hpp"
#include "tolms/core/http.hpp"
#include "tolms/core/pipeline_error.hpp"
#include "tolms/core/pipeline_input.hpp"
#include "tolms/core/provider_configuration.hpp"
#include "tolms/pipeline/pipeline_context.hpp"
#include "tolms/run/provider.hpp"
#include "tolms/wire/gemini_content_messages.hpp"

namespace tolms {

// The text of the first part of the first candidate (an empty text counts) as the only output;
// without one: outputDecodingFailed "No text content in response".
[[nodiscard]] std::expected<PipelineContext, PipelineError> applyTextResponse(
    const GeminiGenerateContentResponse& response, const PipelineContext& context);

// Every inline image of every candidate, in order, as the outputs; without any: outputDecodingFailed
// "No images in response" (also what an answer blocked by the service's safety filters gives).
[[nodiscard]] std::expected<PipelineOutput, PipelineError> imageOutput(
    const GeminiImageGenerateResponse::InlineData& image, const GenerationOptions& options);
[[nodiscard]] std::expected<PipelineContext, PipelineError> applyImageResponse(
    const GeminiImageGenerateResponse& response, const PipelineContext& context);

// The request a model's generate-content body goes with: the model's ":generateContent" address,
// the method and the run's credential.
using ContentEndpoint = std::function<URLRequest(const ProviderModelConfig& config, const PipelineContext& context)>;

// The handler of image models (`image`) or text models: the model's body (a GeminiImageRequest or a
// GeminiGenerateContentRequest) posted with the endpoint's request and its answer applied as above.
// A body of another type: outputEncodingFailed "Failed to build request body", before any request.
ConfiguredCall generateContentCall(ContentEndpoint endpoint, bool image);

// The road of a model through a Google adapter: video models to `video` (the adapter's Veo
// operation), image and text models to ":generateContent" with the request `endpoint` makes;
// other models: modelNotSupported with the model's display name.
[[nodiscard]] std::expected<PipelineContext, PipelineError> routeGoogleModel(
    const ConfigurableProvider& adapter, const ProviderModelConfig& config, const PipelineContext& context,
    const ConfiguredCall& video, const ContentEndpoint& endpoint, std::stop_token stop);

// ---- finished video operations, on the Gemini API and Vertex AI alike ----

// The prompt and answer tokens of the response's usage, else of the metadata's; nothing without
// either.
std::optional<PriceUsage> operationPriceUsage(
    const std::optional<GeminiGenerateContentResponse::UsageMetadata>& responseUsage,
    const std::optional<GeminiGenerateContentResponse::UsageMetadata>& metadataUsage);

// A finished operation that yields no video because the service's safety filters held them back
// is a refusal, not a run without results: contentFiltered with the service's reasons joined by
// "; ". Nothing when the operation reports no filtering.
std::optional<PipelineError> filteredVideosError(std::optional<std::int64_t> filteredCount,
                                                 const std::optional<std::vector<std::string>>& reasons);

}  // namespace tolms
