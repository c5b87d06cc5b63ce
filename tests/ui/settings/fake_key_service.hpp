#pragma once

// A key service for the key pages' tests: it answers only when the test releases an answer, in the
// order asked, and records what it was asked.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/settings/key_tab_model.hpp"

namespace tamsel::ui::testing {

using accounts::ServiceError;

class FakeKeyService : public KeyTabService {
public:
    explicit FakeKeyService(bool withAccount) : withAccount_(withAccount) {}

    platform::Observable<std::optional<std::string>>& key() override { return key_; }
    platform::Observable<std::optional<ServiceError>>& keyError() override { return keyError_; }

    // As the real services: a held key is answered at once and changes nothing.
    void loadKey(std::function<void(KeyResult)> done) override {
        calls.push_back("load");
        if (const auto& held = key_.get()) {
            done(*held);
            return;
        }
        pending.push_back([this, done](std::optional<std::string> answer) {
            KeyResult result = answer ? KeyResult(*answer) : KeyResult(std::unexpected(ServiceError::notSet()));
            done(applyKeyResult(result));
        });
    }
    void validate(std::string key, std::function<void(KeyResult)> done) override {
        calls.push_back("validate " + key);
        pending.push_back([done, key](std::optional<std::string> answer) {
            done(answer ? KeyResult(key) : KeyResult(std::unexpected(ServiceError::notFound())));
        });
    }
    KeyResult applyKeyResult(KeyResult result) override {
        if (result) {
            key_.set(*result);
            keyError_.set(std::nullopt);
        } else {
            // As the real services: a failure leaves the key the keychain holds.
            keyError_.set(result.error());
        }
        return result;
    }
    void deleteKey(std::function<void(DeletionResult)> done) override {
        calls.push_back("delete");
        pending.push_back([done](std::optional<std::string> answer) {
            done(answer ? DeletionResult()
                        : DeletionResult(
                              std::unexpected(ServiceError::keychainError(accounts::KeychainError::notFound()))));
        });
    }
    DeletionResult applyDeletion(DeletionResult result) override {
        if (result) {
            key_.set(std::nullopt);
            keyError_.set(std::nullopt);
            if (withAccount_) {
                info_.set(std::nullopt);
                infoError_.set(std::nullopt);
            }
        } else {
            keyError_.set(result.error());
        }
        return result;
    }
    platform::Observable<std::optional<tolms::AccountInfo>>* accountInfo() override {
        return withAccount_ ? &info_ : nullptr;
    }
    platform::Observable<std::optional<ServiceError>>* accountInfoError() override {
        return withAccount_ ? &infoError_ : nullptr;
    }
    // The figures are the key's text as the tier: whose figures they are shows.
    void loadAccountInfo(std::function<void(AccountInfoResult)> done) override {
        calls.push_back("figures");
        if (info_.get()) {
            done(*info_.get());
            return;
        }
        pending.push_back([this, done](std::optional<std::string> answer) {
            if (!answer) {
                done(std::unexpected(ServiceError::networkError()));
                return;
            }
            if (!key_.get()) key_.set(*answer);
            tolms::AccountInfo info;
            info.tier = key_.get();
            info_.set(info);
            done(info);
        });
    }

    // Releases the oldest outstanding answer: a text for success, nothing for failure.
    void answer(std::optional<std::string> value) {
        ASSERT_FALSE(pending.empty()) << "nothing waits for an answer";
        auto next = std::move(pending.front());
        pending.pop_front();
        next(std::move(value));
    }

    std::vector<std::string> calls;
    std::deque<std::function<void(std::optional<std::string>)>> pending;

private:
    bool withAccount_;
    platform::Observable<std::optional<std::string>> key_;
    platform::Observable<std::optional<ServiceError>> keyError_;
    platform::Observable<std::optional<tolms::AccountInfo>> info_;
    platform::Observable<std::optional<ServiceError>> infoError_;
};

}  // namespace tamsel::ui::testing
