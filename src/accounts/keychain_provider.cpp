#include "accounts/keychain_provider.hpp"

#include "build_config.hpp"
#include "platform/test_run.hpp"
#include "platform/try.hpp"

namespace tamsel::accounts {

KeychainQuery KeychainProvider::defaultAttributes() {
    const bool testRun = platform::isTestRun();
    KeychainQuery attributes = withKeychainItemAttributes(
        {{std::string(KeychainPasswordAttributeKeys::Service),
          std::string(testRun ? kKeychainTestServiceName : kKeychainServiceName)}})(std::nullopt);
    attributes = withClass(KeychainClassValues::genericPassword)(std::move(attributes));
    return withAccessGroup(build::kAppId)(std::move(attributes));
}

KeychainResult<std::string> KeychainProvider::readString(std::string_view account) const {
    return keychainGetString(account, attributes_);
}

KeychainResult<platform::Uuid> KeychainProvider::readUUID(std::string_view account) const {
    return keychainGetUUID(account, attributes_);
}

KeychainResult<void> KeychainProvider::storeString(std::string_view account, std::string_view value) const {
    return keychainSet(account, value, attributes_);
}

KeychainResult<void> KeychainProvider::storeUUID(std::string_view account, const platform::Uuid& value) const {
    return keychainSet(account, value, attributes_);
}

KeychainResult<void> KeychainProvider::updateString(std::string_view account, std::string_view value) const {
    return keychainUpdateValue(account, value, attributes_);
}

KeychainResult<void> KeychainProvider::updateUUID(std::string_view account, const platform::Uuid& value) const {
    return keychainUpdateValue(account, value, attributes_);
}

KeychainResult<void> KeychainProvider::deleteItem(std::string_view account) const {
    return keychainDelete(account, attributes_);
}

const KeychainProviding& sharedKeychain() {
    static const KeychainProvider provider(KeychainProvider::defaultAttributes());
    return provider;
}

KeychainResult<std::string> MockKeychainProvider::readString(std::string_view account) const {
    const std::lock_guard lock(mutex_);
    const auto found = store_.find(account);
    if (found == store_.end()) {
        return std::unexpected(KeychainError::notFound());
    }
    return found->second;
}

KeychainResult<platform::Uuid> MockKeychainProvider::readUUID(std::string_view account) const {
    auto text = TAMSEL_TRY(readString(account));
    const auto uuid = platform::Uuid::parse(text);
    if (!uuid) return std::unexpected(KeychainError::notFound());
    return *uuid;
}

KeychainResult<void> MockKeychainProvider::storeString(std::string_view account, std::string_view value) const {
    const std::lock_guard lock(mutex_);
    store_.insert_or_assign(std::string(account), std::string(value));
    return {};
}

KeychainResult<void> MockKeychainProvider::storeUUID(std::string_view account, const platform::Uuid& value) const {
    return storeString(account, value.text());
}

KeychainResult<void> MockKeychainProvider::updateString(std::string_view account, std::string_view value) const {
    return storeString(account, value);
}

KeychainResult<void> MockKeychainProvider::updateUUID(std::string_view account, const platform::Uuid& value) const {
    return storeString(account, value.text());
}

KeychainResult<void> MockKeychainProvider::deleteItem(std::string_view account) const {
    const std::lock_guard lock(mutex_);
    if (const auto found = store_.find(account); found != store_.end()) {
        store_.erase(found);
    }
    return {};
}

std::map<std::string, std::string, std::less<>> MockKeychainProvider::store() const {
    const std::lock_guard lock(mutex_);
    return store_;
}

}  // namespace tamsel::accounts
