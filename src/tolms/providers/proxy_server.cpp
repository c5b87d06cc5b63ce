#include "tolms/providers/proxy_server.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/ascii_text.hpp"
#include "platform/json.hpp"
#include "tolms/models/model.hpp"
#include "tolms/models/model_registry.hpp"
#include "tolms/providers/proxy_transport.hpp"

namespace tolms {

namespace {

using tamsel::platform::JsonError;
using tamsel::platform::JsonObject;
using tamsel::platform::JsonValue;

PipelineError invalidURL(std::string text) {
    return PipelineError::InvalidURL{std::move(text)};
}

// The model on the provider with its rate card, or nothing when the catalogue cannot price it there.
struct PricedModel {
    std::shared_ptr<const Model> model;
    const PriceEstimatingModel* pricing;
    PriceQuote::RateCard rateCard;
};

std::optional<PricedModel> pricedModel(ProviderType provider, std::string_view name) {
    std::shared_ptr<const Model> model = ModelRegistry::model(name);
    const auto* pricing = dynamic_cast<const PriceEstimatingModel*>(model.get());
    if (pricing == nullptr) {
        return std::nullopt;
    }
    std::optional<PriceQuote::RateCard> card = pricing->rateCard(provider, GenerationOptions::defaultOptions());
    if (!card) {
        return std::nullopt;
    }
    return PricedModel{std::move(model), pricing, std::move(*card)};
}

PriceUsage estimatedUsage(const PricedModel& priced) {
    return priced.pricing->estimatedUsage(InputBundle{}, GenerationOptions::defaultOptions());
}

ProxyBillingEvent billingEvent(PriceQuote::Kind kind, ProviderType provider, const PricedModel& priced,
                               PriceUsage usage) {
    std::string id = priced.model->id();
    PriceQuote quote = PriceQuote::quote(kind, provider, id, priced.rateCard, usage);
    return ProxyBillingEvent{
        kind, provider, std::move(id), std::move(quote), std::move(usage), std::chrono::system_clock::now()};
}

// A counter from an integral JSON number within 64 bits; anything else is a missing count.
std::optional<std::int64_t> countIn(const JsonObject& object, std::string_view key) {
    const std::optional<JsonValue> value = object.optionalMember(key);
    if (!value) {
        return std::nullopt;
    }
    if (const auto count = value->int64()) {
        return *count;
    }
    return std::nullopt;
}

// The member when it is an object.
std::optional<JsonObject> objectMember(const JsonObject& object, std::string_view key) {
    const std::optional<JsonValue> value = object.optionalMember(key);
    if (!value) {
        return std::nullopt;
    }
    if (auto member = value->object()) {
        return std::move(*member);
    }
    return std::nullopt;
}

// The document's top level when the text is JSON and that is an object.
std::optional<JsonObject> rootObject(const std::expected<nlohmann::json, JsonError>& document) {
    if (!document) {
        return std::nullopt;
    }
    if (auto root = JsonValue(*document).object()) {
        return std::move(*root);
    }
    return std::nullopt;
}

std::optional<PriceUsage> tokenUsage(std::optional<std::int64_t> input, std::optional<std::int64_t> output) {
    if (!input && !output) {
        return std::nullopt;
    }
    PriceUsage usage;
    usage.inputTokens = input;
    usage.outputTokens = output;
    return usage;
}

constexpr int kHTTPSPort = 443;

// The adapters' requests that run no model and so name none: the key checks, model lists and
// account balances, each a GET of one fixed path. Everything else is billed to a model.
bool isModelFreeOperation(ProviderType provider, std::string_view method, const URL& url) {
    if (method != "GET") {
        return false;
    }
    const std::optional<std::string> path = url.path();
    if (!path) {
        return false;
    }
    const auto is = [&](std::initializer_list<std::string_view> paths) {
        return std::ranges::find(paths, std::string_view(*path)) != paths.end();
    };
    switch (provider) {
        case ProviderType::gemini:
            return is({"/v1beta/models"});
        case ProviderType::vertex:
            return is({"/v1/publishers/google/models"});
        case ProviderType::wavespeed:
            return is({"/api/v3/models", "/api/v3/balance"});
        case ProviderType::openai:
            return is({"/v1/models"});
        case ProviderType::runway:
            return is({"/v1/organization"});
        case ProviderType::freepik:
            // Freepik has no key check of its own: the adapter lists one model's tasks.
            return is({"/v1/ai/text-to-image/flux-2-pro"});
    }
    return false;
}

// A URL reference without a scheme ("/v1/models"): a URL, but none that names where to forward.
bool isRelativeReference(std::string_view text) {
    if (text.empty() ||
        std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        return false;
    }
    const std::size_t colon = text.find(':');
    return colon == std::string_view::npos || text.find_first_of("/?#") < colon;
}

}  // namespace

namespace ProxyRequestHandler {

const std::set<std::string>& forwardedHeaders() {
    // What the adapters put on a provider request: its credential in each provider's form, the
    // body's type, Runway's version and the Gemini API's upload commands. Framing (Content-Length,
    // Transfer-Encoding) is the sending transport's to write for the body it really sends, and
    // hop-by-hop fields (Connection, Upgrade, Proxy-Authorization, ...) end at the proxy.
    static const std::set<std::string> names = {
        "authorization",
        "content-type",
        "x-runway-version",
        "x-goog-api-key",
        "x-freepik-api-key",
        "x-goog-upload-protocol",
        "x-goog-upload-command",
        "x-goog-upload-offset",
        "x-goog-upload-header-content-length",
        "x-goog-upload-header-content-type",
    };
    return names;
}

const std::set<std::string>& strippedHeaders() {
    static const std::set<std::string> names = [] {
        std::set<std::string> lowered{"host"};
        for (const std::string_view name : {ProxyHeader::originalURL, ProxyHeader::originalHost, ProxyHeader::authToken,
                                            ProxyHeader::provider, ProxyHeader::model}) {
            lowered.insert(tamsel::platform::asciiLowercased(name));
        }
        return lowered;
    }();
    return names;
}

bool isProviderHost(ProviderType provider, std::string_view host) {
    const std::string lowered = tamsel::platform::asciiLowercased(host);
    switch (provider) {
        case ProviderType::gemini:
            return lowered == "generativelanguage.googleapis.com";
        case ProviderType::vertex: {
            // Regional endpoints are "<region>-aiplatform.googleapis.com"; uploads go to Cloud Storage.
            constexpr std::string_view regional = "-aiplatform.googleapis.com";
            return lowered == "aiplatform.googleapis.com" || lowered == "storage.googleapis.com" ||
                   (lowered.size() > regional.size() && lowered.ends_with(regional));
        }
        case ProviderType::wavespeed:
            return lowered == "api.wavespeed.ai";
        case ProviderType::openai:
            return lowered == "api.openai.com";
        case ProviderType::runway:
            return lowered == "api.dev.runwayml.com";
        case ProviderType::freepik:
            return lowered == "api.freepik.com";
    }
    return false;
}

std::expected<ProxiedRequest, PipelineError> decodeHeaders(const std::map<std::string, std::string>& headers,
                                                           std::string_view method) {
    std::map<std::string, std::string> byLowerName;
    for (const auto& [name, value] : headers) {
        byLowerName.insert_or_assign(tamsel::platform::asciiLowercased(name), value);
    }
    const auto field = [&byLowerName](std::string_view name) -> const std::string* {
        const auto found = byLowerName.find(tamsel::platform::asciiLowercased(name));
        return found == byLowerName.end() ? nullptr : &found->second;
    };

    const std::string* urlText = field(ProxyHeader::originalURL);
    std::optional<URL> url = urlText ? URL::parse(*urlText) : std::nullopt;
    if (!url && !(urlText && isRelativeReference(*urlText))) {
        return std::unexpected(invalidURL("Missing or invalid X-Tolms-Original-URL header"));
    }
    if (!url || tamsel::platform::asciiLowercased(url->scheme()) != "https") {
        return std::unexpected(invalidURL("Only HTTPS URLs are allowed, got: " + *urlText));
    }

    ProxiedRequest request{.originalURL = std::move(*url), .method = std::string(method)};
    if (const std::string* provider = field(ProxyHeader::provider)) {
        request.providerType = fromRawValue<ProviderType>(*provider);
    }
    if (const std::string* model = field(ProxyHeader::model)) {
        request.modelId = *model;
    }
    // Forwarding for an unnamed provider, or to a host of another, would relay the client's
    // credential anywhere; a model the catalogue cannot price could not be billed.
    if (!request.providerType) {
        return std::unexpected(invalidURL("Missing or unknown X-Tolms-Provider header"));
    }
    const std::string_view providerName = rawValue(*request.providerType);
    // The provider's API listens on the default port only, and user info would hand the
    // provider a login of the client's choosing.
    const URL& original = request.originalURL;
    if (!isProviderHost(*request.providerType, original.host()) || original.port() != kHTTPSPort ||
        original.hasUserInfo()) {
        return std::unexpected(invalidURL("Host not allowed for " + std::string(providerName) + ", got: " + *urlText));
    }
    if (!request.modelId) {
        if (!isModelFreeOperation(*request.providerType, request.method, original)) {
            return std::unexpected(invalidURL("Missing X-Tolms-Model header for a request to " +
                                              std::string(providerName) + ": " + *urlText));
        }
    } else if (!pricedModel(*request.providerType, *request.modelId)) {
        return std::unexpected(
            invalidURL("Model not priced on " + std::string(providerName) + ": " + *request.modelId));
    }

    for (const auto& [name, value] : headers) {
        if (forwardedHeaders().contains(tamsel::platform::asciiLowercased(name))) {
            request.headers.emplace(name, value);
        }
    }
    return request;
}

std::expected<ProxiedRequest, PipelineError> decode(const URLRequest& incoming) {
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : incoming.headers.entries()) {
        headers.insert_or_assign(name, value);
    }
    auto request = decodeHeaders(headers, incoming.method());
    if (request && incoming.body) {
        request->body = *incoming.body;
    }
    return request;
}

URLRequest forward(const ProxiedRequest& request) {
    URLRequest provider;
    provider.url = request.originalURL;
    provider.httpMethod = request.method;
    provider.timeoutInterval = 60.0;
    if (request.body) {
        provider.setBody(*request.body);
    }
    for (const auto& [name, value] : request.headers) {
        provider.headers.set(name, value);
    }
    return provider;
}

std::expected<URLRequest, PipelineError> decodeAndForward(const URLRequest& incoming) {
    auto request = decode(incoming);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    return forward(*request);
}

std::expected<Bytes, PipelineError> decodeAndSend(const URLRequest& incoming, std::stop_token stop) {
    auto answer = decodeAndSendWithResponse(incoming, std::move(stop));
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return std::move(answer->body);
}

std::expected<HTTPResponseData, PipelineError> decodeAndSendWithResponse(const URLRequest& incoming,
                                                                         std::stop_token stop) {
    auto request = decodeAndForward(incoming);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    auto answer = HTTP::sendWithResponse(*request, std::move(stop));
    if (!answer) {
        return std::unexpected(PipelineError(answer.error()));
    }
    return std::move(*answer);
}

}  // namespace ProxyRequestHandler

