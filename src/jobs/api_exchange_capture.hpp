#pragma once

// A failed provider exchange, recorded in the job folder, and the one line the user reads for it.
//
// Every failure a job leaves with turns into text here, whatever provider it came from: detail the
// provider sent (in a decoded error body, or carried in the error's user-info) beats the fixed texts
// chosen by the HTTP status, which beat the network-domain texts, which beat the error's own
// description. The job folder receives "request.json", "response.json", "outputs/error.txt" and
// "placeholder_error.json"; each write is best effort, so a full disk never hides the failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/secret_redactor.hpp"
#include "records/error_value.hpp"
#include "records/job_errors.hpp"
#include "records/ruck_pack.hpp"
#include "tolms/core/transport.hpp"

namespace tamsel::jobs {

// The domain of URL-loading failures, and the user-info key under which an error made with a
// description of its own carries that description.
using records::kURLErrorDomain;
inline constexpr std::string_view kLocalizedDescriptionKey = "NSLocalizedDescription";

// The number a URL-loading failure is known by (-1001 timed out, -1004 cannot connect, ...; -1
// for one without a number of its own). Failure records and retry decisions read these.
std::int64_t urlErrorCode(tolms::URLError::Code code);

// A failed transfer as the job error it ends a job with: networkError carrying the URL-loading
// number, by which a time-out reads "Request timed out. Please try again." and counts as worth
// another try.
records::LLMError transferError(const tolms::URLError& error);

// An error of any kind as the job layer reads it: its domain, code and description, the detail it
// carries in its user-info ("runway_error_response", "openai_error_response", "api_error_message",
// kLocalizedDescriptionKey), and the few error kinds that are told apart.
struct FailureDescription {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;
    nlohmann::json userInfo = nlohmann::json::object();
    // The reply body of an OpenAI HTTP or decoding failure, as received.
    std::optional<std::string> openAIBodyData;
    // The Google client's "balance too low" refusal: recorded as a 402.
    bool couponTooLow = false;

    // Set when the failure is itself an earlier capture handed on.
    struct Execution {
        std::optional<nlohmann::json> responsePayload;
        nlohmann::json underlyingUserInfo = nlohmann::json::object();

        friend bool operator==(const Execution&, const Execution&) = default;
    };
    std::optional<Execution> execution;
    // Set where a failed transfer is described; the domain only names it in the records.
    records::ErrorValue::Kind kind = records::ErrorValue::Kind::other;

    // An error made with its description in its user-info, as the Runway refusals are.
    static FailureDescription described(std::string domain, std::int64_t code, std::string description,
                                        nlohmann::json userInfo = nlohmann::json::object());

    // The form the job events and records carry.
    records::ErrorValue errorValue() const { return {localizedDescription, domain, code, kind}; }
    bool isURLLoadingError() const { return kind == records::ErrorValue::Kind::urlLoading; }
    // A failure that wraps a failed transfer, or a provider's refusal with its HTTP status, is
    // recorded as that: its domain, code and kind, with this description's text.
    void takeTransferFailure(const std::optional<records::ErrorValue>& underlying) {
        if (!underlying || underlying->kind == records::ErrorValue::Kind::other) return;
        domain = underlying->domain;
        code = underlying->code;
        kind = underlying->kind;
    }

    friend bool operator==(const FailureDescription&, const FailureDescription&) = default;
};

// One failed provider exchange, as the capture hands it on and the job's frame records it.
struct APIExecutionError {
    // The JSON request body, when there was one.
    std::optional<nlohmann::json> requestPayload;
    // The provider's decoded error body, when there was one.
    std::optional<nlohmann::json> responsePayload;
    std::string endpoint;
    // The status recorded for the exchange (a refused coupon counts as 402).
    std::int64_t httpStatusCode = 0;
    FailureDescription underlyingError;

    std::string message() const { return underlyingError.localizedDescription; }

    friend bool operator==(const APIExecutionError&, const APIExecutionError&) = default;
};

// The errors every job may meet. Each client declares `describeFailure` for its own errors beside
// them, in its own namespace, where the variant form below finds it.
FailureDescription describeFailure(const records::ErrorValue& error);
FailureDescription describeFailure(const records::LLMError& error);
FailureDescription describeFailure(const tolms::URLError& error);
FailureDescription describeFailure(const APIExecutionError& error);
inline FailureDescription describeFailure(const FailureDescription& error) {
    return error;
}
template <class... Errors>
FailureDescription describeFailure(const std::variant<Errors...>& error) {
    return std::visit([](const auto& value) { return describeFailure(value); }, error);
}

// 429, 500 to 599, -1001 (timed out) and -1009 (offline) are worth another try; nothing else is.
bool isRetryableStatus(std::int64_t status);

// A readable message dug out of a decoded error body of any shape; nothing when none is found.
// Bodies nested deeper than a fixed limit are not searched below it.
std::optional<std::string> parseErrorBody(const nlohmann::json& body);

// The text the user reads; `status` is the HTTP status, a URL-loading code, or -1 for none.
std::string userMessage(std::int64_t status, const FailureDescription& failure);

// The payload as a job folder may keep it: every credential value found in it (Authorization,
// x-goog-api-key, bearer values) written as "<redacted>".
nlohmann::json withoutCredentials(nlohmann::json payload);

// The failure with every text it carries (its description, user-info, reply body and recorded
// payloads) cleaned of the credential values `secrets` knows.
FailureDescription redacted(FailureDescription failure, const platform::SecretRedactor& secrets);
APIExecutionError redacted(APIExecutionError error, const platform::SecretRedactor& secrets);

// Records the failed exchange in the job folder and gives the failure to leave with: the payloads
// and endpoint as given, the effective status (402 for a refused coupon, else `status`), the
// failure. The job's own credential values (the pack's secrets) are cleaned out of all of it
// first, wherever the provider quoted them, and credentials found in the payloads'
// credential members (Authorization, x-goog-api-key, bearer values) are written as "<redacted>".
// A record that cannot be written is skipped.
[[nodiscard]] APIExecutionError captureAPIExecution(FailureDescription failure, const records::RuckPack& pack,
                                                    std::optional<nlohmann::json> requestPayload,
                                                    std::optional<nlohmann::json> responsePayload, std::int64_t status,
                                                    std::string endpoint);

}  // namespace tamsel::jobs
