#pragma once

// How the adapters put their credential on requests: fixed header fields, set only on requests
// bound for the provider's own servers. A request for any other host (a download from a CDN, a
// URL a reply named) leaves unchanged, so a key never reaches a server it was not meant for.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tolms/core/http.hpp"
#include "tolms/core/url.hpp"

namespace tolms {

using CredentialFields = std::vector<std::pair<std::string, std::string>>;

// The modifier sets every field (replacing earlier values) when the request's URL has the scheme,
// host and port of one of `origins`; any other request passes unchanged.
RequestModifier credentialModifier(CredentialFields fields, std::vector<URL> origins);

// The credential made from a secret (a key or an access token): without one, requests pass
// unchanged; with one, `fields(secret)` go on requests for `origins` only.
template <typename MakeFields>
RequestModifier secretModifier(const std::optional<std::string>& secret, MakeFields fields, std::vector<URL> origins) {
    if (!secret) {
        return [](URLRequest request) { return request; };
    }
    return credentialModifier(fields(*secret), std::move(origins));
}

// "Authorization: Bearer <secret>".
inline std::pair<std::string, std::string> bearerField(const std::string& secret) {
    return {"Authorization", "Bearer " + secret};
}

// The same test on its own: whether a credential may go with a request for `url`.
bool isCredentialOrigin(const URL& url, const std::vector<URL>& origins);

// A built-in API base; the text is a constant of the adapter, so a failure to parse is a
// programming error and stops at once.
URL builtInBase(const char* text);

}  // namespace tolms
