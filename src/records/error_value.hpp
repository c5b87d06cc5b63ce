#pragma once

// An error from elsewhere (a transfer, a decoder, a provider task) as the job errors carry it:
// only its description text is ever shown; domain and code say where it came from.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tamsel::records {

// The domain a failed transfer is recorded under, in the job folders' captures and manifests.
inline constexpr std::string_view kURLErrorDomain = "NSURLErrorDomain";

struct ErrorValue {
    // What the code that handles the error may act on. A failed transfer's number becomes the job's
    // status and picks the line the person reads; a provider's refusal keeps its HTTP status as the
    // job's status, its own text still the line shown; any other error is only recorded and shown.
    // The domain is text for the records, and nothing is decided by it.
    enum class Kind { other, urlLoading, httpStatus };

    std::string description;
    std::string domain;
    std::int64_t code = 0;
    Kind kind = Kind::other;

    // A transfer that failed, by its URL-loading number (-1001 timed out, -1009 offline, ...).
    static ErrorValue urlLoading(std::string description, std::int64_t code) {
        return ErrorValue{std::move(description), std::string(kURLErrorDomain), code, Kind::urlLoading};
    }
    bool isURLLoading() const { return kind == Kind::urlLoading; }

    // A provider's refusal with the HTTP status it answered.
    static ErrorValue httpStatus(std::string description, std::string domain, std::int64_t status) {
        return ErrorValue{std::move(description), std::move(domain), status, Kind::httpStatus};
    }

    // The status a job that ends with this error records and decides a retry by: the transfer's
    // number or the HTTP status; -1 for any other error.
    std::int64_t jobStatus() const { return kind == Kind::other ? -1 : code; }

    friend bool operator==(const ErrorValue&, const ErrorValue&) = default;
};

}  // namespace tamsel::records
