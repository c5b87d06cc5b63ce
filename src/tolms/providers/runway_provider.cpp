#include "tolms/providers/runway_provider.hpp"

#include <utility>

#include "platform/try.hpp"
#include "platform/uuid.hpp"
#include "tolms/models/model_registry.hpp"
#include "tolms/providers/adapter_requests.hpp"
#include "tolms/providers/credentials.hpp"
#include "tolms/wire/runway_requests.hpp"

namespace tolms {

namespace {

constexpr const char* kVersionHeader = "X-Runway-Version";

// The body the model built for the operation; nothing when it built another.
template <class Body>
std::optional<ResultModifier> bodyOf(const AnyProviderRequest& built) {
    const Body* body = built.body.get<Body>();
    return body != nullptr ? std::optional<ResultModifier>(HTTP::jsonBody(*body)) : std::nullopt;
}

}  // namespace

RunwayProvider::RunwayProvider(ProviderConfiguration configuration, std::string apiVersion)
    : ProviderAdapter(std::move(configuration)), apiVersion_(std::move(apiVersion)) {}

const URL& RunwayProvider::defaultBaseURL() {
    static const URL base = builtInBase("https://api.dev.runwayml.com/v1");
    return base;
}

RequestModifier RunwayProvider::withAuth() const {
    return secretModifier(configuration_.resolvedAPIKey(),
                          [this](const std::string& key) {
                              return CredentialFields{bearerField(key), {kVersionHeader, apiVersion_}};
                          },
                          {baseURL_});
}

bool RunwayProvider::isAuthenticated(const URLRequest& request) const {
    const std::optional<std::string> version = request.headers.value(kVersionHeader);
    return Provider::isAuthenticated(request) && version && !version->empty();
}

std::expected<std::vector<ModelInfo>, PipelineError> RunwayProvider::listModels(std::stop_token) const {
    std::vector<ModelInfo> models;
    for (const std::shared_ptr<const Model>& model : ModelRegistry::allModels()) {
        const auto* configurable = dynamic_cast<const ProviderConfigurableModel*>(model.get());
        if (configurable == nullptr || !configurable->providerConfig(ProviderType::runway)) {
            continue;
        }
        ModelInfo info;
        info.name = model->id();
        info.displayName = model->name();
        info.description = model->remark();
        info.version = model->version();
        info.supportedMethods = model->capabilities();
        models.push_back(std::move(info));
    }
    return models;
}

URLRequest RunwayProvider::organizationRequest() const {
    return HTTP::compose(HTTP::path("organization"), HTTP::method("GET"), withAuth())(HTTP::forURL(baseURL_));
}

std::expected<void, PipelineError> RunwayProvider::validateAPIKey(std::stop_token stop) const {
    return answersWith<RunwayOrganizationResponse>(organizationRequest(), std::move(stop));
}

std::expected<AccountInfo, PipelineError> RunwayProvider::getAccountInfo(std::stop_token stop) const {
    auto reply =
        TAMSEL_TRY_OR(HTTP::send<RunwayOrganizationResponse>(organizationRequest(), std::move(stop)), PipelineError);
    AccountInfo info;
    info.creditBalance = reply.creditBalance;
    info.creditLimit = reply.tier.maxMonthlyCreditSpend;
    info.creditUnit = "credits";
    return info;
}

// ---- generation ----

RunwayProvider::Operation RunwayProvider::operation(const Model& model, const InputBundle& input) {
    if (model.outputConstraints().canOutputImage()) {
        return Operation::textToImage;
    }
    if (input.hasVideos()) {
        return Operation::videoToVideo;
    }
    return input.hasImages() ? Operation::imageToVideo : Operation::textToVideo;
}

std::expected<PipelineContext, PipelineError> RunwayProvider::generateWithConfig(const ProviderModelConfig& config,
                                                                                 const PipelineContext& context,
                                                                                 std::stop_token stop) const {
    const InputBundle& input = context.input();
    // One builder makes every task body: the model's, from its own parameters.
    const AnyProviderRequest built = config.buildRequest(input, context.options());
    std::optional<ResultModifier> body;
    std::string endpoint;
    switch (operation(context.model(), input)) {
        case Operation::textToImage:
            endpoint = "text_to_image";
            body = bodyOf<RunwayTextToImageRequest>(built);
            break;
        case Operation::videoToVideo:
            if (input.videos.front().as<PipelineInput::VideoURL>() == nullptr) {
                return std::unexpected(PipelineError(PipelineError::MissingRequiredInput{"Video input required"}));
            }
            endpoint = "video_to_video";
            body = bodyOf<RunwayVideoToVideoRequest>(built);
            break;
        case Operation::imageToVideo:
            if (input.images.front().as<PipelineInput::ImageURL>() == nullptr) {
                return std::unexpected(PipelineError(PipelineError::MissingRequiredInput{"Image input required"}));
            }
            endpoint = "image_to_video";
            body = bodyOf<RunwayImageToVideoRequest>(built);
            break;
        case Operation::textToVideo:
            endpoint = "text_to_video";
            body = bodyOf<RunwayTextToVideoRequest>(built);
            break;
    }
    if (!body) {
        return std::unexpected(bodyNotBuilt());
    }
    const URLRequest request = authorised(
        HTTP::compose(HTTP::path(endpoint), HTTP::method("POST"))(HTTP::forURL(baseURL_)), context.withAuth());
    const URLRequest withBody = TAMSEL_TRY_OR((*body)(request), PipelineError);
    return pollTask(HTTP::send<RunwayTaskResponse>(withBody, stop), context, stop);
}

// ---- the task ----

std::expected<RunwayTaskStatus, HTTPError> RunwayProvider::fetchStatus(const std::string& taskId,
                                                                       const PipelineContext& context,
                                                                       std::stop_token stop) const {
    const std::optional<URL> url = baseURL_.appendingPath("tasks").appendingIdentifier(taskId);
    if (!url) {
        return std::unexpected(unnamedTask());
    }
    const URLRequest request = HTTP::method("GET")(HTTP::forURL(*url));
    return HTTP::send<RunwayTaskStatus>(authorised(request, context.withAuth()), std::move(stop));
}

std::expected<std::vector<ProviderResponse>, PipelineError> RunwayProvider::completeTask(const RunwayTaskStatus& status,
                                                                                         const PipelineContext&) const {
    std::vector<ProviderResponse> responses = urlResponses(status.output);
    // A finished task that names nothing to fetch has no result to report as a success.
    if (responses.empty()) {
        return std::unexpected(PipelineError(PipelineError::OutputDecodingFailed{"No output URLs in response"}));
    }
    return responses;
}

// ---- inputs ----

std::expected<URL, PipelineError> RunwayProvider::uploadImage(const Bytes& data, ImageFormat format,
                                                              const RequestModifier& auth, std::stop_token stop) const {
    return uploadFile(data, uploadName("image", format), std::string(format.mimeType()), auth, std::move(stop));
}

std::expected<URL, PipelineError> RunwayProvider::uploadVideo(const Bytes& data, VideoFormat format,
                                                              const RequestModifier& auth, std::stop_token stop) const {
    return uploadFile(data, uploadName("video", format), std::string(format.mimeType()), auth, std::move(stop));
}

std::vector<HTTP::MultipartPart> RunwayProvider::makeUploadParts(const RunwayUploadResponse& slot, const Bytes& data,
                                                                 const std::string& filename,
                                                                 const std::string& mimeType) {
    std::vector<HTTP::MultipartPart> parts;
    for (const auto& [name, value] : slot.fields) {
        parts.push_back(HTTP::MultipartPart::field(name, value));
    }
    parts.push_back(HTTP::MultipartPart::file("file", filename, mimeType, data));
    return parts;
}

std::expected<URL, PipelineError> RunwayProvider::uploadFile(const Bytes& data, const std::string& filename,
                                                             const std::string& mimeType, const RequestModifier& auth,
                                                             std::stop_token stop) const {
    const RunwayUploadRequest slotRequest{filename, "ephemeral"};
    auto request =
        TAMSEL_TRY_OR(HTTP::jsonBody(slotRequest)(authorised(
                          HTTP::compose(HTTP::path("uploads"), HTTP::method("POST"))(HTTP::forURL(baseURL_)), auth)),
                      PipelineError);
    auto slot = TAMSEL_TRY_OR(HTTP::send<RunwayUploadResponse>(request, stop), PipelineError);
    const std::optional<URL> uploadURL = URL::parse(slot.uploadUrl);
    if (!uploadURL) {
        return std::unexpected(PipelineError(PipelineError::UploadFailed{"Invalid upload URL"}));
    }
    // The slot's address and fields authorise the upload; no credential of ours goes to it, and it
    // goes straight to the storage host, which the metered proxy does not relay to.
    URLRequest upload = HTTP::compose(
        HTTP::method("POST"), HTTP::multipartBody(makeUploadParts(slot, data, filename, mimeType),
                                                  tamsel::platform::Uuid::random().text()))(HTTP::forURL(*uploadURL));
    upload.bypassesProxy = true;
    TAMSEL_TRY_OR(HTTP::send(upload, std::move(stop)), PipelineError);
    const std::optional<URL> uri = URL::parse(slot.runwayUri);
    if (!uri) {
        return std::unexpected(PipelineError(PipelineError::UploadFailed{"Invalid runway URI"}));
    }
    return *uri;
}

std::expected<URL, PipelineError> RunwayProvider::uploadAudio(const Bytes&, AudioFormat, const RequestModifier&,
                                                              std::stop_token) const {
    return std::unexpected(PipelineError(PipelineError::OperationNotSupported{"audio upload for Runway"}));
}

}  // namespace tolms
