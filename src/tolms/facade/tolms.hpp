#pragma once

// The short way into the library for a host application: one factory per provider that builds a
// ready adapter with the library's default configuration values, the switch of all library
// traffic between the metered proxy and a direct connection, and ready-made catalogue models
// (Tolms::Models, model_statics.hpp).
//
//   auto provider = tolms::Tolms::openai(key);
//   tolms::Tolms::useProxy(proxyURL, token);
//   auto run = tolms::Tolms::Models::gpt4o().generate(provider, input, options);
//
// Tolms is a namespace, not a class, so that the catalogue can place its model types
// Tolms::Veo3_1, Tolms::Veo3_1Fast and Tolms::Gemini2_5Flash in it from their own headers.

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "tolms/core/url.hpp"
#include "tolms/facade/model_statics.hpp"
#include "tolms/providers/freepik_provider.hpp"
#include "tolms/providers/gemini_api_provider.hpp"
#include "tolms/providers/openai_provider.hpp"
#include "tolms/providers/runway_provider.hpp"
#include "tolms/providers/vertex_ai_provider.hpp"
#include "tolms/providers/wavespeed_provider.hpp"

namespace tolms::Tolms {

// Asked for the key whenever an adapter authorises requests; may be called from any thread.
using KeySource = std::function<std::optional<std::string>()>;

// The API version every Runway adapter of the factories sends.
inline constexpr const char* runwayAPIVersion = "2024-11-06";

// No factory checks the key: a missing one shows only when a request goes out without it.
GeminiAPIProvider gemini(std::optional<std::string> apiKey, std::optional<URL> baseURL = std::nullopt);
GeminiAPIProvider gemini(KeySource apiKeyProvider, std::optional<URL> baseURL = std::nullopt);

// Fails only as VertexAIProvider::create does, with its error. Requests go to the public services
// unless `endpoints` names others.
[[nodiscard]] std::expected<VertexAIProvider, VertexAIInitializationError> vertex(
    std::string projectId, std::string location, std::optional<std::string> accessToken,
    std::optional<std::string> storageUri = std::nullopt, VertexAIEndpoints endpoints = {});
[[nodiscard]] std::expected<VertexAIProvider, VertexAIInitializationError> vertex(
    std::string projectId, std::string location, KeySource accessTokenProvider,
    std::optional<std::string> storageUri = std::nullopt, VertexAIEndpoints endpoints = {});

WavespeedProvider wavespeed(std::optional<std::string> apiKey, std::optional<URL> baseURL = std::nullopt);
WavespeedProvider wavespeed(KeySource apiKeyProvider, std::optional<URL> baseURL = std::nullopt);

OpenAIProvider openai(std::optional<std::string> apiKey, std::optional<URL> baseURL = std::nullopt);
OpenAIProvider openai(KeySource apiKeyProvider);

RunwayProvider runway(std::optional<std::string> apiKey, std::optional<URL> baseURL = std::nullopt);
RunwayProvider runway(KeySource apiKeyProvider);

FreepikProvider freepik(std::optional<std::string> apiKey);
FreepikProvider freepik(KeySource apiKeyProvider);

// Every later exchange of the library goes to the metered proxy at `url`: a ProxyTransport
// over a new direct transport replaces whatever transport was installed (two calls never
// chain two proxies). Neither the URL nor the token is checked. Switch while no request of
// the library is under way: an exchange keeps the transport it started with.
void useProxy(URL url, std::optional<std::string> token);
// A new direct transport, as the library starts with.
void useDirectConnection();

}  // namespace tolms::Tolms
