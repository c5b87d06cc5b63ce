#pragma once

// The one place where the application's OpenAI jobs meet the OpenAI REST API. The credential is
// fixed when the interactor is made: with the user's own key a request goes to the OpenAI base
// ("/v1"), with the Vantapass to the maker's proxy ("/proxy/openai/v1/") with the pass's bearer
// and the metering headers the proxy prices the request by. One interactor serves one run of an
// executor:
//
//   auto interactor = OpenAIAPIInteractor::makeForOpenAI(accounts);  // main thread
//   auto request = interactor->makeJSONRequest("chat/completions", body, "gpt-4o");
//   auto reply = interactor->send<tolms::OpenAIChatResponse>(*request, stop);   // worker thread
//
// Building reads only the fixed credential; sending and downloading block and may run at the
// same time from several threads. No request is retried.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "accounts/api_authenticator.hpp"
#include "accounts/request_helpers.hpp"
#include "accounts/service_error.hpp"
#include "platform/enum_text.hpp"
#include "platform/logger.hpp"
#include "platform/media_types.hpp"
#include "records/error_value.hpp"
#include "records/job_errors.hpp"
#include "tolms/core/url.hpp"
#include "tolms/core/url_request.hpp"

namespace tamsel::clients {

// The metering headers the maker's proxy reads; the raw value is the header name.
enum class OpenAIProxyHeader {
    modelName,
    inputImageFidelity,
    outputVideoSeconds,
    outputVideoSize,
    outputImageSize,
    outputImageQuality,
};

constexpr auto enumCases(OpenAIProxyHeader) {
    using H = OpenAIProxyHeader;
    return std::array{
        std::pair{H::modelName, std::string_view("x-tamsel-model")},
        std::pair{H::inputImageFidelity, std::string_view("x-tamsel-openai-input-image-fidelity")},
        std::pair{H::outputVideoSeconds, std::string_view("x-tamsel-output-video-seconds")},
        std::pair{H::outputVideoSize, std::string_view("x-tamsel-openai-output-video-size")},
        std::pair{H::outputImageSize, std::string_view("x-tamsel-openai-output-image-size")},
        std::pair{H::outputImageQuality, std::string_view("x-tamsel-openai-output-image-quality")},
    };
}

using OpenAIProxyHeaders = std::map<OpenAIProxyHeader, std::string>;

// Namespace of the OpenAI client's status error.
struct OpenAIService {
    class APIError {
    public:
        enum class Case {
            requestBodyEncodingError,
            networkError,
            httpError,
            jsonDecodingError,
            invalidURL,
            noDataReceived,
            noChoicesInResponse,
            noMessageInChoice,
            noContentInMessage,
        };

        static APIError requestBodyEncodingError(records::ErrorValue error);
        static APIError networkError(records::ErrorValue error);
        // `data` is the reply body, when there was one.
        static APIError httpError(std::int64_t statusCode, std::optional<std::string> data);
        static APIError jsonDecodingError(records::ErrorValue error, std::optional<std::string> data);
        static APIError invalidURL() { return APIError(Case::invalidURL); }
        static APIError noDataReceived() { return APIError(Case::noDataReceived); }
        static APIError noChoicesInResponse() { return APIError(Case::noChoicesInResponse); }
        static APIError noMessageInChoice() { return APIError(Case::noMessageInChoice); }
        static APIError noContentInMessage() { return APIError(Case::noContentInMessage); }

        Case errorCase() const { return case_; }
        std::int64_t statusCode() const { return statusCode_; }
        const std::optional<std::string>& data() const { return data_; }
        const std::optional<records::ErrorValue>& underlying() const { return underlying_; }

        // "HTTP error: Status code 401." and the like.
        std::string message() const;

        friend bool operator==(const APIError&, const APIError&) = default;

    private:
        explicit APIError(Case c) : case_(c) {}

        Case case_ = Case::invalidURL;
        std::int64_t statusCode_ = 0;
        std::optional<std::string> data_;
        std::optional<records::ErrorValue> underlying_;
    };
};

// What a send or a download fails with: the status error, or a job error for everything else
// (transport failures, unreadable replies).
using OpenAIInteractorError = std::variant<OpenAIService::APIError, records::LLMError>;

// The user-facing text of either kind.
std::string describe(const OpenAIInteractorError& error);

class OpenAIAPIInteractor {
public:
    // The OpenAI API base, "/v1", no trailing slash.
    static constexpr std::string_view kAPIBase = "https://api.openai.com/v1";
    // The maker's proxy for OpenAI, ending in a slash.
    static constexpr std::string_view kProxyPath = "/proxy/openai/v1/";

    struct Options {
        tolms::URL apiBase;
        tolms::URL proxyBase;
        const accounts::ServiceLoader* loader = nullptr;
        // Where downloads are written before the caller moves them.
        std::filesystem::path downloadFolder;
    };

