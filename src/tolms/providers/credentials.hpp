#pragma once

// How the adapters put their credential on requests: fixed header fields, set only on requests
// bound for the provider's own servers. A request for any other host (a download from a CDN, a
// URL a reply named) leaves unchanged, so a key never reaches a server it was not meant for.

#include <string>
#include <utility>
#include <vector>

#include "tolms/core/http.hpp"
#include "tolms/core/url.hpp"

namespace tolms {

// The modifier sets every field (replacing earlier values) when the request's URL has the scheme,
// host and port of one of `origins`; any other request passes unchanged.
RequestModifier credentialModifier(std::vector<std::pair<std::string, std::string>> fields, std::vector<URL> origins);

// The same test on its own: whether a credential may go with a request for `url`.
bool isCredentialOrigin(const URL& url, const std::vector<URL>& origins);

// A built-in API base; the text is a constant of the adapter, so a failure to parse is a
// programming error and stops at once.
URL builtInBase(const char* text);

}  // namespace tolms
