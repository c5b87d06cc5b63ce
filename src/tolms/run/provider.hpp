#pragma once

// The interfaces through which the rest of the system sees a provider adapter, with their default
// behaviour. Adapters are immutable values that may be used from several threads at once. The
// operations that talk to the provider are blocking calls for worker threads and take a stop
// token.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tolms/constraints/output_constraints.hpp"
#include "tolms/core/account_info.hpp"
#include "tolms/core/http.hpp"
#include "tolms/core/media.hpp"
#include "tolms/core/pipeline_error.hpp"
#include "tolms/core/provider_configuration.hpp"
#include "tolms/core/url.hpp"
#include "tolms/core/url_request.hpp"
#include "tolms/models/model.hpp"
#include "tolms/pipeline/pipeline_context.hpp"
#include "tolms/pipeline/pipeline_runner.hpp"

namespace tolms {

// A run keeps its provider alive through the pipeline context: a provider that a std::shared_ptr
// owns is shared with its runs, and one that none owns (a plain value, a temporary) runs on a copy
// of itself, so the value may go away while its runs go on.
class Provider : public std::enable_shared_from_this<Provider>, public ModelRunner {
public:
    virtual ~Provider() = default;

    // The adapter as a new value of its own type: every adapter, and every class derived from one,
    // answers it with a copy of itself. A run on a provider whose copy has another type fails.
    virtual std::shared_ptr<const Provider> copy() const = 0;

    virtual ProviderType type() const = 0;
    // The display name, as error messages name the adapter ("Google Gemini API").
    std::string name() const override = 0;

    // Starts one generation run of the default composition (validate, estimate the price, load the
    // inputs, fit images to the output size where the model asks for it, generate, record the
    // actual price) and returns its stream at once; every failure arrives through the stream.
    // `auth` authorises every request of the run.
    virtual PipelineStream generate(std::shared_ptr<const Model> model, InputBundle input, GenerationOptions options,
                                    RequestModifier auth, std::stop_token stop = {}) const;
    // The same with the provider's own credential (withAuth()).
    PipelineStream generate(std::shared_ptr<const Model> model, InputBundle input,
                            GenerationOptions options) const override {
        return generate(std::move(model), std::move(input), std::move(options), withAuth());
    }

    // One model call inside a run: the context to continue with (outputs added) or the failure.
    // A provider that cannot configure model calls answers operationNotSupported "request".
    [[nodiscard]] virtual std::expected<PipelineContext, PipelineError> request(const PipelineContext& context,
                                                                                std::stop_token stop) const;

    // Whether the model lists this provider's type among its compatible providers.
    bool supports(const Model& model) const override;

    [[nodiscard]] virtual std::expected<std::vector<ModelInfo>, PipelineError> listModels(
        std::stop_token stop) const = 0;
    [[nodiscard]] virtual std::expected<void, PipelineError> validateAPIKey(std::stop_token stop) const = 0;

    // Without account support: operationNotSupported "getAccountInfo", and no request is made.
    [[nodiscard]] virtual std::expected<AccountInfo, PipelineError> getAccountInfo(std::stop_token stop) const;

    // A modifier that adds the adapter's credential, fixed when it is made; the default passes
    // requests through unchanged.
    virtual RequestModifier withAuth() const;

    // Whether the request already carries this provider's credential. The default reads
    // "Authorization": present and neither empty nor a bare "Bearer ".
    virtual bool isAuthenticated(const URLRequest& request) const;

    // The request passed through withAuth().
    URLRequest authenticate(URLRequest request) const { return withAuth()(std::move(request)); }
};

// The handler of one kind of output in routeByOutputType.
using ConfiguredCall = std::function<std::expected<PipelineContext, PipelineError>(
    const ProviderModelConfig&, const PipelineContext&, std::stop_token)>;

// An adapter that runs a model call once the model has said how (its ProviderModelConfig).
class ConfigurableProvider : public Provider {
public:
    // The adapter's own call of its API for one model: build the request with the configuration,
    // authorise and send it, poll where the API works with tasks, and turn the answer into outputs.
    [[nodiscard]] virtual std::expected<PipelineContext, PipelineError> generateWithConfig(
        const ProviderModelConfig& config, const PipelineContext& context, std::stop_token stop) const = 0;

