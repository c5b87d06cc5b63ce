/*
 * Builds, signs and sends requests to OpenAI, either directly with the user's key or through the
 * proxy with a pass. Each builder first obtains an authorized request, where credential, base
 * address and signature are settled together, and then adds the method and, for a POST, the body.
 * Sending and downloading take such a finished request and sort the outcome into a status error
 * carrying the reply's body or a job error. The interactor's methods do not change its state, so
 * the credential chosen at construction holds for all its requests.
 */
#include "clients/openai_runway/openai_interactor.hpp"

#include <system_error>

#include <fmt/format.h>

#include "accounts/service_endpoints.hpp"
#include "jobs/api_exchange_capture.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"

namespace tamsel::clients {

namespace fs = std::filesystem;
using accounts::ServiceError;
using accounts::ServiceRequest;
using records::ErrorValue;
using records::LLMError;

namespace {

LLMError unexpectedFailure() {
    return LLMError::unknown("Unexpected error interacting with OpenAI");
}

tolms::URL builtIn(std::string_view text) {
    return *tolms::URL::parse(text);
}

}  // namespace

// --- OpenAIService::APIError ---

using APIError = OpenAIService::APIError;

// These factories fill only the fields their case has; the others keep their defaults, so the
// status code reads 0 for any case but httpError.
APIError APIError::requestBodyEncodingError(ErrorValue error) {
    APIError value(Case::requestBodyEncodingError);
    value.underlying_ = std::move(error);
    return value;
}

APIError APIError::networkError(ErrorValue error) {
    APIError value(Case::networkError);
    value.underlying_ = std::move(error);
    return value;
}

APIError APIError::httpError(std::int64_t statusCode, std::optional<std::string> data) {
    APIError value(Case::httpError);
    value.statusCode_ = statusCode;
    value.data_ = std::move(data);
    return value;
}

APIError APIError::jsonDecodingError(ErrorValue error, std::optional<std::string> data) {
    APIError value(Case::jsonDecodingError);
    value.underlying_ = std::move(error);
    value.data_ = std::move(data);
    return value;
}

// The text for an HTTP error names only the status. The reply's body is left out of it and has to
// be read through data().
std::string APIError::message() const {
    const std::string underlying = underlying_ ? underlying_->description : std::string();
    switch (case_) {
        case Case::requestBodyEncodingError:
            return "Failed to encode request body: " + underlying;
        case Case::networkError:
            return "Network error: " + underlying;
        case Case::httpError:
            return fmt::format("HTTP error: Status code {}.", statusCode_);
        case Case::jsonDecodingError:
            return "Failed to decode JSON response: " + underlying;
        case Case::invalidURL:
            return "Invalid API endpoint URL.";
        case Case::noDataReceived:
            return "No data received from the server.";
        case Case::noChoicesInResponse:
            return "API response contained no choices.";
        case Case::noMessageInChoice:
            return "API response choice contained no message.";
        case Case::noContentInMessage:
            return "API response message contained no content.";
    }
    return {};
}

// Works without telling the two kinds apart because both offer message(); a further alternative in
// the variant would need it too.
std::string describe(const OpenAIInteractorError& error) {
    return std::visit([](const auto& value) { return value.message(); }, error);
}

LLMError openAIParseFailure() {
    return LLMError::jsonParsingFailed("Could not parse response from OpenAI");
}

// --- OpenAIAPIInteractor ---

OpenAIAPIInteractor::Options OpenAIAPIInteractor::defaultOptions() {
    const auto& endpoints = accounts::ServiceEndpoints::current();
    std::string proxy = endpoints.proxy;
    // The proxy path begins with a slash, so trailing ones are removed first: a base ending in
    // "//" loses both and is joined with exactly one.
    while (proxy.ends_with('/')) {
        proxy.pop_back();
    }
    // This overload reports failure through the code instead of throwing; the code is not looked
    // at, and a failed lookup gives an empty folder path.
    std::error_code ignored;
    return Options{
        endpoints.openAI.value_or(builtIn(kAPIBase)),
        builtIn(proxy + std::string(kProxyPath)),
        &accounts::serviceLoader(),
        fs::temp_directory_path(ignored),
    };
}

OpenAIAPIInteractor::OpenAIAPIInteractor(accounts::APIAuthenticator authenticator, Options options)
    : logger_(platform::Logger::defaultSubsystem("com.kivoden"), "OpenAIAPIInteractor"),
      authenticator_(std::move(authenticator)),
      options_(std::move(options)) {}

std::optional<OpenAIAPIInteractor> OpenAIAPIInteractor::makeForOpenAI(const accounts::AccountServices& services,
                                                                      Options options) {
    auto credential = accounts::APIAuthenticator::forProvider(records::APIService::openAI, services);
    if (!credential) {
        return std::nullopt;
    }
    return OpenAIAPIInteractor(std::move(*credential), std::move(options));
}

// Base and signer are chosen together, so the user's key goes with the OpenAI base and the pass
// with the proxy base. Both signers capture their credential by value and therefore stay usable
// after the interactor is gone.
std::expected<OpenAIAPIInteractor::Authorization, ServiceError> OpenAIAPIInteractor::authorization() const {
    if (const auto* key = authenticator_.asProviderKey()) {
        return Authorization{options_.apiBase, [value = "Bearer " + key->key](tolms::URLRequest request) {
                                 return accounts::withHeader(std::move(request), "Authorization", value);
                             }};
    }
    if (const auto* coupon = authenticator_.asTamselCoupon()) {
        return Authorization{options_.proxyBase, [pass = *coupon](tolms::URLRequest request) {
                                 return accounts::withHeader(std::move(request), "Authorization", pass.authorization());
                             }};
    }
    return std::unexpected(ServiceError::notFound());
}

tolms::URL OpenAIAPIInteractor::url(std::string_view path, const tolms::URL& base) {
    std::string_view trimmed = platform::trimmedWhitespace(path);
    // Only text with a scheme counts as absolute. "/images/edits" has none, loses its slash and
    // becomes "images/edits" under the base, while a second leading slash would stay.
    if (auto absolute = tolms::URL::parse(trimmed); absolute && !absolute->scheme().empty()) {
        return *absolute;
    }
    if (trimmed.starts_with('/')) {
        trimmed.remove_prefix(1);
    }
    return base.appendingPath(trimmed);
}

tolms::URLRequest OpenAIAPIInteractor::applyProxyHeaders(tolms::URLRequest request, std::string_view model,
                                                         const OpenAIProxyHeaders& extra) {
    // The model is set before the extra headers, so a modelName entry among the extras is applied
    // after it.
    request.headers.set(platform::rawValue(OpenAIProxyHeader::modelName), std::string(model));
    for (const auto& [header, value] : extra) {
        request.headers.set(platform::rawValue(header), value);
    }
    return request;
}

ServiceRequest OpenAIAPIInteractor::authorizedRequest(std::string_view path, std::string_view model,
                                                      const OpenAIProxyHeaders& extra) const {
    // The order matters: the base comes from the credential, the target is resolved against it and
    // checked, and only then is the request signed.
    auto authorized = TAMSEL_TRY(authorization());
    const tolms::URL target = url(path, authorized.base);
    // A full URL in place of a path (one a reply named, say) must not carry the credential to
    // another server.
    if (!target.sameOrigin(authorized.base)) {
        return std::unexpected(ServiceError::invalidUrl());
    }
    auto request = accounts::makeRequest(target.absoluteString());
    if (!request) {
        return request;
    }
    tolms::URLRequest signedRequest = authorized.sign(std::move(*request));
    // Metering headers go out only with a pass. With the user's own key the model and extras are
    // ignored here, so callers can pass them in either case.
    if (authenticator_.asTamselCoupon()) {
        signedRequest = applyProxyHeaders(std::move(signedRequest), model, extra);
    }
    return signedRequest;
}

ServiceRequest OpenAIAPIInteractor::makeMultipartRequest(std::string_view path,
                                                         const std::vector<tolms::HTTP::MultipartPart>& parts,
                                                         const std::string& boundary, std::string_view model,
                                                         const OpenAIProxyHeaders& extra) const {
    // A part's file that cannot be read ends the request here: a form built without it would
    // send the provider something else than the person chose.
    auto stream = tolms::HTTP::multipartStream(parts, boundary);
    // Comes before authorization, so an unreadable file is the error reported even when the
    // credential would fail as well.
    if (!stream) {
        return std::unexpected(
            ServiceError::encodingError("A file of the request could not be read: " + stream.error().message()));
    }
    auto request = authorizedRequest(path, model, extra);
    if (!request) {
        return request;
    }
    request->httpMethod = "POST";
    // The stream is a function that takes the request and returns it with the form attached, so it
    // is applied last, once address, signature and method are set.
    return (*stream)(std::move(*request));
}

ServiceRequest OpenAIAPIInteractor::makeGETRequest(std::string_view path, std::string_view model,
                                                   const OpenAIProxyHeaders& extra) const {
    auto request = authorizedRequest(path, model, extra);
    if (!request) {
        return request;
    }
    request->httpMethod = "GET";
    return request;
}

std::expected<std::string, OpenAIInteractorError> OpenAIAPIInteractor::sendForBody(const tolms::URLRequest& request,
                                                                                   std::stop_token stop) const {
    auto exchange = TAMSEL_TRY_OR(options_.loader->data(request, std::move(stop)), jobs::transferError);
    const auto& http = exchange.response.http;
    if (!http) {
        return std::unexpected(unexpectedFailure());
    }
    if (!http->succeeded()) {
        // The body moves into the error so that the caller can still record what the provider
        // answered.
        return std::unexpected(APIError::httpError(http->statusCode, std::move(exchange.body)));
    }
    // The body is a member of a local object and would be copied on return without the explicit
    // move.
    return std::move(exchange.body);
}

std::expected<fs::path, OpenAIInteractorError> OpenAIAPIInteractor::download(const tolms::URLRequest& request,
                                                                             platform::MediaKind expected,
                                                                             std::stop_token stop) const {
    // A download carries the result the person waited for: it may take as long as one.
    auto fetched = TAMSEL_TRY_OR(
        options_.loader->download(accounts::waitingForResult(request), options_.downloadFolder, std::move(stop)),
        jobs::transferError);
    // Refers into the fetched result, which has to stay alive until the status code has been read
    // below.
    const auto& http = fetched.response.http;
    if (!http || !http->succeeded()) {
        // A refusal's body is the provider's explanation ("Video content has expired."); it was
        // streamed to the file like a video would have been, so only its start is read back.
        std::optional<std::string> body;
        if (http) {
            // The explanation must be read before the file is removed below. An empty one leaves
            // the body absent, so the error does not carry an empty string.
            if (std::string text = accounts::refusedDownloadBody(fetched.location); !text.empty()) {
                body = std::move(text);
            }
        }
        // Removal comes before the two error returns so that neither leaves a file behind. A
        // failed removal does not throw and does not replace the error being reported.
        std::error_code ignored;
        fs::remove(fetched.location, ignored);
        if (!http) {
            return std::unexpected(unexpectedFailure());
        }
        return std::unexpected(APIError::httpError(http->statusCode, std::move(body)));
    }
    // A success status alone is not enough: the file's type must be recognized and of the wanted
    // kind. A web page answered with status 200 is refused, and so is a PNG where a video was
    // expected.
    if (const platform::MediaType* content = platform::mediaTypeOfFile(fetched.location);
        content == nullptr || content->kind != expected) {
        std::error_code ignored;
        fs::remove(fetched.location, ignored);
        return std::unexpected(LLMError::unexpectedResponse(expected == platform::MediaKind::image
                                                                ? "OpenAI download is not an image"
                                                                : "OpenAI download is not a video"));
    }
    return fetched.location;
}

}  // namespace tamsel::clients
