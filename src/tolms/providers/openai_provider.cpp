#include "tolms/providers/openai_provider.hpp"

#include <utility>

#include "platform/ascii_text.hpp"
#include "platform/enum_text.hpp"
#include "platform/try.hpp"
#include "platform/uuid.hpp"
#include "tolms/models/sora2.hpp"
#include "tolms/providers/adapter_requests.hpp"
#include "tolms/providers/credentials.hpp"
#include "tolms/run/adapter_operations.hpp"
#include "tolms/wire/openai_requests.hpp"

namespace tolms {

namespace {

// The form sent while it is read: the images' bytes go out from where they are held. Only parts
// that name a file on disk can fail, and these forms have none.
RequestModifier formStream(const std::vector<HTTP::MultipartPart>& parts) {
    const std::string boundary = tamsel::platform::Uuid::random().text();
    auto stream = HTTP::multipartStream(parts, boundary);
    return stream ? std::move(*stream) : HTTP::multipartBody(parts, boundary);
}

// "<stem>.png" of type "image/png" for the format.
HTTP::MultipartPart imageFile(std::string name, const std::string& stem, const PipelineInput::ImageData& image) {
    return HTTP::MultipartPart::sharedFile(std::move(name), stem + "." + std::string(image.format.fileExtension()),
                                           std::string(image.format.mimeType()), image.data.shared());
}

}  // namespace

OpenAIProvider::OpenAIProvider(ProviderConfiguration configuration) : ProviderAdapter(std::move(configuration)) {}

const URL& OpenAIProvider::defaultBaseURL() {
    static const URL base = builtInBase("https://api.openai.com/v1");
    return base;
}

RequestModifier OpenAIProvider::withAuth() const {
    return secretModifier(configuration_.resolvedAPIKey(),
                          [](const std::string& key) { return CredentialFields{bearerField(key)}; }, {baseURL_});
}

URLRequest OpenAIProvider::modelsRequest() const {
    return HTTP::compose(HTTP::path("models"), HTTP::method("GET"), withAuth())(HTTP::forURL(baseURL_));
}

URLRequest OpenAIProvider::postRequest(const std::vector<std::string>& path, const PipelineContext& context) const {
    return authorised(HTTP::compose(HTTP::path(path), HTTP::method("POST"))(HTTP::forURL(baseURL_)),
                      context.withAuth());
}

std::expected<std::vector<ModelInfo>, PipelineError> OpenAIProvider::listModels(std::stop_token stop) const {
    const OpenAIModelsResponse reply = TAMSEL_TRY(sendForRun<OpenAIModelsResponse>(modelsRequest(), std::move(stop)));
    std::vector<ModelInfo> models;
    models.reserve(reply.data.size());
    for (const OpenAIModelData& entry : reply.data) {
        models.push_back(entry.modelInfo());
    }
    return models;
}

std::expected<void, PipelineError> OpenAIProvider::validateAPIKey(std::stop_token stop) const {
    return answersWith<OpenAIModelsResponse>(modelsRequest(), std::move(stop));
}

std::optional<PriceUsage> OpenAIProvider::priceUsageOf(const std::optional<OpenAIUsage>& usage) {
    if (!usage) {
        return std::nullopt;
    }
    PriceUsage counted;
    counted.inputTokens = usage->promptTokens ? usage->promptTokens : usage->inputTokens;
    counted.outputTokens = usage->completionTokens ? usage->completionTokens : usage->outputTokens;
    return counted;
}

ImageFormat OpenAIProvider::outputImageFormat(const OpenAIImageGenerationRequest& body) {
    if (!body.outputFormat) {
        return ImageFormat::png;
    }
    const std::string format = tamsel::platform::asciiLowercased(*body.outputFormat);
    if (format == "jpeg" || format == "jpg") {
        return ImageFormat::jpeg;
    }
    return format == "webp" ? ImageFormat::webp : ImageFormat::png;
}

// ---- generation ----

std::expected<PipelineContext, PipelineError> OpenAIProvider::generateWithConfig(const ProviderModelConfig& config,
                                                                                 const PipelineContext& context,
                                                                                 std::stop_token stop) const {
    return routeByOutputType(
        config, context,
        [this](const ProviderModelConfig& c, const PipelineContext& run, std::stop_token s) {
            return generateVideo(c, run, std::move(s));
        },
        [this](const ProviderModelConfig& c, const PipelineContext& run, std::stop_token s) {
            return generateImage(c, run, std::move(s));
        },
        [this](const ProviderModelConfig& c, const PipelineContext& run, std::stop_token s) {
            return completeChat(c, run, std::move(s));
        },
        std::move(stop));
}

std::expected<std::vector<HTTP::MultipartPart>, PipelineError> OpenAIProvider::makeImageEditParts(
    const std::string& model, const std::string& prompt, const std::vector<PipelineInput>& images,
    const GPTImageParameters& parameters) {
    std::vector<HTTP::MultipartPart> parts;
    parts.push_back(HTTP::MultipartPart::field("model", model));
    parts.push_back(HTTP::MultipartPart::field("prompt", prompt));
    if (parameters.size) {
        parts.push_back(HTTP::MultipartPart::field("size", *parameters.size));
    }
    if (parameters.quality) {
        parts.push_back(HTTP::MultipartPart::field("quality", tamsel::platform::rawValue(*parameters.quality)));
    }
    if (parameters.count) {
        parts.push_back(HTTP::MultipartPart::field("n", std::to_string(*parameters.count)));
    }
    // The service answers in the format it is asked for; without asking, the answer would be PNG
    // bytes read back under the requested format.
    if (parameters.outputFormat) {
        parts.push_back(HTTP::MultipartPart::field("output_format", rawValue(*parameters.outputFormat)));
    }
    for (std::size_t index = 0; index < images.size(); ++index) {
        if (images[index].as<PipelineInput::ImageURL>() != nullptr) {
            return std::unexpected(PipelineError(PipelineError::InvalidInputFormat{"image data", "image URL"}));
        }
        if (const auto* image = images[index].as<PipelineInput::ImageData>()) {
            parts.push_back(imageFile("image[]", "image" + std::to_string(index), *image));
        }
    }
    return parts;
}

namespace {

// One output per usable item, in order: the base64 data when there is some, else the image at the
// URL (fetched without the key: it is no request of the API). Items with neither are skipped.
std::expected<PipelineContext, PipelineError> applyImageResponse(const OpenAIImageResponse& reply, ImageFormat format,
                                                                 const PipelineContext& context, std::stop_token stop) {
    if (reply.data.empty()) {
        return std::unexpected(PipelineError(PipelineError::OutputDecodingFailed{"No images in response"}));
    }
    std::vector<PipelineOutput> outputs;
    for (const OpenAIImageData& item : reply.data) {
        std::optional<PipelineOutput::Result> output;
        if (item.b64Json) {
            output = PipelineOutput::saveOrReturnBase64(item.b64Json->text(), format, context.options());
        } else if (const std::optional<URL> url = item.url ? URL::parse(*item.url) : std::nullopt) {
            // Straight from its host, like every result hosted off the API: the metered proxy
            // relays only to the API's own hosts.
            URLRequest download = HTTP::method("GET")(HTTP::forURL(*url));
            download.bypassesProxy = true;
            output = PipelineOutput::saveOrReturn(download, format, context.options(), stop);
        }
        if (!output) {
            continue;
        }
        if (!*output) {
            return std::unexpected(std::move(output->error()));
        }
        outputs.push_back(std::move(**output));
    }
    if (outputs.empty()) {
        return std::unexpected(PipelineError(PipelineError::OutputDecodingFailed{"Could not decode any images"}));
    }
    PipelineContext finished = context.with(std::move(outputs));
    if (const std::optional<PriceUsage> usage = OpenAIProvider::priceUsageOf(reply.usage)) {
        finished = finished.with(*usage);
    }
    return finished;
}

}  // namespace

std::expected<PipelineContext, PipelineError> OpenAIProvider::generateImage(const ProviderModelConfig& config,
                                                                            const PipelineContext& context,
                                                                            std::stop_token stop) const {
    const InputBundle& input = context.input();
    if (!input.images.empty()) {
        const GPTImageParameters parameters =
            context.options().parameters<GPTImageParameters>().value_or(GPTImageParameters{});
        auto parts =
            TAMSEL_TRY(makeImageEditParts(config.modelId(), input.concatenatedText(), input.images, parameters));
        const URLRequest request = formStream(parts)(postRequest({"images", "edits"}, context));
        auto reply = TAMSEL_TRY_OR(HTTP::send<OpenAIImageResponse>(request, stop), PipelineError);
        return applyImageResponse(reply, parameters.outputFormat.value_or(ImageFormat::png), context, std::move(stop));
    }
    const AnyProviderRequest built = config.buildRequest(input, context.options());
    const auto* body = built.body.get<OpenAIImageGenerationRequest>();
    if (body == nullptr) {
        return std::unexpected(bodyNotBuilt());
    }
    auto request = TAMSEL_TRY_OR(HTTP::jsonBody(*body)(postRequest({"images", "generations"}, context)), PipelineError);
    auto reply = TAMSEL_TRY_OR(HTTP::send<OpenAIImageResponse>(request, stop), PipelineError);
    return applyImageResponse(reply, outputImageFormat(*body), context, std::move(stop));
}

std::expected<PipelineContext, PipelineError> OpenAIProvider::completeChat(const ProviderModelConfig& config,
                                                                           const PipelineContext& context,
                                                                           std::stop_token stop) const {
    const AnyProviderRequest built = config.buildRequest(context.input(), context.options());
    const auto* body = built.body.get<OpenAIGPTRequest>();
    if (body == nullptr) {
        return std::unexpected(bodyNotBuilt());
    }
    auto request = TAMSEL_TRY_OR(HTTP::jsonBody(*body)(postRequest({"chat", "completions"}, context)), PipelineError);
    auto reply = TAMSEL_TRY_OR(HTTP::send<OpenAIChatResponse>(request, std::move(stop)), PipelineError);
    if (reply.choices.empty() || !reply.choices.front().message.content) {
        return std::unexpected(PipelineError(PipelineError::OutputDecodingFailed{"No content in response"}));
    }
    PipelineContext finished =
        context.with(std::vector<PipelineOutput>{PipelineOutput::text(*reply.choices.front().message.content)});
    if (const std::optional<PriceUsage> usage = priceUsageOf(reply.usage)) {
        finished = finished.with(*usage);
    }
    return finished;
}

// ---- the video job ----

std::vector<HTTP::MultipartPart> OpenAIProvider::makeVideoParts(const std::string& model, const std::string& prompt,
                                                                const std::optional<std::string>& size,
                                                                const PipelineInput::ImageData* reference,
                                                                const std::optional<std::string>& seconds) {
    std::vector<HTTP::MultipartPart> parts;
    parts.push_back(HTTP::MultipartPart::field("model", model));
    parts.push_back(HTTP::MultipartPart::field("prompt", prompt));
    if (size || reference != nullptr) {
        parts.push_back(HTTP::MultipartPart::field("size", size.value_or("1280x720")));
    }
    if (reference != nullptr) {
        parts.push_back(imageFile("input_reference", "image", *reference));
    }
    if (seconds) {
        parts.push_back(HTTP::MultipartPart::field("seconds", *seconds));
    }
    return parts;
}

std::expected<PipelineContext, PipelineError> OpenAIProvider::generateVideo(const ProviderModelConfig& config,
                                                                            const PipelineContext& context,
                                                                            std::stop_token stop) const {
    const InputBundle& input = context.input();
    const PipelineInput::ImageData* reference =
        input.images.empty() ? nullptr : input.images.front().as<PipelineInput::ImageData>();
    std::optional<std::string> size;
    if (const std::optional<Resolution> target = targetImageSize(context.model(), context.options())) {
        size = std::to_string(target->width) + "x" + std::to_string(target->height);
    }
    std::optional<std::string> seconds;
    if (const std::optional<Sora2Parameters> parameters = context.options().parameters<Sora2Parameters>()) {
        if (const std::optional<std::int64_t> whole = wholeSeconds(parameters->durationSeconds)) {
            seconds = std::to_string(*whole);
        }
    }
    // The API takes a video job as a form, with or without a reference image.
    const URLRequest request = formStream(makeVideoParts(config.modelId(), input.concatenatedText(), size, reference,
                                                         seconds))(postRequest({"videos"}, context));
    return pollTask(HTTP::send<OpenAIVideoResponse>(request, stop), context, stop);
}

std::expected<OpenAIVideoStatus, HTTPError> OpenAIProvider::fetchStatus(const std::string& taskId,
                                                                        const PipelineContext& context,
                                                                        std::stop_token stop) const {
    const std::optional<URL> url = baseURL_.appendingPath("videos").appendingIdentifier(taskId);
    if (!url) {
        return std::unexpected(unnamedTask());
    }
    const URLRequest request = HTTP::method("GET")(HTTP::forURL(*url));
    return HTTP::send<OpenAIVideoStatus>(authorised(request, context.withAuth()), std::move(stop));
}

std::expected<std::vector<ProviderResponse>, PipelineError> OpenAIProvider::completeTask(
    const OpenAIVideoStatus& status, const PipelineContext&) const {
    // The finished video is fetched under the id its status names, which must name one video.
    const std::optional<URL> video = baseURL_.appendingPath("videos").appendingIdentifier(status.id);
    if (!video) {
        return std::unexpected(PipelineError(PipelineError::OutputDecodingFailed{"The finished video names no id"}));
    }
    return std::vector<ProviderResponse>{
        ProviderResponse::url(video->appendingPath("content").appendingQueryItem("variant", "video"))};
}

std::optional<PriceUsage> OpenAIProvider::priceUsage(const OpenAIVideoStatus& status) const {
    return priceUsageOf(status.usage);
}

}  // namespace tolms
