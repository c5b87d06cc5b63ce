#pragma once

// Keychain tests run against the real Secret Service of the test session, which every test process
// of a run shares: each fixture works under a service name of its own and removes its items.

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "accounts/keychain_provider.hpp"
#include "platform/main_thread.hpp"

namespace tamsel::accounts::testing {

inline KeychainQuery isolatedAttributes() {
    KeychainQuery attributes =
        withKeychainItemAttributes({{std::string(KeychainPasswordAttributeKeys::Service),
                                     "tamsel.test." + platform::Uuid::random().text()}})(std::nullopt);
    attributes = withClass(KeychainClassValues::genericPassword)(std::move(attributes));
    return withAccessGroup("com.lintrove.kivoden.tests")(std::move(attributes));
}

// A provider under a service of its own; deletes what it wrote under the application's accounts.
class IsolatedKeychain {
public:
    IsolatedKeychain() : provider(isolatedAttributes()) {}
    ~IsolatedKeychain() {
        for (const std::string_view account :
             {keychain_account::openAIAPIKey, keychain_account::geminiAPIKey, keychain_account::runwayAPIKey,
              keychain_account::wavespeedAPIKey, keychain_account::deviceId, keychain_account::couponId}) {
            (void)provider.deleteItem(account);
        }
    }
    IsolatedKeychain(const IsolatedKeychain&) = delete;
    IsolatedKeychain& operator=(const IsolatedKeychain&) = delete;

    KeychainProvider provider;
};

// Passes every call on, counting them, recording whether any ran on the main thread, and failing
// the ones a test chooses.
class RecordingKeychain final : public KeychainProviding {
public:
    explicit RecordingKeychain(const KeychainProviding& inner) : inner_(inner) {}

    mutable std::atomic<int> calls{0};
    mutable std::atomic<int> stores{0};
    mutable std::atomic<int> updates{0};
    mutable std::atomic<bool> calledOnMainThread{false};
    // When set, answers in place of the real keychain.
    std::function<std::optional<KeychainError>(std::string_view operation)> failure;

    KeychainResult<std::string> readString(std::string_view account) const override {
        if (auto error = enter("read")) return std::unexpected(*error);
        return inner_.readString(account);
    }
    KeychainResult<platform::Uuid> readUUID(std::string_view account) const override {
        if (auto error = enter("read")) return std::unexpected(*error);
        return inner_.readUUID(account);
    }
    KeychainResult<void> storeString(std::string_view account, std::string_view value) const override {
        ++stores;
        if (auto error = enter("store")) return std::unexpected(*error);
        return inner_.storeString(account, value);
    }
    KeychainResult<void> storeUUID(std::string_view account, const platform::Uuid& value) const override {
        ++stores;
        if (auto error = enter("store")) return std::unexpected(*error);
        return inner_.storeUUID(account, value);
    }
    KeychainResult<void> updateString(std::string_view account, std::string_view value) const override {
        ++updates;
        if (auto error = enter("update")) return std::unexpected(*error);
        return inner_.updateString(account, value);
    }
    KeychainResult<void> updateUUID(std::string_view account, const platform::Uuid& value) const override {
        ++updates;
        if (auto error = enter("update")) return std::unexpected(*error);
        return inner_.updateUUID(account, value);
    }
    KeychainResult<void> deleteItem(std::string_view account) const override {
        if (auto error = enter("delete")) return std::unexpected(*error);
        return inner_.deleteItem(account);
    }

private:
    std::optional<KeychainError> enter(std::string_view operation) const {
        ++calls;
        if (platform::MainThread::isMainThread()) calledOnMainThread = true;
        return failure ? failure(operation) : std::nullopt;
    }

    const KeychainProviding& inner_;
};

}  // namespace tamsel::accounts::testing
