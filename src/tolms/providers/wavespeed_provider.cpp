/*
 * Sends image and video generation, uploads, model listing and balance queries to the Wavespeed
 * API and maps the replies to the library's results. Both media kinds go through submit(), which
 * posts the built body to the endpoint the model chose and gives the reply to pollTask; polling
 * then uses fetchStatus to read the task and completeTask to turn its outputs into responses.
 * Uploads from memory and from disk differ in how the multipart body is made and meet again in
 * sendUpload. Runs and uploads use the credential passed to them, while listing and balance
 * requests resolve the configured key.
 */
#include "tolms/providers/wavespeed_provider.hpp"

#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/try.hpp"
#include "platform/uuid.hpp"
#include "tolms/providers/adapter_requests.hpp"
#include "tolms/providers/credentials.hpp"
#include "tolms/wire/wavespeed_image_requests.hpp"
#include "tolms/wire/wavespeed_requests.hpp"
#include "tolms/wire/wavespeed_video_requests.hpp"

namespace tolms {

namespace {

// The bodies the catalogue's Wavespeed models build.
using WavespeedBodies = std::tuple<WavespeedImageRequest, WavespeedKontextRequest, WavespeedKlingVideoRequest,
                                   WavespeedSeedanceVideoRequest, WavespeedVideoRequest, WavespeedViduVideoRequest,
                                   WavespeedWanVideoRequest>;

// The body as JSON, encoded as its own record so that a failure names that record
// ("WavespeedKlingVideoRequest"); a body of any other type is encoded as it is.
ResultModifier jsonBodyOf(const AnyRequestBody& body) {
    std::optional<ResultModifier> encoded;
    // The type_identity argument lets the lambda deduce the body types from the tuple without
    // building one. The fold tries them in tuple order and stops at the first whose get() is not
    // null: for a WavespeedKlingVideoRequest the first two give false, the third sets encoded and
    // its comma expression gives true. A new body type has to be added to WavespeedBodies to be
    // encoded as its own record.
    [&]<class... Body>(std::type_identity<std::tuple<Body...>>) {
        (void)((body.get<Body>() != nullptr && (encoded = HTTP::jsonBody(*body.get<Body>()), true)) || ...);
    }(std::type_identity<WavespeedBodies>{});
    return encoded ? std::move(*encoded) : HTTP::jsonBody(body);
}

}  // namespace

WavespeedProvider::WavespeedProvider(ProviderConfiguration configuration) : ProviderAdapter(std::move(configuration)) {}

const URL& WavespeedProvider::defaultBaseURL() {
    static const URL base = builtInBase("https://api.wavespeed.ai/api/v3");
    return base;
}

RequestModifier WavespeedProvider::withAuth() const {
    // The key is resolved while the modifier is built, not when it is applied. Just the API's base
    // URL is listed for it, since uploads go there as well.
    return secretModifier(configuration_.resolvedAPIKey(),
                          [](const std::string& key) { return CredentialFields{bearerField(key)}; }, {baseURL_});
}

std::string WavespeedProvider::imageAspectRatioString(const AspectRatio& ratio) {
    return wavespeedImageAspectRatioString(ratio);
}

std::string WavespeedProvider::videoAspectRatioString(const AspectRatio& ratio) {
    return wavespeedVideoAspectRatioString(ratio);
}

URLRequest WavespeedProvider::getRequest(const char* path) const {
    // Serves the requests made outside a run, so the credential comes from the provider's own
    // withAuth() and not from a context.
    return HTTP::compose(HTTP::path(path), HTTP::method("GET"), withAuth())(HTTP::forURL(baseURL_));
}

std::expected<std::vector<ModelInfo>, PipelineError> WavespeedProvider::listModels(std::stop_token stop) const {
    const WavespeedModelsResponse reply =
        TAMSEL_TRY(sendForRun<WavespeedModelsResponse>(getRequest("models"), std::move(stop)));
    std::vector<ModelInfo> models;
    // A missing list is treated as empty, so the caller gets an empty vector rather than an error.
    for (const WavespeedModelData& entry : reply.data.value_or(std::vector<WavespeedModelData>{})) {
        models.push_back(entry.modelInfo());
    }
    return models;
}

std::expected<void, PipelineError> WavespeedProvider::validateAPIKey(std::stop_token stop) const {
    // Repeats the request of listModels and passes on just success or the error, so checking a key
    // starts no generation.
    return answersWith<WavespeedModelsResponse>(getRequest("models"), std::move(stop));
}

std::expected<AccountInfo, PipelineError> WavespeedProvider::getAccountInfo(std::stop_token stop) const {
    auto reply = TAMSEL_TRY_OR(
        HTTP::send<WavespeedResponse<WavespeedBalanceData>>(getRequest("balance"), std::move(stop)), PipelineError);
    AccountInfo info;
    info.creditBalance = reply.data.balance;
    // The unit is set here and not read from the reply.
    info.creditUnit = "USD";
    return info;
}

// ---- generation ----

std::expected<PipelineContext, PipelineError> WavespeedProvider::generateWithConfig(const ProviderModelConfig& config,
                                                                                    const PipelineContext& context,
                                                                                    std::stop_token stop) const {
    // Video and image models go the same way: the route the model's builder chose decides.
    const ConfiguredCall call = [this](const ProviderModelConfig& c, const PipelineContext& run, std::stop_token s) {
        return submit(c, run, std::move(s));
    };
    // The same callable fills two routes and the third is left null, so submit() handles just the
    // first two. Capturing this is enough because the run ends before this method returns.
    return routeByOutputType(config, context, call, call, nullptr, std::move(stop));
}

std::expected<PipelineContext, PipelineError> WavespeedProvider::submit(const ProviderModelConfig& config,
                                                                        const PipelineContext& context,
                                                                        std::stop_token stop) const {
    // The builder supplies both the path and the body, and the two belong together: sending one
    // model's body to another's endpoint would break the pairing.
    const AnyProviderRequest built = config.buildRequest(context.input(), context.options());
    const URLRequest request = authorised(
        HTTP::compose(HTTP::path(built.endpoint), HTTP::method("POST"))(HTTP::forURL(baseURL_)), context.withAuth());
    const URLRequest withBody = TAMSEL_TRY_OR(jsonBodyOf(built.body)(request), PipelineError);
    // The submission is sent while the arguments are evaluated, and its result, success or
    // failure, goes to pollTask. stop is copied into both calls so that the polling still has it
    // after the submission.
    return pollTask(HTTP::send<WavespeedResponse<WavespeedTaskData>>(withBody, stop), context, stop);
}

std::expected<WavespeedResponse<WavespeedStatusData>, HTTPError> WavespeedProvider::fetchStatus(
    const std::string& taskId, const PipelineContext& context, std::stop_token stop) const {
    // The id comes from the service's reply: as one encoded segment it cannot step out of
    // "predictions/" nor reach the query.
    const std::optional<URL> task = baseURL_.appendingPath("predictions").appendingIdentifier(taskId);
    // An id that cannot form a segment gives no URL and ends the poll with an error before a
    // request is made. For the id "abc" the path is "predictions/abc/result" under the base URL.
    if (!task) {
        return std::unexpected(unnamedTask());
    }
    const URLRequest request =
        authorised(HTTP::method("GET")(HTTP::forURL(task->appendingPath("result"))), context.withAuth());
    return HTTP::send<WavespeedResponse<WavespeedStatusData>>(request, std::move(stop));
}

std::vector<ProviderResponse> WavespeedProvider::outputResponses(
    const std::optional<std::vector<std::string>>& outputs) {
    return urlResponses(outputs);
}

std::expected<std::vector<ProviderResponse>, PipelineError> WavespeedProvider::completeTask(
    const WavespeedResponse<WavespeedStatusData>& status, const PipelineContext&) const {
    // An absent list of outputs is passed on as it is; this method raises no error for it.
    return outputResponses(status.data.outputs);
}

// ---- uploads ----

URLRequest WavespeedProvider::uploadRequest(const RequestModifier& auth) const {
    // Leaves the body out, so that the in-memory and the streamed upload can each add theirs to
    // the same authorised request.
    return authorised(HTTP::compose(HTTP::path("media/upload/binary"), HTTP::method("POST"))(HTTP::forURL(baseURL_)),
                      auth);
}

std::expected<URL, PipelineError> WavespeedProvider::sendUpload(const URLRequest& request, std::stop_token stop) const {
    auto reply =
        TAMSEL_TRY_OR(HTTP::send<WavespeedResponse<WavespeedUploadData>>(request, std::move(stop)), PipelineError);
    // The address in the reply is the whole result of an upload, so text that does not parse as a
    // URL is a failure even though the service has answered with success.
    std::optional<URL> stored = URL::parse(reply.data.downloadUrl);
    if (!stored) {
        return std::unexpected(PipelineError(PipelineError::UploadFailed{"Invalid upload URL returned"}));
    }
    return std::move(*stored);
}

std::expected<URL, PipelineError> WavespeedProvider::upload(std::string filename, std::string_view mimeType,
                                                            const Bytes& data, const RequestModifier& auth,
                                                            std::stop_token stop) const {
    const URLRequest request =
        HTTP::multipartFile("file", std::move(filename), std::string(mimeType), data)(uploadRequest(auth));
    return sendUpload(request, std::move(stop));
}

std::expected<URL, PipelineError> WavespeedProvider::uploadFromDisk(std::string filename, std::string_view mimeType,
                                                                    const std::filesystem::path& file,
                                                                    const RequestModifier& auth,
                                                                    std::stop_token stop) const {
    // A failure to set up the stream returns before the upload is sent and names the file along
    // with the cause. On success body is a modifier, applied below to the authorised request that
    // still lacks its content. A new UUID is drawn for each upload.
    auto body =
        TAMSEL_TRY_OR(HTTP::multipartStream(
                          {HTTP::MultipartPart::fileOnDisk("file", std::move(filename), std::string(mimeType), file)},
                          tamsel::platform::Uuid::random().text()),
                      [&](auto&& error) {
                          return PipelineError(PipelineError::DownloadFailed{file.string(), error.message()});
                      });
    return sendUpload(body(uploadRequest(auth)), std::move(stop));
}

std::expected<URL, PipelineError> WavespeedProvider::uploadImage(const Bytes& data, ImageFormat format,
                                                                 const RequestModifier& auth,
                                                                 std::stop_token stop) const {
    return upload(uploadName("image", format), format.mimeType(), data, auth, std::move(stop));
}

std::expected<URL, PipelineError> WavespeedProvider::uploadVideo(const Bytes& data, VideoFormat format,
                                                                 const RequestModifier& auth,
                                                                 std::stop_token stop) const {
    return upload(uploadName("video", format), format.mimeType(), data, auth, std::move(stop));
}

std::expected<URL, PipelineError> WavespeedProvider::uploadAudio(const Bytes& data, AudioFormat format,
                                                                 const RequestModifier& auth,
                                                                 std::stop_token stop) const {
    return upload(uploadName("audio", format), format.mimeType(), data, auth, std::move(stop));
}

std::expected<URL, PipelineError> WavespeedProvider::uploadImageFile(const std::filesystem::path& file,
                                                                     ImageFormat format, const RequestModifier& auth,
                                                                     std::stop_token stop) const {
    // The file's own name is not used for the part: that name is made from the kind and the
    // format, as for an upload from memory. The type likewise follows the format argument, not the
    // extension on disk, so the caller has to pass the matching one.
    return uploadFromDisk(uploadName("image", format), format.mimeType(), file, auth, std::move(stop));
}

std::expected<URL, PipelineError> WavespeedProvider::uploadVideoFile(const std::filesystem::path& file,
                                                                     VideoFormat format, const RequestModifier& auth,
                                                                     std::stop_token stop) const {
    return uploadFromDisk(uploadName("video", format), format.mimeType(), file, auth, std::move(stop));
}

std::expected<URL, PipelineError> WavespeedProvider::uploadAudioFile(const std::filesystem::path& file,
                                                                     AudioFormat format, const RequestModifier& auth,
                                                                     std::stop_token stop) const {
    return uploadFromDisk(uploadName("audio", format), format.mimeType(), file, auth, std::move(stop));
}

}  // namespace tolms