    // A model that is not a ProviderConfigurableModel: modelNotSupported with its id; one without
    // a configuration for this provider: providerNotSupported with the provider's name; otherwise
    // generateWithConfig's answer.
    [[nodiscard]] std::expected<PipelineContext, PipelineError> request(const PipelineContext& context,
                                                                        std::stop_token stop) const override;

    // The origin (scheme, host, port) of the provider's API. Output downloads carry the run's
    // credential only when their URL has this origin; without one they never carry it.
    virtual std::optional<URL> apiBaseURL() const { return std::nullopt; }

    // The video handler when the model can output video and one is given, else the image handler
    // for image models, else the text handler for text models; otherwise modelNotSupported with
    // the model's display name.
    [[nodiscard]] std::expected<PipelineContext, PipelineError> routeByOutputType(
        const ProviderModelConfig& config, const PipelineContext& context, const ConfiguredCall& video,
        const ConfiguredCall& image, const ConfiguredCall& text, std::stop_token stop) const;

    // A raw result as an output: bytes and base64 written or kept by the model's kind of output; a
    // URL fetched with a GET (60 s idle time-out), authorised by `auth` only when the URL is the
    // provider API's own (see apiBaseURL; any other URL is fetched bare and bypasses the metered
    // proxy), then written or kept the same way.
    [[nodiscard]] std::expected<PipelineOutput, PipelineError> resolveOutput(const ProviderResponse& response,
                                                                             const OutputConstraints& outputConstraints,
                                                                             const GenerationOptions& options,
                                                                             const RequestModifier& auth,
                                                                             std::stop_token stop) const;
    // One after the other, in order; the first failure ends it (outputs written before stay).
    [[nodiscard]] std::expected<std::vector<PipelineOutput>, PipelineError> resolveOutputs(
        const std::vector<ProviderResponse>& responses, const OutputConstraints& outputConstraints,
        const GenerationOptions& options, const RequestModifier& auth, std::stop_token stop) const;
};

// An adapter that can place inline media with the provider first, so that a request refers to it
// by the URL it answers with. The defaults do nothing and fail with operationNotSupported.
class InputUploader {
public:
    virtual ~InputUploader() = default;

    [[nodiscard]] virtual std::expected<URL, PipelineError> uploadImage(const Bytes& data, ImageFormat format,
                                                                        const RequestModifier& auth,
                                                                        std::stop_token stop) const;
    [[nodiscard]] virtual std::expected<URL, PipelineError> uploadVideo(const Bytes& data, VideoFormat format,
                                                                        const RequestModifier& auth,
                                                                        std::stop_token stop) const;
    [[nodiscard]] virtual std::expected<URL, PipelineError> uploadAudio(const Bytes& data, AudioFormat format,
                                                                        const RequestModifier& auth,
                                                                        std::stop_token stop) const;

    // A local file's contents. An uploader that can send a file from disk overrides these; the
    // defaults read the file whole (a path that cannot be read: downloadFailed with the path and
    // the reason) and hand its bytes to the upload above.
    [[nodiscard]] virtual std::expected<URL, PipelineError> uploadImageFile(const std::filesystem::path& file,
                                                                            ImageFormat format,
                                                                            const RequestModifier& auth,
                                                                            std::stop_token stop) const;
    [[nodiscard]] virtual std::expected<URL, PipelineError> uploadVideoFile(const std::filesystem::path& file,
                                                                            VideoFormat format,
                                                                            const RequestModifier& auth,
                                                                            std::stop_token stop) const;
    [[nodiscard]] virtual std::expected<URL, PipelineError> uploadAudioFile(const std::filesystem::path& file,
                                                                            AudioFormat format,
                                                                            const RequestModifier& auth,
                                                                            std::stop_token stop) const;
};

}  // namespace tolms
