#pragma once

// The installation's random identifier, created the first time it is needed and kept in the
// keychain under "deviceId". The Vantapass requests present it as the caller's credential, so it
// never goes to a log or a file outside the keychain.
//
// loadOrCreate() blocks on the keychain and may be called from any thread but the main thread.
// Calls that overlap share one look-up, so an installation never makes two identifiers. The
// observable fields follow on the main thread.

#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "accounts/keychain_provider.hpp"
#include "accounts/service_error.hpp"
#include "platform/observable.hpp"
#include "platform/uuid.hpp"

namespace tamsel::accounts {

class DeviceIdService {
public:
    explicit DeviceIdService(const KeychainProviding& keychain);
    DeviceIdService(const DeviceIdService&) = delete;
    DeviceIdService& operator=(const DeviceIdService&) = delete;

    // Main thread: the identifier once loaded or created, and the last failure to produce one.
    platform::Observable<std::optional<platform::Uuid>>& deviceId() { return deviceId_; }
    platform::Observable<std::optional<ServiceError>>& error() { return error_; }

    // The identifier as known right now, from any thread.
    std::optional<platform::Uuid> currentDeviceId() const;

    // The identifier in memory, else the stored one, else a new one stored now:
    // - no item under "deviceId": a new identifier is added;
    // - an item that is not a UUID: it is replaced by a new identifier;
    // - any other keychain failure (a locked keyring, no Secret Service): nothing is created and
    //   the failure is answered, so a passing fault never costs the installation its identity.
    // A new identifier that cannot be stored is still used for the rest of the process, and the
    // store's failure is answered (and kept in error()).
    [[nodiscard]] std::expected<platform::Uuid, ServiceError> loadOrCreate();

private:
    using Outcome = std::expected<platform::Uuid, ServiceError>;
    // The identifier to use from now on, if any, and the failure to answer, if any: both for a
    // new identifier that could not be stored.
    struct Loaded {
        std::optional<platform::Uuid> identifier;
        std::optional<ServiceError> failure;
    };

    Loaded load() const;

    const KeychainProviding& keychain_;
    mutable std::mutex mutex_;
    std::optional<platform::Uuid> current_;
    std::optional<std::shared_future<Outcome>> inFlight_;
    platform::Observable<std::optional<platform::Uuid>> deviceId_;
    platform::Observable<std::optional<ServiceError>> error_;
};

}  // namespace tamsel::accounts
