/*
 * Turns a failed provider exchange into records in the job folder, one line of text for the user
 * and an error value to hand on. The describeFailure overloads bring different error types to one
 * FailureDescription, with URL-loading failures numbered by urlErrorCode. captureAPIExecution then
 * cleans that description and the payloads of the pack's secrets, and only afterwards writes the
 * files, asks userMessage for the text and builds the returned error. userMessage looks for
 * provider detail through parseBody and runwayDetail before it settles for fixed texts. A capture
 * can itself be described again, and its payload and user-info then lead that search.
 */
#include "jobs/api_exchange_capture.hpp"

#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/dates.hpp"
#include "platform/json.hpp"
#include "platform/small_helpers.hpp"
#include "platform/unicode.hpp"

namespace tamsel::jobs {

namespace {

using nlohmann::json;

// Decoded bodies come from outside; a hostile one nested deeper than this is not searched further.
constexpr int kMaxDepth = 64;

bool isBlank(std::string_view text) {
    return platform::trimmedWhitespace(text).empty();
}

// The pointer refers into `object`, so it holds only while that value lives unchanged. A
// non-object and a missing key both give null, which lets callers probe a body of unknown shape
// without an exception.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A member of another type counts as missing, so "message": 5 gives nothing instead of a type
// error.
std::optional<std::string> stringMember(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

const json* objectMember(const json& object, std::string_view key) {
    const json* value = member(object, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

// Depth-first search in which the first usable text wins. For {"error":{"detail":"Bad size"}},
// "error" is an object, so the call at depth 1 searches it, finds "detail" and returns "Bad size".
std::optional<std::string> parseBody(const json& body, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    if (body.is_object()) {
        static constexpr std::array<std::string_view, 7> kKeys = {"message", "error", "detail", "description",
                                                                  "reason",  "title", "failure"};
        // The order of the keys decides: when "message" and "error" both hold text, "message" is
        // taken. A blank string, or an object without text, passes the turn to the next key. Text
        // found here is returned untrimmed.
        for (std::string_view key : kKeys) {
            const json* value = member(body, key);
            if (value == nullptr) continue;
            if (value->is_string() && !isBlank(value->get_ref<const std::string&>())) {
                return value->get<std::string>();
            }
            if (value->is_object()) {
                if (auto found = parseBody(*value, depth + 1)) return found;
            }
        }
        // At the depth limit the recursive call above gives up at once, while this direct look
        // still reads one level further.
        if (const json* error = objectMember(body, "error")) {
            for (std::string_view key : {std::string_view("message"), std::string_view("detail")}) {
                if (auto text = stringMember(*error, key); text && !text->empty()) return text;
            }
            // Parsing the "error" object again could only repeat the search above, and would make
            // the work double with every level of nesting.
        }
        if (const json* parsed = objectMember(body, "parsed_error")) {
            if (auto found = parseBody(*parsed, depth + 1)) return found;
        }
        if (const json* errors = member(body, "errors"); errors != nullptr && errors->is_array()) {
            bool allObjects = true;
            // One element that is not an object rules out the whole list, so "errors": ["bad",
            // {...}] adds nothing here. An empty list passes the test and yields no text.
            for (const json& element : *errors) allObjects = allObjects && element.is_object();
            if (allObjects) {
                for (const json& element : *errors) {
                    if (auto found = parseBody(element, depth + 1)) return found;
                }
            }
        }
        for (std::string_view key : {std::string_view("body"), std::string_view("data")}) {
            if (const json* nested = objectMember(body, key)) {
                if (auto found = parseBody(*nested, depth + 1)) return found;
            }
        }
        if (auto raw = stringMember(body, "raw_response")) {
            const std::string_view trimmed = platform::trimmedWhitespace(*raw);
            // The length is counted after trimming: 299 graphemes still count as a message, 300 do
            // not.
            if (!trimmed.empty() && platform::graphemeCount(trimmed) < 300) return std::string(trimmed);
        }
        return std::nullopt;
    }
    if (body.is_array()) {
        // Unlike "errors" above, a plain array may mix shapes: [5, "Bad size"] skips the number
        // and gives "Bad size".
        for (const json& element : body) {
            if (auto found = parseBody(element, depth + 1)) return found;
        }
        return std::nullopt;
    }
    // Reached for a whole body that is a string or for an array element, since the object branch
    // recurses into objects only.
    if (body.is_string()) {
        const std::string_view trimmed = platform::trimmedWhitespace(body.get_ref<const std::string&>());
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::nullopt;
}

// Covers just the {"error":{"message":...}} shape. An "error" that is a plain string gives nothing
// here and is left to the wider search of parseBody.
std::optional<std::string> errorMessageOf(const json& object) {
    if (const json* error = objectMember(object, "error")) return stringMember(*error, "message");
    return std::nullopt;
}

// Detail carried under "runway_error_response" in the failure's own user-info.
std::optional<std::string> runwayDetail(const json& response) {
    if (const json* parsed = objectMember(response, "parsed_error")) {
        for (std::string_view key :
             {std::string_view("error"), std::string_view("message"), std::string_view("failure")}) {
            if (auto text = stringMember(*parsed, key)) return text;
        }
        if (auto text = errorMessageOf(*parsed)) return text;
    }
    if (auto raw = stringMember(response, "raw_response");
        raw && !raw->empty() && raw->find("(unreadable)") == std::string::npos) {
        // A raw reply that decodes to an object is asked for its own message first. One without
        // such a string falls through, so {"code":5} is returned as it stands, being under the
        // limit below.
        if (auto decoded = platform::parseJson(*raw); decoded && decoded->is_object()) {
            for (std::string_view key : {std::string_view("error"), std::string_view("message")}) {
                if (auto text = stringMember(*decoded, key)) return text;
            }
        }
        const std::string_view trimmed = platform::trimmedWhitespace(*raw);
        if (platform::graphemeCount(trimmed) < 200) return std::string(trimmed);
    }
    for (std::string_view key : {std::string_view("error"), std::string_view("failure")}) {
        if (auto text = stringMember(response, key)) return text;
    }
    return std::nullopt;
}

// HTTP statuses and URL-loading codes share one number without colliding, because the latter are
// negative. Giving nothing for other values, such as 400 or 404, lets userMessage go on to its
// later choices.
std::optional<std::string> statusText(std::int64_t status) {
    switch (status) {
        case 401:
            return "Invalid API key. Please check your API key in settings.";
        case 402:
            return "Balance is too low for this request.";
        case 403:
            return "Access denied. Please check your API permissions.";
        case 429:
            return "Rate limit exceeded. Please try again in a few moments.";
        case -1001:
            return "Request timed out. Please try again.";
        case -1009:
            return "No internet connection. Please check your network.";
        default:
            break;
    }
    if (status >= 500 && status <= 599) return "Service temporarily unavailable. Please try again later.";
    return std::nullopt;
}

// Called with the failure's own code once statusText has found nothing for the status, which is
// why the time-out and offline texts are needed here too: status -1 with code -1001 still reads as
// a time-out.
std::string urlErrorText(std::int64_t code) {
    switch (code) {
        case -1003:
        case -1004:
            return "Cannot connect to service. Please check your network.";
        case -1001:
            return "Request timed out. Please try again.";
        case -1009:
            return "No internet connection. Please check your network.";
        default:
            return "Network error. Please try again.";
    }
}

// "Bearer " and one token: an authorization value, not a sentence that starts with the word.
bool isBearer(std::string_view value) {
    constexpr std::string_view kBearer = "bearer ";
    // Something must follow the space, so "Bearer " alone does not match. "Bearer abc123" does,
    // while "Bearer of bad news" fails the next test because its rest contains a space.
    if (value.size() <= kBearer.size() || !platform::startsWithIgnoringAsciiCase(value, kBearer)) return false;
    return value.substr(kBearer.size()).find_first_of(" \t\r\n") == std::string_view::npos;
}

// Credential values never reach the job folder, whichever member of a payload holds them. Below
// the writer's nesting limit there is nothing to redact: such a payload is not written at all.
void redactSecrets(json& value, int depth) {
    if (depth > platform::kMaximumJsonDepth) return;
    if (value.is_object()) {
        for (auto& [key, entry] : value.items()) {
            // A secret key loses its whole value, be it a string, an object or an array. A null
            // stays null, so the record still shows that no value was given.
            if (platform::isSecretHeader(key) && !entry.is_null()) {
                entry = platform::kRedactedHeaderValue;
            } else {
                redactSecrets(entry, depth + 1);
            }
        }
    } else if (value.is_array()) {
        for (json& element : value) redactSecrets(element, depth + 1);
    } else if (value.is_string() && isBearer(value.get_ref<const std::string&>())) {
        value = platform::kRedactedHeaderValue;
    }
}

// Takes the JSON writer's result as it comes, so a payload that could not be serialised is skipped
// just like a failed write.
void writeQuietly(const std::filesystem::path& file, const std::expected<std::string, platform::JsonError>& text) {
    if (text) {
        // A record that cannot be written is skipped; a debug record costs no flush.
        (void)platform::writeFileAtomically(file, *text, platform::Durability::none);
    }
}

}  // namespace

// Of the numbers given here, isRetryableStatus accepts only -1001 and -1009, so changing either
// one also changes retry decisions and the texts chosen by statusText and urlErrorText.
std::int64_t urlErrorCode(tolms::URLError::Code code) {
    using C = tolms::URLError::Code;
    switch (code) {
        case C::cancelled:
            return -999;
        case C::timedOut:
            return -1001;
        case C::badURL:
            return -1000;
        case C::unsupportedURL:
            return -1002;
        case C::cannotFindHost:
            return -1003;
        case C::cannotConnectToHost:
            return -1004;
        case C::networkConnectionLost:
            return -1005;
        case C::httpTooManyRedirects:
            return -1007;
        case C::badServerResponse:
            return -1011;
        case C::secureConnectionFailed:
            return -1200;
        case C::cannotCreateFile:
            return -3000;
        case C::cannotWriteToFile:
            return -3003;
        case C::cannotReadFile:
            return -1014;
        case C::unknown:
            break;
    }
    return -1;
}

records::LLMError transferError(const tolms::URLError& error) {
    return records::LLMError::networkError(
        records::ErrorValue::urlLoading(error.description, urlErrorCode(error.code)));
}

// Redacts its own copy: a caller that passes an lvalue keeps its payload unchanged.
json withoutCredentials(json payload) {
    redactSecrets(payload, 0);
    return payload;
}

FailureDescription FailureDescription::described(std::string domain, std::int64_t code, std::string description,
                                                 json userInfo) {
    // Indexing a JSON array or scalar by key would throw, so user-info of any other shape is
    // replaced by an empty object.
    if (!userInfo.is_object()) userInfo = json::object();
    // Replaces a description already present under this key. It must copy, as the text is moved
    // into localizedDescription afterwards.
    userInfo[std::string(kLocalizedDescriptionKey)] = description;
    return FailureDescription{.domain = std::move(domain),
                              .code = code,
                              .localizedDescription = std::move(description),
                              .userInfo = std::move(userInfo)};
}

// The kind has to come along, since isURLLoadingError goes by it and not by the domain.
FailureDescription describeFailure(const records::ErrorValue& error) {
    return FailureDescription{
        .domain = error.domain, .code = error.code, .localizedDescription = error.description, .kind = error.kind};
}

FailureDescription describeFailure(const records::LLMError& error) {
    FailureDescription description{.domain = "LLMError",
                                   .code = static_cast<std::int64_t>(error.errorCase()),
                                   .localizedDescription = error.message()};
    // Runs last because it overwrites the domain and code set above when the wrapped error is of a
    // known kind; otherwise "LLMError" and the case number stand.
    description.takeTransferFailure(error.underlying());
    return description;
}

// The description also goes into the user-info. That copy matters once the failure has been
// captured and described again, because userMessage reads it there from the execution's user-info.
FailureDescription describeFailure(const tolms::URLError& error) {
    FailureDescription description =
        FailureDescription::described(std::string(kURLErrorDomain), urlErrorCode(error.code), error.description);
    description.kind = records::ErrorValue::Kind::urlLoading;
    return description;
}

// Only the payload and user-info of the inner failure are carried over. Its domain and kind are
// not, so a captured time-out is no longer a URL-loading error by kind.
FailureDescription describeFailure(const APIExecutionError& error) {
    FailureDescription description{
        .domain = "APIExecutionError", .code = error.httpStatusCode, .localizedDescription = error.message()};
    description.execution = FailureDescription::Execution{error.responsePayload, error.underlyingError.userInfo};
    return description;
}

bool isRetryableStatus(std::int64_t status) {
    return status == 429 || (status >= 500 && status <= 599) || status == -1001 || status == -1009;
}

std::optional<std::string> parseErrorBody(const json& body) {
    return parseBody(body, 0);
}

std::string userMessage(std::int64_t status, const FailureDescription& failure) {
    // An earlier capture is asked first, in the order of its payload, the provider detail in its
    // user-info, then its description. A blank description does not end the search.
    if (const auto& execution = failure.execution) {
        if (execution->responsePayload) {
            if (auto found = parseErrorBody(*execution->responsePayload)) return *found;
        }
        for (std::string_view key :
             {std::string_view("runway_error_response"), std::string_view("openai_error_response")}) {
            if (const json* detail = objectMember(execution->underlyingUserInfo, key)) {
                if (auto found = parseErrorBody(*detail)) return *found;
            }
        }
        if (auto described = stringMember(execution->underlyingUserInfo, kLocalizedDescriptionKey);
            described && !isBlank(*described)) {
            return *described;
        }
    }
    if (failure.openAIBodyData) {
        if (auto decoded = platform::parseJson(*failure.openAIBodyData); decoded && decoded->is_object()) {
            // The nested message is tried before the general search, which would prefer a
            // top-level one: {"message":"a","error":{"message":"b"}} gives "b" here, but
            // parseErrorBody alone would give "a".
            if (auto text = errorMessageOf(*decoded)) return *text;
            if (auto found = parseErrorBody(*decoded)) return *found;
        }
    }
    if (failure.execution && failure.execution->responsePayload) {
        if (auto text = errorMessageOf(*failure.execution->responsePayload)) return *text;
    }
    if (const json* runway = objectMember(failure.userInfo, "runway_error_response")) {
        if (auto text = runwayDetail(*runway)) return *text;
    }
    if (const json* openAI = objectMember(failure.userInfo, "openai_error_response")) {
        if (auto text = errorMessageOf(*openAI)) return *text;
        if (auto found = parseErrorBody(*openAI)) return *found;
    }
    if (auto text = stringMember(failure.userInfo, "api_error_message")) return *text;
    // The status comes before the failure's own code: status 503 with a URL-loading code of -1004
    // gives the "temporarily unavailable" text.
    if (auto text = statusText(status)) return *text;
    if (failure.isURLLoadingError()) return urlErrorText(failure.code);
    const std::string& described = failure.localizedDescription;
    // A description that mentions "error 400" or the URL error domain is technical wording, so a
    // general sentence replaces it.
    if (described.find("error 400") != std::string::npos || described.find(kURLErrorDomain) != std::string::npos) {
        return "Request failed. Please try again.";
    }
    return described;
}

// Domain, code and kind stay as they are, so the choices userMessage makes by number or kind do
// not change.
FailureDescription redacted(FailureDescription failure, const platform::SecretRedactor& secrets) {
    failure.localizedDescription = secrets.redact(failure.localizedDescription);
    failure.userInfo = secrets.redactJson(failure.userInfo);
    if (failure.openAIBodyData) {
        failure.openAIBodyData = secrets.redact(*failure.openAIBodyData);
    }
    if (auto& execution = failure.execution) {
        if (execution->responsePayload) {
            execution->responsePayload = secrets.redactJson(*execution->responsePayload);
        }
        execution->underlyingUserInfo = secrets.redactJson(execution->underlyingUserInfo);
    }
    return failure;
}

APIExecutionError redacted(APIExecutionError error, const platform::SecretRedactor& secrets) {
    if (error.requestPayload) {
        error.requestPayload = secrets.redactJson(*error.requestPayload);
    }
    if (error.responsePayload) {
        error.responsePayload = secrets.redactJson(*error.responsePayload);
    }
    // message() reads the description inside this value, so this step also cleans the text the
    // error reports for itself.
    error.underlyingError = redacted(std::move(error.underlyingError), secrets);
    return error;
}

APIExecutionError captureAPIExecution(FailureDescription failure, const records::RuckPack& pack,
                                      std::optional<json> requestPayload, std::optional<json> responsePayload,
                                      std::int64_t status, std::string endpoint) {
    // What the provider quoted back of the job's credential goes no further than this.
    const platform::SecretRedactor& secrets = *pack.secrets;
    // This comes before any write, since the records, the user's text and the returned error are
    // all built from the cleaned values. The pack's secrets pointer must not be null.
    failure = redacted(std::move(failure), secrets);
    if (requestPayload) {
        requestPayload = secrets.redactJson(*requestPayload);
    }
    if (responsePayload) {
        responsePayload = secrets.redactJson(*responsePayload);
    }
    const platform::JsonStyle sorted{.pretty = true, .sortedKeys = true};
    if (requestPayload) {
        writeQuietly(pack.dir / "request.json", platform::writeJson(withoutCredentials(*requestPayload), sorted));
    }
    json record = {
        {"http_status", status},
        {"endpoint", endpoint},
        {"timestamp", platform::formatIso8601(std::chrono::system_clock::now())},
        {"error", failure.localizedDescription},
        {"error_domain", failure.domain},
        {"error_code", failure.code},
    };
    // Without a decoded payload the record is still written, only without "body".
    if (responsePayload) {
        record["body"] = withoutCredentials(*responsePayload);
    }
    writeQuietly(pack.dir / "response.json", platform::writeJson(record, sorted));

    // userMessage sees only the failure, so provider detail counts when it is carried there, not
    // when it is just in `responsePayload`. The call must come before the failure is moved into
    // the result.
    const std::string message = userMessage(status, failure);
    // A refused coupon that arrived with status 429 becomes 402 here, so "is_retryable" is written
    // as false although 429 alone would give true.
    const std::int64_t effectiveStatus = failure.couponTooLow ? 402 : status;
    if (auto outputs = pack.createOutputsDirectory()) {
        // Best effort, like the rest.
        (void)platform::writeFileAtomically(*outputs / "error.txt", message, platform::Durability::none);
    }
    writeQuietly(pack.dir / "placeholder_error.json",
                 platform::writeJson(json{{"message", message}, {"is_retryable", isRetryableStatus(effectiveStatus)}},
                                     platform::JsonStyle{.pretty = true}));
    // The moves come last because the records above still read these values.
    return APIExecutionError{std::move(requestPayload), std::move(responsePayload), std::move(endpoint),
                             effectiveStatus, std::move(failure)};
}

}  // namespace tamsel::jobs
