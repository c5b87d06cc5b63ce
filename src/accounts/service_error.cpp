#include "accounts/service_error.hpp"

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tamsel::accounts {

ServiceError ServiceError::encodingError(std::string error) {
    ServiceError value(Kind::encodingError);
    value.text_ = std::move(error);
    return value;
}

ServiceError ServiceError::decodeError(std::optional<std::string> responseBody, std::string error) {
    ServiceError value(Kind::decodeError);
    value.responseBody_ = std::move(responseBody);
    value.text_ = std::move(error);
    return value;
}

ServiceError ServiceError::unexpectedStatus(std::int64_t status) {
    ServiceError value(Kind::unexpectedStatus);
    value.status_ = status;
    return value;
}

ServiceError ServiceError::clientError(std::int64_t status) {
    ServiceError value(Kind::clientError);
    value.status_ = status;
    return value;
}

ServiceError ServiceError::serverError(std::int64_t status) {
    ServiceError value(Kind::serverError);
    value.status_ = status;
    return value;
}

ServiceError ServiceError::pipelineError(std::string text) {
    ServiceError value(Kind::pipelineError);
    value.text_ = std::move(text);
    return value;
}

ServiceError ServiceError::keychainError(KeychainError error) {
    ServiceError value(Kind::keychainError);
    value.keychain_ = error;
    return value;
}

std::optional<ServiceError> ServiceError::fromStatus(std::int64_t status) {
    if (status >= 100 && status <= 299) {
        return std::nullopt;
    }
    if (status >= 400 && status <= 499) {
        return clientError(status);
    }
    if (status >= 500 && status <= 599) {
        return serverError(status);
    }
    return unexpectedStatus(status);
}

std::string ServiceError::message() const {
    switch (kind_) {
        case Kind::notSet:
            return "Key is not set";
        case Kind::expired:
            return "Key has expired";
        case Kind::insufficientFunds:
            return "Insufficient funds";
        case Kind::encodingError:
            return "Error encoding request body: " + text_;
        case Kind::notFound:
            return "Key not found by the service";
        case Kind::networkError:
            return "Network error occurred";
        case Kind::decodeError:
            return "Failed to decode response";
        case Kind::invalidUrl:
            return "Invalid URL";
        case Kind::unexpectedStatus:
            return "Unexpected server response status: " + fmt::to_string(status_);
        case Kind::clientError:
            return "Client error with status " + fmt::to_string(status_);
        case Kind::serverError:
            return "Server error with status " + fmt::to_string(status_);
        case Kind::pipelineError:
            return text_;
        case Kind::keychainError:
            return "Keychain error - " + (keychain_ ? keychain_->message() : std::string());
    }
    return {};
}

std::expected<ServiceError, platform::JsonError> ServiceError::fromJson(const platform::JsonValue& value) {
    const auto object = TAMSEL_TRY(value.object());
    const auto [kind, payload] = TAMSEL_TRY(singleCaseMember<Kind>(object));
    const auto inner = TAMSEL_TRY(payload.object());
    switch (kind) {
        case Kind::encodingError:
            return encodingError(TAMSEL_TRY(inner.required<std::string>("error")));
        case Kind::decodeError: {
            auto body = TAMSEL_TRY(inner.optional<std::string>("responseBody"));
            return decodeError(std::move(body), TAMSEL_TRY(inner.required<std::string>("error")));
        }
        case Kind::unexpectedStatus:
        case Kind::clientError:
        case Kind::serverError: {
            const auto status = TAMSEL_TRY(inner.required<std::int64_t>("status"));
            ServiceError result(kind);
            result.status_ = status;
            return result;
        }
        case Kind::pipelineError:
            return pipelineError(TAMSEL_TRY(inner.required<std::string>("_0")));
        case Kind::keychainError: {
            const auto nested = TAMSEL_TRY(inner.member("_0"));
            return keychainError(TAMSEL_TRY(KeychainError::fromJson(nested)));
        }
        case Kind::notSet:
        case Kind::expired:
        case Kind::insufficientFunds:
        case Kind::notFound:
        case Kind::networkError:
        case Kind::invalidUrl:
            return ServiceError(kind);
    }
    return ServiceError(kind);
}

}  // namespace tamsel::accounts
