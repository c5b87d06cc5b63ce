/*
 * Aims provider requests at a fake server for tests that run under both credentials. The chosen
 * Credential passes through each helper here: authenticator() turns it into the matching
 * authenticator, the client helpers hand over the direct and the proxy base together, and the
 * prefix helpers tell a test under which path the chosen route should arrive. A test therefore
 * passes the same Credential to the client helper and to the prefix helper.
 */
#pragma once

// The two ways a job pays for its provider requests, pointed at a fake server: the user's own key
// straight to the provider's base, or the Vantapass through the maker's proxy. OpenAI answers at
// "/v1" and "/proxy/openai/v1", Gemini at "/v1beta/" and "/proxy/gemini/".

#include <filesystem>
#include <string>
#include <string_view>

#include "accounts/api_authenticator.hpp"
#include "accounts/request_helpers.hpp"
#include "clients/google/gemini_interactor.hpp"
#include "clients/openai_runway/openai_interactor.hpp"
#include "platform/uuid.hpp"
#include "support/fake_http_server.hpp"

namespace tamsel::generation::testing {

enum class Credential { userKey, vantapass };

inline std::string_view credentialName(Credential route) {
    return route == Credential::userKey ? "the user's key" : "the Vantapass";
}

inline const platform::Uuid& vantapassDeviceID() {
    // Parsed once and kept for the whole run, so the returned reference stays valid. The result of
    // parse is dereferenced unchecked, so the literal must remain a well-formed UUID.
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
    // The key counts for the user's own route; on the other route it is ignored and the two fixed
    // ids take its place.
    return route == Credential::userKey
               ? accounts::APIAuthenticator::providerKey(std::string(key))
               : accounts::APIAuthenticator::tamselCoupon(vantapassCouponID(), vantapassDeviceID());
}

inline std::string openAIRoutePrefix(Credential route) {
    return route == Credential::userKey ? "/v1" : "/proxy/openai/v1";
}

inline clients::OpenAIAPIInteractor openAIInteractor(const tamsel::testing::FakeHttpServer& server, Credential route,
                                                     std::string_view key, const accounts::ServiceLoader& loader,
                                                     const std::filesystem::path& downloads) {
    // The loader goes in by address, so the caller keeps it alive as long as the interactor uses
    // it.
    return clients::OpenAIAPIInteractor(
        authenticator(route, key), {*tolms::URL::parse(server.baseUrl() + "/v1"),
                                    *tolms::URL::parse(server.baseUrl() + "/proxy/openai/v1/"), &loader, downloads});
}

inline std::string geminiProviderBase(const tamsel::testing::FakeHttpServer& server) {
    return server.baseUrl() + "/v1beta/";
}
inline std::string geminiRoutePrefix(Credential route) {
    // Unlike the OpenAI prefixes, both of these end in a slash, so a test appends the rest of the
    // path without one.
    return route == Credential::userKey ? "/v1beta/" : "/proxy/gemini/";
}

inline std::optional<clients::GeminiAuthorizationSource> geminiAuthorization(
    const tamsel::testing::FakeHttpServer& server, Credential route, std::string_view key) {
    return clients::authorization(authenticator(route, key),
                                  {geminiProviderBase(server), server.baseUrl() + "/proxy/gemini/"});
}

}  // namespace tamsel::generation::testing
