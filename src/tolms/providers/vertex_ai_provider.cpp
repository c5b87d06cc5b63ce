/*
 * Turns generation, model listing and upload calls into requests to Vertex AI and Cloud Storage.
 * create() checks the configuration and derives the URLs the provider keeps: the "/v1" root, the
 * project and location base under it, and the storage host. A video run builds its body, submits
 * it under the base and hands the reply to pollTask, which continues through fetchStatus and
 * completeTask; content runs go through routeGoogleModel with contentEndpoint. Uploaded inputs and
 * generated videos share one configured storage location, split by storageLocation. Runs and
 * uploads carry the credential passed to them, while model listing resolves its own.
 */
#include "tolms/providers/vertex_ai_provider.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/try.hpp"
#include "platform/uuid.hpp"
#include "tolms/providers/adapter_requests.hpp"
#include "tolms/providers/credentials.hpp"
#include "tolms/providers/gemini_content_replies.hpp"
#include "tolms/wire/gemini_content_messages.hpp"
#include "tolms/wire/vertex_video_requests.hpp"

namespace tolms {

namespace {

constexpr const char* kEndpointHostSuffix = "-aiplatform.googleapis.com";
// The global location has no regional host of its own.
constexpr const char* kGlobalLocation = "global";
constexpr const char* kGlobalEndpoint = "https://aiplatform.googleapis.com";
constexpr std::string_view kStorageScheme = "gs://";

// The location becomes part of a host name: only what a DNS label may hold, so that no text can
// end the host early ("evil.example/", "a@b", "x:1") and send the token elsewhere.
bool isRegionName(std::string_view location) {
    // The empty test comes first because front() and back() need at least one character. A DNS
    // label may not start or end with a hyphen, so "-us" and "us-" are refused.
    if (location.empty() || location.front() == '-' || location.back() == '-') {
        return false;
    }
    // Explicit ranges keep the test to ASCII whatever the locale. A dot is refused too, which
    // keeps the location to a single label: "us-central1" passes, "us.central1" does not.
    return std::ranges::all_of(location, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// The project id is one path segment, percent-encoded; "." and ".." would climb out of it.
bool isPathSegment(std::string_view text) {
    return !text.empty() && text != "." && text != "..";
}

std::string withoutStorageScheme(std::string text) {
    for (std::size_t at = text.find(kStorageScheme); at != std::string::npos; at = text.find(kStorageScheme, at)) {
        text.erase(at, kStorageScheme.size());
    }
    return text;
}

PipelineError uploadFailed(std::string reason) {
    return PipelineError(PipelineError::UploadFailed{std::move(reason)});
}

}  // namespace

std::optional<std::string> VertexAIConfiguration::resolvedAccessToken() const {
    // Calling an unset std::function throws, so it is tested first. A source that answers nullopt
    // falls through to the fixed token, which may be unset as well.
    if (accessTokenProvider) {
        if (std::optional<std::string> token = accessTokenProvider()) {
            return token;
        }
    }
    return accessToken;
}

// The base class takes the project URL; the root and storage URLs stay here because model listing,
// polling and storage traffic do not go under the project path. create() has done the checks by
// now.
VertexAIProvider::VertexAIProvider(VertexAIConfiguration configuration, URL rootURL, URL baseURL, URL storageURL)
    : ProviderAdapter(std::move(configuration), std::move(baseURL)),
      rootURL_(std::move(rootURL)),
      storageURL_(std::move(storageURL)) {}

std::expected<VertexAIProvider, VertexAIInitializationError> VertexAIProvider::create(
    VertexAIConfiguration configuration) {
    // A reference into configuration, so its uses, in the error texts and in the base path, have
    // to come before configuration is moved from in the return.
    const std::string& location = configuration.location;
    std::optional<URL> root;
    if (isRegionName(location)) {
        if (configuration.endpoints.service) {
            root = configuration.endpoints.service->appendingPath("v1");
        } else if (location == kGlobalLocation) {
            root = URL::parse(std::string(kGlobalEndpoint) + "/v1");
        } else {
            root = URL::parse("https://" + location + kEndpointHostSuffix + "/v1");
        }
    }
    if (!root) {
        return std::unexpected(
            VertexAIInitializationError{"Invalid location '" + location + "' - cannot construct API URL"});
    }
    if (!isPathSegment(configuration.projectId)) {
        return std::unexpected(VertexAIInitializationError{"Invalid project id '" + configuration.projectId +
                                                           "' - cannot construct API URL"});
    }
    URL base = root->appendingPathSegment("projects")
                   .appendingPathSegment(configuration.projectId)
                   .appendingPathSegment("locations")
                   .appendingPathSegment(location);
    // Built on the first call and shared by later ones. value_or copies it, so each provider owns
    // its storage URL.
    static const URL publicStorage = builtInBase("https://storage.googleapis.com/");
    URL storage = configuration.endpoints.storage.value_or(publicStorage);
    return VertexAIProvider(std::move(configuration), std::move(*root), std::move(base), std::move(storage));
}

RequestModifier VertexAIProvider::withAuth() const {
    // The token source is asked now, while the modifier is built, so a modifier that is kept goes
    // on with the same token. Both URLs are listed because uploads and video downloads need the
    // token as much as the API does.
    return secretModifier(configuration_.resolvedAccessToken(),
                          [](const std::string& token) { return CredentialFields{bearerField(token)}; },
                          {rootURL_, storageURL_});
}

URLRequest VertexAIProvider::modelsRequest() const {
    // The publisher's model list lies outside the project path, hence rootURL_ and not baseURL_.
    // No run is involved, so the provider's own credential is used.
    return HTTP::compose(HTTP::path("publishers", "google", "models"), HTTP::method("GET"),
                         withAuth())(HTTP::forURL(rootURL_));
}

std::expected<std::vector<ModelInfo>, PipelineError> VertexAIProvider::listModels(std::stop_token stop) const {
    const VertexModelsResponse reply = TAMSEL_TRY(sendForRun<VertexModelsResponse>(modelsRequest(), std::move(stop)));
    std::vector<ModelInfo> models;
    // A reply without a list counts as an empty one and gives an empty vector, not an error. The
    // loop keeps the copy made by value_or alive until it ends.
    for (const VertexPublisherModel& entry : reply.publisherModels.value_or(std::vector<VertexPublisherModel>{})) {
        models.push_back(entry.modelInfo());
    }
    return models;
}

std::expected<void, PipelineError> VertexAIProvider::validateAPIKey(std::stop_token stop) const {
    return answersWith<VertexModelsResponse>(modelsRequest(), std::move(stop));
}

// ---- generation ----

std::expected<PipelineContext, PipelineError> VertexAIProvider::generateWithConfig(const ProviderModelConfig& config,
                                                                                   const PipelineContext& context,
                                                                                   std::stop_token stop) const {
    // The two callables cover what is particular to Vertex, running a video operation and
    // addressing a content request; the shared routing picks the branch for the model.
    return routeGoogleModel(*this, config, context, std::bind_front(&VertexAIProvider::generateVideo, this),
                            std::bind_front(&VertexAIProvider::contentEndpoint, this), std::move(stop));
}

URLRequest VertexAIProvider::contentEndpoint(const ProviderModelConfig& config, const PipelineContext& context) const {
    // The credential is that of the run's context, not one newly resolved by this provider.
    return authorised(HTTP::compose(HTTP::path("publishers", "google", "models", config.modelId() + ":generateContent"),
                                    HTTP::method("POST"))(HTTP::forURL(baseURL_)),
                      context.withAuth());
}

std::expected<PipelineContext, PipelineError> VertexAIProvider::generateVideo(const ProviderModelConfig& config,
                                                                              const PipelineContext& context,
                                                                              std::stop_token stop) const {
    const AnyProviderRequest built = config.buildRequest(context.input(), context.options());
    const auto* builtBody = built.body.get<VertexVeo3Request>();
    if (builtBody == nullptr) {
        return std::unexpected(bodyNotBuilt());
    }
    // The built request is const, so the body is copied before it is changed. storageUri is
    // overwritten even when videoStorageURI() gives nothing, so the configuration alone decides
    // where the videos go.
    VertexVeo3Request body = *builtBody;
    body.parameters.storageUri = videoStorageURI();
    const URLRequest request =
        authorised(HTTP::compose(HTTP::path("publishers", "google", "models", config.modelId() + ":predictLongRunning"),
                                 HTTP::method("POST"))(HTTP::forURL(baseURL_)),
                   context.withAuth());
    const URLRequest withBody = TAMSEL_TRY_OR(HTTP::jsonBody(body)(request), PipelineError);
    // The submission is sent first, as an argument, and its result, success or failure, goes to
    // pollTask. stop is copied, not moved, because both the submission and the polling need it.
    return pollTask(HTTP::send<VertexOperationResponse>(withBody, stop), context, stop);
}

// ---- the video operation ----

std::expected<VertexOperationStatus, HTTPError> VertexAIProvider::fetchStatus(const std::string& taskId,
                                                                              const PipelineContext& context,
                                                                              std::stop_token stop) const {
    // The operation name holds the project and location already, so it goes under the root. It
    // comes from the service: each of its levels stays one segment.
    const std::string modelPath = taskId.substr(0, taskId.find("/operations/"));
    // The id "projects/p/locations/l/publishers/google/models/m/operations/7" gives the path up to
    // "models/m". Without "/operations/" find returns npos and substr keeps the whole id; an empty
    // id, or one that begins with "/operations/", leaves no model and so no URL.
    const std::optional<URL> url =
        modelPath.empty() ? std::nullopt : rootURL_.appendingIdentifierPath(modelPath + ":fetchPredictOperation");
    if (!url) {
        return std::unexpected(unnamedTask());
    }
    const URLRequest request = authorised(HTTP::method("POST")(HTTP::forURL(*url)), context.withAuth());
    auto withBody = TAMSEL_TRY(HTTP::jsonBody(OperationRequest{taskId})(request));
    return HTTP::send<VertexOperationStatus>(withBody, std::move(stop));
}

std::optional<URL> VertexAIProvider::downloadURL(const std::string& gcsUri) const {
    const std::string path = withoutStorageScheme(gcsUri);
    if (path.find_first_not_of('/') == std::string::npos) {
        return std::nullopt;
    }
    return storageURL_.appendingPathSegments(path);
}

std::vector<ProviderResponse> VertexAIProvider::videoResponses(
    const std::optional<std::vector<VertexVideo>>& videos) const {
    std::vector<ProviderResponse> responses;
    for (const VertexVideo& video : videos.value_or(std::vector<VertexVideo>{})) {
        // The reference wins when an entry has both forms. Because of the else, a reference that
        // makes no URL drops the entry without a look at its bytes.
        if (video.gcsUri) {
            if (std::optional<URL> url = downloadURL(*video.gcsUri)) {
                responses.push_back(ProviderResponse::url(std::move(*url)));
            }
        } else if (video.bytesBase64Encoded) {
            responses.push_back(ProviderResponse::base64(*video.bytesBase64Encoded));
        }
    }
    return responses;
}

std::expected<std::vector<ProviderResponse>, PipelineError> VertexAIProvider::completeTask(
    const VertexOperationStatus& status, const PipelineContext&) const {
    if (!status.response) {
        return std::unexpected(
            PipelineError(PipelineError::OutputDecodingFailed{"Missing response in completed operation"}));
    }
    std::vector<ProviderResponse> responses = videoResponses(status.response->videos);
    // Filtering is an error just when no video is left: if two of four are held back, the other
    // two are returned. With no videos and no filter error, the result is an empty list.
    if (responses.empty()) {
        if (std::optional<PipelineError> filtered =
                filteredVideosError(status.response->raiMediaFilteredCount, status.response->raiMediaFilteredReasons)) {
            return std::unexpected(std::move(*filtered));
        }
    }
    return responses;
}

std::optional<PriceUsage> VertexAIProvider::priceUsage(const VertexOperationStatus& status) const {
    return operationPriceUsage(status.response ? status.response->usageMetadata : std::nullopt,
                               status.metadata ? status.metadata->usageMetadata : std::nullopt);
}

// ---- uploads ----

std::optional<VertexAIProvider::StorageLocation> VertexAIProvider::storageLocation(const std::string& storageUri) {
    const std::string rest = withoutStorageScheme(storageUri);
    const std::size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t slash = rest.find('/', start);
    if (slash == std::string::npos) {
        return StorageLocation{rest.substr(start), ""};
    }
    // For "media/" slash + 1 equals the length, which substr accepts and answers with an empty
    // text.
    return StorageLocation{rest.substr(start, slash - start), rest.substr(slash + 1)};
}

std::optional<std::string> VertexAIProvider::videoStorageURI() const {
    if (!configuration_.storageUri) {
        return std::nullopt;
    }
    const std::optional<StorageLocation> location = storageLocation(*configuration_.storageUri);
    if (!location) {
        return std::nullopt;
    }
    std::string uri = std::string(kStorageScheme) + location->bucket;
    if (!location->prefix.empty()) {
        uri += "/" + location->prefix;
    }
    return uri;
}

std::expected<URL, PipelineError> VertexAIProvider::uploadImage(const Bytes& data, ImageFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const {
    return uploadToStorage(data, uploadName("image", format), std::string(format.mimeType()), auth, std::move(stop));
}

std::expected<URL, PipelineError> VertexAIProvider::uploadVideo(const Bytes& data, VideoFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const {
    return uploadToStorage(data, uploadName("video", format), std::string(format.mimeType()), auth, std::move(stop));
}

std::expected<URL, PipelineError> VertexAIProvider::uploadAudio(const Bytes& data, AudioFormat format,
                                                                const RequestModifier& auth,
                                                                std::stop_token stop) const {
    return uploadToStorage(data, uploadName("audio", format), std::string(format.mimeType()), auth, std::move(stop));
}

std::expected<URL, PipelineError> VertexAIProvider::uploadToStorage(const Bytes& data, const std::string& filename,
                                                                    const std::string& mimeType,
                                                                    const RequestModifier& auth,
                                                                    std::stop_token stop) const {
    if (!configuration_.storageUri) {
        return std::unexpected(uploadFailed("Storage URI not configured for VertexAI"));
    }
    const std::optional<StorageLocation> location = storageLocation(*configuration_.storageUri);
    if (!location) {
        return std::unexpected(uploadFailed("Invalid storage URI format"));
    }
    // The filename holds just the kind and the format, so two images of one format would share an
    // object name; the random UUID keeps them apart. The prefix goes in front of both, joined by a
    // slash.
    std::string object = tamsel::platform::Uuid::random().text() + "_" + filename;
    if (!location->prefix.empty()) {
        object = location->prefix + "/" + object;
    }
    // The bucket is one path segment whatever the configuration holds; the object name travels
    // as a query value.
    const URL upload = storageURL_.appendingPath("upload/storage/v1/b")
                           .appendingPathSegment(location->bucket)
                           .appendingPath("o")
                           .appendingQueryItem("uploadType", "media")
                           .appendingQueryItem("name", object);
    URLRequest request = authorised(HTTP::method("POST")(HTTP::forURL(upload)), auth);
    // With uploadType "media" the request body is the object's raw bytes, and Content-Type becomes
    // the type stored with it.
    request = HTTP::compose(HTTP::header("Content-Type", mimeType), HTTP::body(data))(std::move(request));
    auto reply = TAMSEL_TRY_OR(HTTP::send<GCSUploadResponse>(request, std::move(stop)), PipelineError);
    // The reference is made from the bucket and name in the reply, not from those sent, so it
    // names what the service reports as stored.
    return storageURI(reply);
}

std::expected<URL, PipelineError> VertexAIProvider::storageURI(const GCSUploadResponse& reply) {
    std::optional<URL> uri = URL::parse(std::string(kStorageScheme) + reply.bucket + "/" + reply.name);
    if (!uri) {
        return std::unexpected(uploadFailed("Failed to construct GCS URI"));
    }
    return std::move(*uri);
}

}  // namespace tolms
