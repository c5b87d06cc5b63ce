/*
 * Pins down how an AccountInfo turns into text and when two of them are equal. The first test runs
 * a table of partly filled objects through description(), and shows which fields earn a place in
 * the text. The second builds equal objects by different routes, then breaks the equality with one
 * field and finally with a NaN balance.
 */
#include "tolms/core/account_info.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tolms {
namespace {

TEST(AccountInfoTest, Description) {
    // The limit and unit only show up beside a balance: a limit of 100 with no balance still gives
    // "AccountInfo()".
    const std::vector<std::pair<AccountInfo, std::string>> cases = {
        {AccountInfo{}, "AccountInfo()"},
        {AccountInfo{.tier = "pro"}, "Tier: pro"},
        {AccountInfo{.creditBalance = 12.5}, "Balance: 12.5 credits"},
        {AccountInfo{.creditBalance = 12.5, .creditLimit = 100, .creditUnit = "USD"}, "Balance: 12.5/100.0 USD"},
        {AccountInfo{.creditBalance = 3}, "Balance: 3.0 credits"},
        {AccountInfo{.creditLimit = 100}, "AccountInfo()"},
        {AccountInfo{.creditLimit = 100, .creditUnit = "USD"}, "AccountInfo()"},
        {AccountInfo{.tier = "free", .creditBalance = 0.1, .metadata = {{"region", "eu"}}},
         "Tier: free, Balance: 0.1 credits, region: eu"},
        {AccountInfo{.metadata = {{"a", "1"}, {"b", "2"}}}, "a: 1, b: 2"},
    };
    for (const auto& [info, text] : cases) {
        EXPECT_EQ(info.description(), text);
    }
}

TEST(AccountInfoTest, Equality) {
    AccountInfo first{.tier = "pro", .creditBalance = 1.0};
    // Inserted here as x, y and below as y, x, so insertion order must not count.
    first.metadata.emplace("x", "1");
    first.metadata.emplace("y", "2");
    AccountInfo second{.tier = "pro", .creditBalance = 1.0};
    second.metadata.emplace("y", "2");
    second.metadata.emplace("x", "1");
    EXPECT_EQ(first, second);

    second.creditLimit = 5;
    EXPECT_NE(first, second);

    // NaN never equals itself, so this object differs even from itself.
    const AccountInfo notANumber{.creditBalance = std::nan("")};
    EXPECT_NE(notANumber, notANumber);
    EXPECT_EQ(AccountInfo{}, AccountInfo{});
}

}  // namespace
}  // namespace tolms
