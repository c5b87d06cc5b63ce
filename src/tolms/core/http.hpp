#pragma once

// The provider library's HTTP layer: requests built from composable modifiers, sent through the
// process-wide transport with one fixed mapping of failures and status codes to HTTPError, JSON and
// multipart bodies, and downloads to a file. Nothing here throws; every outcome is a value.
//
//   auto request = HTTP::compose(HTTP::path("v1/models"), HTTP::method("POST"), withAuth)(base);
//   auto reply = HTTP::send<ModelList>(request, stop);

#include <concepts>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_index.hpp"
#include "platform/json_record.hpp"
#include "platform/json_view.hpp"
#include "platform/try.hpp"
#include "tolms/core/http_error.hpp"
#include "tolms/core/inline_media.hpp"
#include "tolms/core/transport.hpp"
#include "tolms/core/url_request.hpp"

namespace tolms {

// A function from a request to a modified copy; holds copies of its arguments, so it may be called
// from any thread, any number of times.
using RequestModifier = std::function<URLRequest(URLRequest)>;
// The same for steps that can fail (JSON encoding).
using RequestResult = std::expected<URLRequest, HTTPError>;
using ResultModifier = std::function<RequestResult(URLRequest)>;

// The name of a type without its namespaces ("ModelList" for tolms::ModelList), as failure reasons
// name the type that did not encode or decode.
template <class T>
std::string unqualifiedTypeName();

// Settings of the JSON writer that encodeJSON uses; the defaults are the compact form with
// members in declaration order.
struct JSONEncoder {
    tamsel::platform::JsonStyle style{};
};
struct JSONDecoder {};

// A type decodes from JSON either as a record (a field table or a static `fromJson`,
// platform/json_fields.hpp), or as one of the types JsonValue::as<T> reads.
template <class T>
concept DecodesItself = tamsel::platform::JsonDecodable<T>;

// A decoded error body describes itself with description() when it can; a JSON value as its
// compact text; anything else by its type name.
template <class E>
std::string describeDecoded(const E& value);

struct HTTPResponseData {
    Bytes body;
    HTTPURLResponse response;
};

struct HTTP {
    struct MultipartPart {
        std::string name;
        std::optional<std::string> filename;
        std::optional<std::string> mimeType;
        Bytes data;
        // A file on disk whose contents are the part's, read while the body is sent (see
        // multipartStream); `data` is then not used.
        std::optional<std::filesystem::path> diskFile;
        // Bytes shared with their holder (an input of the run), sent without a copy; `data` is
        // then not used.
        std::shared_ptr<const Bytes> sharedData;

        static MultipartPart file(std::string name, std::string filename, std::string mimeType, Bytes data);
        static MultipartPart fileOnDisk(std::string name, std::string filename, std::string mimeType,
                                        std::filesystem::path path);
        static MultipartPart sharedFile(std::string name, std::string filename, std::string mimeType,
                                        std::shared_ptr<const Bytes> data);
        static MultipartPart field(std::string name, std::string_view value);

        // The part's bytes when they are in memory.
        const Bytes& bytes() const { return sharedData ? *sharedData : data; }
    };

    // --- building ---

    // A GET request for the URL with the default cache policy and a 60-second time-out.
    static URLRequest forURL(const URL& url);
    // The same for a text; a text that is no URL gives invalidURL carrying the text.
    [[nodiscard]] static std::expected<URLRequest, HTTPError> forURL(std::string_view text);

