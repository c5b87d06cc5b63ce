/*
 * Pins down how HTTPError values read and how they are classified, without any network. Three
 * tables cover the message of each listed error, the mapping from an HTTP status to an error or to
 * none, and whether an error is worth another attempt. Other code compares these texts and kinds,
 * so a changed row means changed behaviour for callers.
 */
#include "tolms/core/http_error.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolms {
namespace {

TEST(HTTPErrorTest, DescriptionsAreTheExactTexts) {
    // Waits print in the shortest form that still looks like a fraction or an exponent: 30.0 keeps
    // its ".0" and 0.00001 becomes 1e-05. A serverError leaves its body "busy" out of the message,
    // while a serverResponseError prints its text but not the 42 it carries.
    const std::vector<std::pair<HTTPError, std::string>> cases = {
        {HTTPError::invalidURL("ht tp://x"), "Invalid URL: ht tp://x"},
        {HTTPError::authenticationFailed(401), "Authentication failed (401)"},
        {HTTPError::rateLimited(30.0, 429), "Rate limited (429): retry after 30.0s"},
        {HTTPError::rateLimited(1.5, 429), "Rate limited (429): retry after 1.5s"},
        {HTTPError::rateLimited(0.00001, 429), "Rate limited (429): retry after 1e-05s"},
        {HTTPError::rateLimited(std::nullopt, 429), "Rate limited (429)"},
        {HTTPError::serverError(503, "busy"), "Server error (503)"},
        {HTTPError::serverResponseError(200, std::any(42), "quota exceeded"), "Server error (200): quota exceeded"},
        {HTTPError::encodingFailed("why"), "Encoding failed: why"},
        {HTTPError::decodingFailed("why"), "Decoding failed: why"},
        {HTTPError::downloadFailed("why"), "Download failed: why"},
        {HTTPError::taskFailed("why"), "Task failed: why"},
        {HTTPError::networkUnavailable(), "Network unavailable"},
        {HTTPError::requestTimeout(), "Request timed out"},
        {HTTPError::invalidResponse(), "Invalid response"},
        {HTTPError::taskCancelled(), "Task cancelled"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.message(), text);
        // Asked a second time because reading the message must not change it.
        EXPECT_EQ(error.message(), text);
    }
}

TEST(HTTPErrorTest, StatusTable) {
    struct Case {
        int status;
        std::optional<HTTPError> expected;
    };
    // The rows sit on the edges of the success range: 199 and 300 are errors, 200 and 299 are not.
    // A 304 counts as an error as well.
    const std::vector<Case> cases = {
        {200, std::nullopt},
        {204, std::nullopt},
        {299, std::nullopt},
        {199, HTTPError::serverError(199, "body")},
        {300, HTTPError::serverError(300, "body")},
        {304, HTTPError::serverError(304, "body")},
        {400, HTTPError::serverError(400, "body")},
        {401, HTTPError::authenticationFailed(401)},
        {403, HTTPError::authenticationFailed(403)},
        {404, HTTPError::serverError(404, "body")},
        {429, HTTPError::rateLimited(12.0, 429)},
        {500, HTTPError::serverError(500, "body")},
    };
    for (const Case& c : cases) {
        // The wait of 12.0 is passed for every status, but only the 429 row expects it in the
        // error.
        EXPECT_EQ(HTTPError::fromHTTPStatus(c.status, "body", 12.0), c.expected) << c.status;
    }
    // The body is kept only for serverError; authentication and rate limiting drop it.
    EXPECT_TRUE(HTTPError::fromHTTPStatus(401, "secret", std::nullopt)->data().empty());
    EXPECT_TRUE(HTTPError::fromHTTPStatus(429, "secret", std::nullopt)->data().empty());
}

TEST(HTTPErrorTest, RetryableClassification) {
    // Among the server errors listed, 408 and the 5xx codes can be retried; 499 and 404 mark the
    // other side of that line. Rate limiting is retryable with or without a known wait, while a
    // cancelled task is not.
    const std::vector<std::pair<HTTPError, bool>> cases = {
        {HTTPError::rateLimited(std::nullopt, 429), true},
        {HTTPError::rateLimited(5.0, 429), true},
        {HTTPError::serverError(500, ""), true},
        {HTTPError::serverError(503, ""), true},
        {HTTPError::serverError(408, ""), true},
        {HTTPError::serverError(499, ""), false},
        {HTTPError::serverError(404, ""), false},
        {HTTPError::networkUnavailable(), true},
        {HTTPError::requestTimeout(), true},
        {HTTPError::invalidURL("x"), false},
        {HTTPError::authenticationFailed(401), false},
        {HTTPError::serverResponseError(200, {}, "x"), false},
        {HTTPError::encodingFailed("x"), false},
        {HTTPError::decodingFailed("x"), false},
        {HTTPError::downloadFailed("x"), false},
        {HTTPError::taskFailed("x"), false},
        {HTTPError::invalidResponse(), false},
        {HTTPError::taskCancelled(), false},
    };
    for (const auto& [error, retryable] : cases) {
        EXPECT_EQ(error.isRetryable(), retryable) << error.message();
    }
}

}  // namespace
}  // namespace tolms
