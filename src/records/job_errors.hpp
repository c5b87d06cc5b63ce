#pragma once

// The errors the provider clients and job executors raise, with the texts users read. HTTP
// statuses and transfer error codes are mapped to texts by the executors, not here.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "platform/uuid.hpp"
#include "records/api_service.hpp"
#include "records/error_value.hpp"
#include "records/ruck.hpp"

namespace tamsel::records {

// One prompt and response exchange with a language model.
struct LLMInteraction {
    Uuid id;
    std::string promptModel;
    std::optional<std::string> promptMessagesJsonString;
    std::vector<std::string> selectedShapeIDs;
    Timestamp requestTimestamp;
    Timestamp responseTimestamp;
    std::optional<std::string> responseModel;
    std::optional<std::string> responseText;
    std::optional<std::vector<std::byte>> rawResponsePayload;

    friend bool operator==(const LLMInteraction&, const LLMInteraction&) = default;
};

// Bytes as standard base64 text.
[[nodiscard]] std::expected<std::vector<std::byte>, platform::JsonError> readBase64Bytes(
    const platform::JsonValue& value);
nlohmann::ordered_json base64BytesJson(const std::vector<std::byte>& bytes);

// Dates as ISO 8601 with whole seconds.
constexpr auto jsonFields(std::type_identity<LLMInteraction>) {
    using Record = LLMInteraction;
    using platform::field;
    return std::tuple{
        field("id", &Record::id),
        field("promptModel", &Record::promptModel),
        field("promptMessagesJsonString", &Record::promptMessagesJsonString),
        field("selectedShapeIDs", &Record::selectedShapeIDs),
        field("requestTimestamp", &Record::requestTimestamp),
        field("responseTimestamp", &Record::responseTimestamp),
        field("responseModel", &Record::responseModel),
        field("responseText", &Record::responseText),
        field("rawResponsePayload", &Record::rawResponsePayload).readWith(readBase64Bytes).writeWith(base64BytesJson)};
}

class LLMError {
public:
    enum class Case {
        apiKeyMissing,
        requestEncodingFailed,
        networkError,
        apiError,
        unexpectedResponse,
        jsonParsingFailed,
        noData,
        fileSaveFailed,
        promptPreparationFailed,
        shapeDataParsingFailed,
        unknown,
        invalidURL,
    };

    static LLMError apiKeyMissing(std::optional<LLMInteraction> interaction = std::nullopt);
    static LLMError requestEncodingFailed(std::optional<ErrorValue> error = std::nullopt);
    static LLMError networkError(ErrorValue error, std::optional<LLMInteraction> interaction = std::nullopt);
    static LLMError apiError(std::string text, std::optional<LLMInteraction> interaction = std::nullopt);
    static LLMError unexpectedResponse(std::string text, std::optional<LLMInteraction> interaction = std::nullopt);
    static LLMError jsonParsingFailed(std::string text, std::optional<LLMInteraction> interaction = std::nullopt);
    static LLMError noData(std::string text, std::optional<LLMInteraction> interaction = std::nullopt);
    static LLMError fileSaveFailed(std::string text, std::optional<LLMInteraction> interaction = std::nullopt);
    static LLMError promptPreparationFailed(std::string text);
    static LLMError shapeDataParsingFailed(std::string text);
    static LLMError unknown(std::string text, std::optional<LLMInteraction> interaction = std::nullopt);
    // The same text, wrapping the error it came from (a provider's refusal with its HTTP status).
    static LLMError unknown(std::string text, ErrorValue underlying);
    static LLMError invalidURL();

    Case errorCase() const { return case_; }
    // The case's text ("" for the cases without one).
    const std::string& detail() const { return text_; }
    const std::optional<ErrorValue>& underlying() const { return underlying_; }

    // The message users read, e.g. "An unknown error occurred: Missing interaction ID".
    std::string message() const;
    // The attached exchange; always nothing for requestEncodingFailed, promptPreparationFailed,
    // shapeDataParsingFailed and invalidURL.
    const std::optional<LLMInteraction>& interaction() const { return interaction_; }

    friend bool operator==(const LLMError&, const LLMError&) = default;

private:
    explicit LLMError(Case c) : case_(c) {}

    Case case_;
    std::string text_;
    std::optional<ErrorValue> underlying_;
    std::optional<LLMInteraction> interaction_;
};

// Provider errors whose messages name the service.
class APIError {
public:
    enum class Case {
        invalidAPIKey,
        missingAPIKey,
        requestEncodingFailed,
        providerDown,
        timedOut,
        responseParsingFailed,
        insufficientQuota,
        badRequest,
        unknown,
        noInternetConnection,
    };

    static APIError invalidAPIKey(APIService provider);
    static APIError missingAPIKey(APIService provider);
    static APIError requestEncodingFailed(std::string reason);
    static APIError providerDown(APIService provider);
    static APIError timedOut(APIService provider);
    static APIError responseParsingFailed(APIService provider, ErrorValue underlyingError);
    static APIError insufficientQuota(APIService provider);
    static APIError badRequest(APIService provider, std::int64_t httpStatusCode,
                               std::optional<std::string> message = std::nullopt);
    static APIError unknown(std::optional<APIService> provider = std::nullopt,
                            std::optional<ErrorValue> underlyingError = std::nullopt);
    static APIError noInternetConnection();

    Case errorCase() const { return case_; }
    const std::optional<APIService>& provider() const { return provider_; }
    const std::optional<ErrorValue>& underlyingError() const { return underlying_; }
    const std::string& reason() const { return text_; }                           // requestEncodingFailed
    const std::optional<std::string>& serverMessage() const { return message_; }  // badRequest
    std::int64_t httpStatusCode() const { return httpStatusCode_; }

    std::string message() const;

    friend bool operator==(const APIError&, const APIError&) = default;

private:
    explicit APIError(Case c) : case_(c) {}

    Case case_;
    std::optional<APIService> provider_;
    std::optional<ErrorValue> underlying_;
    std::string text_;
    std::optional<std::string> message_;
    std::int64_t httpStatusCode_ = 0;
};

// Holds nothing and does nothing; kept so that the vocabulary of the clients is complete.
class LLMDataProvider {};

}  // namespace tamsel::records
