#include "tolms/providers/freepik_provider.hpp"

#include <utility>

#include "platform/try.hpp"
#include "tolms/models/model.hpp"
#include "tolms/models/model_registry.hpp"
#include "tolms/providers/adapter_requests.hpp"
#include "tolms/providers/credentials.hpp"

namespace tolms {

namespace {

constexpr const char* kKeyHeader = "x-freepik-api-key";

}  // namespace

FreepikProvider::FreepikProvider(ProviderConfiguration configuration) : ProviderAdapter(std::move(configuration)) {}

const URL& FreepikProvider::defaultBaseURL() {
    static const URL base = builtInBase("https://api.freepik.com");
    return base;
}

RequestModifier FreepikProvider::withAuth() const {
    return secretModifier(configuration_.resolvedAPIKey(),
                          [](const std::string& key) {
                              return CredentialFields{{kKeyHeader, key}};
                          },
                          {baseURL_});
}

bool FreepikProvider::isAuthenticated(const URLRequest& request) const {
    const std::optional<std::string> key = request.headers.value(kKeyHeader);
    return key && !key->empty();
}

std::expected<std::vector<ModelInfo>, PipelineError> FreepikProvider::listModels(std::stop_token) const {
    std::vector<ModelInfo> models;
    for (const std::shared_ptr<const Model>& model : ModelRegistry::allModels()) {
        if (!model->compatibleProviders().contains(ProviderType::freepik)) {
            continue;
        }
        models.push_back(ModelInfo{.name = model->id(),
                                   .displayName = model->name(),
                                   .description = model->remark(),
                                   .version = model->version(),
                                   .supportedMethods = model->capabilities()});
    }
    return models;
}

std::expected<void, PipelineError> FreepikProvider::validateAPIKey(std::stop_token stop) const {
    const URLRequest request = HTTP::compose(HTTP::path("v1/ai/text-to-image/flux-2-pro"), HTTP::method("GET"),
                                             withAuth())(HTTP::forURL(baseURL_));
    TAMSEL_TRY_OR(HTTP::send(request, std::move(stop)), PipelineError);
    return {};
}

std::expected<PipelineContext, PipelineError> FreepikProvider::generateWithConfig(const ProviderModelConfig& config,
                                                                                  const PipelineContext& context,
                                                                                  std::stop_token stop) const {
    const ConfiguredCall submit = [this](const ProviderModelConfig& c, const PipelineContext& run, std::stop_token s) {
        return submitAndPoll(c, run, std::move(s));
    };
    // Video and image models take the same road; a text model has none here.
    return routeByOutputType(config, context, submit, submit, nullptr, std::move(stop));
}

std::expected<PipelineContext, PipelineError> FreepikProvider::submitAndPoll(const ProviderModelConfig& config,
                                                                             const PipelineContext& context,
                                                                             std::stop_token stop) const {
    const AnyProviderRequest built = config.buildRequest(context.input(), context.options());
    const URLRequest request = authorised(
        HTTP::compose(HTTP::path(built.endpoint), HTTP::method("POST"))(HTTP::forURL(baseURL_)), context.withAuth());
    const URLRequest withBody = TAMSEL_TRY_OR(HTTP::jsonBody(built.body)(request), PipelineError);
    return pollTask(HTTP::send<FreepikTaskResponse>(withBody, stop), context, stop);
}

std::expected<FreepikStatusResponse, HTTPError> FreepikProvider::fetchStatus(const std::string& taskId,
                                                                             const PipelineContext& context,
                                                                             std::stop_token stop) const {
    // The model's own poll path, else its submit route: the builder runs again only to name it.
    std::optional<std::string> statusPath;
    if (const auto* configurable = dynamic_cast<const ProviderConfigurableModel*>(&context.model())) {
        statusPath = configurable->freepikPollPath();
        if (!statusPath) {
            if (const std::optional<ProviderModelConfig> config = configurable->providerConfig(ProviderType::freepik)) {
                statusPath = config->buildRequest(context.input(), context.options()).endpoint;
            }
        }
    }
    if (!statusPath) {
        return std::unexpected(HTTPError::taskFailed("No poll endpoint for model"));
    }
    // The task id is one segment: an id the service answered with cannot climb out of the route.
    URLRequest request = HTTP::method("GET")(HTTP::forURL(baseURL_));
    request = HTTP::path(*statusPath)(std::move(request));
    const std::optional<URL> url = request.url->appendingIdentifier(taskId);
    if (!url) {
        return std::unexpected(unnamedTask());
    }
    request.url = *url;
    return HTTP::send<FreepikStatusResponse>(authorised(std::move(request), context.withAuth()), std::move(stop));
}

std::expected<std::vector<ProviderResponse>, PipelineError> FreepikProvider::completeTask(
    const FreepikStatusResponse& status, const PipelineContext&) const {
    std::vector<ProviderResponse> responses = urlResponses(status.data.generated);
    if (responses.empty()) {
        return std::unexpected(
            PipelineError(PipelineError::OutputDecodingFailed{"No output URLs in Freepik response"}));
    }
    return responses;
}

}  // namespace tolms
