#pragma once

// The proxy's half of the metered-proxy protocol, as functions a proxy service can host: an
// incoming request that ProxyTransport rewrote is turned back into the provider request, the
// provider's answer yields its token usage, and billing records are priced with the catalogue's
// rate cards. Listening, checking the proxy token and keeping the records are the hosting service's
// work; the token is only stripped here.
//
// The proxy forwards the client's own credential, so it must never become an open relay: the
// original URL has to be https on a host of the named provider (default port, no user info), and
// a request must name a model the catalogue prices on that provider unless it is one of the few
// that run no model (key checks, model lists), and that model must be the one the request runs.
// Only the fields a provider request needs go on.

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tolms/constraints/price.hpp"
#include "tolms/core/http.hpp"
#include "tolms/core/pipeline_error.hpp"
#include "tolms/core/provider_configuration.hpp"
#include "tolms/core/url.hpp"
#include "tolms/core/url_request.hpp"

namespace tolms {

// One incoming proxy request, decoded.
struct ProxiedRequest {
    URL originalURL;  // https, on a host of providerType
    std::string method;
    // The received fields among forwardedHeaders(), under their names as received.
    std::map<std::string, std::string> headers;
    std::optional<Bytes> body;
    std::optional<ProviderType> providerType;
    std::optional<std::string> modelId;

    friend bool operator==(const ProxiedRequest&, const ProxiedRequest&) = default;
};

namespace ProxyRequestHandler {

// Lower-cased names of the fields that never go upstream: the five proxy headers and "host".
const std::set<std::string>& strippedHeaders();
// Lower-cased names of the only fields that go upstream: the credentials, content type and
// protocol fields the adapters set. Framing and hop-by-hop fields never do: a Content-Length
// that disagrees with the body would let one request smuggle a second, unmetered one.
const std::set<std::string>& forwardedHeaders();

// Whether `host` (any letter case) belongs to the provider's API: the hosts its adapter sends to.
bool isProviderHost(ProviderType provider, std::string_view host);

// The received fields and method as a provider request without a body. Fails with invalidURL:
// "Missing or invalid X-Tolms-Original-URL header" when the field is absent (in any letter case) or
// no URL; "Only HTTPS URLs are allowed, got: <value>" for another scheme; "Missing or unknown
// X-Tolms-Provider header" when no known provider is named; "Host not allowed for <provider>, got:
// <value>" for a host of another service, a port other than 443 or user info; "Missing
// X-Tolms-Model header for a request to <provider>: <value>" when no model is named and the
// request is no GET of a key check, model list or balance; "Model not priced on <provider>:
// <model>" for a named model the catalogue does not know or does not price there; "Route not
// allowed for <provider> model <model>, got: <method> <value>" when no run of the named model sends
// that method to that path (another model's route, a route for another kind of output, a route
// no run takes) or for a path with a segment a server may read as a step or as two segments. A
// request is billed to the model it names, so the name must be the model that runs.
[[nodiscard]] std::expected<ProxiedRequest, PipelineError> decodeHeaders(
    const std::map<std::string, std::string>& headers, std::string_view method);
// The incoming request's fields (none: an empty map), method (none: GET) and body. Where the API
// reads the model from the body (OpenAI's and Runway's generations), the body must name the
// provider's id of the named model, once: else invalidURL "Request body names model <id> where
// X-Tolms-Model <model> needs <id>" (or "names no single model"). The body is read as strictly
// as the provider's server may read it: a body of a type other than JSON (or none) or a form, or
// one that common readers would read differently (StrictForm's refusals, a "model" field or member
// in another letter case, a "model[]" field, a model sent as a file) is refused with "Request body
// cannot be read one way only: <reason>".
[[nodiscard]] std::expected<ProxiedRequest, PipelineError> decode(const URLRequest& incoming);
// The provider request: the original URL, the method, the body and every forwarded field, a 60 s
// time-out.
URLRequest forward(const ProxiedRequest& request);
[[nodiscard]] std::expected<URLRequest, PipelineError> decodeAndForward(const URLRequest& incoming);
// Sends the provider request through the library's current transport; a failure of the exchange or
// a status outside 2xx is the PipelineError the HTTP layer's mapping gives.
[[nodiscard]] std::expected<Bytes, PipelineError> decodeAndSend(const URLRequest& incoming, std::stop_token stop = {});
[[nodiscard]] std::expected<HTTPResponseData, PipelineError> decodeAndSendWithResponse(const URLRequest& incoming,
                                                                                       std::stop_token stop = {});

}  // namespace ProxyRequestHandler

namespace ProxyUsageExtractor {

// The token usage a provider's answer reports: OpenAI's "usage" (prompt/completion or
// input/output tokens), Gemini's and Vertex AI's "usageMetadata" (inside "response", inside
// "metadata", or at the top). Only integral JSON numbers count. Nothing for the other providers,
// for a body that is no JSON object, or when neither count is found.
std::optional<PriceUsage> extractUsage(std::string_view body, ProviderType provider);
std::optional<PriceUsage> openAIUsage(std::string_view body);
std::optional<PriceUsage> geminiUsage(std::string_view body);

}  // namespace ProxyUsageExtractor

struct ProxyBillingEvent {
    PriceQuote::Kind kind;
    ProviderType provider;
    std::string modelId;  // the catalogue id, not the alias asked for
    PriceQuote quote;
    PriceUsage usage;
    std::chrono::system_clock::time_point timestamp;

    friend bool operator==(const ProxyBillingEvent&, const ProxyBillingEvent&) = default;
};

namespace ProxyBilling {

// What a generation of the model (by id or alias, any letter case) on the provider is expected to
// cost, from its usage estimate for no inputs and the default options. Nothing for a model the
// catalogue does not know, one without prices, or one without a rate card on the provider.
std::optional<ProxyBillingEvent> estimate(ProviderType provider, std::string_view modelId);
// The same, priced from the usage the answer reports where it reports it (counter by counter over
// the estimate); of kind actual only when the answer reported a usage.
std::optional<ProxyBillingEvent> actual(ProviderType provider, std::string_view modelId, std::string_view responseData);

}  // namespace ProxyBilling

}  // namespace tolms