namespace ProxyUsageExtractor {

std::optional<PriceUsage> extractUsage(std::string_view body, ProviderType provider) {
    switch (provider) {
        case ProviderType::gemini:
        case ProviderType::vertex:
            return geminiUsage(body);
        case ProviderType::openai:
            return openAIUsage(body);
        case ProviderType::wavespeed:
        case ProviderType::runway:
        case ProviderType::freepik:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<PriceUsage> openAIUsage(std::string_view body) {
    const auto document = tamsel::platform::parseJson(body);
    const std::optional<JsonObject> root = rootObject(document);
    const std::optional<JsonObject> usage = root ? objectMember(*root, "usage") : std::nullopt;
    if (!usage) {
        return std::nullopt;
    }
    std::optional<std::int64_t> input = countIn(*usage, "prompt_tokens");
    if (!input) input = countIn(*usage, "input_tokens");
    std::optional<std::int64_t> output = countIn(*usage, "completion_tokens");
    if (!output) output = countIn(*usage, "output_tokens");
    return tokenUsage(input, output);
}

std::optional<PriceUsage> geminiUsage(std::string_view body) {
    const auto document = tamsel::platform::parseJson(body);
    const std::optional<JsonObject> root = rootObject(document);
    if (!root) {
        return std::nullopt;
    }
    std::optional<JsonObject> usage;
    for (const char* outer : {"response", "metadata"}) {
        if (const std::optional<JsonObject> wrapper = objectMember(*root, outer)) {
            usage = objectMember(*wrapper, "usageMetadata");
            if (usage) break;
        }
    }
    if (!usage) usage = objectMember(*root, "usageMetadata");
    if (!usage) {
        return std::nullopt;
    }
    return tokenUsage(countIn(*usage, "promptTokenCount"), countIn(*usage, "candidatesTokenCount"));
}

}  // namespace ProxyUsageExtractor

namespace ProxyBilling {

std::optional<ProxyBillingEvent> estimate(ProviderType provider, std::string_view modelId) {
    const std::optional<PricedModel> priced = pricedModel(provider, modelId);
    if (!priced) {
        return std::nullopt;
    }
    return billingEvent(PriceQuote::Kind::estimate, provider, *priced, estimatedUsage(*priced));
}

std::optional<ProxyBillingEvent> actual(ProviderType provider, std::string_view modelId,
                                        std::string_view responseData) {
    const std::optional<PricedModel> priced = pricedModel(provider, modelId);
    if (!priced) {
        return std::nullopt;
    }
    const std::optional<PriceUsage> reported = ProxyUsageExtractor::extractUsage(responseData, provider);
    const PriceUsage usage = reported.value_or(PriceUsage::empty()).merged(estimatedUsage(*priced));
    return billingEvent(reported ? PriceQuote::Kind::actual : PriceQuote::Kind::estimate, provider, *priced, usage);
}

}  // namespace ProxyBilling

}  // namespace tolms
