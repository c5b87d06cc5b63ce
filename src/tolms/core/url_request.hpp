#pragma once

// The request and response values of the provider library's HTTP exchanges. A request is a plain
// value: every builder takes one and returns a modified copy. Its body is shared between copies and
// never changed in place, so copying a request with a large upload body costs nothing.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii_text.hpp"
#include "tolms/core/body_stream.hpp"
#include "tolms/core/url.hpp"

namespace tolms {

// Raw bytes (bodies, file contents). Not text: may hold any byte, NUL included.
using Bytes = std::string;

// HTTP header fields: names compare without regard to ASCII case, setting a field replaces its
// value, and fields keep the order in which they were first set.
class HeaderFields {
public:
    HeaderFields() = default;
    HeaderFields(std::initializer_list<std::pair<std::string, std::string>> fields);

    void set(std::string_view name, std::string value);
    // Adds a further value to a field that may repeat (a response's Set-Cookie); other fields are
    // joined with ", " as HTTP allows.
    void append(std::string_view name, std::string_view value);
    void remove(std::string_view name);

    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const { return value(name).has_value(); }

    const std::vector<std::pair<std::string, std::string>>& entries() const { return fields_; }
    bool empty() const { return fields_.empty(); }

    // Equal when both hold the same names (in any case) with the same values, in any order.
    friend bool operator==(const HeaderFields& a, const HeaderFields& b);

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

using tamsel::platform::equalsIgnoringAsciiCase;

enum class CachePolicy {
    // The policy of the URL's protocol; for HTTP this library keeps no cache at all.
    useProtocolCachePolicy,
};

struct URLRequest {
    // Nothing when the request was made without a URL; sending it then fails.
    std::optional<URL> url;
    // Nothing means the default method, GET.
    std::optional<std::string> httpMethod;
    HeaderFields headers;
    // Nothing means no body. Shared, never modified in place.
    std::shared_ptr<const Bytes> body;
    // A body read from memory and files while it is sent (a large upload); when set, it is sent
    // instead of `body`. Shared, never modified in place.
    std::shared_ptr<const BodyStream> bodyStream;
    CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;
    // An idle time-out: the exchange fails when no byte moves for this long (and connecting takes
    // no longer than this), however long the whole transfer takes.
    double timeoutInterval = 60.0;
    // Set on the download of a result a provider left on another host (a CDN, a storage bucket):
    // such a request goes straight to that host even while the metered proxy relays the provider
    // traffic, since the proxy forwards only to the providers' own hosts. It carries neither a
    // credential nor the proxy's token.
    bool bypassesProxy = false;

    std::string method() const { return httpMethod.value_or("GET"); }
    void setBody(Bytes bytes) { body = std::make_shared<const Bytes>(std::move(bytes)); }

    friend bool operator==(const URLRequest& a, const URLRequest& b);
};

// The one rule for a successful exchange, a download included: a status of the 2xx class.
constexpr bool isSuccessStatus(int statusCode) {
    return statusCode >= 200 && statusCode <= 299;
}

// The answer of an HTTP exchange: the final status after redirects, with its header fields.
struct HTTPURLResponse {
    std::optional<URL> url;
    int statusCode = 0;
    HeaderFields headers;

    bool succeeded() const { return isSuccessStatus(statusCode); }

    std::optional<std::string> value(std::string_view headerName) const { return headers.value(headerName); }
};

// What a transport hands back. A transport for another protocol than HTTP answers without the
// HTTP part, which the HTTP layer refuses.
struct URLResponse {
    std::optional<URL> url;
    std::optional<HTTPURLResponse> http;

    static URLResponse fromHTTP(HTTPURLResponse response) {
        URLResponse result{response.url, std::nullopt};
        result.http = std::move(response);
        return result;
    }
};

}  // namespace tolms
