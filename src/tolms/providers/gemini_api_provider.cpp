#include "tolms/providers/gemini_api_provider.hpp"

#include <utility>

#include "tolms/providers/credentials.hpp"
#include "tolms/wire/gemini_records.hpp"

namespace tolms {

namespace {

constexpr const char* kKeyHeader = "x-goog-api-key";

}  // namespace

GeminiAPIProvider::GeminiAPIProvider(ProviderConfiguration configuration) : ProviderAdapter(std::move(configuration)) {}

const URL& GeminiAPIProvider::defaultBaseURL() {
    static const URL base = builtInBase("https://generativelanguage.googleapis.com/v1beta");
    return base;
}

RequestModifier GeminiAPIProvider::withAuth() const {
    // File uploads go to the public host even when another base is configured.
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
    auto reply = HTTP::send<GeminiModelsResponse>(modelsRequest(), std::move(stop));
    if (!reply) {
        return std::unexpected(PipelineError(reply.error()));
    }
    std::vector<ModelInfo> models;
    for (const GeminiModelInfo& entry : reply->models.value_or(std::vector<GeminiModelInfo>{})) {
        if (auto info = entry.modelInfo()) {
            models.push_back(std::move(*info));
        }
    }
    return models;
}

std::expected<void, PipelineError> GeminiAPIProvider::validateAPIKey(std::stop_token stop) const {
    auto reply = HTTP::send<GeminiModelsResponse>(modelsRequest(), std::move(stop));
    if (!reply) {
        return std::unexpected(PipelineError(reply.error()));
    }
    return {};
}

std::expected<PipelineContext, PipelineError> GeminiAPIProvider::generateWithConfig(const ProviderModelConfig&,
                                                                                    const PipelineContext&,
                                                                                    std::stop_token) const {
    return std::unexpected(PipelineError(PipelineError::OperationNotSupported{"generateWithConfig"}));
}

}  // namespace tolms
