#include "tolms/providers/wavespeed_provider.hpp"

#include <utility>

#include "tolms/providers/credentials.hpp"
#include "tolms/wire/wavespeed_records.hpp"

namespace tolms {

WavespeedProvider::WavespeedProvider(ProviderConfiguration configuration) : ProviderAdapter(std::move(configuration)) {}

const URL& WavespeedProvider::defaultBaseURL() {
    static const URL base = builtInBase("https://api.wavespeed.ai/api/v3");
    return base;
}

RequestModifier WavespeedProvider::withAuth() const {
    return secretModifier(configuration_.resolvedAPIKey(),
                          [](const std::string& key) { return CredentialFields{bearerField(key)}; }, {baseURL_});
}

URLRequest WavespeedProvider::getRequest(const char* path) const {
    return HTTP::compose(HTTP::path(path), HTTP::method("GET"), withAuth())(HTTP::forURL(baseURL_));
}

std::expected<std::vector<ModelInfo>, PipelineError> WavespeedProvider::listModels(std::stop_token stop) const {
    auto reply = HTTP::send<WavespeedModelsResponse>(getRequest("models"), std::move(stop));
    if (!reply) {
        return std::unexpected(PipelineError(reply.error()));
    }
    std::vector<ModelInfo> models;
    for (const WavespeedModelData& entry : reply->data.value_or(std::vector<WavespeedModelData>{})) {
        models.push_back(entry.modelInfo());
    }
    return models;
}

std::expected<void, PipelineError> WavespeedProvider::validateAPIKey(std::stop_token stop) const {
    auto reply = HTTP::send<WavespeedModelsResponse>(getRequest("models"), std::move(stop));
    if (!reply) {
        return std::unexpected(PipelineError(reply.error()));
    }
    return {};
}

std::expected<AccountInfo, PipelineError> WavespeedProvider::getAccountInfo(std::stop_token stop) const {
    auto reply = HTTP::send<WavespeedResponse<WavespeedBalanceData>>(getRequest("balance"), std::move(stop));
    if (!reply) {
        return std::unexpected(PipelineError(reply.error()));
    }
    AccountInfo info;
    info.creditBalance = reply->data.balance;
    info.creditUnit = "USD";
    return info;
}

std::expected<PipelineContext, PipelineError> WavespeedProvider::generateWithConfig(const ProviderModelConfig&,
                                                                                    const PipelineContext&,
                                                                                    std::stop_token) const {
    return std::unexpected(PipelineError(PipelineError::OperationNotSupported{"generateWithConfig"}));
}

}  // namespace tolms
