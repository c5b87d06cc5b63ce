#include "tolms/providers/proxy_server.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ascii_text.hpp"
#include "platform/json.hpp"
#include "platform/percent_encoding.hpp"
#include "platform/try.hpp"
#include "tolms/models/model.hpp"
#include "tolms/models/model_registry.hpp"
#include "tolms/providers/proxy_transport.hpp"
#include "tolms/providers/strict_form.hpp"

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

// ---- what a route runs ----

using Segments = std::vector<std::string>;

// The model a request names, as the provider's API knows it.
struct NamedModel {
    std::shared_ptr<const Model> model;
    std::string remoteId;
    Segments remoteSegments;  // remoteId split at "/" (Wavespeed's "owner/name")
    // Freepik: where the model's tasks are polled, when not under its submit route.
    std::optional<Segments> pollPath;
};

// What a route of the provider's API asks of the model a request names: whether a run of that
// model sends there, and whether the API reads the model from the body (which must then name it).
struct RouteUse {
    bool runsModel = false;
    bool bodyNamesModel = false;
};

Segments split(std::string_view text) {
    Segments pieces;
    while (true) {
        const std::size_t slash = text.find('/');
        pieces.emplace_back(text.substr(0, slash));
        if (slash == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(slash + 1);
    }
}

std::optional<NamedModel> namedModel(ProviderType provider, std::string_view name) {
    std::shared_ptr<const Model> model = ModelRegistry::model(name);
    const auto* configurable = dynamic_cast<const ProviderConfigurableModel*>(model.get());
    if (configurable == nullptr) {
        return std::nullopt;
    }
    const std::optional<ProviderModelConfig> config = configurable->providerConfig(provider);
    if (!config) {
        return std::nullopt;
    }
    NamedModel named{std::move(model), config->modelId(), split(config->modelId()), std::nullopt};
    if (const std::optional<std::string> poll = configurable->freepikPollPath()) {
        named.pollPath = split(*poll);
    }
    return named;
}

// Whether `path` holds exactly `pattern`, where an empty pattern segment stands for any id.
bool matches(const Segments& path, std::initializer_list<std::string_view> pattern) {
    if (path.size() != pattern.size()) {
        return false;
    }
    auto segment = path.begin();
    for (const std::string_view expected : pattern) {
        if (expected.empty() ? segment->empty() : *segment != expected) {
            return false;
        }
        ++segment;
    }
    return true;
}

// Whether `path` continues with `part` from `at` on.
bool continuesWith(const Segments& path, std::size_t at, const Segments& part) {
    return path.size() >= at + part.size() && std::equal(part.begin(), part.end(), path.begin() + at);
}

// Google's "<model>:<method>" segment for the model and one of the methods.
bool isModelMethod(std::string_view segment, const NamedModel& named, std::initializer_list<std::string_view> methods) {
    if (!segment.starts_with(named.remoteId) || segment.size() <= named.remoteId.size() ||
        segment[named.remoteId.size()] != ':') {
        return false;
    }
    return std::ranges::find(methods, segment.substr(named.remoteId.size() + 1)) != methods.end();
}

RouteUse openAIRoute(std::string_view method, const Segments& path, const NamedModel& named) {
    const OutputConstraints& outputs = named.model->outputConstraints();
    if (method == "POST") {
        if (matches(path, {"v1", "chat", "completions"})) {
            return {outputs.canOutputText(), true};
        }
        if (matches(path, {"v1", "images", "generations"}) || matches(path, {"v1", "images", "edits"})) {
            return {outputs.canOutputImage(), true};
        }
        if (matches(path, {"v1", "videos"})) {
            return {outputs.canOutputVideo(), true};
        }
    } else if (method == "GET" &&
               (matches(path, {"v1", "videos", ""}) || matches(path, {"v1", "videos", "", "content"}))) {
        return {outputs.canOutputVideo(), false};
    }
    return {};
}

RouteUse runwayRoute(std::string_view method, const Segments& path, const NamedModel& named) {
    const OutputConstraints& outputs = named.model->outputConstraints();
    if (method == "POST") {
        if (matches(path, {"v1", "text_to_image"})) {
            return {outputs.canOutputImage(), true};
        }
        if (matches(path, {"v1", "text_to_video"}) || matches(path, {"v1", "image_to_video"}) ||
            matches(path, {"v1", "video_to_video"})) {
            return {outputs.canOutputVideo(), true};
        }
        return {matches(path, {"v1", "uploads"}), false};
    }
    return {method == "GET" && matches(path, {"v1", "tasks", ""}), false};
}

RouteUse wavespeedRoute(std::string_view method, const Segments& path, const NamedModel& named) {
    if (method == "GET") {
        return {matches(path, {"api", "v3", "predictions", "", "result"}), false};
    }
    if (method != "POST") {
        return {};
    }
    if (matches(path, {"api", "v3", "media", "upload", "binary"})) {
        return {true, false};
    }
    // The model's own route: its id, then at most the operation ("text-to-image", "edit").
    const std::size_t afterModel = 2 + named.remoteSegments.size();
    const bool runs = path.size() > 2 && path[0] == "api" && path[1] == "v3" &&
                      continuesWith(path, 2, named.remoteSegments) &&
                      (path.size() == afterModel || (path.size() == afterModel + 1 && !path.back().empty()));
    return {runs, false};
}

RouteUse freepikRoute(std::string_view method, const Segments& path, const NamedModel& named) {
    // A submit route is "v1/ai/<kind>/<model>", its last segment the model's id, alone or with the
    // resolution after a "-" ("seedance-1-5-pro-720p"); its tasks are polled one segment below it,
    // or below the model's own poll path.
    const auto isSubmitRoute = [&](const Segments& route) {
        if (route.size() != 4 || route[0] != "v1" || route[1] != "ai" || route[2].empty()) {
            return false;
        }
        const std::string& last = route[3];
        return last == named.remoteId ||
               (last.size() > named.remoteId.size() + 1 && last.starts_with(named.remoteId + "-"));
    };
    if (method == "POST") {
        return {isSubmitRoute(path), false};
    }
    if (method != "GET" || path.size() < 2 || path.back().empty()) {
        return {};
    }
    const Segments below(path.begin(), path.end() - 1);
    return {isSubmitRoute(below) || (named.pollPath && below == *named.pollPath), false};
}

RouteUse geminiRoute(std::string_view method, const Segments& path, const NamedModel& named) {
    if (method == "POST") {
        if (matches(path, {"upload", "v1beta", "files"})) {
            return {true, false};
        }
        return {path.size() == 3 && path[0] == "v1beta" && path[1] == "models" &&
                    isModelMethod(path[2], named, {"generateContent", "predictLongRunning"}),
                false};
    }
    if (method != "GET") {
        return {};
    }
    if (matches(path, {"v1beta", "models", "", "operations", ""})) {
        return {path[2] == named.remoteId, false};
    }
    // A generated video, fetched from the file store.
    return {matches(path, {"v1beta", "files", ""}) && path[2].ends_with(":download"), false};
}

RouteUse vertexRoute(std::string_view method, const Segments& path, const NamedModel& named, std::string_view host) {
    if (host == "storage.googleapis.com") {
        // Inputs go up to the configured bucket; videos come down from where the service wrote them.
        if (method == "POST") {
            return {matches(path, {"upload", "storage", "v1", "b", "", "o"}), false};
        }
        return {method == "GET" && path.size() >= 2 && std::ranges::none_of(path, &std::string::empty), false};
    }
    return {method == "POST" &&
                matches(path, {"v1", "projects", "", "locations", "", "publishers", "google", "models", ""}) &&
                isModelMethod(path[8], named, {"generateContent", "predictLongRunning", "fetchPredictOperation"}),
            false};
}

// Whether a server may read the (decoded) path segment as a step ("." or "..") or as more than
// one segment: an escaped "/", a backslash, which some servers read as "/", a step followed by a
// path parameter (";..."), which some servers drop, or any of these escaped once more, which a
// server that decodes twice finds.
bool mayStepOrSplit(std::string_view segment) {
    if (segment.find_first_of("/\\") != std::string_view::npos) {
        return true;
    }
    const std::string_view bare = segment.substr(0, segment.find(';'));
    if (bare == "." || bare == "..") {
        return true;
    }
    if (segment.find('%') == std::string_view::npos) {
        return false;
    }
    const std::optional<std::string> decoded = tamsel::platform::percentDecode(segment);
    return decoded && *decoded != segment && mayStepOrSplit(*decoded);
}

// How the request's route is tied to the named model. A path with a segment a server may resolve
// as a step, written so that no client resolves it, or read as two segments, may lead a server to
// another route: it is no route of any model.
RouteUse routeUse(ProviderType provider, std::string_view method, const URL& url, const NamedModel& named) {
    const std::optional<Segments> path = url.pathSegments();
    if (!path || std::ranges::any_of(*path, mayStepOrSplit)) {
        return {};
    }
    switch (provider) {
        case ProviderType::openai:
            return openAIRoute(method, *path, named);
        case ProviderType::runway:
            return runwayRoute(method, *path, named);
        case ProviderType::wavespeed:
            return wavespeedRoute(method, *path, named);
        case ProviderType::freepik:
            return freepikRoute(method, *path, named);
        case ProviderType::gemini:
            return geminiRoute(method, *path, named);
        case ProviderType::vertex:
            return vertexRoute(method, *path, named, url.host());
    }
    return {};
}

// ---- the model a body names ----

// The value of a header field, whatever the letter case of its name.
std::optional<std::string> fieldValue(const std::map<std::string, std::string>& headers, std::string_view name) {
    for (const auto& [received, value] : headers) {
        if (tamsel::platform::equalsIgnoringAsciiCase(received, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// Whether some reader takes a member or field of this name for the model: some match names
// without regard to case.
bool mayNameModel(std::string_view name) {
    return tamsel::platform::equalsIgnoringAsciiCase(name, "model");
}

std::unexpected<std::string> readAsModel(std::string_view name) {
    return std::unexpected("a field some servers read as model: " + std::string(name));
}

// The values of the form's "model" fields. Some form readers also make a list of the fields whose
// name ends in brackets ("model[]").
std::expected<std::vector<std::string>, std::string> formModels(std::string_view contentType, std::string_view body) {
    const std::vector<StrictForm::Part> parts = TAMSEL_TRY(StrictForm::parts(contentType, body));
    std::vector<std::string> values;
    for (const StrictForm::Part& part : parts) {
        if (!part.name || !mayNameModel(std::string_view(*part.name).substr(0, part.name->find('[')))) {
            continue;
        }
        if (*part.name != "model") {
            return readAsModel(*part.name);
        }
        if (part.isFile) {
            return std::unexpected("a model field sent as a file");
        }
        values.emplace_back(part.content);
    }
    return values;
}

// The values of the top-level "model" members of a JSON object (a text may hold the name twice,
// and readers differ in which of the two counts); none when the body is no JSON object.
std::expected<std::vector<std::string>, std::string> jsonModels(std::string_view body) {
    const auto document = tamsel::platform::parseJson(body);
    if (!document || !document->is_object()) {
        return {};
    }
    std::vector<std::string> values;
    std::optional<std::string> otherCase;
    bool modelNext = false;
    // Checked by the strict reader above; this pass only sees every member as written.
    const nlohmann::json walked = nlohmann::json::parse(
        body,
        [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
            if (event == nlohmann::json::parse_event_t::key) {
                modelNext = depth == 1 && parsed == "model";
                if (depth == 1 && !modelNext && !otherCase && mayNameModel(parsed.get<std::string>())) {
                    otherCase = parsed.get<std::string>();
                }
            } else if (event == nlohmann::json::parse_event_t::value && modelNext && depth == 1) {
                values.push_back(parsed.is_string() ? parsed.get<std::string>() : parsed.dump());
                modelNext = false;
            }
            return true;
        },
        false);
    (void)walked;
    if (otherCase) {
        return readAsModel(*otherCase);
    }
    return values;
}

// The one model the request's body names, by its content type: a multipart form's "model" field,
// or a JSON object's "model" member (a JSON type or none); nothing when it names none, or more
// than one. An error, with its reason, for another type or when not every common reader would
// find the same fields.
std::expected<std::optional<std::string>, std::string> bodyModel(const ProxiedRequest& request) {
    if (!request.body) {
        return std::nullopt;
    }
    const std::string contentType = fieldValue(request.headers, "content-type").value_or("");
    const std::string type = StrictForm::mediaType(contentType);
    std::vector<std::string> models;
    if (type == "multipart/form-data") {
        models = TAMSEL_TRY(formModels(contentType, *request.body));
    } else if (type.empty() || type == "application/json" || type.ends_with("+json")) {
        models = TAMSEL_TRY(jsonModels(*request.body));
    } else {
        // A server reads such a body its own way (as URL-encoded fields, say), not as the JSON
        // read here.
        return std::unexpected("a body of type " + type + ", neither JSON nor a form");
    }
    if (models.size() != 1) {
        return std::nullopt;
    }
    return models.front();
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

namespace {

// A request whose fields passed, with what its route asks of the model it names (nothing for a
// request that runs no model).
struct CheckedRequest {
    ProxiedRequest request;
    std::optional<NamedModel> named;
    RouteUse route;
};

std::expected<CheckedRequest, PipelineError> checkHeaders(const std::map<std::string, std::string>& headers,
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
    const bool modelFree = isModelFreeOperation(*request.providerType, request.method, original);
    std::optional<NamedModel> named;
    RouteUse route;
    if (!request.modelId) {
        if (!modelFree) {
            return std::unexpected(invalidURL("Missing X-Tolms-Model header for a request to " +
                                              std::string(providerName) + ": " + *urlText));
        }
    } else if (!pricedModel(*request.providerType, *request.modelId)) {
        return std::unexpected(
            invalidURL("Model not priced on " + std::string(providerName) + ": " + *request.modelId));
    } else if (!modelFree) {
        // The proxy bills the model the client names: a cheap one named on an expensive model's
        // route would have the expensive one run at the cheap one's price.
        named = namedModel(*request.providerType, *request.modelId);
        if (named) {
            route = routeUse(*request.providerType, request.method, original, *named);
        }
        if (!route.runsModel) {
            return std::unexpected(invalidURL("Route not allowed for " + std::string(providerName) + " model " +
                                              *request.modelId + ", got: " + request.method + " " + *urlText));
        }
    }

    for (const auto& [name, value] : headers) {
        if (forwardedHeaders().contains(tamsel::platform::asciiLowercased(name))) {
            request.headers.emplace(name, value);
        }
    }
    return CheckedRequest{std::move(request), std::move(named), route};
}

}  // namespace

std::expected<ProxiedRequest, PipelineError> decodeHeaders(const std::map<std::string, std::string>& headers,
                                                           std::string_view method) {
    auto checked = TAMSEL_TRY(checkHeaders(headers, method));
    return std::move(checked.request);
}

std::expected<ProxiedRequest, PipelineError> decode(const URLRequest& incoming) {
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : incoming.headers.entries()) {
        headers.insert_or_assign(name, value);
    }
    auto checked = TAMSEL_TRY(checkHeaders(headers, incoming.method()));
    ProxiedRequest& request = checked.request;
    if (incoming.body) {
        request.body = *incoming.body;
    }
    // Where the API reads the model from the body, that is the model that runs.
    if (checked.route.bodyNamesModel) {
        const auto read = bodyModel(request);
        if (!read) {
            return std::unexpected(invalidURL("Request body cannot be read one way only: " + read.error()));
        }
        const std::optional<std::string>& inBody = *read;
        if (inBody != checked.named->remoteId) {
            return std::unexpected(
                invalidURL("Request body names " + (inBody ? "model " + *inBody : std::string("no single model")) +
                           " where X-Tolms-Model " + *request.modelId + " needs " + checked.named->remoteId));
        }
    }
    return std::move(request);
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
    auto request = TAMSEL_TRY(decode(incoming));
    return forward(request);
}

std::expected<Bytes, PipelineError> decodeAndSend(const URLRequest& incoming, std::stop_token stop) {
    auto answer = TAMSEL_TRY(decodeAndSendWithResponse(incoming, std::move(stop)));
    return std::move(answer.body);
}

std::expected<HTTPResponseData, PipelineError> decodeAndSendWithResponse(const URLRequest& incoming,
                                                                         std::stop_token stop) {
    auto request = TAMSEL_TRY(decodeAndForward(incoming));
    return tamsel::platform::transformError<PipelineError>(HTTP::sendWithResponse(request, std::move(stop)));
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
