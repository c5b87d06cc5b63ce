#pragma once

// The provider library's transport error. Every HTTP operation returns one of these as a value;
// the texts of message() are the ones users see and must stay exactly as they are.

#include <any>
#include <optional>
#include <string>

#include "tolms/core/url_request.hpp"

namespace tolms {

class HTTPError {
public:
    enum class Kind {
        invalidURL,
        authenticationFailed,
        rateLimited,
        serverError,
        serverResponseError,
        encodingFailed,
        decodingFailed,
        downloadFailed,
        taskFailed,
        networkUnavailable,
        requestTimeout,
        invalidResponse,
        taskCancelled,
    };

    static HTTPError invalidURL(std::string text);
    static HTTPError authenticationFailed(int statusCode);
    static HTTPError rateLimited(std::optional<double> retryAfter, int statusCode);
    static HTTPError serverError(int statusCode, Bytes data);
    // `error` is the decoded error body; `errorDescription` is its text for message().
    static HTTPError serverResponseError(int statusCode, std::any error, std::string errorDescription);
    static HTTPError encodingFailed(std::string reason);
    static HTTPError decodingFailed(std::string reason);
    static HTTPError downloadFailed(std::string reason);
    static HTTPError taskFailed(std::string reason);
    static HTTPError networkUnavailable();
    static HTTPError requestTimeout();
    static HTTPError invalidResponse();
    static HTTPError taskCancelled();

    // No error for a 2xx status; otherwise the error the status table names: 429 rateLimited (with
    // the seconds), 401 and 403 authenticationFailed, anything else serverError with the body.
    static std::optional<HTTPError> fromHTTPStatus(int statusCode, Bytes data, std::optional<double> retryAfter);

    Kind kind() const { return kind_; }
    // authenticationFailed, rateLimited, serverError, serverResponseError.
    std::optional<int> statusCode() const { return statusCode_; }
    // rateLimited only, and only when the server gave seconds.
    std::optional<double> retryAfter() const { return retryAfter_; }
    // serverError: the response body.
    const Bytes& data() const { return data_; }
    // invalidURL: the text; encodingFailed, decodingFailed, downloadFailed, taskFailed: the reason.
    const std::string& reason() const { return text_; }
    // serverResponseError: the decoded error body (std::any_cast to the error type).
    const std::any& error() const { return error_; }

    // "Invalid URL: …", "Rate limited (429): retry after 30.0s", "Network unavailable" …
    std::string message() const;

    // Worth another attempt: rate limiting, 5xx and 408 server errors, lost network, time-outs.
    bool isRetryable() const;

    // Same case and payload; decoded error bodies compare by their description.
    friend bool operator==(const HTTPError& a, const HTTPError& b);

private:
    explicit HTTPError(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::optional<int> statusCode_;
    std::optional<double> retryAfter_;
    Bytes data_;
    std::string text_;
    std::any error_;
};

}  // namespace tolms
