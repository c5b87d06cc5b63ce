#pragma once

// The error of every keychain operation. The keychain here is the desktop's Secret Service; its
// failures are reported as the status numbers the rest of the application already knows (an item
// that is not there is -25300, a duplicate -25299), each with a fixed message.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/enum_text.hpp"
#include "platform/json.hpp"

namespace tamsel::accounts {

// The statuses a keychain call can end with.
namespace keychain_status {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t duplicateItem = -25299;
// No Secret Service answers on the session bus.
inline constexpr std::int32_t notAvailable = -25291;
// The collection is locked and could not be unlocked.
inline constexpr std::int32_t locked = -25308;
// The user dismissed the service's prompt.
inline constexpr std::int32_t userCancelled = -128;
// The service refused the attributes or the value.
inline constexpr std::int32_t invalidParameter = -50;
// Any other failure of the service.
inline constexpr std::int32_t internal = -26276;
// The service gave no answer within the time the application waits for one (it may be asking for
// its password where no one answers); the call itself may still end later.
inline constexpr std::int32_t notAnswered = -25330;
}  // namespace keychain_status

// The message for a status, or nothing for a status the keychain does not produce.
std::string_view keychainStatusMessage(std::int32_t status);

class KeychainError {
public:
    enum class Kind {
        duplicateItem,
        notFound,
        notString,
        notUUID,
        notBoolean,
        unexpectedValueData,
        noSecCode,
        noAccessGroups,
        error,
    };

    static KeychainError duplicateItem() { return KeychainError(Kind::duplicateItem); }
    static KeychainError notFound() { return KeychainError(Kind::notFound); }
    static KeychainError notString() { return KeychainError(Kind::notString); }
    static KeychainError notUUID() { return KeychainError(Kind::notUUID); }
    static KeychainError notBoolean() { return KeychainError(Kind::notBoolean); }
    static KeychainError unexpectedValueData() { return KeychainError(Kind::unexpectedValueData); }
    static KeychainError noSecCode() { return KeychainError(Kind::noSecCode); }
    static KeychainError noAccessGroups() { return KeychainError(Kind::noAccessGroups); }
    static KeychainError error(std::int32_t status) { return KeychainError(Kind::error, status); }

    Kind kind() const { return kind_; }
    // The status of `error`; 0 for the other cases.
    std::int32_t status() const { return status_; }

    // "Keychain item already exists" and so on; for `error` the status's message, or
    // "Unknown error".
    std::string message() const;

    // {"duplicateItem":{}} or {"error":{"_0":-25300}}.
    friend nlohmann::ordered_json jsonForm(const KeychainError& error);
    // An object with exactly one member named after a case; members with other names are
    // ignored. The payload of `error` is a 32-bit integer under "_0".
    [[nodiscard]] static std::expected<KeychainError, platform::JsonError> fromJson(const platform::JsonValue& value);

    friend bool operator==(const KeychainError&, const KeychainError&) = default;

private:
    explicit KeychainError(Kind kind, std::int32_t status = 0) : kind_(kind), status_(status) {}

    Kind kind_;
    std::int32_t status_;
};

constexpr auto enumCases(KeychainError::Kind) {
    using K = KeychainError::Kind;
    return std::array{
        std::pair{K::duplicateItem, std::string_view("duplicateItem")},
        std::pair{K::notFound, std::string_view("notFound")},
        std::pair{K::notString, std::string_view("notString")},
        std::pair{K::notUUID, std::string_view("notUUID")},
        std::pair{K::notBoolean, std::string_view("notBoolean")},
        std::pair{K::unexpectedValueData, std::string_view("unexpectedValueData")},
        std::pair{K::noSecCode, std::string_view("noSecCode")},
        std::pair{K::noAccessGroups, std::string_view("noAccessGroups")},
        std::pair{K::error, std::string_view("error")},
    };
}

// The text shared by the decoders of errors written as one case-named member.
inline constexpr std::string_view kInvalidNumberOfKeys = "Invalid number of keys found, expected one.";

// The one member of `object` whose name is a case of E: its case and value. Other members are
// ignored; none or several give an error carrying kInvalidNumberOfKeys.
template <class E>
[[nodiscard]] std::expected<std::pair<E, platform::JsonValue>, platform::JsonError> singleCaseMember(
    const platform::JsonObject& object);

template <class E>
[[nodiscard]] std::expected<std::pair<E, platform::JsonValue>, platform::JsonError> singleCaseMember(
    const platform::JsonObject& object) {
    std::optional<std::pair<E, platform::JsonValue>> found;
    int count = 0;
    for (auto& [name, member] : object.members()) {
        if (const auto kind = platform::fromRawValue<E>(name)) {
            ++count;
            found.emplace(*kind, member);
        }
    }
    if (count != 1) {
        return std::unexpected(platform::JsonError{
            platform::JsonError::Kind::invalidValue, object.path(), {}, std::string(kInvalidNumberOfKeys)});
    }
    return std::move(*found);
}

}  // namespace tamsel::accounts
