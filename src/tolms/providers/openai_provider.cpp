#include "tolms/providers/openai_provider.hpp"

#include <utility>

#include "tolms/providers/credentials.hpp"
#include "tolms/wire/openai_records.hpp"

namespace tolms {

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

std::expected<std::vector<ModelInfo>, PipelineError> OpenAIProvider::listModels(std::stop_token stop) const {
    auto reply = HTTP::send<OpenAIModelsResponse>(modelsRequest(), std::move(stop));
    if (!reply) {
        return std::unexpected(PipelineError(reply.error()));
    }
    std::vector<ModelInfo> models;
    models.reserve(reply->data.size());
    for (const OpenAIModelData& entry : reply->data) {
        models.push_back(entry.modelInfo());
    }
    return models;
}

std::expected<void, PipelineError> OpenAIProvider::validateAPIKey(std::stop_token stop) const {
    auto reply = HTTP::send<OpenAIModelsResponse>(modelsRequest(), std::move(stop));
    if (!reply) {
        return std::unexpected(PipelineError(reply.error()));
    }
    return {};
}

std::expected<PipelineContext, PipelineError> OpenAIProvider::generateWithConfig(const ProviderModelConfig&,
                                                                                 const PipelineContext&,
                                                                                 std::stop_token) const {
    return std::unexpected(PipelineError(PipelineError::OperationNotSupported{"generateWithConfig"}));
}

}  // namespace tolms
