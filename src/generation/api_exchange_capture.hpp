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

#include <nlohmann/json.hpp>

#include "clients/google/gemini_vocabulary.hpp"
#include "clients/openai_runway/openai_image_executor.hpp"
#include "clients/openai_runway/openai_interactor.hpp"
#include "records/job_errors.hpp"
#include "records/ruck_pack.hpp"

namespace tamsel::generation {

// What the user texts read of an error: its domain, code and description, the detail it carries in
// its user-info ("runway_error_response", "openai_error_response", "api_error_message"), and the
// few error kinds that are told apart.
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
    };
    std::optional<Execution> execution;
};

inline constexpr std::string_view kURLErrorDomain = "NSURLErrorDomain";

FailureDescription describeFailure(const records::LLMError& error);
FailureDescription describeFailure(const clients::OpenAIService::APIError& error);
FailureDescription describeFailure(const clients::GeminiError& error);
FailureDescription describeFailure(const clients::OpenAIJobError& error);
FailureDescription describeFailure(const clients::APIExecutionError& error);

// 429, 500 to 599, -1001 (timed out) and -1009 (offline) are worth another try; nothing else is.
bool isRetryableStatus(std::int64_t status);

// A readable message dug out of a decoded error body of any shape; nothing when none is found.
std::optional<std::string> parseErrorBody(const nlohmann::json& body);

// The text the user reads; `status` is the HTTP status, a URL-loading code, or -1 for none.
std::string userMessage(std::int64_t status, const FailureDescription& failure);

// The failure a capture hands on: what was sent and answered, the effective status, the failure.
struct CapturedExchange {
    std::optional<nlohmann::json> requestPayload;
    std::optional<nlohmann::json> responsePayload;
    std::string endpoint;
    std::int64_t httpStatusCode = 0;
    FailureDescription underlyingError;
    std::string message;
    bool isRetryable = false;
};

// Records the failed exchange in the job folder and gives the failure to leave with. Credentials
// found in the payloads (Authorization, x-goog-api-key, bearer values) are written as "<redacted>".
CapturedExchange captureAPIExecution(FailureDescription failure, const records::RuckPack& pack,
                                     std::optional<nlohmann::json> requestPayload,
                                     std::optional<nlohmann::json> responsePayload, std::int64_t status,
                                     std::string endpoint);

}  // namespace tamsel::generation
