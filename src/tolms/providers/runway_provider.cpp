#include "tolms/providers/runway_provider.hpp"

#include <utility>

#include "tolms/providers/credentials.hpp"
#include "tolms/wire/runway_records.hpp"

namespace tolms {

namespace {

constexpr const char* kVersionHeader = "X-Runway-Version";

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
    // The catalogue of Runway models is not part of the library yet.
    return std::unexpected(PipelineError(PipelineError::OperationNotSupported{"listModels"}));
}

URLRequest RunwayProvider::organizationRequest() const {
    return HTTP::compose(HTTP::path("organization"), HTTP::method("GET"), withAuth())(HTTP::forURL(baseURL_));
}

std::expected<void, PipelineError> RunwayProvider::validateAPIKey(std::stop_token stop) const {
    auto reply = HTTP::send<RunwayOrganizationResponse>(organizationRequest(), std::move(stop));
    if (!reply) {
        return std::unexpected(PipelineError(reply.error()));
    }
    return {};
}

std::expected<AccountInfo, PipelineError> RunwayProvider::getAccountInfo(std::stop_token stop) const {
    auto reply = HTTP::send<RunwayOrganizationResponse>(organizationRequest(), std::move(stop));
    if (!reply) {
        return std::unexpected(PipelineError(reply.error()));
    }
    AccountInfo info;
    info.creditBalance = reply->creditBalance;
    info.creditLimit = reply->tier.maxMonthlyCreditSpend;
    info.creditUnit = "credits";
    return info;
}

std::expected<PipelineContext, PipelineError> RunwayProvider::generateWithConfig(const ProviderModelConfig&,
                                                                                 const PipelineContext&,
                                                                                 std::stop_token) const {
    return std::unexpected(PipelineError(PipelineError::OperationNotSupported{"generateWithConfig"}));
}

}  // namespace tolms
