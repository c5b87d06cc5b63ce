#pragma once

// The one error of the account services (provider keys, the Vantapass, the device identifier) and
// of the request helpers the application's own service clients share. Its description is the
// text the settings show for a key or pass problem.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "accounts/keychain/keychain_error.hpp"
#include "platform/json.hpp"

namespace tamsel::accounts {

class ServiceError {
public:
    enum class Kind {
        notSet,
        expired,
        insufficientFunds,
        encodingError,
        notFound,
        networkError,
        decodeError,
        invalidUrl,
        unexpectedStatus,
        clientError,
        serverError,
        pipelineError,
        keychainError,
    };

    static ServiceError notSet() { return ServiceError(Kind::notSet); }
    static ServiceError expired() { return ServiceError(Kind::expired); }
    static ServiceError insufficientFunds() { return ServiceError(Kind::insufficientFunds); }
    static ServiceError encodingError(std::string error);
    static ServiceError notFound() { return ServiceError(Kind::notFound); }
    static ServiceError networkError() { return ServiceError(Kind::networkError); }
    static ServiceError decodeError(std::optional<std::string> responseBody, std::string error);
    static ServiceError invalidUrl() { return ServiceError(Kind::invalidUrl); }
    static ServiceError unexpectedStatus(std::int64_t status);
    static ServiceError clientError(std::int64_t status);
    static ServiceError serverError(std::int64_t status);
    static ServiceError pipelineError(std::string text);
    static ServiceError keychainError(KeychainError error);

    // Nothing for 100 to 299; clientError for 400 to 499, serverError for 500 to 599, and
    // unexpectedStatus for every other value. The status is the payload.
    static std::optional<ServiceError> fromStatus(std::int64_t status);

    Kind kind() const { return kind_; }
    bool is(Kind kind) const { return kind_ == kind; }

    // The payloads; each is empty (0, nothing) for the cases that do not carry it.
    std::int64_t status() const { return status_; }
    // The encoder's or decoder's failure text, or the text of a pipelineError.
    const std::string& detail() const { return text_; }
    const std::optional<std::string>& responseBody() const { return responseBody_; }
    const std::optional<KeychainError>& keychain() const { return keychain_; }

    // "Key is not set", "Server error with status 503", "Keychain error - Keychain item not found".
    std::string message() const;

    // An object with exactly one member named after a case (others are ignored), whose value is
    // an object holding the payload: {"clientError":{"status":404}}, {"pipelineError":{"_0":"x"}}.
    [[nodiscard]] static std::expected<ServiceError, platform::JsonError> fromJson(const platform::JsonValue& value);

    friend bool operator==(const ServiceError&, const ServiceError&) = default;

private:
    explicit ServiceError(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::int64_t status_ = 0;
    std::string text_;
    std::optional<std::string> responseBody_;
    std::optional<KeychainError> keychain_;
};

constexpr auto enumCases(ServiceError::Kind) {
    using K = ServiceError::Kind;
    return std::array{
        std::pair{K::notSet, std::string_view("notSet")},
        std::pair{K::expired, std::string_view("expired")},
        std::pair{K::insufficientFunds, std::string_view("insufficientFunds")},
        std::pair{K::encodingError, std::string_view("encodingError")},
        std::pair{K::notFound, std::string_view("notFound")},
        std::pair{K::networkError, std::string_view("networkError")},
        std::pair{K::decodeError, std::string_view("decodeError")},
        std::pair{K::invalidUrl, std::string_view("invalidUrl")},
        std::pair{K::unexpectedStatus, std::string_view("unexpectedStatus")},
        std::pair{K::clientError, std::string_view("clientError")},
        std::pair{K::serverError, std::string_view("serverError")},
        std::pair{K::pipelineError, std::string_view("pipelineError")},
        std::pair{K::keychainError, std::string_view("keychainError")},
    };
}

}  // namespace tamsel::accounts
