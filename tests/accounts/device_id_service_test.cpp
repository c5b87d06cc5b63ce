/*
 * Checks how a device identifier is created once, kept in the keychain and handed out again. The
 * tests drive DeviceIdService over a RecordingKeychain, which counts calls and can be told to
 * fail, while the isolated keychain beneath it is read directly to see what was stored.
 * loadOrCreate runs on worker threads, and the service's observable identifier and error are then
 * awaited on the main loop.
 */
#include "accounts/device_id_service.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "accounts/keychain_test_support.hpp"

namespace tamsel::accounts {
namespace {

using platform::MainThread;
using testing::IsolatedKeychain;
using testing::RecordingKeychain;

class DeviceIdServiceTest : public ::testing::Test {
protected:
    void SetUp() override { MainThread::initialize(); }

    // Runs loadOrCreate off the main thread, as its callers do.
    std::expected<platform::Uuid, ServiceError> loadOrCreate(DeviceIdService& service) {
        // The error is only a filler until the thread writes the slot; join makes that write
        // visible before the return.
        std::expected<platform::Uuid, ServiceError> result = std::unexpected(ServiceError::notSet());
        std::jthread([&] { result = service.loadOrCreate(); }).join();
        return result;
    }

    IsolatedKeychain keychain;
    // Wraps the provider above, so it has to be declared after it.
    RecordingKeychain recording{keychain.provider};
};

TEST_F(DeviceIdServiceTest, FirstUseCreatesAndStoresOneIdentifier) {
    DeviceIdService service(recording);
    const auto created = loadOrCreate(service);
    ASSERT_TRUE(created.has_value()) << created.error().message();
    EXPECT_EQ(keychain.provider.readUUID(keychain_account::deviceId), *created);
    EXPECT_EQ(recording.stores, 1);

    const int callsBefore = recording.calls;
    EXPECT_EQ(loadOrCreate(service), created);
    // The second call is answered from memory, without touching the keychain.
    EXPECT_EQ(recording.calls, callsBefore);
    EXPECT_EQ(service.currentDeviceId(), created);
    EXPECT_FALSE(recording.calledOnMainThread);

    ASSERT_TRUE(MainThread::runUntil([&] { return service.deviceId().get() == *created; }));
    EXPECT_EQ(service.error().get(), std::nullopt);

    // The next launch finds it.
    DeviceIdService relaunched(keychain.provider);
    // This service holds nothing in memory yet, so an equal identifier has to come from the
    // keychain.
    EXPECT_EQ(loadOrCreate(relaunched), created);
}

TEST_F(DeviceIdServiceTest, AnItemThatIsNoUuidIsReplaced) {
    ASSERT_TRUE(keychain.provider.storeString(keychain_account::deviceId, "garbage"));
    DeviceIdService service(recording);
    const auto created = loadOrCreate(service);
    ASSERT_TRUE(created.has_value()) << created.error().message();
    EXPECT_EQ(keychain.provider.readUUID(keychain_account::deviceId), *created);
    // The account already has an item, so it is overwritten by an update, not added by a store.
    EXPECT_EQ(recording.updates, 1);
    EXPECT_EQ(recording.stores, 0);
}

TEST_F(DeviceIdServiceTest, APassingKeychainFailureCreatesNothing) {
    const auto existing = platform::Uuid::random();
    ASSERT_TRUE(keychain.provider.storeUUID(keychain_account::deviceId, existing));
    // Captured by reference, so clearing it later unlocks the keychain for the same service.
    bool locked = true;
    recording.failure = [&](std::string_view) -> std::optional<KeychainError> {
        if (locked) return KeychainError::error(keychain_status::locked);
        return std::nullopt;
    };
    DeviceIdService service(recording);
    EXPECT_EQ(loadOrCreate(service),
              std::unexpected(ServiceError::keychainError(KeychainError::error(keychain_status::locked))));
    // An unreadable keychain may already hold an identifier, as here; writing a new one would lose
    // it.
    EXPECT_EQ(recording.stores + recording.updates, 0);
    EXPECT_EQ(service.currentDeviceId(), std::nullopt);

    locked = false;
    EXPECT_EQ(loadOrCreate(service), existing);
}

TEST_F(DeviceIdServiceTest, AnIdentifierThatCannotBeStoredIsStillUsedForTheRun) {
    recording.failure = [](std::string_view operation) -> std::optional<KeychainError> {
        // Reads still pass, so the service finds no item and gets as far as storing a new one.
        if (operation == "store") return KeychainError::error(keychain_status::notAvailable);
        return std::nullopt;
    };
    DeviceIdService service(recording);
    const auto failure = ServiceError::keychainError(KeychainError::error(keychain_status::notAvailable));
    EXPECT_EQ(loadOrCreate(service), std::unexpected(failure));
    const auto unsaved = service.currentDeviceId();
    ASSERT_TRUE(unsaved.has_value());
    // The first call reports the failure; the second hands out the unsaved identifier without
    // another attempt at storing.
    EXPECT_EQ(loadOrCreate(service), *unsaved);
    EXPECT_EQ(recording.stores, 1);
    ASSERT_TRUE(MainThread::runUntil([&] { return service.error().get() == failure; }));
    EXPECT_EQ(service.deviceId().get(), unsaved);
}

TEST_F(DeviceIdServiceTest, OverlappingFirstCallsShareOneIdentifier) {
    DeviceIdService service(recording);
    // All eight slots exist before the threads start, so the vector does not move and each thread
    // writes only its own element. Leaving the inner block joins the threads before the results
    // are read.
    std::vector<std::expected<platform::Uuid, ServiceError>> results(8, std::unexpected(ServiceError::notSet()));
    {
        std::vector<std::jthread> threads;
        for (auto& result : results) threads.emplace_back([&] { result = service.loadOrCreate(); });
    }
    std::set<platform::Uuid> seen;
    for (const auto& result : results) {
        ASSERT_TRUE(result.has_value());
        seen.insert(*result);
    }
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(recording.stores, 1);
    EXPECT_EQ(keychain.provider.readUUID(keychain_account::deviceId), *seen.begin());
}

}  // namespace
}  // namespace tamsel::accounts
