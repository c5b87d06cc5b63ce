#include "accounts/keychain_provider.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "accounts/keychain_test_support.hpp"
#include "build_config.hpp"
#include "platform/test_run.hpp"

namespace tamsel::accounts {
namespace {

using testing::IsolatedKeychain;

const KeychainError kMissing = KeychainError::error(keychain_status::itemNotFound);

std::string serviceOf(const KeychainQuery& attributes) {
    return std::get<std::string>(attributes.at(std::string(KeychainPasswordAttributeKeys::Service)));
}

TEST(KeychainProviderTest, DefaultAttributesFollowTheTestRunVariable) {
    unsetenv(platform::kTestRunVariable.data());
    const KeychainQuery production = KeychainProvider::defaultAttributes();
    EXPECT_EQ(production,
              (KeychainQuery{
                  {std::string(KeychainPasswordAttributeKeys::Service), std::string("com.tamselplevik.apikeys")},
                  {std::string(KeychainItemAttributeKeys::Class), std::string("genericPassword")},
                  {std::string(KeychainItemAttributeKeys::AccessGroup), std::string(build::kAppId)},
              }));
    ASSERT_EQ(setenv(platform::kTestRunVariable.data(), "", 1), 0);
    const KeychainQuery test = KeychainProvider::defaultAttributes();
    unsetenv(platform::kTestRunVariable.data());
    EXPECT_EQ(serviceOf(test), "com.kivoden.apikeys.test");

    // Items under one service name are invisible under the other.
    const std::string account = "provider-test-" + platform::Uuid::random().text();
    const KeychainProvider productionKeychain(production);
    const KeychainProvider testKeychain(test);
    ASSERT_TRUE(testKeychain.storeString(account, "test value"));
    EXPECT_EQ(productionKeychain.readString(account), std::unexpected(kMissing));
    EXPECT_EQ(testKeychain.readString(account), "test value");
    EXPECT_TRUE(testKeychain.deleteItem(account));
}

TEST(KeychainProviderTest, TheSharedKeychainIsMadeOnce) {
    const KeychainProviding* seen[4] = {};
    {
        std::vector<std::jthread> threads;
        for (auto& slot : seen) threads.emplace_back([&slot] { slot = &sharedKeychain(); });
    }
    for (const auto* each : seen) EXPECT_EQ(each, &sharedKeychain());
}

TEST(KeychainProviderTest, StoreAddsUpdateReplacesAndUuidsAreUpperCaseText) {
    const IsolatedKeychain keychain;
    const KeychainProvider& provider = keychain.provider;
    const std::string_view account = keychain_account::couponId;

    EXPECT_EQ(provider.readUUID(account), std::unexpected(kMissing));
    EXPECT_EQ(provider.updateUUID(account, platform::Uuid::random()), std::unexpected(KeychainError::notFound()));
    EXPECT_EQ(provider.readUUID(account), std::unexpected(kMissing));

    const auto first = *platform::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(provider.storeUUID(account, first));
    EXPECT_EQ(provider.readUUID(account), first);
    EXPECT_EQ(provider.readString(account), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

    EXPECT_EQ(provider.storeUUID(account, platform::Uuid::random()), std::unexpected(KeychainError::duplicateItem()));
    EXPECT_EQ(provider.readUUID(account), first);
    const auto second = platform::Uuid::random();
    ASSERT_TRUE(provider.updateUUID(account, second));
    EXPECT_EQ(provider.readUUID(account), second);

    ASSERT_TRUE(provider.updateString(account, "not a uuid"));
    EXPECT_EQ(provider.readUUID(account), std::unexpected(KeychainError::notUUID()));
    EXPECT_TRUE(provider.deleteItem(account));
    EXPECT_TRUE(provider.deleteItem(account));
    EXPECT_EQ(provider.readString(account), std::unexpected(kMissing));
}

TEST(MockKeychainProviderTest, StoreAndUpdateBothOverwrite) {
    const MockKeychainProvider mock;
    EXPECT_EQ(mock.readString("a"), std::unexpected(KeychainError::notFound()));
    EXPECT_TRUE(mock.storeString("a", "1"));
    EXPECT_TRUE(mock.storeString("a", "2"));
    EXPECT_EQ(mock.readString("a"), "2");
    EXPECT_TRUE(mock.updateString("b", "new"));
    EXPECT_EQ(mock.readUUID("b"), std::unexpected(KeychainError::notFound()));
    const auto uuid = platform::Uuid::random();
    EXPECT_TRUE(mock.updateUUID("c", uuid));
    EXPECT_EQ(mock.readUUID("c"), uuid);
    EXPECT_EQ(mock.readString("c"), uuid.text());
    EXPECT_TRUE(mock.deleteItem("a"));
    EXPECT_TRUE(mock.deleteItem("a"));
    EXPECT_EQ(mock.store().size(), 2u);
}

}  // namespace
}  // namespace tamsel::accounts
