#include "tolms/core/http.hpp"

#include <cctype>
#include <mutex>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/number_text.hpp"
#include "platform/try.hpp"
#include "platform/uuid.hpp"

namespace tolms {

namespace detail {

std::string unqualifiedFromSignature(std::string_view signature) {
    // GCC:   "std::string tolms::unqualifiedTypeName() [with T = ns::Name<ns::Arg>; std::string = …]"
    // Clang: "std::string tolms::unqualifiedTypeName() [T = ns::Name<ns::Arg>]"
    // The text is the same from either: no qualifier, no space between closing brackets.
    constexpr std::string_view kMarker = "T = ";
    std::size_t start = signature.find(kMarker);
    if (start == std::string_view::npos) {
        return std::string(signature);
    }
    start += kMarker.size();
    // Every qualifier goes, also those of template arguments ("Envelope<Payload>"), so that a
    // failure text names a record as its wire format is known.
    std::string name;
    int depth = 0;
    for (std::size_t at = start; at < signature.size(); ++at) {
        const char c = signature[at];
        if (depth == 0 && (c == ';' || c == ']')) {
            break;
        }
        if (c == '<' || c == '(') {
            ++depth;
        } else if (c == '>' || c == ')') {
            --depth;
        }
        if (c == ':' && at + 1 < signature.size() && signature[at + 1] == ':') {
            // Drop the qualifier before "::": an identifier, GCC's "{anonymous}" or Clang's
            // "(anonymous namespace)".
            if (!name.empty() && (name.back() == '}' || name.back() == ')')) {
                name.erase(name.rfind(name.back() == '}' ? '{' : '('));
            }
            while (!name.empty() &&
                   (std::isalnum(static_cast<unsigned char>(name.back())) != 0 || name.back() == '_')) {
                name.pop_back();
            }
            ++at;
            continue;
        }
        // GCC writes "A<B<int> >", Clang "A<B<int>>".
        if (c == '>' && name.ends_with("> ")) {
            name.pop_back();
        }
        name.push_back(c);
    }
    return name;
}

}  // namespace detail

namespace {

std::mutex& transportMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<HTTPTransport>& transportSlot() {
    static std::shared_ptr<HTTPTransport> slot = std::make_shared<DefaultTransport>();
    return slot;
}

HTTPError mapTransportFailure(const URLError& error, const std::stop_token& stop) {
    if (error.code == URLError::Code::cancelled || stop.stop_requested()) {
        return HTTPError::taskCancelled();
    }
    if (error.code == URLError::Code::timedOut) {
        return HTTPError::requestTimeout();
    }
    // The body the request was to carry could not be produced: no network fault.
    if (error.code == URLError::Code::cannotReadFile) {
        return HTTPError::encodingFailed(error.description);
    }
    return HTTPError::networkUnavailable();
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

HTTP::MultipartPart HTTP::MultipartPart::file(std::string name, std::string filename, std::string mimeType,
                                              Bytes data) {
    return MultipartPart{std::move(name), std::move(filename), std::move(mimeType), std::move(data), std::nullopt};
}

HTTP::MultipartPart HTTP::MultipartPart::fileOnDisk(std::string name, std::string filename, std::string mimeType,
                                                    std::filesystem::path path) {
    MultipartPart part{std::move(name), std::move(filename), std::move(mimeType), Bytes{}, std::nullopt};
    part.diskFile = std::move(path);
    return part;
}

HTTP::MultipartPart HTTP::MultipartPart::sharedFile(std::string name, std::string filename, std::string mimeType,
                                                    std::shared_ptr<const Bytes> data) {
    MultipartPart part{std::move(name), std::move(filename), std::move(mimeType), Bytes{}, std::nullopt};
    part.sharedData = data ? std::move(data) : std::make_shared<const Bytes>();
    return part;
}

HTTP::MultipartPart HTTP::MultipartPart::field(std::string name, std::string_view value) {
    return MultipartPart{std::move(name), std::nullopt, std::nullopt, Bytes(value), std::nullopt};
}

URLRequest HTTP::forURL(const URL& url) {
    URLRequest request;
    request.url = url;
    request.cachePolicy = CachePolicy::useProtocolCachePolicy;
    request.timeoutInterval = 60.0;
    return request;
}

std::expected<URLRequest, HTTPError> HTTP::forURL(std::string_view text) {
    const auto url = URL::parse(text);
    if (!url) {
        return std::unexpected(HTTPError::invalidURL(std::string(text)));
    }
    return forURL(*url);
}

RequestModifier HTTP::method(std::string method) {
    return [method = std::move(method)](URLRequest request) {
        request.httpMethod = method;
        return request;
    };
}

RequestModifier HTTP::path(std::vector<std::string> segments) {
    return [segments = std::move(segments)](URLRequest request) {
        for (const std::string& segment : segments) {
            if (request.url && !segment.empty()) {
                request.url = request.url->appendingPath(segment);
            }
        }
        return request;
    };
}

RequestModifier HTTP::header(std::string name, std::string value) {
    return [name = std::move(name), value = std::move(value)](URLRequest request) {
        request.headers.set(name, value);
        return request;
    };
}

RequestModifier HTTP::contentType(std::string value) {
    return header("Content-Type", std::move(value));
}

RequestModifier HTTP::jsonContentType() {
    return contentType("application/json; charset=utf-8");
}

RequestModifier HTTP::body(Bytes bytes) {
    auto shared = std::make_shared<const Bytes>(std::move(bytes));
    return [shared](URLRequest request) {
        request.body = shared;
        return request;
    };
}

namespace {

// Names come from callers and sometimes from users (a file's name). A quotation mark or a line
// break would end the quoted value or the header line and let the text forge headers or parts,
// so those three are percent-escaped as browsers do for form data; every other byte is kept.
std::string dispositionValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "%22";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string withoutLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '\r' && c != '\n') {
            out.push_back(c);
        }
    }
    return out;
}

// The boundary line and header fields that open a part.
std::string partHead(const HTTP::MultipartPart& part, std::string_view boundary) {
    std::string out;
    out.append("--").append(boundary).append("\r\n");
    out.append("Content-Disposition: form-data; name=\"").append(dispositionValue(part.name)).append("\"");
    if (part.filename) {
        out.append("; filename=\"").append(dispositionValue(*part.filename)).append("\"");
    }
    out.append("\r\n");
    if (part.mimeType) {
        out.append("Content-Type: ").append(withoutLineBreaks(*part.mimeType)).append("\r\n");
    }
    out.append("\r\n");
    return out;
}

std::string closingBoundary(std::string_view boundary) {
    return "--" + std::string(boundary) + "--\r\n";
}

}  // namespace