    // The built-in bases unless TAMSEL_OPENAI_BASE_URL / TAMSEL_PROXY_BASE_URL point elsewhere,
    // the shared service loader and the system's temporary folder.
    static Options defaultOptions();

    explicit OpenAIAPIInteractor(accounts::APIAuthenticator authenticator, Options options = defaultOptions());

    // The OpenAI credential of this moment, or nothing when the user has neither a key nor a pass
    // that pays for OpenAI. Main thread.
    static std::optional<OpenAIAPIInteractor> makeForOpenAI(const accounts::AccountServices& services,
                                                            Options options = defaultOptions());

    struct Authorization {
        tolms::URL base;
        // Sets "Authorization" on a copy of the request; the bearer is built anew on each call.
        std::function<tolms::URLRequest(tolms::URLRequest)> sign;
    };
    // The base and signer of the credential; a credential that needs none gives notFound.
    [[nodiscard]] std::expected<Authorization, accounts::ServiceError> authorization() const;

    // The path, trimmed, with one leading "/" dropped, appended to the base; a path that is itself
    // an absolute URL stands for itself.
    static tolms::URL url(std::string_view path, const tolms::URL& base);

    // Sets "x-tamsel-model" and the extra metering headers.
    static tolms::URLRequest applyProxyHeaders(tolms::URLRequest request, std::string_view model,
                                               const OpenAIProxyHeaders& extra = {});

    // POST with the value's JSON as body.
    template <class Body>
    [[nodiscard]] accounts::ServiceRequest makeJSONRequest(std::string_view path, const Body& body,
                                                           std::string_view model,
                                                           const OpenAIProxyHeaders& extra = {}) const;
    // POST multipart/form-data, the form read while it is sent: parts with shared bytes or files
    // on disk go out from where they are.
    [[nodiscard]] accounts::ServiceRequest makeMultipartRequest(std::string_view path,
                                                                const std::vector<tolms::HTTP::MultipartPart>& parts,
                                                                const std::string& boundary, std::string_view model,
                                                                const OpenAIProxyHeaders& extra = {}) const;
    [[nodiscard]] accounts::ServiceRequest makeGETRequest(std::string_view path, std::string_view model,
                                                          const OpenAIProxyHeaders& extra = {}) const;

    // Sends and decodes a 2xx reply as T (T::fromJson). Another status gives httpError with the
    // body; a transfer failure networkError, a reply that does not decode jsonParsingFailed
    // "Could not parse response from OpenAI", anything else unknown "Unexpected error
    // interacting with OpenAI".
    template <class T>
    [[nodiscard]] std::expected<T, OpenAIInteractorError> send(const tolms::URLRequest& request,
                                                               std::stop_token stop = {}) const;
    // Sends and gives the raw 2xx body.
    [[nodiscard]] std::expected<std::string, OpenAIInteractorError> sendForBody(const tolms::URLRequest& request,
                                                                                std::stop_token stop = {}) const;
    // Streams a 2xx reply into a temporary file the caller moves or removes; another status gives
    // httpError with the start of the reply's body, and a reply whose bytes are no media of the
    // `expected` kind (a captive portal's page) unexpectedResponse; both leave no file.
    [[nodiscard]] std::expected<std::filesystem::path, OpenAIInteractorError> download(const tolms::URLRequest& request,
                                                                                       platform::MediaKind expected,
                                                                                       std::stop_token stop = {}) const;

    const accounts::APIAuthenticator& authenticator() const { return authenticator_; }
    const platform::Logger& logger() const { return logger_; }

private:
    [[nodiscard]] accounts::ServiceRequest authorizedRequest(std::string_view path, std::string_view model,
                                                             const OpenAIProxyHeaders& extra) const;

    platform::Logger logger_;
    accounts::APIAuthenticator authenticator_;
    Options options_;
};

// "Could not parse response from OpenAI" as a job error.
records::LLMError openAIParseFailure();

template <class Body>
accounts::ServiceRequest OpenAIAPIInteractor::makeJSONRequest(std::string_view path, const Body& body,
                                                              std::string_view model,
                                                              const OpenAIProxyHeaders& extra) const {
    auto request = authorizedRequest(path, model, extra);
    if (!request) {
        return request;
    }
    request->httpMethod = "POST";
    return accounts::jsonBody(body)(std::move(*request));
}

template <class T>
std::expected<T, OpenAIInteractorError> OpenAIAPIInteractor::send(const tolms::URLRequest& request,
                                                                  std::stop_token stop) const {
    // Copied, not moved, up: GCC 12 warns of an uninitialized status error where this variant is moved.
    auto body = sendForBody(request, std::move(stop));
    if (!body) {
        return std::unexpected(body.error());
    }
    auto decoded = tolms::HTTP::decodeJSON<T>(std::make_shared<const tolms::Bytes>(std::move(*body)));
    if (!decoded) {
        return std::unexpected(openAIParseFailure());
    }
    return std::move(*decoded);
}

}  // namespace tamsel::clients
