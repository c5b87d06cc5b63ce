#include "tolms/providers/credentials.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tolms {

bool isCredentialOrigin(const URL& url, const std::vector<URL>& origins) {
    return std::ranges::any_of(origins, [&](const URL& origin) { return origin.sameOrigin(url); });
}

RequestModifier credentialModifier(CredentialFields fields, std::vector<URL> origins) {
    return [fields = std::move(fields), origins = std::move(origins)](URLRequest request) {
        if (!request.url || !isCredentialOrigin(*request.url, origins)) {
            return request;
        }
        for (const auto& [name, value] : fields) {
            request.headers.set(name, value);
        }
        return request;
    };
}

URL builtInBase(const char* text) {
    auto url = URL::parse(text);
    if (!url) {
        std::fprintf(stderr, "tolms: built-in API base is no URL: %s\n", text);
        std::abort();
    }
    return *url;
}

}  // namespace tolms
