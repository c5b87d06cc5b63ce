/*
 * Builds the two error types a job can end with, turns them into sentences for the user, and
 * converts bytes to and from base64 in JSON. Each factory fixes the case first and then fills only
 * the members that case carries; message() later switches on the case and reads those members
 * back. A factory and its branch in message() therefore have to agree on which member holds the
 * detail.
 */
#include "records/job_errors.hpp"

#include <fmt/format.h>

#include "platform/base64.hpp"
#include "platform/try.hpp"

namespace tamsel::records {

using platform::JsonError;
using platform::JsonValue;

std::expected<std::vector<std::byte>, JsonError> readBase64Bytes(const JsonValue& value) {
    // A value that is not a string returns here with the string read's own error; only text that
    // fails to decode gets the base64 error below.
    const auto text = TAMSEL_TRY(value.string());
    auto bytes = platform::base64Decode(text);
    if (!bytes) {
        return std::unexpected(value.invalid("expected base64 data"));
    }
    return std::move(*bytes);
}

nlohmann::ordered_json base64BytesJson(const std::vector<std::byte>& bytes) {
    // The encoded text converts implicitly to a JSON string, the form readBase64Bytes expects.
    return platform::base64Encode(bytes);
}

// ---- LLMError ----

LLMError LLMError::apiKeyMissing(std::optional<LLMInteraction> interaction) {
    LLMError error(Case::apiKeyMissing);
    error.interaction_ = std::move(interaction);
    return error;
}

// The cause may be absent, in which case message() puts "Unknown reason" in its place.
LLMError LLMError::requestEncodingFailed(std::optional<ErrorValue> underlying) {
    LLMError error(Case::requestEncodingFailed);
    error.underlying_ = std::move(underlying);
    return error;
}

// The cause is required here, unlike in requestEncodingFailed, because the message has no other
// detail to show.
LLMError LLMError::networkError(ErrorValue underlying, std::optional<LLMInteraction> interaction) {
    LLMError error(Case::networkError);
    error.underlying_ = std::move(underlying);
    error.interaction_ = std::move(interaction);
    return error;
}

// The argument serves as both the factory's name and the enumerator's, so the two must be spelled
// alike. It suits only cases that carry a text and an optional interaction; the others are written
// out by hand.
#define TAMSEL_LLM_TEXT_CASE(name)                                                         \
    LLMError LLMError::name(std::string text, std::optional<LLMInteraction> interaction) { \
        LLMError error(Case::name);                                                        \
        error.text_ = std::move(text);                                                     \
        error.interaction_ = std::move(interaction);                                       \
        return error;                                                                      \
    }
TAMSEL_LLM_TEXT_CASE(apiError)
TAMSEL_LLM_TEXT_CASE(unexpectedResponse)
TAMSEL_LLM_TEXT_CASE(jsonParsingFailed)
TAMSEL_LLM_TEXT_CASE(noData)
TAMSEL_LLM_TEXT_CASE(fileSaveFailed)
TAMSEL_LLM_TEXT_CASE(unknown)
#undef TAMSEL_LLM_TEXT_CASE

LLMError LLMError::unknown(std::string text, ErrorValue underlying) {
    // A call with one argument selects the factory made by the macro, leaving the interaction to
    // its default. The cause is then added to the result, but message() prints only the text for
    // this case, so whatever the user should see belongs in the text.
    LLMError error = unknown(std::move(text));
    error.underlying_ = std::move(underlying);
    return error;
}

LLMError LLMError::promptPreparationFailed(std::string text) {
    LLMError error(Case::promptPreparationFailed);
    error.text_ = std::move(text);
    return error;
}

LLMError LLMError::shapeDataParsingFailed(std::string text) {
    LLMError error(Case::shapeDataParsingFailed);
    error.text_ = std::move(text);
    return error;
}

LLMError LLMError::invalidURL() {
    return LLMError(Case::invalidURL);
}

std::string LLMError::message() const {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a case is added.
    switch (case_) {
        case Case::apiKeyMissing:
            return "API key is missing.";
        case Case::requestEncodingFailed:
            // The parentheses are needed because + binds tighter than ?:, and without them the
            // prefix would become part of the condition.
            return "Failed to encode the request: " + (underlying_ ? underlying_->description : "Unknown reason");
        case Case::networkError:
            return "Network error: " + (underlying_ ? underlying_->description : std::string());
        case Case::apiError:
            return "API error: " + text_;
        case Case::unexpectedResponse:
            return "Unexpected response from the server: " + text_;
        case Case::jsonParsingFailed:
            return "Failed to parse JSON response: " + text_;
        case Case::noData:
            return "No data received: " + text_;
        case Case::fileSaveFailed:
            return "Failed to save interaction: " + text_;
        case Case::promptPreparationFailed:
            return "Failed to prepare prompt: " + text_;
        case Case::shapeDataParsingFailed:
            return "Failed to parse shape data: " + text_;
        case Case::unknown:
            return "An unknown error occurred: " + text_;
        case Case::invalidURL:
            return "The API URL was invalid.";
    }
    // Reached only if the value matches no label above; it gives empty text instead of running off
    // the end of the function.
    return {};
}

// ---- APIError ----

#define TAMSEL_API_PROVIDER_CASE(name)             \
    APIError APIError::name(APIService provider) { \
        APIError error(Case::name);                \
        error.provider_ = provider;                \
        return error;                              \
    }
// These five cases carry the provider alone, which is all that message() needs for their
// sentences.
TAMSEL_API_PROVIDER_CASE(invalidAPIKey)
TAMSEL_API_PROVIDER_CASE(missingAPIKey)
TAMSEL_API_PROVIDER_CASE(providerDown)
TAMSEL_API_PROVIDER_CASE(timedOut)
TAMSEL_API_PROVIDER_CASE(insufficientQuota)
#undef TAMSEL_API_PROVIDER_CASE

APIError APIError::requestEncodingFailed(std::string reason) {
    APIError error(Case::requestEncodingFailed);
    // The reason stays in the error for code that inspects it; message() shows a fixed sentence
    // without it.
    error.text_ = std::move(reason);
    return error;
}

APIError APIError::responseParsingFailed(APIService provider, ErrorValue underlyingError) {
    APIError error(Case::responseParsingFailed);
    error.provider_ = provider;
    // The cause is stored but not shown: message() names only the provider for this case.
    error.underlying_ = std::move(underlyingError);
    return error;
}

// The status is always given, while the message may be absent; message() treats an empty one the
// same as none.
APIError APIError::badRequest(APIService provider, std::int64_t httpStatusCode, std::optional<std::string> message) {
    APIError error(Case::badRequest);
    error.provider_ = provider;
    error.httpStatusCode_ = httpStatusCode;
    error.message_ = std::move(message);
    return error;
}

// Provider and cause are independent, so message() has to cover all four combinations.
APIError APIError::unknown(std::optional<APIService> provider, std::optional<ErrorValue> underlyingError) {
    APIError error(Case::unknown);
    error.provider_ = provider;
    error.underlying_ = std::move(underlyingError);
    return error;
}

APIError APIError::noInternetConnection() {
    return APIError(Case::noInternetConnection);
}

std::string APIError::message() const {
    // Computed before the switch for every case, including those built without a provider, such as
    // noInternetConnection. The test keeps an empty optional from being dereferenced, and the
    // branches for those cases do not use the name.
    const std::string name = provider_ ? std::string(displayName(*provider_)) : std::string();
    switch (case_) {
        case Case::invalidAPIKey:
            return "Your " + name + " API key is invalid. Please correct it in Settings.";
        case Case::missingAPIKey:
            return "The " + name + " API key is missing. Please add it in Settings.";
        case Case::requestEncodingFailed:
            return "Failed to prepare the request. Please try again.";
        case Case::providerDown:
            return name + " appears to be unavailable. Please try again later.";
        case Case::timedOut:
            return "The request to " + name + " timed out. Please try again.";
        case Case::responseParsingFailed:
            return "Received an unexpected response from " + name + ". The service may be having issues.";
        case Case::insufficientQuota:
            return "You have exceeded your quota or rate limit for " + name + ". Please check your account status.";
        // With status 400 and the message "bad size" the text ends in "failed (HTTP 400): bad
        // size"; without a message it ends in "failed with HTTP status 400."
        case Case::badRequest:
            // fmt writes integers without grouping whatever the locale.
            if (message_ && !message_->empty()) {
                return fmt::format("The request to {} failed (HTTP {}): {}", name, httpStatusCode_, *message_);
            }
            return fmt::format("The request to {} failed with HTTP status {}.", name, httpStatusCode_);
        // The braces limit the scope of text; without them the jump to the next label would cross
        // its initialization, which does not compile.
        case Case::unknown: {
            std::string text =
                provider_ ? "An unknown error occurred with " + name + "." : "An unknown error occurred.";
            // The cause is appended to either opening: no provider and a cause described as
            // "reset" give "An unknown error occurred. Details: reset".
            if (underlying_) {
                text += " Details: " + underlying_->description;
            }
            return text;
        }
        case Case::noInternetConnection:
            return "No internet connection. Please check your network settings and try again.";
    }
    return {};
}

}  // namespace tamsel::records
