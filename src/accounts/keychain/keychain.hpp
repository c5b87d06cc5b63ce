#pragma once

// The application's keychain: typed, blocking operations over the desktop's Secret Service
// (libsecret). One item per account under a base query the caller supplies (item class, service,
// access group); values are bytes, UTF-8 text, UUIDs (their canonical text) or Booleans (one
// byte). Every operation answers a value or a KeychainError and never throws.
//
// The Secret Service itself would replace an item on a second store and ignore an update of a
// missing one; here an add fails with duplicateItem when the item exists and an update fails with
// notFound when it does not. Each call to the service (the look-up and the write of such a pair
// included) holds one process-wide lock, so no two keychain calls of the process overlap.
//
// The operations block on D-Bus, and a keyring that asks for its password waits for the answer
// however long that takes: call them from a worker thread, never from the main thread. Run as the
// work of a platform::ThreadOwner, a call (or its wait for the lock) ends with
// error(userCancelled) as soon as that work is asked to stop.
//
// A query becomes the item's attributes: text values as they are, Booleans as "true" and
// "false", bytes in base64. The value-data key carries the secret; the label key names the item
// (it is not matched); the search keys and the result keys only steer the call.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "accounts/keychain/keychain_error.hpp"
#include "accounts/keychain/keychain_vocabulary.hpp"
#include "platform/uuid.hpp"

namespace tamsel::accounts {

using KeychainBytes = std::vector<std::uint8_t>;
using KeychainValue = std::variant<std::string, KeychainBytes, bool>;
using KeychainQuery = std::map<std::string, KeychainValue, std::less<>>;
// Takes a query (nothing means empty) and answers it with the modifier's own entries merged in,
// replacing entries with the same key.
using KeychainQueryModifier = std::function<KeychainQuery(std::optional<KeychainQuery>)>;

template <class T>
using KeychainResult = std::expected<T, KeychainError>;

// --- query modifiers ---

KeychainQueryModifier withAccessibility(KeychainAccessibilityValues value);
KeychainQueryModifier withKeychainItemAttributes(KeychainQuery attributes);
KeychainQueryModifier withAccessGroup(std::string group);
KeychainQueryModifier withClass(KeychainClassValues value);

// Merges the application's first access group into a query. The group is looked up on the first
// successful application and kept by this modifier; a failure is answered and asked again next
// time. Safe to apply from several threads.
using AccessGroupModifier = std::function<KeychainResult<KeychainQuery>(KeychainQuery)>;
AccessGroupModifier withCurrentAccessGroup();
// The same over another source of access groups.
AccessGroupModifier withCurrentAccessGroup(std::function<KeychainResult<std::vector<std::string>>()> accessGroups);

// The access groups this build may use: its application id. An application built without an id
// has none (noAccessGroups).
[[nodiscard]] KeychainResult<std::vector<std::string>> getKeychainAccessGroups();

// --- operations ---
// Each takes the account, then the value where there is one, then the base query; the entries an
// operation adds (account, value data, match limit, return data) replace the same keys of the base.
// An account (or any text attribute) that is not UTF-8 or holds a NUL cannot be told apart from
// another one by the service and fails with error(invalidParameter) before the keychain is asked.

[[nodiscard]] KeychainResult<void> keychainSet(std::string_view account, const KeychainBytes& value,
                                               const KeychainQuery& attributes);
// Text that is not valid UTF-8 fails with unexpectedValueData before the keychain is asked.
[[nodiscard]] KeychainResult<void> keychainSet(std::string_view account, std::string_view value,
                                               const KeychainQuery& attributes);
[[nodiscard]] KeychainResult<void> keychainSet(std::string_view account, const char* value,
                                               const KeychainQuery& attributes);
[[nodiscard]] KeychainResult<void> keychainSet(std::string_view account, const platform::Uuid& value,
                                               const KeychainQuery& attributes);
[[nodiscard]] KeychainResult<void> keychainSet(std::string_view account, bool value, const KeychainQuery& attributes);

[[nodiscard]] KeychainResult<void> keychainUpdateValue(std::string_view account, const KeychainBytes& value,
                                                       const KeychainQuery& attributes);
[[nodiscard]] KeychainResult<void> keychainUpdateValue(std::string_view account, std::string_view value,
                                                       const KeychainQuery& attributes);
[[nodiscard]] KeychainResult<void> keychainUpdateValue(std::string_view account, const char* value,
                                                       const KeychainQuery& attributes);
[[nodiscard]] KeychainResult<void> keychainUpdateValue(std::string_view account, const platform::Uuid& value,
                                                       const KeychainQuery& attributes);
[[nodiscard]] KeychainResult<void> keychainUpdateValue(std::string_view account, bool value,
                                                       const KeychainQuery& attributes);

// An add, and on duplicateItem only, an update of the same bytes (each call under the lock on its
// own, so another caller may come between them).
[[nodiscard]] KeychainResult<void> keychainSetOrUpdate(std::string_view account, const KeychainBytes& value,
                                                       const KeychainQuery& attributes);
[[nodiscard]] KeychainResult<void> keychainSetOrUpdate(std::string_view account, std::string_view value,
                                                       const KeychainQuery& attributes);
[[nodiscard]] KeychainResult<void> keychainSetOrUpdate(std::string_view account, const char* value,
                                                       const KeychainQuery& attributes);
[[nodiscard]] KeychainResult<void> keychainSetOrUpdate(std::string_view account, const platform::Uuid& value,
                                                       const KeychainQuery& attributes);
[[nodiscard]] KeychainResult<void> keychainSetOrUpdate(std::string_view account, bool value,
                                                       const KeychainQuery& attributes);

// An account without an item fails with error(itemNotFound); notFound means the service answered
// without a value.
[[nodiscard]] KeychainResult<KeychainBytes> keychainGetData(std::string_view account, const KeychainQuery& attributes);
// notString for bytes that are not UTF-8.
[[nodiscard]] KeychainResult<std::string> keychainGetString(std::string_view account, const KeychainQuery& attributes);
// notString, then notUUID for text that is not a hyphenated UUID.
[[nodiscard]] KeychainResult<platform::Uuid> keychainGetUUID(std::string_view account, const KeychainQuery& attributes);
// The first byte: 0 false, 1 true; an empty value or any other byte fails with notBoolean.
[[nodiscard]] KeychainResult<bool> keychainGetBool(std::string_view account, const KeychainQuery& attributes);
// The values of every matching item.
[[nodiscard]] KeychainResult<std::vector<KeychainBytes>> keychainGetDataAll(std::string_view account,
                                                                            const KeychainQuery& attributes);

// Deleting an account that has no item succeeds.
[[nodiscard]] KeychainResult<void> keychainDelete(std::string_view account, const KeychainQuery& attributes);

}  // namespace tamsel::accounts