    static RequestModifier method(std::string method);
    // Appends each non-empty text to the URL's path; slashes inside a text make further segments.
    static RequestModifier path(std::vector<std::string> segments);
    template <class... Texts>
    requires(sizeof...(Texts) > 0 && (std::convertible_to<Texts, std::string_view> && ...)) static RequestModifier
        path(const Texts&... segments) {
        return path(std::vector<std::string>{std::string(std::string_view(segments))...});
    }
    static RequestModifier header(std::string name, std::string value);
    static RequestModifier contentType(std::string value);
    static RequestModifier jsonContentType();
    static RequestModifier body(Bytes bytes);
    // Encodes the value (see encodeJSON) as the body and sets the JSON content type. Media made
    // from bytes (InlineMedia) are not written into the text: the body is a stream that encodes
    // them while it is sent, the same bytes as encodeJSON's text.
    template <class T>
    static ResultModifier jsonBody(T value);
    // The multipart/form-data body is built once, here, so that applying the modifier to several
    // requests shares one buffer instead of copying the parts' data again.
    static RequestModifier multipartBody(std::vector<MultipartPart> parts, const std::string& boundary);
    // The same body, byte for byte, as a stream: parts that name a file on disk are read from it
    // while the request is sent, so a large file never sits in memory. A named file that is not a
    // regular file fails here with its error.
    [[nodiscard]] static std::expected<RequestModifier, std::error_code> multipartStream(
        const std::vector<MultipartPart>& parts, const std::string& boundary);
    // One file part under a fresh random boundary (a new UUID per call).
    static RequestModifier multipartFile(std::string name, std::string filename, std::string mimeType, Bytes data);
    static RequestModifier timeout(double seconds);
    static RequestModifier authBearer(const std::string& token);
    static RequestModifier authHeader(std::string key, std::string name);
    static RequestModifier authQuery(std::string key, std::string name);

    static RequestModifier compose(std::vector<RequestModifier> modifiers);
    template <class... Modifiers>
    requires(sizeof...(Modifiers) != 1 || (!std::same_as<std::decay_t<Modifiers>, std::vector<RequestModifier>> &&
                                           ...)) static RequestModifier compose(Modifiers... modifiers) {
        return compose(std::vector<RequestModifier>{RequestModifier(std::move(modifiers))...});
    }
    // Applies the steps in order and stops at the first failure; later steps are not called.
    static ResultModifier composeResults(std::vector<ResultModifier> modifiers);

    // The multipart body bytes for the parts under the boundary, byte for byte as sent. Names and
    // file names are written as given except for '"', CR and LF (as %22, %0D, %0A), and a MIME type
    // loses any line break, so that no text can close its header and forge another part.
    static Bytes multipartBytes(const std::vector<MultipartPart>& parts, std::string_view boundary);

    // --- sending (blocking; a requested stop ends the exchange with taskCancelled) ---

    [[nodiscard]] static std::expected<HTTPResponseData, HTTPError> sendWithResponse(const URLRequest& request,
                                                                                     std::stop_token stop = {});
    [[nodiscard]] static std::expected<Bytes, HTTPError> send(const URLRequest& request, std::stop_token stop = {});
    // The body decoded as T.
    template <class T>
    [[nodiscard]] static std::expected<T, HTTPError> send(const URLRequest& request, std::stop_token stop = {});
    // A success body that decodes as the error type E gives serverResponseError (status 200),
    // otherwise the body decoded as T.
    template <class T, class E>
    [[nodiscard]] static std::expected<T, HTTPError> send(const URLRequest& request, std::stop_token stop = {});
    // send() under another name.
    [[nodiscard]] static std::expected<Bytes, HTTPError> download(const URLRequest& request, std::stop_token stop = {});
    // Streams the body into a temporary file beside `destination` and renames it over the
    // destination only after a successful answer: an old file there is replaced in one step or
    // left as it was, and no temporary stays behind on any failure.
    [[nodiscard]] static std::expected<std::filesystem::path, HTTPError> download(
        const URLRequest& request, const std::filesystem::path& destination, std::stop_token stop = {});

    // --- JSON ---

    template <class T>
    [[nodiscard]] static std::expected<Bytes, HTTPError> encodeJSON(const T& value, const JSONEncoder& encoder = {});
    template <class T>
    [[nodiscard]] static std::expected<T, HTTPError> decodeJSON(std::string_view bytes,
                                                                const JSONDecoder& decoder = {});
    // The same over a body that records may keep views of (base64 media, see Base64Text).
    template <class T>
    [[nodiscard]] static std::expected<T, HTTPError> decodeJSON(std::shared_ptr<const Bytes> bytes,
                                                                const JSONDecoder& decoder = {});

