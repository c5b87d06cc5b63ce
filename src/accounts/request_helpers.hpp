#pragma once

// Request helpers of the application's own service clients (the Gemini and OpenAI clients, the
// Vantapass look-ups): build a request, add headers and a JSON body, send it through the one shared
// loader and decode the answer. Every failure on that road is a ServiceError. The requests are the
// provider library's URLRequest values and go out through its libcurl transport.
//
//   auto request = chain(makeRequest(url), {jsonBody(body)});
//   auto reply = request ? sendAndDecode<Reply>(*request, stop) : std::unexpected(request.error());
//
// Sending blocks: call it on a worker thread, never on the main thread.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "accounts/service_error.hpp"
#include "platform/clock.hpp"
#include "platform/json.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "tolms/core/http.hpp"
#include "tolms/core/json_fields.hpp"
#include "tolms/core/transport.hpp"
#include "tolms/core/url_request.hpp"

namespace tamsel::accounts {

using ServiceRequest = std::expected<tolms::URLRequest, ServiceError>;
// Takes a request and gives a new one or a failure; chains stop at the first failure.
using ServiceRequestModifier = std::function<ServiceRequest(tolms::URLRequest)>;

// How long the application's provider clients wait. A request's own time-out bounds how long no
// byte may move: the 60 seconds makeRequest gives suit a reply that comes at once by its nature (a
// key check, a model list, a status poll), while a provider sends nothing of a generation's reply
// until the work is done and may take minutes for it, and a download carries a result a person
// waited for: those wait kFurtherDataTimeout. No transfer takes longer than kResourceTimeout.
inline constexpr std::chrono::seconds kFurtherDataTimeout{300};
inline constexpr std::chrono::seconds kResourceTimeout{600};

// The factor every time-out of the application's clients is multiplied by: 1, or the number the
// environment variable TAMSEL_TIMEOUT_SCALE holds, with which tests run the real limits in a
// fraction of their time. Read once, at the first use.
double timeoutScale();
// The factor a variable's text names: a finite number above zero, else 1.
double timeoutScaleFrom(const char* text);

// libcurl's limits for every provider request of the application: no whole transfer takes longer
// than kResourceTimeout, and every limit (a request's own time-out too) is `scale` times as long.
tolms::DefaultTransport::Options transportLimits(double scale = timeoutScale());

// Sends the provider library's own requests (key checks, the library's models) through libcurl
// with transportLimits(scale), as the application's clients send theirs. Called once at start.
void useTransportLimitsForProviderLibrary(double scale = timeoutScale());

// A GET request for the URL with no header fields, no body, the default cache policy and a
// 60-second time-out; a text that is no absolute URL gives invalidUrl.
ServiceRequest makeRequest(std::string_view urlString);

// The request, waiting up to kFurtherDataTimeout for each byte of its reply: for a reply that
// comes only once the provider has done its work, or that carries the result.
tolms::URLRequest waitingForResult(tolms::URLRequest request);
ServiceRequest waitingForResult(ServiceRequest request);

// A copy of the request whose field `name` holds `value`; an earlier value of that field, in any
// letter case, is replaced.
tolms::URLRequest withHeader(tolms::URLRequest request, std::string_view name, std::string value);

// Applies the modifiers in order to a request that was made, stopping at the first failure.
ServiceRequest chain(ServiceRequest request, std::initializer_list<ServiceRequestModifier> modifiers);

// Encodes the value (by its table or form, compact, members as declared) as the body and sets
// "content-type" to "application/json"; a value the encoder refuses gives encodingError with the
// encoder's text, and the request is not changed. As tolms::HTTP::jsonBody does, media made from
// bytes (tolms::InlineMedia) are not written into a text: the body is a stream that encodes them
// while it is sent, the same bytes as the text.
template <class T>
ServiceRequestModifier jsonBody(const T& value);

// Whether the machine has a network at all. Asked from worker threads.
class Connectivity {
public:
    virtual ~Connectivity() = default;
    virtual bool isNetworkAvailable() const = 0;

    // The desktop's verdict (GIO's network monitor).
    static std::shared_ptr<const Connectivity> system();
};

// The client every helper sends through. A whole transfer may take at most the resource time-out;
// each request's own time-out limits how long no byte may move. A request that cannot reach its
// host while the machine has no network waits for the network to come back (within the resource
// time-out) and is then tried again, instead of failing at once.
class ServiceLoader {
public:
    struct Options {
        std::chrono::milliseconds resourceTimeout = kResourceTimeout;
        bool waitsForConnectivity = true;
        // How often a waiting request asks whether the network is back.
        std::chrono::milliseconds connectivityRecheck = std::chrono::seconds(1);
    };

    ServiceLoader(std::shared_ptr<tolms::HTTPTransport> transport, std::shared_ptr<const Connectivity> connectivity,
                  platform::Clock& clock, Options options);

