#include "tolms/providers/vertex_ai_provider.hpp"

#include <algorithm>
#include <utility>

#include "tolms/providers/credentials.hpp"
#include "tolms/wire/vertex_records.hpp"

namespace tolms {

namespace {

constexpr const char* kEndpointHostSuffix = "-aiplatform.googleapis.com";

// The location becomes part of a host name: only what a DNS label may hold, so that no text can
// end the host early ("evil.example/", "a@b", "x:1") and send the token elsewhere.
bool isRegionName(std::string_view location) {
    if (location.empty() || location.front() == '-' || location.back() == '-') {
        return false;
    }
    return std::ranges::all_of(location, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// The project id is one path segment, percent-encoded; "." and ".." would climb out of it.
bool isPathSegment(std::string_view text) {
    return !text.empty() && text != "." && text != "..";
}

}  // namespace

std::optional<std::string> VertexAIConfiguration::resolvedAccessToken() const {
    if (accessTokenProvider) {
        if (std::optional<std::string> token = accessTokenProvider()) {
            return token;
        }
    }
    return accessToken;
}

VertexAIProvider::VertexAIProvider(VertexAIConfiguration configuration, URL rootURL, URL baseURL)
    : ProviderAdapter(std::move(configuration), std::move(baseURL)), rootURL_(std::move(rootURL)) {}

std::expected<VertexAIProvider, VertexAIInitializationError> VertexAIProvider::create(
    VertexAIConfiguration configuration) {
    const std::string& location = configuration.location;
    std::optional<URL> root;
    if (isRegionName(location)) {
        root = URL::parse("https://" + location + kEndpointHostSuffix + "/v1");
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
    return VertexAIProvider(std::move(configuration), std::move(*root), std::move(base));
}

const URL& VertexAIProvider::storageBaseURL() {
    static const URL base = builtInBase("https://storage.googleapis.com/");
    return base;
}

RequestModifier VertexAIProvider::withAuth() const {
    return secretModifier(configuration_.resolvedAccessToken(),
                          [](const std::string& token) { return CredentialFields{bearerField(token)}; },
                          {rootURL_, storageBaseURL()});
}

URLRequest VertexAIProvider::modelsRequest() const {
    return HTTP::compose(HTTP::path("publishers", "google", "models"), HTTP::method("GET"),
                         withAuth())(HTTP::forURL(rootURL_));
}

std::expected<std::vector<ModelInfo>, PipelineError> VertexAIProvider::listModels(std::stop_token stop) const {
    auto reply = HTTP::send<VertexModelsResponse>(modelsRequest(), std::move(stop));
    if (!reply) {
        return std::unexpected(PipelineError(reply.error()));
    }
    std::vector<ModelInfo> models;
    for (const VertexPublisherModel& entry : reply->publisherModels.value_or(std::vector<VertexPublisherModel>{})) {
        models.push_back(entry.modelInfo());
    }
    return models;
}

std::expected<void, PipelineError> VertexAIProvider::validateAPIKey(std::stop_token stop) const {
    auto reply = HTTP::send<VertexModelsResponse>(modelsRequest(), std::move(stop));
    if (!reply) {
        return std::unexpected(PipelineError(reply.error()));
    }
    return {};
}

std::expected<PipelineContext, PipelineError> VertexAIProvider::generateWithConfig(const ProviderModelConfig&,
                                                                                   const PipelineContext&,
                                                                                   std::stop_token) const {
    return std::unexpected(PipelineError(PipelineError::OperationNotSupported{"generateWithConfig"}));
}

}  // namespace tolms
