/*
 * The default behaviour behind the provider interfaces: starting a run, turning one model call
 * into a configured API call, and turning raw answers into outputs. A run starts in generate(),
 * which first secures an owned provider and then hands everything to the default pipeline. Inside
 * the run, request() finds the model's configuration for this provider and passes it to the
 * adapter's generateWithConfig(), which can use routeByOutputType() to pick a handler and
 * resolveOutputs() to store what came back. Operations an adapter does not override answer
 * operationNotSupported, and the file uploads fall back on the byte uploads. No state is kept
 * between calls, as these methods are const and work on their arguments.
 */
#include "tolms/run/provider.hpp"

#include <typeinfo>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/try.hpp"
#include "tolms/run/adapter_operations.hpp"
#include "tolms/run/default_pipeline.hpp"

namespace tolms {

namespace {

// The argument is the operation's name as the error carries it, so it should stay recognisable to
// whoever reads the message.
PipelineError notSupported(std::string operation) {
    return PipelineError(PipelineError::OperationNotSupported{std::move(operation)});
}

// The file read whole, then uploaded as bytes.
template <class Upload>
[[nodiscard]] std::expected<URL, PipelineError> uploadRead(const std::filesystem::path& file, Upload upload) {
    // The whole file is in memory for the length of the upload, so large videos cost their full
    // size here. A read failure ends the call before `upload` is tried.
    auto bytes = tamsel::platform::readFile(file);
    if (!bytes) {
        return std::unexpected(
            PipelineError(PipelineError::DownloadFailed{file.string(), bytes.error().errorCode().message()}));
    }
    return upload(*bytes);
}

}  // namespace

PipelineStream Provider::generate(std::shared_ptr<const Model> model, InputBundle input, GenerationOptions options,
                                  RequestModifier auth, std::stop_token stop) const {
    // weak_from_this().lock() answers null when no shared_ptr owns this object, where
    // shared_from_this() would throw. That null is what selects the copy below.
    std::shared_ptr<const Provider> self = weak_from_this().lock();
    if (!self) {
        // Nobody owns this value, so nothing keeps it alive for the run: the run takes its own.
        self = copy();
        // A subclass that leaves copy() to its base would run as that base: refuse instead.
        if (!self || typeid(*self) != typeid(*this)) {
            // The refusal is a stream that has already failed, so the caller handles it like any
            // other failure of a run.
            return PipelineStream::failed(
                PipelineError(PipelineError::PipelineAborted{name() + " cannot be copied for a run"}));
        }
    }
    return defaultPipeline(std::move(self), std::move(model), std::move(input), std::move(options), std::move(auth),
                           std::move(stop));
}

std::expected<PipelineContext, PipelineError> Provider::request(const PipelineContext&, std::stop_token) const {
    return std::unexpected(notSupported("request"));
}

// This looks at the model's list alone. A listed model can still fail in
// ConfigurableProvider::request() when it holds no configuration for this type.
bool Provider::supports(const Model& model) const {
    return model.compatibleProviders().contains(type());
}

std::expected<PipelineContext, PipelineError> ConfigurableProvider::request(const PipelineContext& context,
                                                                            std::stop_token stop) const {
    // The pointer form of the cast gives null for a model of another kind, where the reference
    // form would throw. The pointer is borrowed from the context and is used only during this
    // call.
    const auto* model = dynamic_cast<const ProviderConfigurableModel*>(&context.model());
    if (model == nullptr) {
        return std::unexpected(PipelineError(PipelineError::ModelNotSupported{context.model().id()}));
    }
    // The configuration is held in a local value, so the reference passed on below stays valid
    // until generateWithConfig() returns.
    const std::optional<ProviderModelConfig> config = model->providerConfig(type());
    if (!config) {
        return std::unexpected(PipelineError(PipelineError::ProviderNotSupported{name()}));
    }
    return generateWithConfig(*config, context, std::move(stop));
}

std::expected<PipelineContext, PipelineError> ConfigurableProvider::routeByOutputType(
    const ProviderModelConfig& config, const PipelineContext& context, const ConfiguredCall& video,
    const ConfiguredCall& image, const ConfiguredCall& text, std::stop_token stop) const {
    // A handler counts only if it is non-empty, so leaving one empty moves the choice on. For a
    // model that can output video and images, called with an empty `video` and a set `image`, the
    // first test fails and the image handler runs. A handler's own failure is returned as it is,
    // without trying the next one.
    const OutputConstraints& outputs = context.model().outputConstraints();
    if (outputs.canOutputVideo() && video) {
        return video(config, context, std::move(stop));
    }
    if (outputs.canOutputImage() && image) {
        return image(config, context, std::move(stop));
    }
    if (outputs.canOutputText() && text) {
        return text(config, context, std::move(stop));
    }
    return std::unexpected(PipelineError(PipelineError::ModelNotSupported{context.model().name()}));
}

std::expected<PipelineOutput, PipelineError> ConfigurableProvider::resolveOutput(
    const ProviderResponse& response, const OutputConstraints& outputConstraints, const GenerationOptions& options,
    const RequestModifier& auth, std::stop_token stop) const {
    if (const auto* immediate = std::get_if<ProviderResponse::Immediate>(&response.value)) {
        return PipelineOutput::saveOrReturn(immediate->data, outputConstraints, options);
    }
    if (const auto* base64 = std::get_if<ProviderResponse::Base64>(&response.value)) {
        return PipelineOutput::saveOrReturnBase64(base64->text, outputConstraints, options);
    }
    // std::get throws if the response holds anything but a URL here, so a new kind of response
    // needs its own branch above this line.
    const URL& url = std::get<ProviderResponse::Url>(response.value).url;
    URLRequest request = HTTP::method("GET")(HTTP::forURL(url));
    // The run's credential belongs to the provider's API: a result hosted elsewhere (a storage
    // bucket, a CDN) is fetched without it, and straight from its host, since the metered proxy
    // relays only to the providers' own hosts and its token is no business of a CDN's.
    const std::optional<URL> base = apiBaseURL();
    // Without a base URL the result counts as hosted elsewhere, so an adapter that does not
    // override apiBaseURL() never sends its credential with a download.
    if (base && url.sameOrigin(*base)) {
        // An empty modifier is skipped, since calling it would throw; the request then goes out as
        // built.
        if (auth) {
            request = auth(std::move(request));
        }
    } else {
        request.bypassesProxy = true;
    }
    return PipelineOutput::saveOrReturn(request, outputConstraints, options, std::move(stop));
}

std::expected<std::vector<PipelineOutput>, PipelineError> ConfigurableProvider::resolveOutputs(
    const std::vector<ProviderResponse>& responses, const OutputConstraints& outputConstraints,
    const GenerationOptions& options, const RequestModifier& auth, std::stop_token stop) const {
    std::vector<PipelineOutput> outputs;
    outputs.reserve(responses.size());
    for (const ProviderResponse& response : responses) {
        // The token is copied for each response because resolveOutput() consumes its own. Results
        // keep the order of the responses, one output for each.
        outputs.push_back(TAMSEL_TRY(resolveOutput(response, outputConstraints, options, auth, stop)));
    }
    return outputs;
}

std::expected<AccountInfo, PipelineError> Provider::getAccountInfo(std::stop_token) const {
    return std::unexpected(notSupported("getAccountInfo"));
}

RequestModifier Provider::withAuth() const {
    // An identity function and not an empty modifier, so authenticate() can call the result
    // without testing it.
    return [](URLRequest request) { return request; };
}

bool Provider::isAuthenticated(const URLRequest& request) const {
    const std::optional<std::string> authorization = request.headers.value("Authorization");
    // Only the form of the header is judged: "Bearer abc" passes, while "" and "Bearer " do not.
    // Whether the provider accepts the key is not known here.
    return authorization && !authorization->empty() && *authorization != "Bearer ";
}

std::expected<URL, PipelineError> InputUploader::uploadImage(const Bytes&, ImageFormat, const RequestModifier&,
                                                             std::stop_token) const {
    return std::unexpected(notSupported("image upload"));
}

std::expected<URL, PipelineError> InputUploader::uploadVideo(const Bytes&, VideoFormat, const RequestModifier&,
                                                             std::stop_token) const {
    return std::unexpected(notSupported("video upload"));
}

std::expected<URL, PipelineError> InputUploader::uploadAudio(const Bytes&, AudioFormat, const RequestModifier&,
                                                             std::stop_token) const {
    return std::unexpected(notSupported("audio upload"));
}

std::expected<URL, PipelineError> InputUploader::uploadImageFile(const std::filesystem::path& file, ImageFormat format,
                                                                 const RequestModifier& auth,
                                                                 std::stop_token stop) const {
    // uploadImage() is virtual, so an adapter that overrides only the byte upload gets the file
    // upload as well. Capturing by reference is sound because uploadRead() calls the lambda before
    // it returns.
    return uploadRead(file, [&](const Bytes& data) { return uploadImage(data, format, auth, stop); });
}

std::expected<URL, PipelineError> InputUploader::uploadVideoFile(const std::filesystem::path& file, VideoFormat format,
                                                                 const RequestModifier& auth,
                                                                 std::stop_token stop) const {
    return uploadRead(file, [&](const Bytes& data) { return uploadVideo(data, format, auth, stop); });
}

std::expected<URL, PipelineError> InputUploader::uploadAudioFile(const std::filesystem::path& file, AudioFormat format,
                                                                 const RequestModifier& auth,
                                                                 std::stop_token stop) const {
    return uploadRead(file, [&](const Bytes& data) { return uploadAudio(data, format, auth, stop); });
}

}  // namespace tolms
