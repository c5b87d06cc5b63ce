/*
 * Builds transport errors as plain values and answers questions about them. Each named factory
 * starts from a bare kind and fills in the payload that goes with it, leaving the other fields
 * empty; fromHTTPStatus chooses among three of those factories by status code. The message, the
 * retry decision and the comparison then work from the kind and its fields, so a new kind needs a
 * factory, a text in message() and a decision in isRetryable().
 */
#include "tolms/core/http_error.hpp"

#include <fmt/format.h>

#include "platform/number_text.hpp"

namespace tolms {

HTTPError HTTPError::invalidURL(std::string text) {
    HTTPError e(Kind::invalidURL);
    e.text_ = std::move(text);
    return e;
}

HTTPError HTTPError::authenticationFailed(int statusCode) {
    HTTPError e(Kind::authenticationFailed);
    e.statusCode_ = statusCode;
    return e;
}

// An empty retryAfter is kept as such and differs from 0.0: message() then drops the waiting time,
// while 0.0 is still printed as seconds.
HTTPError HTTPError::rateLimited(std::optional<double> retryAfter, int statusCode) {
    HTTPError e(Kind::rateLimited);
    e.retryAfter_ = retryAfter;
    e.statusCode_ = statusCode;
    return e;
}

HTTPError HTTPError::serverError(int statusCode, Bytes data) {
    HTTPError e(Kind::serverError);
    e.statusCode_ = statusCode;
    e.data_ = std::move(data);
    return e;
}

// The description shares text_ with the other kinds' reasons, so reason() returns it too. It has
// to tell two errors apart by itself, since error_ takes no part in the comparison.
HTTPError HTTPError::serverResponseError(int statusCode, std::any error, std::string errorDescription) {
    HTTPError e(Kind::serverResponseError);
    e.statusCode_ = statusCode;
    e.error_ = std::move(error);
    e.text_ = std::move(errorDescription);
    return e;
}

HTTPError HTTPError::encodingFailed(std::string reason) {
    HTTPError e(Kind::encodingFailed);
    e.text_ = std::move(reason);
    return e;
}

HTTPError HTTPError::decodingFailed(std::string reason) {
    HTTPError e(Kind::decodingFailed);
    e.text_ = std::move(reason);
    return e;
}

HTTPError HTTPError::downloadFailed(std::string reason) {
    HTTPError e(Kind::downloadFailed);
    e.text_ = std::move(reason);
    return e;
}

HTTPError HTTPError::taskFailed(std::string reason) {
    HTTPError e(Kind::taskFailed);
    e.text_ = std::move(reason);
    return e;
}

HTTPError HTTPError::networkUnavailable() {
    return HTTPError(Kind::networkUnavailable);
}
HTTPError HTTPError::requestTimeout() {
    return HTTPError(Kind::requestTimeout);
}
HTTPError HTTPError::invalidResponse() {
    return HTTPError(Kind::invalidResponse);
}
HTTPError HTTPError::taskCancelled() {
    return HTTPError(Kind::taskCancelled);
}

// Seconds are kept for 429 alone and the body for the default branch alone: a 503 that came with
// 30 seconds becomes a serverError without them. A 404 also ends up as serverError, and
// isRetryable() later separates it from a 503.
std::optional<HTTPError> HTTPError::fromHTTPStatus(int statusCode, Bytes data, std::optional<double> retryAfter) {
    if (isSuccessStatus(statusCode)) {
        return std::nullopt;
    }
    switch (statusCode) {
        case 429:
            return rateLimited(retryAfter, 429);
        case 401:
        case 403:
            return authenticationFailed(statusCode);
        default:
            return serverError(statusCode, std::move(data));
    }
}

std::string HTTPError::message() const {
    // The factories of the kinds that print a code set one, so 0 only stands in for kinds that do
    // not print it.
    const int code = statusCode_.value_or(0);
    switch (kind_) {
        case Kind::invalidURL:
            return "Invalid URL: " + text_;
        case Kind::authenticationFailed:
            return fmt::format("Authentication failed ({})", code);
        case Kind::rateLimited:
            if (retryAfter_) {
                return fmt::format("Rate limited ({}): retry after {}s", code,
                                   tamsel::platform::swiftDouble(*retryAfter_));
            }
            return fmt::format("Rate limited ({})", code);
        case Kind::serverError:
            return fmt::format("Server error ({})", code);
        case Kind::serverResponseError:
            return fmt::format("Server error ({}): {}", code, text_);
        case Kind::encodingFailed:
            return "Encoding failed: " + text_;
        case Kind::decodingFailed:
            return "Decoding failed: " + text_;
        case Kind::downloadFailed:
            return "Download failed: " + text_;
        case Kind::taskFailed:
            return "Task failed: " + text_;
        case Kind::networkUnavailable:
            return "Network unavailable";
        case Kind::requestTimeout:
            return "Request timed out";
        case Kind::invalidResponse:
            return "Invalid response";
        case Kind::taskCancelled:
            return "Task cancelled";
    }
    return {};
}

bool HTTPError::isRetryable() const {
    switch (kind_) {
        case Kind::rateLimited:
        case Kind::networkUnavailable:
        case Kind::requestTimeout:
            return true;
        case Kind::serverError:
            // Covers 500 and up with no upper bound, and 408 by itself: 503 and 408 give true, 404
            // gives false.
            return statusCode_.value_or(0) > 499 || statusCode_ == 408;
        default:
            return false;
    }
}

bool operator==(const HTTPError& a, const HTTPError& b) {
    // Seconds are read only when both sides have them. Two empty values are equal, while empty and
    // 0.0 are not.
    const bool sameSeconds =
        a.retryAfter_.has_value() == b.retryAfter_.has_value() && (!a.retryAfter_ || *a.retryAfter_ == *b.retryAfter_);
    return a.kind_ == b.kind_ && a.statusCode_ == b.statusCode_ && sameSeconds && a.data_ == b.data_ &&
           a.text_ == b.text_;
}

}  // namespace tolms
