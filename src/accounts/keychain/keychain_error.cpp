#include "accounts/keychain/keychain_error.hpp"

#include <limits>

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tamsel::accounts {

std::string_view keychainStatusMessage(std::int32_t status) {
    switch (status) {
        case keychain_status::success:
            return "No error.";
        case keychain_status::itemNotFound:
            return "The item could not be found in the keyring.";
        case keychain_status::duplicateItem:
            return "The item already exists in the keyring.";
        case keychain_status::notAvailable:
            return "No keyring service is available.";
        case keychain_status::locked:
            return "The keyring is locked.";
        case keychain_status::userCancelled:
            return "The keyring operation was cancelled by the user.";
        case keychain_status::invalidParameter:
            return "The keyring refused the item's attributes or value.";
        case keychain_status::internal:
            return "The keyring service reported an internal error.";
        case keychain_status::notAnswered:
            return "The keyring did not answer. It may be locked and waiting for its password.";
        default:
            return {};
    }
}

std::string KeychainError::message() const {
    switch (kind_) {
        case Kind::duplicateItem:
            return "Keychain item already exists";
        case Kind::notFound:
            return "Keychain item not found";
        case Kind::notString:
            return "Keychain item is not a string";
        case Kind::notUUID:
            return "Keychain item is not a UUID";
        case Kind::notBoolean:
            return "Keychain item is not a boolean";
        case Kind::unexpectedValueData:
            return "Unexpected value data";
        case Kind::noSecCode:
            return "No SecCode";
        case Kind::noAccessGroups:
            return "No access groups found";
        case Kind::error: {
            const std::string_view text = keychainStatusMessage(status_);
            return text.empty() ? "Unknown error" : std::string(text);
        }
    }
    return "Unknown error";
}

nlohmann::ordered_json jsonForm(const KeychainError& error) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    if (error.kind_ == KeychainError::Kind::error) {
        payload["_0"] = error.status_;
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[std::string(platform::rawValue(error.kind_))] = std::move(payload);
    return json;
}

std::expected<KeychainError, platform::JsonError> KeychainError::fromJson(const platform::JsonValue& value) {
    const auto object = TAMSEL_TRY(value.object());
    const auto [kind, payload] = TAMSEL_TRY(singleCaseMember<Kind>(object));
    const auto inner = TAMSEL_TRY(payload.object());
    if (kind != Kind::error) {
        return KeychainError(kind);
    }
    const auto statusValue = TAMSEL_TRY(inner.member("_0"));
    const auto status = TAMSEL_TRY(statusValue.int64());
    if (status < std::numeric_limits<std::int32_t>::min() || status > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected(platform::JsonError{platform::JsonError::Kind::outOfRange, statusValue.path(),
                                                   "32-bit integer", fmt::to_string(status)});
    }
    return KeychainError::error(static_cast<std::int32_t>(status));
}

}  // namespace tamsel::accounts
