#pragma once

// Keychain tests run against the real Secret Service of the test session, which every test process
// of a run shares: each fixture works under a service name of its own and removes its items.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accounts/keychain_calls.hpp"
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

// Runs the main loop until every keychain call asked for before has answered, in time or late:
// they land in the order they were asked for.
inline void awaitEarlierKeychainCalls() {
    auto owner = std::make_shared<int>(0);
    bool landed = false;
    const auto land = [&landed](bool) { landed = true; };
    callKeychain<bool>(
        owner, [] { return true; }, false, land, land);
    EXPECT_TRUE(platform::MainThread::runUntil([&] { return landed; }, std::chrono::seconds(30)))
        << "the keychain's calls did not end";
}

// Holds every call until the test lets go, as a keyring does that waits for its password; then
// passes them on. It lets go when it goes, and waits (on the main thread) until the keychain calls
// asked for before have landed.
class HeldKeychain final : public KeychainProviding {
public:
    explicit HeldKeychain(const KeychainProviding& inner) : inner_(inner) {}
    ~HeldKeychain() override {
        release();
        awaitEarlierKeychainCalls();
    }
    HeldKeychain(const HeldKeychain&) = delete;
    HeldKeychain& operator=(const HeldKeychain&) = delete;

    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        letGo_.notify_all();
    }

    KeychainResult<std::string> readString(std::string_view account) const override {
        waitForRelease();
        return inner_.readString(account);
    }
    KeychainResult<platform::Uuid> readUUID(std::string_view account) const override {
        waitForRelease();
        return inner_.readUUID(account);
    }
    KeychainResult<void> storeString(std::string_view account, std::string_view value) const override {
        waitForRelease();
        return inner_.storeString(account, value);
    }
    KeychainResult<void> storeUUID(std::string_view account, const platform::Uuid& value) const override {
        waitForRelease();
        return inner_.storeUUID(account, value);
    }
    KeychainResult<void> updateString(std::string_view account, std::string_view value) const override {
        waitForRelease();
        return inner_.updateString(account, value);
    }
    KeychainResult<void> updateUUID(std::string_view account, const platform::Uuid& value) const override {
        waitForRelease();
        return inner_.updateUUID(account, value);
    }
    KeychainResult<void> deleteItem(std::string_view account) const override {
        waitForRelease();
        return inner_.deleteItem(account);
    }

private:
    void waitForRelease() const {
        std::unique_lock lock(mutex_);
        letGo_.wait(lock, [this] { return released_; });
    }

    const KeychainProviding& inner_;
    mutable std::mutex mutex_;
    mutable std::condition_variable letGo_;
    bool released_ = false;
};

// A short answer limit for the keychain's calls while it lives.
class ShortKeychainAnswerLimit {
public:
    explicit ShortKeychainAnswerLimit(std::chrono::milliseconds limit) : before_(keychainAnswerLimit()) {
        setKeychainAnswerLimit(limit);
    }
    ~ShortKeychainAnswerLimit() { setKeychainAnswerLimit(before_); }
    ShortKeychainAnswerLimit(const ShortKeychainAnswerLimit&) = delete;
    ShortKeychainAnswerLimit& operator=(const ShortKeychainAnswerLimit&) = delete;

private:
    std::chrono::milliseconds before_;
};

}  // namespace tamsel::accounts::testing
