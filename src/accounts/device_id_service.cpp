#include "accounts/device_id_service.hpp"

namespace tamsel::accounts {

DeviceIdService::DeviceIdService(const KeychainProviding& keychain) : keychain_(keychain) {}

std::optional<platform::Uuid> DeviceIdService::currentDeviceId() const {
    const std::lock_guard lock(mutex_);
    return current_;
}

std::expected<platform::Uuid, ServiceError> DeviceIdService::loadOrCreate() {
    std::shared_future<Outcome> pending;
    std::optional<std::promise<Outcome>> mine;
    {
        const std::lock_guard lock(mutex_);
        if (current_) {
            return *current_;
        }
        if (inFlight_) {
            pending = *inFlight_;
        } else {
            mine.emplace();
            inFlight_ = mine->get_future().share();
        }
    }
    if (!mine) {
        return pending.get();
    }
    const Loaded loaded = load();
    {
        const std::lock_guard lock(mutex_);
        if (loaded.identifier) {
            current_ = loaded.identifier;
        }
        inFlight_.reset();
    }
    if (loaded.identifier) {
        deviceId_.set(loaded.identifier);
    }
    if (loaded.failure) {
        error_.set(loaded.failure);
    }
    Outcome outcome = loaded.failure ? Outcome(std::unexpected(*loaded.failure)) : Outcome(*loaded.identifier);
    mine->set_value(outcome);
    return outcome;
}

DeviceIdService::Loaded DeviceIdService::load() const {
    auto stored = keychain_.readUUID(keychain_account::deviceId);
    if (stored) {
        return {*stored, std::nullopt};
    }
    const KeychainError& readFailure = stored.error();
    const bool absent = readFailure == KeychainError::error(keychain_status::itemNotFound);
    const bool unreadable = readFailure == KeychainError::notUUID() || readFailure == KeychainError::notString();
    if (!absent && !unreadable) {
        return {std::nullopt, ServiceError::keychainError(readFailure)};
    }
    const platform::Uuid created = platform::Uuid::random();
    auto written = absent ? keychain_.storeUUID(keychain_account::deviceId, created)
                          : keychain_.updateUUID(keychain_account::deviceId, created);
    if (!written && absent && written.error() == KeychainError::duplicateItem()) {
        // Another process stored one in the meantime: that one is the installation's.
        if (auto theirs = keychain_.readUUID(keychain_account::deviceId)) {
            return {*theirs, std::nullopt};
        }
    }
    if (!written) {
        return {created, ServiceError::keychainError(written.error())};
    }
    return {created, std::nullopt};
}

}  // namespace tamsel::accounts
