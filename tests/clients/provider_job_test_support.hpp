#pragma once

// Provider jobs pointed at a fake server. A job pays for its requests in one of two ways: the
// user's own key straight to the provider's base, or the Vantapass through the maker's proxy.
// OpenAI answers at "/v1" and "/proxy/openai/v1", Gemini at "/v1beta/" and "/proxy/gemini/",
// Runway (the user's key only) at "/v1".

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "accounts/api_authenticator.hpp"
#include "accounts/request_helpers.hpp"
#include "clients/google/gemini_interactor.hpp"
#include "clients/openai_runway/openai_interactor.hpp"
#include "clients/openai_runway/openai_ruck_executor.hpp"
#include "clients/openai_runway/runway_service.hpp"
#include "platform/clock.hpp"
#include "platform/uuid.hpp"
#include "support/fake_http_server.hpp"

namespace tamsel::clients::testing {

enum class Credential { userKey, vantapass };

inline std::string_view credentialName(Credential route) {
    return route == Credential::userKey ? "the user's key" : "the Vantapass";
}

inline const platform::Uuid& vantapassDeviceID() {
    static const platform::Uuid id = *platform::Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    return id;
}
inline const platform::Uuid& vantapassCouponID() {
    static const platform::Uuid id = *platform::Uuid::parse("00112233-4455-6677-8899-AABBCCDDEEFF");
    return id;
}
// What a Vantapass request carries as its "Authorization".
inline std::string vantapassBearer() {
    return accounts::couponBearer(vantapassDeviceID(), vantapassCouponID());
}

inline accounts::APIAuthenticator authenticator(Credential route, std::string_view key) {
    return route == Credential::userKey
               ? accounts::APIAuthenticator::providerKey(std::string(key))
               : accounts::APIAuthenticator::tamselCoupon(vantapassCouponID(), vantapassDeviceID());
}

inline std::string openAIRoutePrefix(Credential route) {
    return route == Credential::userKey ? "/v1" : "/proxy/openai/v1";
}

// An OpenAI client's bases on the server ("/v1" and "/proxy/openai/v1/"), loading through `loader`.
inline clients::OpenAIAPIInteractor::Options openAIOptions(const tamsel::testing::FakeHttpServer& server,
                                                           const accounts::ServiceLoader& loader,
                                                           const std::filesystem::path& downloads) {
    return {*tolms::URL::parse(server.baseUrl() + "/v1"), *tolms::URL::parse(server.baseUrl() + "/proxy/openai/v1/"),
            &loader, downloads};
}

inline clients::OpenAIAPIInteractor openAIInteractor(const tamsel::testing::FakeHttpServer& server, Credential route,
                                                     std::string_view key, const accounts::ServiceLoader& loader,
                                                     const std::filesystem::path& downloads) {
    return clients::OpenAIAPIInteractor(authenticator(route, key), openAIOptions(server, loader, downloads));
}

// An OpenAI job's view of the application: the interactor the test makes, HiFi off, the default
// image and video sizes, and the test's clock for its polling.
inline OpenAIJobEnvironment openAIJobEnvironment(
    std::function<std::optional<clients::OpenAIAPIInteractor>()> makeInteractor, platform::Clock& clock) {
    OpenAIJobEnvironment environment;
    environment.makeInteractor = std::move(makeInteractor);
    environment.highFidelity = [] { return false; };
    environment.imageSize = [] { return clients::OpenAIGPTImage1Size::square1024x1024; };
    environment.videoSettings = [] { return clients::SoraVideoSettings{}; };
    environment.clock = &clock;
    return environment;
}

// A chat completion whose one answer is `content`.
inline nlohmann::json chatReply(std::string content) {
    return {{"id", "chatcmpl-1"},
            {"choices", {{{"message", {{"role", "assistant"}, {"content", std::move(content)}}}}}},
            {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 2}}}};
}

// The Sora video job "video_1", 8 seconds long, in the given status.
inline nlohmann::json soraJob(std::string status) {
    return {{"id", "video_1"}, {"object", "video"}, {"status", std::move(status)}, {"seconds", "8"}};
}

inline std::string geminiProviderBase(const tamsel::testing::FakeHttpServer& server) {
    return server.baseUrl() + "/v1beta/";
}
inline std::string geminiRoutePrefix(Credential route) {
    return route == Credential::userKey ? "/v1beta/" : "/proxy/gemini/";
}

inline std::optional<clients::GeminiAuthorizationSource> geminiAuthorization(
    const tamsel::testing::FakeHttpServer& server, Credential route, std::string_view key) {
    return clients::authorization(authenticator(route, key),
                                  {geminiProviderBase(server), server.baseUrl() + "/proxy/gemini/"});
}

// A Runway client on the server's "/v1", waiting on `clock`, downloading below `folder`, its
// time-outs `timeScale` times as long as the application's.
inline clients::RunwayService::Options runwayServiceOptions(const tamsel::testing::FakeHttpServer& server,
                                                            platform::Clock& clock, const std::filesystem::path& folder,
                                                            double timeScale = 1.0) {
    return clients::RunwayService::Options{
        std::make_shared<tolms::DefaultTransport>(tolms::DefaultTransport::Options{.timeScale = timeScale}), &clock,
        *tolms::URL::parse(server.baseUrl() + "/v1"), folder / "Caches" / "Kivoden" / "Runway", folder / "Support"};
}

}  // namespace tamsel::clients::testing
