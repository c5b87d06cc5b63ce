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
    // status and picks the line the person reads; any other error is only recorded and shown. The
    // domain is text for the records, and nothing is decided by it.
    enum class Kind { other, urlLoading };

    std::string description;
    std::string domain;
    std::int64_t code = 0;
    Kind kind = Kind::other;

    // A transfer that failed, by its URL-loading number (-1001 timed out, -1009 offline, ...).
    static ErrorValue urlLoading(std::string description, std::int64_t code) {
        return ErrorValue{std::move(description), std::string(kURLErrorDomain), code, Kind::urlLoading};
    }
    bool isURLLoading() const { return kind == Kind::urlLoading; }

    friend bool operator==(const ErrorValue&, const ErrorValue&) = default;
};

}  // namespace tamsel::records
