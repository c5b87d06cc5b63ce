#include "tolms/providers/freepik_provider.hpp"

#include <utility>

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
    // The catalogue of Freepik models is not part of the library yet.
    return std::unexpected(PipelineError(PipelineError::OperationNotSupported{"listModels"}));
}

std::expected<void, PipelineError> FreepikProvider::validateAPIKey(std::stop_token stop) const {
    const URLRequest request = HTTP::compose(HTTP::path("v1/ai/text-to-image/flux-2-pro"), HTTP::method("GET"),
                                             withAuth())(HTTP::forURL(baseURL_));
    if (auto reply = HTTP::send(request, std::move(stop)); !reply) {
        return std::unexpected(PipelineError(reply.error()));
    }
    return {};
}

std::expected<PipelineContext, PipelineError> FreepikProvider::generateWithConfig(const ProviderModelConfig&,
                                                                                  const PipelineContext&,
                                                                                  std::stop_token) const {
    return std::unexpected(PipelineError(PipelineError::OperationNotSupported{"generateWithConfig"}));
}

}  // namespace tolms