Bytes HTTP::multipartBytes(const std::vector<MultipartPart>& parts, std::string_view boundary) {
    std::size_t capacity = 0;
    for (const MultipartPart& part : parts) {
        capacity += part.bytes().size() + 256;
    }
    Bytes out;
    out.reserve(capacity);
    for (const MultipartPart& part : parts) {
        out.append(partHead(part, boundary));
        out.append(part.bytes());
        out.append("\r\n");
    }
    out.append(closingBoundary(boundary));
    return out;
}

std::expected<RequestModifier, std::error_code> HTTP::multipartStream(const std::vector<MultipartPart>& parts,
                                                                      const std::string& boundary) {
    auto body = std::make_shared<BodyStream>();
    std::string pending;
    for (const MultipartPart& part : parts) {
        pending.append(partHead(part, boundary));
        if (part.diskFile) {
            body->appendBytes(std::exchange(pending, {}));
            TAMSEL_TRY(body->appendFile(*part.diskFile));
        } else if (part.sharedData) {
            body->appendBytes(std::exchange(pending, {}));
            body->appendShared(part.sharedData);
        } else {
            pending.append(part.data);
        }
        pending.append("\r\n");
    }
    pending.append(closingBoundary(boundary));
    body->appendBytes(std::move(pending));
    std::shared_ptr<const BodyStream> shared = std::move(body);
    std::string type = "multipart/form-data; boundary=" + boundary;
    return [shared, type = std::move(type)](URLRequest request) {
        request.body = nullptr;
        request.bodyStream = shared;
        request.headers.set("Content-Type", type);
        return request;
    };
}

RequestModifier HTTP::multipartBody(std::vector<MultipartPart> parts, const std::string& boundary) {
    auto shared = std::make_shared<const Bytes>(multipartBytes(parts, boundary));
    parts.clear();
    parts.shrink_to_fit();
    std::string type = "multipart/form-data; boundary=" + boundary;
    return [shared, type = std::move(type)](URLRequest request) {
        request.body = shared;
        request.headers.set("Content-Type", type);
        return request;
    };
}

RequestModifier HTTP::multipartFile(std::string name, std::string filename, std::string mimeType, Bytes data) {
    std::vector<MultipartPart> parts;
    parts.push_back(MultipartPart::file(std::move(name), std::move(filename), std::move(mimeType), std::move(data)));
    return multipartBody(std::move(parts), tamsel::platform::Uuid::random().text());
}

RequestModifier HTTP::timeout(double seconds) {
    return [seconds](URLRequest request) {
        request.timeoutInterval = seconds;
        return request;
    };
}

