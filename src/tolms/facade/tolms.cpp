#include "tolms/facade/tolms.hpp"

#include <memory>
#include <utility>

#include "tolms/core/http.hpp"
#include "tolms/core/transport.hpp"
#include "tolms/providers/proxy_transport.hpp"

namespace tolms {

namespace {

ProviderConfiguration withKey(std::optional<std::string> apiKey, std::optional<URL> baseURL, double timeout) {
    return ProviderConfiguration{
        .apiKey = std::move(apiKey),
        .apiKeyProvider = nullptr,
        .baseURL = std::move(baseURL),
        .defaultTimeout = timeout,
        .defaultMaxRetries = 3,
    };
}

ProviderConfiguration withKeySource(Tolms::KeySource source, std::optional<URL> baseURL, double timeout) {
    return ProviderConfiguration{
        .apiKey = std::nullopt,
        .apiKeyProvider = std::move(source),
        .baseURL = std::move(baseURL),
        .defaultTimeout = timeout,
        .defaultMaxRetries = 3,
    };
}

}  // namespace

GeminiAPIProvider Tolms::gemini(std::optional<std::string> apiKey, std::optional<URL> baseURL) {
    return GeminiAPIProvider(withKey(std::move(apiKey), std::move(baseURL), 300.0));
}

GeminiAPIProvider Tolms::gemini(KeySource apiKeyProvider, std::optional<URL> baseURL) {
    return GeminiAPIProvider(withKeySource(std::move(apiKeyProvider), std::move(baseURL), 300.0));
}

std::expected<VertexAIProvider, VertexAIInitializationError> Tolms::vertex(std::string projectId, std::string location,
                                                                           std::optional<std::string> accessToken,
                                                                           std::optional<std::string> storageUri,
                                                                           VertexAIEndpoints endpoints) {
    return VertexAIProvider::create(VertexAIConfiguration{
        .projectId = std::move(projectId),
        .location = std::move(location),
        .accessToken = std::move(accessToken),
        .accessTokenProvider = nullptr,
        .storageUri = std::move(storageUri),
        .defaultTimeout = 300.0,
        .defaultMaxRetries = 3,
        .endpoints = std::move(endpoints),
    });
}

std::expected<VertexAIProvider, VertexAIInitializationError> Tolms::vertex(std::string projectId, std::string location,
                                                                           KeySource accessTokenProvider,
                                                                           std::optional<std::string> storageUri,
                                                                           VertexAIEndpoints endpoints) {
    return VertexAIProvider::create(VertexAIConfiguration{
        .projectId = std::move(projectId),
        .location = std::move(location),
        .accessToken = std::nullopt,
        .accessTokenProvider = std::move(accessTokenProvider),
        .storageUri = std::move(storageUri),
        .defaultTimeout = 300.0,
        .defaultMaxRetries = 3,
        .endpoints = std::move(endpoints),
    });
}

WavespeedProvider Tolms::wavespeed(std::optional<std::string> apiKey, std::optional<URL> baseURL) {
    return WavespeedProvider(withKey(std::move(apiKey), std::move(baseURL), 300.0));
}

WavespeedProvider Tolms::wavespeed(KeySource apiKeyProvider, std::optional<URL> baseURL) {
    return WavespeedProvider(withKeySource(std::move(apiKeyProvider), std::move(baseURL), 300.0));
}

OpenAIProvider Tolms::openai(std::optional<std::string> apiKey, std::optional<URL> baseURL) {
    return OpenAIProvider(withKey(std::move(apiKey), std::move(baseURL), 600.0));
}

OpenAIProvider Tolms::openai(KeySource apiKeyProvider) {
    return OpenAIProvider(withKeySource(std::move(apiKeyProvider), std::nullopt, 600.0));
}

RunwayProvider Tolms::runway(std::optional<std::string> apiKey, std::optional<URL> baseURL) {
    return RunwayProvider(withKey(std::move(apiKey), std::move(baseURL), 600.0), runwayAPIVersion);
}

RunwayProvider Tolms::runway(KeySource apiKeyProvider) {
    return RunwayProvider(withKeySource(std::move(apiKeyProvider), std::nullopt, 600.0), runwayAPIVersion);
}

FreepikProvider Tolms::freepik(std::optional<std::string> apiKey) {
    return FreepikProvider(withKey(std::move(apiKey), std::nullopt, 300.0));
}

FreepikProvider Tolms::freepik(KeySource apiKeyProvider) {
    return FreepikProvider(withKeySource(std::move(apiKeyProvider), std::nullopt, 300.0));
}

void Tolms::useProxy(URL url, std::optional<std::string> token) {
    HTTP::setTransport(
        std::make_shared<ProxyTransport>(std::move(url), std::move(token), std::make_shared<DefaultTransport>()));
}

void Tolms::useDirectConnection() {
    HTTP::setTransport(std::make_shared<DefaultTransport>());
}

}  // namespace tolms