    // libcurl with the clients' limits, every one of them `scale` times as long.
    static ServiceLoader withTimeScale(double scale, std::shared_ptr<const Connectivity> connectivity,
                                       platform::Clock& clock);

    [[nodiscard]] std::expected<tolms::DataResponse, tolms::URLError> data(const tolms::URLRequest& request,
                                                                           std::stop_token stop) const;
    // The body goes to a new temporary file in `folder`; the caller owns it.
    [[nodiscard]] std::expected<tolms::DownloadResponse, tolms::URLError> download(const tolms::URLRequest& request,
                                                                                   const std::filesystem::path& folder,
                                                                                   std::stop_token stop) const;

    const Options& options() const { return options_; }

private:
    template <class Result, class Attempt>
    Result withConnectivity(const tolms::URLRequest& request, const std::stop_token& stop, Attempt attempt) const;
    bool waitForNetwork(platform::Clock::Instant deadline, const std::stop_token& stop) const;

    std::shared_ptr<tolms::HTTPTransport> transport_;
    std::shared_ptr<const Connectivity> connectivity_;
    platform::Clock& clock_;
    Options options_;
};

// The process's loader: libcurl with the clients' limits (timeoutScale()), GIO's connectivity and
// the real clock. Made on first use, from whichever thread asks first, and kept for the process.
const ServiceLoader& serviceLoader();

// Sends the request and decodes a success body as T. A transfer that fails for any reason (no
// network, time-out, cancellation) or an answer that is not HTTP gives networkError; a status
// outside 100 to 299 gives the error fromStatus names, the body dropped; a body that does not
// decode gives decodeError with the body as text (nothing when it is not UTF-8) and the decoder's
// text. T decodes itself with `static fromJsonText(std::string_view)` when it needs the raw text,
// else as tolms::readJson<T> reads it.
template <class T>
[[nodiscard]] std::expected<T, ServiceError> sendAndDecode(const tolms::URLRequest& request, std::stop_token stop = {},
                                                           const ServiceLoader& loader = serviceLoader());

// Downloads the answer's body into a temporary file and gives its path; the caller moves or
// removes it. Failures as for sendAndDecode; a rejected status leaves no file behind.
[[nodiscard]] std::expected<std::filesystem::path, ServiceError> fetchData(
    const tolms::URLRequest& request, std::stop_token stop = {}, const ServiceLoader& loader = serviceLoader());

// The start of a refused download's body, which the service fills with its explanation: at most
// its first 64 KiB (an error reply is a few hundred bytes; a server streaming more is not read into
// memory); empty when the file cannot be read.
std::string refusedDownloadBody(const std::filesystem::path& file);

// --- implementation ----------------------------------------------------------------------------

namespace detail {

// The checks sendAndDecode makes before decoding: the body of a success, or the failure.
[[nodiscard]] std::expected<tolms::Bytes, ServiceError> successBody(
    std::expected<tolms::DataResponse, tolms::URLError> result);

template <class T>
concept DecodesFromText = requires(std::string_view text) {
    { T::fromJsonText(text) } -> std::same_as<std::expected<T, platform::JsonError>>;
};

// `kept`, when given, holds `text`: records that read from the reply's index keep views of it.
template <class T>
[[nodiscard]] std::expected<T, platform::JsonError> decodeText(std::string_view text,
                                                               std::shared_ptr<const tolms::Bytes> kept = nullptr) {
    if constexpr (DecodesFromText<T>) {
        return T::fromJsonText(text);
    } else {
        auto reply = TAMSEL_TRY(tolms::detail::JsonReply::read(text, std::move(kept)));
        return reply.template decode<T>();
    }
}

}  // namespace detail

template <class T>
ServiceRequestModifier jsonBody(const T& value) {
    auto encoded = std::make_shared<const std::expected<tolms::detail::EncodedJSONBody, tolms::HTTPError>>(
        tolms::detail::encodeJSONBody(value));
    return [encoded](tolms::URLRequest request) -> ServiceRequest {
        if (!*encoded) {
            return std::unexpected(ServiceError::encodingError(encoded->error().reason()));
        }
        request.body = (*encoded)->bytes;
        request.bodyStream = (*encoded)->stream;
        return withHeader(std::move(request), "content-type", "application/json");
    };
}

template <class T>
[[nodiscard]] std::expected<T, ServiceError> sendAndDecode(const tolms::URLRequest& request, std::stop_token stop,
                                                           const ServiceLoader& loader) {
    auto body = TAMSEL_TRY(detail::successBody(loader.data(request, std::move(stop))));
    const auto kept = std::make_shared<const tolms::Bytes>(std::move(body));
    return platform::transformError(detail::decodeText<T>(*kept, kept), [&](auto&& error) {
        std::optional<std::string> text;
        if (platform::isValidUtf8(*kept)) {
            text = *kept;
        }
        return ServiceError::decodeError(std::move(text), error.message());
    });
}

}  // namespace tamsel::accounts