RequestModifier HTTP::authBearer(const std::string& token) {
    return header("Authorization", "Bearer " + token);
}

RequestModifier HTTP::authHeader(std::string key, std::string name) {
    return header(std::move(name), std::move(key));
}

RequestModifier HTTP::authQuery(std::string key, std::string name) {
    return [key = std::move(key), name = std::move(name)](URLRequest request) {
        if (request.url) {
            request.url = request.url->appendingQueryItem(name, key);
        }
        return request;
    };
}

RequestModifier HTTP::compose(std::vector<RequestModifier> modifiers) {
    return [modifiers = std::move(modifiers)](URLRequest request) {
        for (const RequestModifier& modifier : modifiers) {
            request = modifier(std::move(request));
        }
        return request;
    };
}

ResultModifier HTTP::composeResults(std::vector<ResultModifier> modifiers) {
    return [modifiers = std::move(modifiers)](URLRequest request) -> RequestResult {
        RequestResult current(std::move(request));
        for (const ResultModifier& modifier : modifiers) {
            current = modifier(std::move(*current));
            if (!current) {
                break;
            }
        }
        return current;
    };
}

std::optional<double> HTTP::parseRetryAfter(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    const auto seconds = tamsel::platform::parseDouble(*value);
    // A negative wait is no wait a server can mean; it would turn a back-off into a hammering loop.
    if (!seconds || *seconds < 0) {
        return std::nullopt;
    }
    return *seconds + 0.0;
}

std::expected<HTTPResponseData, HTTPError> HTTP::sendWithResponse(const URLRequest& request, std::stop_token stop) {
    if (stop.stop_requested()) {
        return std::unexpected(HTTPError::taskCancelled());
    }
    const std::shared_ptr<HTTPTransport> current = transport();
    auto result =
        TAMSEL_TRY_OR(current->data(request, stop), [&](auto&& error) { return mapTransportFailure(error, stop); });
    if (!result.response.http) {
        return std::unexpected(HTTPError::invalidResponse());
    }
    HTTPURLResponse& response = *result.response.http;
    const auto retryAfter = parseRetryAfter(response.value("Retry-After"));
    const bool success = response.succeeded();
    if (!success) {
        return std::unexpected(*HTTPError::fromHTTPStatus(response.statusCode, std::move(result.body), retryAfter));
    }
    return HTTPResponseData{std::move(result.body), std::move(response)};
}

std::expected<Bytes, HTTPError> HTTP::send(const URLRequest& request, std::stop_token stop) {
    auto result = TAMSEL_TRY(sendWithResponse(request, std::move(stop)));
    return std::move(result.body);
}

std::expected<Bytes, HTTPError> HTTP::download(const URLRequest& request, std::stop_token stop) {
    return send(request, std::move(stop));
}

std::expected<std::filesystem::path, HTTPError> HTTP::download(const URLRequest& request,
                                                               const std::filesystem::path& destination,
                                                               std::stop_token stop) {
    if (stop.stop_requested()) {
        return std::unexpected(HTTPError::taskCancelled());
    }
    const std::shared_ptr<HTTPTransport> current = transport();
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    auto result = current->download(request, folder, stop);
    if (!result) {
        const URLError& error = result.error();
        // A file that cannot be written is no network problem, and retrying would not help.
        if (!stop.stop_requested() &&
            (error.code == URLError::Code::cannotCreateFile || error.code == URLError::Code::cannotWriteToFile)) {
            return std::unexpected(HTTPError::downloadFailed(error.description));
        }
        return std::unexpected(mapTransportFailure(error, stop));
    }
    if (!result->response.http) {
        removeQuietly(result->location);
        return std::unexpected(HTTPError::invalidResponse());
    }
    const HTTPURLResponse& response = *result->response.http;
    const auto retryAfter = parseRetryAfter(response.value("Retry-After"));
    if (auto error = HTTPError::fromHTTPStatus(response.statusCode, Bytes{}, retryAfter)) {
        removeQuietly(result->location);
        return std::unexpected(std::move(*error));
    }
    // A rename over the destination: the old file stays in place until the new one replaces it.
    if (auto moved = tamsel::platform::moveReplacing(result->location, destination); !moved) {
        removeQuietly(result->location);
        return std::unexpected(HTTPError::downloadFailed("Failed to move downloaded file: " + moved.error().message()));
    }
    return destination;
}

std::shared_ptr<HTTPTransport> HTTP::transport() {
    std::lock_guard lock(transportMutex());
    return transportSlot();
}

void HTTP::setTransport(std::shared_ptr<HTTPTransport> transport) {
    if (!transport) {
        return;
    }
    std::lock_guard lock(transportMutex());
    transportSlot() = std::move(transport);
}

}  // namespace tolms
