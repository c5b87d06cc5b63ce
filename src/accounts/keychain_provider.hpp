#pragma once

// The six small values of an installation that live in the keychain (the four provider keys, the
// device identifier and the active Vantapass coupon's id) all go through KeychainProviding. Its
// production form, KeychainProvider, adds the same base attributes to every call: item class
// generic password, one service name and one access group.
//
// Storing is a plain add (it fails with duplicateItem when the account holds an item) and updating
// a plain update (it fails with notFound when it holds none); a caller that wants either chooses.
// A missing item reads as error(itemNotFound), not as notFound.
//
// The operations block on the keychain: call them from a worker thread, never the main thread.

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "accounts/keychain/keychain.hpp"
#include "platform/uuid.hpp"

namespace tamsel::accounts {

// The accounts of the application's items.
namespace keychain_account {
inline constexpr std::string_view openAIAPIKey = "openAIAPIKey";
inline constexpr std::string_view geminiAPIKey = "geminiAPIKey";
inline constexpr std::string_view runwayAPIKey = "runwayAPIKey";
inline constexpr std::string_view wavespeedAPIKey = "wavespeedAPIKey";
inline constexpr std::string_view deviceId = "deviceId";
inline constexpr std::string_view couponId = "couponId";
}  // namespace keychain_account

class KeychainProviding {
public:
    virtual ~KeychainProviding() = default;

    [[nodiscard]] virtual KeychainResult<std::string> readString(std::string_view account) const = 0;
    [[nodiscard]] virtual KeychainResult<platform::Uuid> readUUID(std::string_view account) const = 0;
    [[nodiscard]] virtual KeychainResult<void> storeString(std::string_view account, std::string_view value) const = 0;
    // The UUID's canonical, upper-case text.
    [[nodiscard]] virtual KeychainResult<void> storeUUID(std::string_view account,
                                                         const platform::Uuid& value) const = 0;
    [[nodiscard]] virtual KeychainResult<void> updateString(std::string_view account, std::string_view value) const = 0;
    [[nodiscard]] virtual KeychainResult<void> updateUUID(std::string_view account,
                                                          const platform::Uuid& value) const = 0;
    // Deleting an account without an item succeeds.
    [[nodiscard]] virtual KeychainResult<void> deleteItem(std::string_view account) const = 0;
};

// The service name of the items: "com.kivoden.apikeys.test" while the process environment names
// a test run (platform::isTestRun), else
// "com.tamselplevik.apikeys".
inline constexpr std::string_view kKeychainServiceName = "com.tamselplevik.apikeys";
inline constexpr std::string_view kKeychainTestServiceName = "com.kivoden.apikeys.test";

class KeychainProvider final : public KeychainProviding {
public:
    explicit KeychainProvider(KeychainQuery attributes) : attributes_(std::move(attributes)) {}

    // Service (chosen from the environment now), class generic password, and the application's
    // access group.
    static KeychainQuery defaultAttributes();

    const KeychainQuery& attributes() const { return attributes_; }

    [[nodiscard]] KeychainResult<std::string> readString(std::string_view account) const override;
    [[nodiscard]] KeychainResult<platform::Uuid> readUUID(std::string_view account) const override;
    [[nodiscard]] KeychainResult<void> storeString(std::string_view account, std::string_view value) const override;
    [[nodiscard]] KeychainResult<void> storeUUID(std::string_view account, const platform::Uuid& value) const override;
    [[nodiscard]] KeychainResult<void> updateString(std::string_view account, std::string_view value) const override;
    [[nodiscard]] KeychainResult<void> updateUUID(std::string_view account, const platform::Uuid& value) const override;
    [[nodiscard]] KeychainResult<void> deleteItem(std::string_view account) const override;

private:
    KeychainQuery attributes_;
};

// The process-wide provider over the default attributes, made once on first use.
const KeychainProviding& sharedKeychain();

// An in-memory keychain for previews and tests: store and update both overwrite, reads of a
// missing account (or of text that is no UUID, for readUUID) answer notFound, deleting always
// succeeds.
class MockKeychainProvider final : public KeychainProviding {
public:
    [[nodiscard]] KeychainResult<std::string> readString(std::string_view account) const override;
    [[nodiscard]] KeychainResult<platform::Uuid> readUUID(std::string_view account) const override;
    [[nodiscard]] KeychainResult<void> storeString(std::string_view account, std::string_view value) const override;
    [[nodiscard]] KeychainResult<void> storeUUID(std::string_view account, const platform::Uuid& value) const override;
    [[nodiscard]] KeychainResult<void> updateString(std::string_view account, std::string_view value) const override;
    [[nodiscard]] KeychainResult<void> updateUUID(std::string_view account, const platform::Uuid& value) const override;
    [[nodiscard]] KeychainResult<void> deleteItem(std::string_view account) const override;

    std::map<std::string, std::string, std::less<>> store() const;

private:
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::string, std::less<>> store_;
};

}  // namespace tamsel::accounts
