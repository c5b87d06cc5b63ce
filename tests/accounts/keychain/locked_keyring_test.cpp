#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "accounts/keychain/keychain.hpp"
#include "accounts/keychain_test_support.hpp"
#include "platform/thread_owner.hpp"

namespace tamsel::accounts {
namespace {

using namespace std::chrono_literals;

// These need a session whose login keyring is locked, so that a call that needs it asks for the
// password on a display no one looks at and waits for good: CTest's accounts.locked_keyring runs
// them in scripts/with-session.sh --locked-keyring.
class LockedKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("TAMSEL_TEST_LOCKED_KEYRING") == nullptr)
            GTEST_SKIP() << "needs the session of scripts/with-session.sh --locked-keyring";
    }
};

TEST_F(LockedKeyringTest, CallsWaitingForThePasswordEndWhenTheirWorkIsAskedToStop) {
    const KeychainQuery attributes = testing::isolatedAttributes();
    platform::ThreadOwner owner;
    std::array<std::optional<KeychainResult<void>>, 2> results;
    std::atomic<int> ended{0};
    // The first waits for the password, the second for its turn behind it.
    for (std::size_t call = 0; call < results.size(); ++call) {
        owner.start([&, call](std::stop_token) {
            results[call] = keychainSet("account" + std::to_string(call), std::string_view("value"), attributes);
            ++ended;
        });
    }
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(ended, 0) << "the locked keyring answered without its password";

    const auto asked = std::chrono::steady_clock::now();
    owner.stopAndJoin();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    for (const auto& result : results) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, std::unexpected(KeychainError::error(keychain_status::userCancelled)));
    }
}

}  // namespace
}  // namespace tamsel::accounts
