#pragma once

// The short way into the library for a host application: one factory per provider that builds a
// ready adapter with the library's default configuration values, and the switch of all library
// traffic between the metered proxy and a direct connection.
//
//   auto provider = tolms::Tolms::openai(key);
//   tolms::Tolms::useProxy(proxyURL, token);

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "tolms/core/url.hpp"
#include "tolms/providers/freepik_provider.hpp"
#include "tolms/providers/gemini_api_provider.hpp"
#include "tolms/providers/openai_provider.hpp"
#include "tolms/providers/runway_provider.hpp"
#include "tolms/providers/vertex_ai_provider.hpp"
#include "tolms/providers/wavespeed_provider.hpp"

namespace tolms {

class Tolms {
public:
    Tolms() = delete;

    // Asked for the key whenever an adapter authorises requests; may be called from any thread.
    using KeySource = std::function<std::optional<std::string>()>;

    // The API version every Runway adapter of the factories sends.
    static constexpr const char* runwayAPIVersion = "2024-11-06";

    // No factory checks the key: a missing one shows only when a request goes out without it.
    static GeminiAPIProvider gemini(std::optional<std::string> apiKey, std::optional<URL> baseURL = std::nullopt);
    static GeminiAPIProvider gemini(KeySource apiKeyProvider, std::optional<URL> baseURL = std::nullopt);

    // Fails only as VertexAIProvider::create does, with its error.
    static std::expected<VertexAIProvider, VertexAIInitializationError> vertex(
        std::string projectId, std::string location, std::optional<std::string> accessToken,
        std::optional<std::string> storageUri = std::nullopt);
    static std::expected<VertexAIProvider, VertexAIInitializationError> vertex(
        std::string projectId, std::string location, KeySource accessTokenProvider,
        std::optional<std::string> storageUri = std::nullopt);

    static WavespeedProvider wavespeed(std::optional<std::string> apiKey);
    static WavespeedProvider wavespeed(KeySource apiKeyProvider);

    static OpenAIProvider openai(std::optional<std::string> apiKey, std::optional<URL> baseURL = std::nullopt);
    static OpenAIProvider openai(KeySource apiKeyProvider);

    static RunwayProvider runway(std::optional<std::string> apiKey);
    static RunwayProvider runway(KeySource apiKeyProvider);

    static FreepikProvider freepik(std::optional<std::string> apiKey);
    static FreepikProvider freepik(KeySource apiKeyProvider);

    // Every later exchange of the library goes to the metered proxy at `url`: a ProxyTransport
    // over a new direct transport replaces whatever transport was installed (two calls never
    // chain two proxies). Neither the URL nor the token is checked. Switch while no request of
    // the library is under way: an exchange keeps the transport it started with.
    static void useProxy(URL url, std::optional<std::string> token);
    // A new direct transport, as the library starts with.
    static void useDirectConnection();
};

}  // namespace tolms