    // --- the transport slot ---

    // The transport in use: a DefaultTransport until someone installs another. Each exchange reads
    // it once at its start and keeps that transport to its end.
    static std::shared_ptr<HTTPTransport> transport();
    static void setTransport(std::shared_ptr<HTTPTransport> transport);

    // Seconds from a Retry-After value: a finite, non-negative decimal number covering the whole
    // text; the HTTP-date form and anything else give nothing.
    static std::optional<double> parseRetryAfter(const std::optional<std::string>& value);
};

// ---------------------------------------------------------------------------------------------

namespace detail {
std::string unqualifiedFromSignature(std::string_view signature);
}

template <class T>
std::string unqualifiedTypeName() {
    return detail::unqualifiedFromSignature(__PRETTY_FUNCTION__);
}

template <class E>
std::string describeDecoded(const E& value) {
    if constexpr (requires {
                      { value.description() } -> std::convertible_to<std::string>;
                  }) {
        return value.description();
    } else if constexpr (std::same_as<E, nlohmann::json> || std::same_as<E, nlohmann::ordered_json>) {
        // A lone surrogate the reader kept is no UTF-8; dump() would throw on it.
        return value.dump(-1, ' ', false, E::error_handler_t::replace);
    } else {
        return unqualifiedTypeName<E>();
    }
}

template <class T>
[[nodiscard]] std::expected<Bytes, HTTPError> HTTP::encodeJSON(const T& value, const JSONEncoder& encoder) {
    const auto failure = [](std::string_view why) {
        return std::unexpected(
            HTTPError::encodingFailed("Failed to encode " + unqualifiedTypeName<T>() + ": " + std::string(why)));
    };
    nlohmann::ordered_json json;
    try {
        json = tamsel::platform::jsonValueOf(value);
    } catch (const nlohmann::json::exception& error) {
        return failure(error.what());
    }
    auto text = tamsel::platform::writeJson(json, encoder.style);
    if (!text) {
        return failure(text.error().message());
    }
    return std::move(*text);
}

// A type that reads itself from a flat index's view, not only from a document: a reply that holds
// large data it keeps as views of the reply says so with `static constexpr bool kReadsFromIndex`
// (its members must read from a view too), or has a fromJson of its own for the view.
template <class T>
concept DecodesFromIndex = requires {
    requires T::kReadsFromIndex;
}
|| requires(const tamsel::platform::IndexView& value) {
    { T::fromJson(value) } -> std::same_as<std::expected<T, tamsel::platform::JsonError>>;
};

namespace detail {

// A reply's text read once into a flat index, and decoded from it as one type or more: a type that
// reads from the index takes its values from the text itself; any other reads a document made from
// the index (once). The index accepts exactly the texts parseJson does; a text it refuses is
// parsed only to word why, and a text too long to index is parsed into the document instead.
class JsonReply {
public:
    [[nodiscard]] static std::expected<JsonReply, tamsel::platform::JsonError> read(
        std::string_view text, std::shared_ptr<const Bytes> kept = nullptr) {
        JsonReply reply;
        reply.index_ =
            kept ? tamsel::platform::JsonIndex::build(std::move(kept)) : tamsel::platform::JsonIndex::build(text);
        if (!reply.index_) {
            auto document = TAMSEL_TRY(tamsel::platform::parseJson(text));
            reply.document_ = std::make_unique<nlohmann::json>(std::move(document));
        }
        return reply;
    }

