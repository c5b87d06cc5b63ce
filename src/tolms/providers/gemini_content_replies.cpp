#include "tolms/providers/gemini_content_replies.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "platform/try.hpp"
#include "tolms/constraints/price.hpp"
#include "tolms/providers/adapter_requests.hpp"

namespace tolms {

namespace {

// The answer's prompt and answer tokens; a usage with neither count leaves the context as it was.
PipelineContext recordingUsage(const std::optional<GeminiGenerateContentResponse::UsageMetadata>& usage,
                               const PipelineContext& context) {
    if (!usage || (!usage->promptTokenCount && !usage->candidatesTokenCount)) {
        return context;
    }
    PriceUsage counted;
    counted.inputTokens = usage->promptTokenCount;
    counted.outputTokens = usage->candidatesTokenCount;
    return context.with(counted);
}

// The body posted with `endpoint` and its answer read as `Reply`.
template <class Body, class Reply, class Apply>
std::expected<PipelineContext, PipelineError> exchange(const URLRequest& endpoint, const AnyProviderRequest& built,
                                                       const PipelineContext& context, Apply apply,
                                                       std::stop_token stop) {
    const Body* body = built.body.get<Body>();
    if (body == nullptr) {
        return std::unexpected(bodyNotBuilt());
    }
    auto request = TAMSEL_TRY_OR(HTTP::jsonBody(*body)(endpoint), PipelineError);
    auto reply = TAMSEL_TRY(sendForRun<Reply>(request, std::move(stop)));
    return apply(reply, context);
}

}  // namespace

std::expected<PipelineContext, PipelineError> applyTextResponse(const GeminiGenerateContentResponse& response,
                                                                const PipelineContext& context) {
    const std::optional<std::string> text = response.firstText();
    if (!text) {
        return std::unexpected(PipelineError(PipelineError::OutputDecodingFailed{"No text content in response"}));
    }
    return recordingUsage(response.usageMetadata, context)
        .with(std::vector<PipelineOutput>{PipelineOutput::text(*text)});
}

std::expected<PipelineOutput, PipelineError> imageOutput(const GeminiImageGenerateResponse::InlineData& image,
                                                         const GenerationOptions& options) {
    // The MIME type names the format; one that names no image format is taken for PNG.
    const ImageFormat format = ImageFormat::fromMimeType(image.mimeType).value_or(ImageFormat::png);
    return PipelineOutput::saveOrReturnBase64(image.data.text(), format, options);
}

std::expected<PipelineContext, PipelineError> applyImageResponse(const GeminiImageGenerateResponse& response,
                                                                 const PipelineContext& context) {
    const std::vector<GeminiImageGenerateResponse::InlineData> images = response.inlineImages();
    if (images.empty()) {
        return std::unexpected(PipelineError(PipelineError::OutputDecodingFailed{"No images in response"}));
    }
    std::vector<PipelineOutput> outputs;
    outputs.reserve(images.size());
    for (const GeminiImageGenerateResponse::InlineData& image : images) {
        outputs.push_back(TAMSEL_TRY(imageOutput(image, context.options())));
    }
    return recordingUsage(response.usageMetadata, context).with(std::move(outputs));
}

ConfiguredCall generateContentCall(ContentEndpoint endpoint, bool image) {
    return [endpoint = std::move(endpoint), image](const ProviderModelConfig& config, const PipelineContext& context,
                                                   std::stop_token stop) {
        const URLRequest request = endpoint(config, context);
        const AnyProviderRequest built = config.buildRequest(context.input(), context.options());
        if (image) {
            return exchange<GeminiImageRequest, GeminiImageGenerateResponse>(request, built, context,
                                                                             applyImageResponse, std::move(stop));
        }
        return exchange<GeminiGenerateContentRequest, GeminiGenerateContentResponse>(
            request, built, context, applyTextResponse, std::move(stop));
    };
}

std::expected<PipelineContext, PipelineError> routeGoogleModel(const ConfigurableProvider& adapter,
                                                               const ProviderModelConfig& config,
                                                               const PipelineContext& context,
                                                               const ConfiguredCall& video,
                                                               const ContentEndpoint& endpoint, std::stop_token stop) {
    return adapter.routeByOutputType(config, context, video, generateContentCall(endpoint, true),
                                     generateContentCall(endpoint, false), std::move(stop));
}

std::optional<PriceUsage> operationPriceUsage(
    const std::optional<GeminiGenerateContentResponse::UsageMetadata>& responseUsage,
    const std::optional<GeminiGenerateContentResponse::UsageMetadata>& metadataUsage) {
    const std::optional<GeminiGenerateContentResponse::UsageMetadata>& usage =
        responseUsage ? responseUsage : metadataUsage;
    if (!usage) {
        return std::nullopt;
    }
    PriceUsage counted;
    counted.inputTokens = usage->promptTokenCount;
    counted.outputTokens = usage->candidatesTokenCount;
    return counted;
}

std::optional<PipelineError> filteredVideosError(std::optional<std::int64_t> filteredCount,
                                                 const std::optional<std::vector<std::string>>& reasons) {
    if (filteredCount.value_or(0) <= 0 && (!reasons || reasons->empty())) {
        return std::nullopt;
    }
    std::string joined;
    for (const std::string& reason : reasons.value_or(std::vector<std::string>{})) {
        joined += (joined.empty() ? "" : "; ") + reason;
    }
    return PipelineError(
        PipelineError::ContentFiltered{joined.empty() ? std::nullopt : std::optional<std::string>(joined)});
}

}  // namespace tolms
