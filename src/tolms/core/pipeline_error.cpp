/*
 * Turns failures into PipelineError values and those values into text. The constructor from
 * HTTPError switches on the error's kind and, for a plain server error, looks into the response
 * body to tell a refused Google key from other failures. message() visits the stored case and
 * formats its fields, calling itself on the wrapped error when a step failed. Equality of step
 * failures is written out here because it has to follow a pointer to another PipelineError.
 */
#include "tolms/core/pipeline_error.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/number_text.hpp"
#include "platform/overloaded.hpp"
#include "platform/unicode.hpp"

namespace tolms {

namespace {

using tamsel::platform::swiftDouble;

// An absent bound prints as "none", so a minimum of 64 without a maximum gives "(min: 64, max:
// none)" in the dimension message.
std::string optionalBound(const std::optional<std::int64_t>& bound) {
    return bound ? fmt::to_string(*bound) : std::string("none");
}

// Both ratios of the aspect ratio message go through here, so that expected and actual always read
// alike.
std::string ratioText(const AspectRatio& ratio) {
    return fmt::format("AspectRatio(width: {}, height: {})", ratio.width, ratio.height);
}

// Google refuses a key it does not know with 400 (not 401 or 403), saying why in the error's
// details: {"error": {"code": 400, "details": [{"reason": "API_KEY_INVALID", …}], …}}.
bool isRefusedGoogleKey(const Bytes& body) {
    // The body can be anything a server sends, so each level is checked for presence and type
    // before the next one is read. A body of another shape counts as no refusal and stays an
    // ordinary server error.
    const auto document = tamsel::platform::parseJson(body);
    if (!document || !document->is_object()) {
        return false;
    }
    const auto error = document->find("error");
    if (error == document->end() || !error->is_object()) {
        return false;
    }
    const auto details = error->find("details");
    if (details == error->end() || !details->is_array()) {
        return false;
    }
    // One matching entry is enough, wherever it stands in the array; an empty array gives false.
    // Entries that are not objects are passed over.
    return std::ranges::any_of(*details, [](const nlohmann::json& detail) {
        if (!detail.is_object()) {
            return false;
        }
        // The string check has to come before get_ref, which throws when the value has another
        // type.
        const auto reason = detail.find("reason");
        return reason != detail.end() && reason->is_string() &&
               reason->get_ref<const std::string&>() == "API_KEY_INVALID";
    });
}

}  // namespace

// Compares the wrapped errors by content rather than by address, so two failures built separately
// from equal parts are equal. Nested step failures come back here through PipelineError's own
// equality, one level at a time.
bool operator==(const PipelineError::StepFailed& a, const PipelineError::StepFailed& b) {
    if (a.step != b.step) {
        return false;
    }
    // With at least one pointer null, comparing the pointers is true only when both are null. This
    // also keeps the dereferences below from meeting a null.
    if (!a.underlying || !b.underlying) {
        return a.underlying == b.underlying;
    }
    return *a.underlying == *b.underlying;
}

// Moves the wrapped error to the heap as const, so copies of the result share it and none can
// change it. Wrapping nests: stepFailed("a", stepFailed("b", TaskFailed{"x"})) reads "Step 'a'
// failed: Step 'b' failed: Task failed: x".
PipelineError PipelineError::stepFailed(std::string step, PipelineError underlying) {
    return StepFailed{std::move(step), std::make_shared<const PipelineError>(std::move(underlying))};
}

// HTTPError               -> PipelineError
// invalidURL              -> invalidURL
// authenticationFailed    -> authenticationFailed for 401/403, else serverError(status, "Authentication failed")
// rateLimited             -> rateLimited (the status is dropped)
// serverError             -> invalidAPIKey for Google's refusal of an unknown key, else
//                            serverError(status, body as UTF-8; no message when it is not UTF-8)
// serverResponseError     -> decodedServerError(status, the decoded body's text)
// encodingFailed          -> outputEncodingFailed
// decodingFailed          -> outputDecodingFailed
// downloadFailed          -> downloadFailed("unknown", reason)
// taskFailed              -> taskFailed
// networkUnavailable, requestTimeout, taskCancelled -> the same case
// invalidResponse         -> serverError(0, "Invalid response")
PipelineError::PipelineError(const HTTPError& error) : value_(MissingRequiredInput{}) {
    // An error without a status code is carried on as status 0, which then shows in the text of
    // the server error cases.
    const std::int64_t status = error.statusCode().value_or(0);
    // The MissingRequiredInput set by the initializer is only a placeholder, as the variant must
    // hold some case before the switch. Each branch replaces it; a kind added without a branch
    // would leave it in place and report a missing input.
    switch (error.kind()) {
        case HTTPError::Kind::invalidURL:
            value_ = InvalidURL{error.reason()};
            break;
        case HTTPError::Kind::authenticationFailed:
            // Any other status keeps its number: 407 becomes "Server error (407): Authentication
            // failed".
            if (status == 401 || status == 403) {
                value_ = AuthenticationFailed{};
            } else {
                value_ = ServerError{status, "Authentication failed"};
            }
            break;
        case HTTPError::Kind::rateLimited:
            // The wait stays optional; when it is absent the message is just "Rate limited".
            value_ = RateLimited{error.retryAfter()};
            break;
        case HTTPError::Kind::serverError:
            // This test comes first because a refusal is itself readable JSON and would otherwise
            // be taken by the UTF-8 branch and shown as raw text. It looks at the body alone, not
            // at the status.
            if (isRefusedGoogleKey(error.data())) {
                value_ = InvalidAPIKey{};
            } else if (tamsel::platform::isValidUtf8(error.data())) {
                value_ = ServerError{status, error.data()};
            } else {
                // Bytes that are not UTF-8 cannot be shown as text, so only the status is kept:
                // "Server error: 500" for status 500.
                value_ = ServerError{status, std::nullopt};
            }
            break;
        case HTTPError::Kind::serverResponseError:
            // Reads the same as a ServerError with a message, yet stays a case of its own that
            // callers can tell apart through as<>().
            value_ = DecodedServerError{status, error.reason()};
            break;
        case HTTPError::Kind::encodingFailed:
            value_ = OutputEncodingFailed{error.reason()};
            break;
        case HTTPError::Kind::decodingFailed:
            value_ = OutputDecodingFailed{error.reason()};
            break;
        case HTTPError::Kind::downloadFailed:
            // The address is not taken from the HTTP error here, so the text reads "Download
            // failed from unknown: " followed by the reason.
            value_ = DownloadFailed{"unknown", error.reason()};
            break;
        case HTTPError::Kind::taskFailed:
            value_ = TaskFailed{error.reason()};
            break;
        case HTTPError::Kind::networkUnavailable:
            value_ = NetworkUnavailable{};
            break;
        case HTTPError::Kind::requestTimeout:
            value_ = RequestTimeout{};
            break;
        case HTTPError::Kind::invalidResponse:
            // The status is a fixed 0 here, whatever the error carries.
            value_ = ServerError{0, "Invalid response"};
            break;
        case HTTPError::Kind::taskCancelled:
            value_ = TaskCancelled{};
            break;
    }
}

// std::visit needs a lambda for every case in Value, so a case added there without one here does
// not compile. It also needs one common return type, which is why fixed texts are wrapped in
// std::string.
std::string PipelineError::message() const {
    return std::visit(
        tamsel::platform::Overloaded{
            [](const InvalidInputFormat& e) {
                return fmt::format("Invalid input format: expected {}, received {}", e.expected, e.received);
            },
            [](const InputTooLarge& e) {
                // The actual size is printed first although the limit is the first field: maxBytes
                // 10 and actual 12 give "Input too large: 12 bytes exceeds maximum of 10 bytes".
                // The other limit messages for length, count and tokens swap their fields the same
                // way.
                return fmt::format("Input too large: {} bytes exceeds maximum of {} bytes", e.actual, e.maxBytes);
            },
            [](const InputTooLong& e) {
                return fmt::format("Input too long: {}s exceeds maximum of {}s", swiftDouble(e.actual),
                                   swiftDouble(e.maxDuration));
            },
            [](const DimensionOutOfRange& e) {
                return fmt::format("Dimension {} out of range: {} (min: {}, max: {})", e.dimension, e.actual,
                                   optionalBound(e.min), optionalBound(e.max));
            },
            [](const InvalidAspectRatio& e) {
                return fmt::format("Invalid aspect ratio: expected {}, got {}", ratioText(e.expected),
                                   ratioText(e.actual));
            },
            [](const MissingRequiredInput& e) { return "Missing required input: " + e.description; },
            [](const TooManyInputs& e) {
                return fmt::format("Too many inputs: {} exceeds maximum of {}", e.actual, e.max);
            },
            [](const TokenLimitExceeded& e) {
                return fmt::format("Token limit exceeded: {} tokens exceeds maximum of {}", e.estimated, e.maxTokens);
            },
            [](const ServerError& e) {
                // Tests whether a message is present, not whether it has text; a present but empty
                // one still prints the status in parentheses and the colon.
                if (e.message) {
                    return fmt::format("Server error ({}): {}", e.statusCode, *e.message);
                }
                return fmt::format("Server error: {}", e.statusCode);
            },
            [](const RateLimited& e) {
                if (e.retryAfter) {
                    return fmt::format("Rate limited. Retry after {}s", swiftDouble(*e.retryAfter));
                }
                return std::string("Rate limited");
            },
            [](const InvalidURL& e) { return "Invalid URL: " + e.url; },
            [](const TaskFailed& e) { return "Task failed: " + e.reason; },
            [](const TaskTimeout& e) { return fmt::format("Task timeout after {}s", swiftDouble(e.seconds)); },
            [](const TaskNotFound& e) { return "Task not found: " + e.taskId; },
            [](const OutputDecodingFailed& e) { return "Output decoding failed: " + e.reason; },
            [](const OutputEncodingFailed& e) { return "Output encoding failed: " + e.reason; },
            [](const DecodedServerError& e) { return fmt::format("Server error ({}): {}", e.statusCode, e.error); },
            [](const DownloadFailed& e) { return fmt::format("Download failed from {}: {}", e.url, e.reason); },
            [](const UploadFailed& e) { return "Upload failed: " + e.reason; },
            [](const FileWriteFailed& e) { return fmt::format("File write failed at {}: {}", e.path, e.reason); },
            [](const ProviderNotSupported& e) { return "Provider not supported: " + e.provider; },
            [](const ModelNotSupported& e) { return "Model not supported: " + e.model; },
            [](const OperationNotSupported& e) { return "Operation not supported: " + e.operation; },
            [](const ContentFiltered& e) {
                // The std::string on the right gives both branches one type.
                return e.reason ? "Content filtered: " + *e.reason : std::string("Content filtered");
            },
            [](const StepFailed& e) {
                // Recurses into the wrapped error, so the text of a chain runs from the outermost
                // step to the root cause. A null pointer leaves nothing after the colon.
                return fmt::format("Step '{}' failed: {}", e.step, e.underlying ? e.underlying->message() : "");
            },
            [](const PipelineAborted& e) { return "Pipeline aborted: " + e.reason; },
            [](const NetworkUnavailable&) { return std::string("Network unavailable"); },
            [](const RequestTimeout&) { return std::string("Request timeout"); },
            [](const AuthenticationFailed&) { return std::string("Authentication failed"); },
            [](const InvalidAPIKey&) { return std::string("Invalid API key"); },
            [](const TaskCancelled&) { return std::string("Task cancelled"); },
            [](const Base64DecodingFailed&) { return std::string("Base64 decoding failed"); },
            [](const DurationOutOfRange& e) {
                // The unit belongs to the bound, so that an absent one reads "none" and not
                // "nones". An actual of 3 with a minimum of 5 and no maximum gives "Duration out
                // of range: 3.0s (min: 5.0s, max: none)".
                const auto bound = [](const std::optional<double>& seconds) {
                    return seconds ? swiftDouble(*seconds) + "s" : std::string("none");
                };
                return fmt::format("Duration out of range: {}s (min: {}, max: {})", swiftDouble(e.actual), bound(e.min),
                                   bound(e.max));
            },
        },
        value_);
}

}  // namespace tolms