    template <class T>
    [[nodiscard]] std::expected<T, tamsel::platform::JsonError> decode() {
        if constexpr (DecodesFromIndex<T>) {
            if (index_) {
                const auto top = tamsel::platform::JsonPlace::top({});
                return tamsel::platform::readJson<T>(
                    tamsel::platform::IndexView(tamsel::platform::IndexNode(index_->root()), top));
            }
        }
        if (!document_) {
            document_ = std::make_unique<nlohmann::json>(index_->root().toDocument());
        }
        return tamsel::platform::readJson<T>(tamsel::platform::JsonValue(*document_));
    }

private:
    std::optional<tamsel::platform::JsonIndex> index_;
    std::unique_ptr<nlohmann::json> document_;
};

template <class T>
[[nodiscard]] std::expected<T, HTTPError> decodeFailure(std::string_view why) {
    return std::unexpected(
        HTTPError::decodingFailed("Failed to decode " + unqualifiedTypeName<T>() + ": " + std::string(why)));
}

template <class T>
[[nodiscard]] std::expected<T, HTTPError> decodeReply(JsonReply& reply) {
    auto decoded = reply.decode<T>();
    if (!decoded) {
        return decodeFailure<T>(decoded.error().message());
    }
    return std::move(*decoded);
}

template <class T>
[[nodiscard]] std::expected<T, HTTPError> decodeText(std::string_view text, std::shared_ptr<const Bytes> kept) {
    auto reply = JsonReply::read(text, std::move(kept));
    if (!reply) {
        return decodeFailure<T>(reply.error().message());
    }
    return decodeReply<T>(*reply);
}

}  // namespace detail

template <class T>
[[nodiscard]] std::expected<T, HTTPError> HTTP::decodeJSON(std::string_view bytes, const JSONDecoder&) {
    return detail::decodeText<T>(bytes, nullptr);
}

template <class T>
[[nodiscard]] std::expected<T, HTTPError> HTTP::decodeJSON(std::shared_ptr<const Bytes> bytes, const JSONDecoder&) {
    if (!bytes) {
        return detail::decodeText<T>({}, nullptr);
    }
    const std::string_view text = *bytes;
    return detail::decodeText<T>(text, std::move(bytes));
}

namespace detail {

// A JSON body: its text, or the stream that encodes its media while it is sent.
struct EncodedJSONBody {
    std::shared_ptr<const Bytes> bytes;
    std::shared_ptr<const BodyStream> stream;
};

template <class T>
std::expected<EncodedJSONBody, HTTPError> encodeJSONBody(const T& value) {
    const JSONEncoder encoder;
    InlineMediaCapture capture;
    auto text = TAMSEL_TRY(HTTP::encodeJSON(value, encoder));
    if (auto stream = capture.body(text, encoder.style.escapeSlashes)) {
        return EncodedJSONBody{nullptr, std::move(*stream)};
    }
    return EncodedJSONBody{std::make_shared<const Bytes>(std::move(text)), nullptr};
}

}  // namespace detail

template <class T>
ResultModifier HTTP::jsonBody(T value) {
    auto encoded =
        std::make_shared<const std::expected<detail::EncodedJSONBody, HTTPError>>(detail::encodeJSONBody(value));
    return [encoded](URLRequest request) -> RequestResult {
        if (!*encoded) {
            return std::unexpected(encoded->error());
        }
        request.body = (*encoded)->bytes;
        request.bodyStream = (*encoded)->stream;
        request.headers.set("Content-Type", "application/json; charset=utf-8");
        return request;
    };
}

template <class T>
[[nodiscard]] std::expected<T, HTTPError> HTTP::send(const URLRequest& request, std::stop_token stop) {
    auto response = TAMSEL_TRY(sendWithResponse(request, std::move(stop)));
    return decodeJSON<T>(std::make_shared<const Bytes>(std::move(response.body)));
}

template <class T, class E>
[[nodiscard]] std::expected<T, HTTPError> HTTP::send(const URLRequest& request, std::stop_token stop) {
    auto response = TAMSEL_TRY(sendWithResponse(request, std::move(stop)));
    auto body = std::make_shared<const Bytes>(std::move(response.body));
    auto reply = detail::JsonReply::read(*body, body);
    if (!reply) {
        // Neither type reads a text that is no JSON.
        return detail::decodeFailure<T>(reply.error().message());
    }
    if (auto error = detail::decodeReply<E>(*reply)) {
        std::string text = describeDecoded(*error);
        return std::unexpected(HTTPError::serverResponseError(200, std::move(*error), std::move(text)));
    }
    return detail::decodeReply<T>(*reply);
}

}  // namespace tolms
