#include "tolms/providers/gemini_api_provider.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/try.hpp"
#include "tolms/providers/adapter_requests.hpp"
#include "tolms/providers/credentials.hpp"
#include "tolms/providers/gemini_content_replies.hpp"
#include "tolms/run/adapter_operations.hpp"
#include "tolms/wire/gemini_content_messages.hpp"
#include "tolms/wire/gemini_video_requests.hpp"

namespace tolms {

namespace {

constexpr const char* kKeyHeader = "x-goog-api-key";

std::optional<URL> parsedURL(const std::optional<std::string>& text) {
    return text ? URL::parse(*text) : std::nullopt;
}

}  // namespace

GeminiAPIProvider::GeminiAPIProvider(ProviderConfiguration configuration) : ProviderAdapter(std::move(configuration)) {}

const URL& GeminiAPIProvider::defaultBaseURL() {
    static const URL base = builtInBase("https://generativelanguage.googleapis.com/v1beta");
    return base;
}

URL GeminiAPIProvider::uploadEndpoint() const {
    static const URL publicEndpoint = builtInBase("https://generativelanguage.googleapis.com/upload/v1beta/files");
    if (baseURL_ == defaultBaseURL()) {
        return publicEndpoint;
    }
    // The same server as the base, so that a gateway or a test server in its place takes the
    // uploads too.
    const std::string scheme = baseURL_.scheme();
    std::string origin = scheme + "://" + baseURL_.host();
    const std::optional<int> port = baseURL_.port();
    const bool defaultPort = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
    if (port && !defaultPort) {
        origin += ":" + std::to_string(*port);
    }
    const std::optional<URL> root = URL::parse(origin);
    if (!root) {
        return publicEndpoint;
    }
    return root->appendingPath("upload").appendingPath(baseURL_.path().value_or("")).appendingPath("files");
}

RequestModifier GeminiAPIProvider::withAuth() const {
    // The public host is the key's own service, so it stays an origin of the key whatever base
    // is configured in front of it.
    return secretModifier(configuration_.resolvedAPIKey(),
                          [](const std::string& key) {
                              return CredentialFields{{kKeyHeader, key}};
                          },
                          {baseURL_, defaultBaseURL()});
}

bool GeminiAPIProvider::isAuthenticated(const URLRequest& request) const {
    const std::optional<std::string> key = request.headers.value(kKeyHeader);
    return key && !key->empty();
}

URLRequest GeminiAPIProvider::modelsRequest() const {
    return HTTP::compose(HTTP::path("models"), HTTP::method("GET"), withAuth())(HTTP::forURL(baseURL_));
}

std::expected<std::vector<ModelInfo>, PipelineError> GeminiAPIProvider::listModels(std::stop_token stop) const {
    // The service answers in pages; each names the next until the last. A token that comes back
    // again, or more pages than any real list has, ends the walk instead of looping for ever.
    constexpr int kMaximumPages = 1000;
    const URLRequest first = modelsRequest();
    std::vector<ModelInfo> models;
    std::set<std::string> seenTokens;
    std::optional<std::string> token;
    for (int page = 0; page < kMaximumPages; ++page) {
        URLRequest request = first;
        if (token) {
            request.url = request.url->appendingQueryItem("pageToken", *token);
        }
        auto reply = TAMSEL_TRY(sendForRun<GeminiModelsResponse>(request, stop));
        for (const GeminiModelInfo& entry : reply.models.value_or(std::vector<GeminiModelInfo>{})) {
            if (auto info = entry.modelInfo()) {
                models.push_back(std::move(*info));
            }
        }
        token = reply.nextPageToken;
        if (!token || token->empty() || !seenTokens.insert(*token).second) {
            break;
        }
    }
    return models;
}

std::expected<void, PipelineError> GeminiAPIProvider::validateAPIKey(std::stop_token stop) const {
    return answersWith<GeminiModelsResponse>(modelsRequest(), std::move(stop));
}

// ---- generation ----

std::expected<PipelineContext, PipelineError> GeminiAPIProvider::generateWithConfig(const ProviderModelConfig& config,
                                                                                    const PipelineContext& context,
                                                                                    std::stop_token stop) const {
    return routeGoogleModel(*this, config, context, std::bind_front(&GeminiAPIProvider::generateVideo, this),
                            std::bind_front(&GeminiAPIProvider::contentEndpoint, this), std::move(stop));
}

URLRequest GeminiAPIProvider::contentEndpoint(const ProviderModelConfig& config, const PipelineContext& context) const {
    return authorised(HTTP::compose(HTTP::path("models/" + config.modelId() + ":generateContent"),
                                    HTTP::method("POST"))(HTTP::forURL(baseURL_)),
                      context.withAuth());
}

std::expected<PipelineContext, PipelineError> GeminiAPIProvider::generateVideo(const ProviderModelConfig& config,
                                                                               const PipelineContext& context,
                                                                               std::stop_token stop) const {
    const AnyProviderRequest built = config.buildRequest(context.input(), context.options());
    const auto* body = built.body.get<GeminiVeo3Request>();
    if (body == nullptr) {
        return std::unexpected(bodyNotBuilt());
    }
    const URLRequest request = authorised(HTTP::compose(HTTP::path("models", config.modelId() + ":predictLongRunning"),
                                                        HTTP::method("POST"))(HTTP::forURL(baseURL_)),
                                          context.withAuth());
    auto withBody = TAMSEL_TRY_OR(HTTP::jsonBody(*body)(request), PipelineError);
    return pollTask(HTTP::send<GeminiOperationResponse>(withBody, stop), context, stop);
}

// ---- the video operation ----

std::expected<GeminiOperationStatus, HTTPError> GeminiAPIProvider::fetchStatus(const std::string& taskId,
                                                                               const PipelineContext& context,
                                                                               std::stop_token stop) const {
    const std::optional<URL> url = baseURL_.appendingIdentifierPath(taskId);
    if (!url) {
        return std::unexpected(unnamedTask());
    }
    URLRequest request = HTTP::method("GET")(HTTP::forURL(*url));
    return HTTP::send<GeminiOperationStatus>(authorised(std::move(request), context.withAuth()), std::move(stop));
}

std::vector<ProviderResponse> GeminiAPIProvider::videoResponses(const GeminiVideoResponse& response) {
    std::vector<ProviderResponse> responses;
    if (response.generateVideoResponse && response.generateVideoResponse->generatedSamples) {
        for (const GeminiGeneratedSample& sample : *response.generateVideoResponse->generatedSamples) {
            if (!sample.video) {
                continue;
            }
            if (std::optional<URL> uri = parsedURL(sample.video->uri)) {
                responses.push_back(ProviderResponse::url(std::move(*uri)));
            } else if (sample.video->videoBytes) {
                responses.push_back(ProviderResponse::base64(*sample.video->videoBytes));
            }
        }
    }
    if (!responses.empty() || !response.videos) {
        return responses;
    }
    for (const GeminiVideo& video : *response.videos) {
        if (std::optional<URL> uri = parsedURL(video.uri)) {
            responses.push_back(ProviderResponse::url(std::move(*uri)));
        } else if (video.bytesBase64Encoded) {
            responses.push_back(ProviderResponse::base64(*video.bytesBase64Encoded));
        }
    }
    return responses;
}

std::expected<std::vector<ProviderResponse>, PipelineError> GeminiAPIProvider::completeTask(
    const GeminiOperationStatus& status, const PipelineContext&) const {
    if (!status.response) {
        return std::unexpected(
            PipelineError(PipelineError::OutputDecodingFailed{"Missing response in completed operation"}));
    }
    std::vector<ProviderResponse> responses = videoResponses(*status.response);
    const std::optional<GeminiGenerateVideoResponse>& generated = status.response->generateVideoResponse;
    if (responses.empty() && generated) {
        if (std::optional<PipelineError> filtered =
                filteredVideosError(generated->raiMediaFilteredCount, generated->raiMediaFilteredReasons)) {
            return std::unexpected(std::move(*filtered));
        }
    }
    return responses;
}

std::optional<PriceUsage> GeminiAPIProvider::priceUsage(const GeminiOperationStatus& status) const {
    return operationPriceUsage(status.response ? status.response->usageMetadata : std::nullopt,
                               status.metadata ? status.metadata->usageMetadata : std::nullopt);
}

// ---- uploads ----

std::expected<URL, PipelineError> GeminiAPIProvider::uploadImage(const Bytes& data, ImageFormat format,
                                                                 const RequestModifier& auth,
                                                                 std::stop_token stop) const {
    return uploadFile(data, std::string(format.mimeType()), uploadName("image", format), auth, std::move(stop));
}

std::expected<URL, PipelineError> GeminiAPIProvider::uploadVideo(const Bytes& data, VideoFormat format,
                                                                 const RequestModifier& auth,
                                                                 std::stop_token stop) const {
    return uploadFile(data, std::string(format.mimeType()), uploadName("video", format), auth, std::move(stop));
}

std::expected<URL, PipelineError> GeminiAPIProvider::uploadAudio(const Bytes& data, AudioFormat format,
                                                                 const RequestModifier& auth,
                                                                 std::stop_token stop) const {
    return uploadFile(data, std::string(format.mimeType()), uploadName("audio", format), auth, std::move(stop));
}

std::expected<URL, PipelineError> GeminiAPIProvider::uploadFile(const Bytes& data, const std::string& mimeType,
                                                                const std::string& displayName,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const {
    const std::string length = std::to_string(data.size());
    URLRequest start = authorised(HTTP::method("POST")(HTTP::forURL(uploadEndpoint())), auth);
    start = HTTP::compose(HTTP::header("X-Goog-Upload-Protocol", "resumable"),
                          HTTP::header("X-Goog-Upload-Command", "start"),
                          HTTP::header("X-Goog-Upload-Header-Content-Length", length),
                          HTTP::header("X-Goog-Upload-Header-Content-Type", mimeType))(std::move(start));
    auto withBody =
        TAMSEL_TRY_OR(HTTP::jsonBody(GeminiFileMetadata{GeminiFileInfo{displayName}})(std::move(start)), PipelineError);
    auto opened = TAMSEL_TRY_OR(HTTP::sendWithResponse(withBody, stop), PipelineError);
    const std::optional<URL> uploadURL = parsedURL(opened.response.value("X-Goog-Upload-URL"));
    if (!uploadURL) {
        return std::unexpected(PipelineError(PipelineError::UploadFailed{"Failed to get upload URI"}));
    }
    // The upload address alone identifies the upload: the key stays off this request, but the
    // metered proxy still learns whose run it belongs to. The bytes go with POST, the method the
    // service documents for its upload commands.
    const URLRequest upload =
        withProxyIdentification(auth, HTTP::compose(HTTP::method("POST"), HTTP::header("Content-Length", length),
                                                    HTTP::header("X-Goog-Upload-Offset", "0"),
                                                    HTTP::header("X-Goog-Upload-Command", "upload, finalize"),
                                                    HTTP::body(data))(HTTP::forURL(*uploadURL)));
    auto reply = TAMSEL_TRY_OR(HTTP::send<GeminiUploadResponse>(upload, std::move(stop)), PipelineError);
    const std::optional<URL> uri = parsedURL(reply.file.uri);
    if (!uri) {
        return std::unexpected(PipelineError(PipelineError::UploadFailed{"Invalid file URI returned"}));
    }
    return *uri;
}

}  // namespace tolms
