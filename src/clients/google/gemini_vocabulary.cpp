/*
 * Supplies the two base URLs for Gemini requests, and builds and describes the client's errors.
 * The constructor is private, so each error comes from a factory that fixes the case together with
 * the fields that case carries. message() later turns the stored case into display text, and
 * failureDescription() does the same for a failure of either kind.
 */
#include "clients/google/gemini_vocabulary.hpp"

namespace tamsel::clients {

std::string_view geminiAPIBaseURL() {
    return "https://generativelanguage.googleapis.com/v1beta/";
}

std::string_view geminiProxyBaseURL() {
    return "https://api.tamselplevik.com/proxy/gemini/";
}

GeminiError GeminiError::invalidResponse(std::string message) {
    return GeminiError(Case::invalidResponse, std::move(message));
}

GeminiError GeminiError::apiError(std::string message, std::int64_t statusCode, std::string responseData) {
    // The constructor takes only the case and the text, so the status and body are set afterwards.
    // Errors from the other factories keep status 0.
    GeminiError error(Case::apiError, std::move(message));
    error.statusCode_ = statusCode;
    error.responseData_ = std::move(responseData);
    return error;
}

GeminiError GeminiError::taskFailed(std::string message) {
    return GeminiError(Case::taskFailed, std::move(message));
}

GeminiError GeminiError::timeout(std::string message) {
    return GeminiError(Case::timeout, std::move(message));
}

GeminiError GeminiError::textOnly(std::string message, std::string responseData) {
    GeminiError error(Case::textOnly, std::move(message));
    error.responseData_ = std::move(responseData);
    return error;
}

GeminiError GeminiError::couponTooLow() {
    // No text is stored, so detail() is empty and the wording comes from message() alone.
    return GeminiError(Case::couponTooLow, {});
}

GeminiError GeminiError::cancelled() {
    return GeminiError(Case::cancelled, {});
}

std::string GeminiError::message() const {
    switch (case_) {
        case Case::invalidResponse:
            return "Invalid response: " + message_;
        case Case::apiError:
            return "Gemini API error (" + std::to_string(statusCode_) + "): " + message_;
        case Case::taskFailed:
            return "Video generation failed: " + message_;
        case Case::timeout:
            return "Timeout: " + message_;
        case Case::textOnly:
            return message_;
        case Case::couponTooLow:
            return "Vantapass balance is too low. Call us!";
        case Case::cancelled:
            return "Generation cancelled";
    }
    // Reached only if case_ holds a value outside the enumerators, since each listed case returns
    // above.
    return message_;
}

std::string failureDescription(const GeminiFailure& failure) {
    // The generic lambda compiles only while both alternatives offer message().
    return std::visit([](const auto& error) { return error.message(); }, failure);
}

}  // namespace tamsel::clients
