/*
 * Checks the keychain functions from the outside: the attribute vocabulary, the modifiers that
 * build queries, and then storing, reading, updating and deleting items. The first tests work on
 * plain values, while those on the fixture write items and read them back, often through a
 * different getter than the one matching the setter, to pin the stored bytes as well as the
 * result. The fixture gives each test a base query that it passes to the calls, and remembers
 * account names so that its destructor can delete what was written. Failures are compared as exact
 * error values, so changing which error a call reports breaks these tests even if it still fails.
 */
#include "accounts/keychain/keychain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "accounts/keychain_test_support.hpp"
#include "build_config.hpp"
#include "platform/enum_text.hpp"

namespace tamsel::accounts {
namespace {

using testing::isolatedAttributes;

constexpr std::int32_t kItemNotFound = keychain_status::itemNotFound;

TEST(KeychainVocabularyTest, KeysAreDistinctAndValuesReadAsTheirCaseNames) {
    const std::string_view keys[] = {
        KeychainItemAttributeKeys::Class,
        KeychainItemAttributeKeys::AccessGroup,
        KeychainItemAttributeKeys::Accessible,
        KeychainItemAttributeKeys::Label,
        KeychainItemAttributeKeys::ItemType,
        KeychainSearchKeys::MatchLimit,
        KeychainSearchKeys::UseAuthenticationUI,
        KeychainValueTypeKeys::Data,
        KeychainValueTypeKeys::Ref,
        KeychainPasswordAttributeKeys::Account,
        KeychainPasswordAttributeKeys::Service,
        KeychainPasswordAttributeKeys::ItemProtocol,
        KeychainCertificateAttributeKeys::Issuer,
        KeychainCryptographicKeyAttributeKeys::KeyType,
        KeychainCryptographicKeyUsageAttributeKeys::CanSign,
    };
    // A set drops repeats, so the sizes match only while no two keys share a spelling. Two equal
    // keys would overwrite each other as entries of one query.
    EXPECT_EQ(std::set<std::string_view>(std::begin(keys), std::end(keys)).size(), std::size(keys));
    EXPECT_NE(KeychainPasswordAttributeKeys::ItemProtocol, platform::rawValue(KeychainProtocolValues::http));

    EXPECT_EQ(platform::rawValue(KeychainClassValues::genericPassword), "genericPassword");
    EXPECT_EQ(platform::fromRawValue<KeychainMatchLimitValues>("one"), KeychainMatchLimitValues::one);
    // Lookup by text is case-sensitive: "one" finds a case, "One" gives nullopt.
    EXPECT_EQ(platform::fromRawValue<KeychainMatchLimitValues>("One"), std::nullopt);
    // default and private are C++ keywords, so the enumerators carry a trailing underscore that
    // must not reach the text.
    EXPECT_EQ(platform::rawValue(KeychainAuthenticationTypeValues::default_), "default");
    EXPECT_EQ(platform::rawValue(KeychainKeyClassValues::private_), "private");
    EXPECT_NE(KeychainAccessibilityValues::whenUnlocked, KeychainAccessibilityValues::whenUnlockedThisDeviceOnly);
    // These counts pin the size of each enumeration, so adding or removing a case means changing
    // the number here too.
    EXPECT_EQ(platform::allCases<KeychainProtocolValues>().size(), 31u);
    EXPECT_EQ(platform::allCases<KeychainAccessibilityValues>().size(), 5u);
}

TEST(KeychainQueryTest, ModifiersMergeAndTheLaterOneWins) {
    // Modifiers apply from the inside out: nullopt becomes a query with the service, "group.a" is
    // added, "group.b" replaces it, and the class comes last. The result has three entries, not
    // four.
    const KeychainQuery query = withClass(KeychainClassValues::genericPassword)(withAccessGroup("group.b")(
        withAccessGroup("group.a")(withKeychainItemAttributes({{"service", std::string("svc")}})(std::nullopt))));
    EXPECT_EQ(query, (KeychainQuery{{"service", std::string("svc")},
                                    {std::string(KeychainItemAttributeKeys::AccessGroup), std::string("group.b")},
                                    {std::string(KeychainItemAttributeKeys::Class), std::string("genericPassword")}}));
    EXPECT_EQ(withAccessibility(KeychainAccessibilityValues::afterFirstUnlock)(std::nullopt),
              (KeychainQuery{{std::string(KeychainItemAttributeKeys::Accessible), std::string("afterFirstUnlock")}}));
}

// The modifier keeps a successful lookup but neither kind of failure, so a temporary error does
// not stick for its lifetime.
TEST(KeychainQueryTest, TheCurrentAccessGroupIsLookedUpOnceAndFailuresAreAskedAgain) {
    ASSERT_EQ(getKeychainAccessGroups(), (std::vector<std::string>{build::kAppId}));

    int asked = 0;
    // One answer per expected lookup: an error that is passed on unchanged, an empty list that
    // becomes noAccessGroups, and a list whose first entry is used.
    std::vector<KeychainResult<std::vector<std::string>>> answers = {
        std::unexpected(KeychainError::noSecCode()),
        std::vector<std::string>{},
        std::vector<std::string>{"first", "second"},
    };
    const auto modifier = withCurrentAccessGroup([&] { return answers[static_cast<std::size_t>(asked++)]; });
    EXPECT_EQ(modifier({}), std::unexpected(KeychainError::noSecCode()));
    EXPECT_EQ(modifier({}), std::unexpected(KeychainError::noAccessGroups()));
    const KeychainQuery expected{{std::string(KeychainItemAttributeKeys::AccessGroup), std::string("first")}};
    EXPECT_EQ(modifier({}), expected);
    // The fourth call must reuse "first" without asking. Asking again would index past the three
    // answers, and the counter below confirms that it stopped at 3.
    EXPECT_EQ(modifier({}), expected);
    EXPECT_EQ(asked, 3);
}

class KeychainTest : public ::testing::Test {
protected:
    // Members outlive the destructor body, so attributes and accounts_ are still usable here.
    // Names that were never stored, or were already deleted, do no harm, because deleting an
    // absent item succeeds.
    ~KeychainTest() override {
        for (const std::string& account : accounts_) {
            (void)keychainDelete(account, attributes);
        }
    }
    // An account this test writes, removed afterwards.
    std::string account(std::string_view name) {
        // The name is recorded before anything is written, so cleanup also covers a test that
        // stops at a failed assertion. Asking twice for one name keeps one entry.
        accounts_.emplace(name);
        return std::string(name);
    }

    // Googletest builds a new fixture object for each test, so this is evaluated afresh every
    // time. Pass it, or a copy with additions, to each call; cleanup searches with these same
    // attributes.
    KeychainQuery attributes = isolatedAttributes();

private:
    std::set<std::string> accounts_;
};

// The typed getters pass the not-found status through rather than turning it into a conversion
// error such as notString. Deleting differs: an absent item counts as success.
TEST_F(KeychainTest, AnAbsentItemReadsAsTheNotFoundStatus) {
    const auto missing = KeychainError::error(kItemNotFound);
    EXPECT_EQ(keychainGetData("absent", attributes), std::unexpected(missing));
    EXPECT_EQ(keychainGetString("absent", attributes), std::unexpected(missing));
    EXPECT_EQ(keychainGetUUID("absent", attributes), std::unexpected(missing));
    EXPECT_EQ(keychainGetBool("absent", attributes), std::unexpected(missing));
    EXPECT_EQ(keychainGetDataAll("absent", attributes), std::unexpected(missing));
    EXPECT_EQ(missing.message(), "The item could not be found in the keyring.");
    EXPECT_EQ(keychainDelete("absent", attributes), KeychainResult<void>());
}

TEST_F(KeychainTest, AddRefusesADuplicateAndUpdateRefusesAMissingItem) {
    const std::string key = account("apiKey");
    ASSERT_TRUE(keychainSet(key, "first", attributes));
    EXPECT_EQ(keychainSet(key, "second", attributes), std::unexpected(KeychainError::duplicateItem()));
    // The refused add must leave the old value in place, so this still reads "first".
    EXPECT_EQ(keychainGetString(key, attributes), "first");
    EXPECT_TRUE(keychainSetOrUpdate(key, "second", attributes));
    EXPECT_EQ(keychainGetString(key, attributes), "second");
    EXPECT_TRUE(keychainUpdateValue(key, "third", attributes));
    EXPECT_EQ(keychainGetString(key, attributes), "third");

    const std::string other = account("other");
    // An update never creates the item, which the read below confirms. The update reports
    // notFound(), whereas the getters report the status wrapped by error().
    EXPECT_EQ(keychainUpdateValue(other, "x", attributes), std::unexpected(KeychainError::notFound()));
    EXPECT_EQ(keychainGetString(other, attributes), std::unexpected(KeychainError::error(kItemNotFound)));
    EXPECT_TRUE(keychainSetOrUpdate(other, "added", attributes));
    EXPECT_EQ(keychainGetString(other, attributes), "added");

    EXPECT_TRUE(keychainDelete(key, attributes));
    EXPECT_EQ(keychainGetString(key, attributes), std::unexpected(KeychainError::error(kItemNotFound)));
    // Deleting one account must not take along another that shares the same attributes.
    EXPECT_EQ(keychainGetString(other, attributes), "added");
}

// Fixes the stored form of each value kind, which items already written depend on: a UUID is kept
// as its text, and true as the single byte 1.
TEST_F(KeychainTest, ValueKindsAndTheirStoredForms) {
    const std::string uuidAccount = account("uuid");
    const auto uuid = platform::Uuid::random();
    ASSERT_TRUE(keychainSet(uuidAccount, uuid, attributes));
    EXPECT_EQ(keychainGetUUID(uuidAccount, attributes), uuid);
    EXPECT_EQ(keychainGetString(uuidAccount, attributes), uuid.text());

    const std::string flag = account("flag");
    ASSERT_TRUE(keychainSet(flag, true, attributes));
    EXPECT_EQ(keychainGetData(flag, attributes), KeychainBytes{1});
    EXPECT_EQ(keychainGetBool(flag, attributes), true);
    // The first byte decides: 0 is false, 1 is true, and a trailing 0xFF is ignored. Any other
    // first byte tried here, or no byte at all, is an error rather than false.
    const std::pair<KeychainBytes, KeychainResult<bool>> booleans[] = {
        {{0x01, 0xFF}, true},
        {{0x00}, false},
        {{0x02}, std::unexpected(KeychainError::notBoolean())},
        {{}, std::unexpected(KeychainError::notBoolean())},
    };
    for (const auto& [bytes, expected] : booleans) {
        ASSERT_TRUE(keychainUpdateValue(flag, bytes, attributes));
        EXPECT_EQ(keychainGetBool(flag, attributes), expected);
    }

    const std::string text = account("text");
    // The explicit length 5 counts a, NUL, b and the two bytes of one accented letter; without it
    // the string would end at the NUL. Reading it back whole shows that values are not cut there.
    const std::string withNul("a\0b\xC3\xA9", 5);
    ASSERT_TRUE(keychainSet(text, std::string_view(withNul), attributes));
    EXPECT_EQ(keychainGetString(text, attributes), withNul);
    EXPECT_EQ(keychainGetUUID(text, attributes), std::unexpected(KeychainError::notUUID()));
    ASSERT_TRUE(keychainUpdateValue(text, KeychainBytes{0xFF, 0xFE}, attributes));
    EXPECT_EQ(keychainGetString(text, attributes), std::unexpected(KeychainError::notString()));
    // Reading a UUID decodes text first and parses second: bytes that are not UTF-8 give
    // notString, while the readable text above gives notUUID.
    EXPECT_EQ(keychainGetUUID(text, attributes), std::unexpected(KeychainError::notString()));
}

TEST_F(KeychainTest, TextThatIsNotUtf8IsRefusedBeforeTheKeychainIsAsked) {
    const std::string bad = account("bad");
    // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte. Below, 0xFF can never
    // occur in UTF-8. The final read shows that neither call stored anything.
    EXPECT_EQ(keychainSet(bad, std::string_view("\xC3\x28"), attributes),
              std::unexpected(KeychainError::unexpectedValueData()));
    EXPECT_EQ(keychainSetOrUpdate(bad, std::string_view("\xFF"), attributes),
              std::unexpected(KeychainError::unexpectedValueData()));
    EXPECT_EQ(keychainGetData(bad, attributes), std::unexpected(KeychainError::error(kItemNotFound)));
}

TEST_F(KeychainTest, AnAccountNameTheServiceCannotTellApartIsRefusedBeforeItIsAsked) {
    // This item is the bait: if "nul\0tail" were cut at its NUL, the calls below would read,
    // overwrite or delete it.
    const std::string nul = account("nul");
    ASSERT_TRUE(keychainSet(nul, "the secret of nul", attributes));
    const auto refused = std::unexpected(KeychainError::error(keychain_status::invalidParameter));
    // A NUL would end the name at "nul"; bytes that are not UTF-8 cannot travel as they are, so
    // "\xFF" and "\xFE" would meet in one item.
    for (const std::string& name :
         {std::string("nul\0tail", 8), std::string("\xFF"), std::string("\xFE"), std::string("caf\xC3")}) {
        // Names the failing account in the output, with its unprintable bytes escaped.
        SCOPED_TRACE(::testing::PrintToString(name));
        EXPECT_EQ(keychainGetString(name, attributes), refused);
        EXPECT_EQ(keychainGetDataAll(name, attributes), refused);
        EXPECT_EQ(keychainSet(name, "other", attributes), refused);
        EXPECT_EQ(keychainSetOrUpdate(name, "other", attributes), refused);
        EXPECT_EQ(keychainUpdateValue(name, "other", attributes), refused);
        // A refused name is an error even for deletion, unlike a valid name with no item, which
        // deletes successfully.
        EXPECT_EQ(keychainDelete(name, attributes), refused);
    }
    EXPECT_EQ(keychainGetString(nul, attributes), "the secret of nul");
}

// The base query already holds an account and data. The arguments of the call must win, so the
// item lands under "real" with "value" and nothing appears under "someone-else".
TEST_F(KeychainTest, TheOperationsOwnEntriesReplaceThoseOfTheBase) {
    const std::string real = account("real");
    KeychainQuery base = attributes;
    base[std::string(KeychainPasswordAttributeKeys::Account)] = std::string("someone-else");
    base[std::string(KeychainValueTypeKeys::Data)] = KeychainBytes{'x'};
    ASSERT_TRUE(keychainSet(real, "value", base));
    EXPECT_EQ(keychainGetString(real, attributes), "value");
    EXPECT_EQ(keychainGetString("someone-else", attributes), std::unexpected(KeychainError::error(kItemNotFound)));
}

TEST_F(KeychainTest, GetDataAllAnswersEveryMatchingItem) {
    const std::string shared = account("shared");
    // Items of one account can coexist when another attribute differs, so the second add is not a
    // duplicate here. Searching without the comment matches both; adding it back narrows the
    // search to one.
    KeychainQuery first = attributes;
    first[std::string(KeychainItemAttributeKeys::Comment)] = std::string("one");
    KeychainQuery second = attributes;
    second[std::string(KeychainItemAttributeKeys::Comment)] = std::string("two");
    ASSERT_TRUE(keychainSet(shared, "1", first));
    ASSERT_TRUE(keychainSet(shared, "2", second));
    auto all = keychainGetDataAll(shared, attributes);
    ASSERT_TRUE(all.has_value());
    // The order of the matches is not part of what is checked, so they are sorted before
    // comparing.
    std::sort(all->begin(), all->end());
    EXPECT_EQ(*all, (std::vector<KeychainBytes>{{'1'}, {'2'}}));
    EXPECT_EQ(keychainGetString(shared, second), "2");
    // Deletion removes all matches, not just the first, as the empty search afterwards shows.
    ASSERT_TRUE(keychainDelete(shared, attributes));
    EXPECT_EQ(keychainGetDataAll(shared, attributes), std::unexpected(KeychainError::error(kItemNotFound)));
}

TEST_F(KeychainTest, ConcurrentAddsOfOneAccountLeaveExactlyOneItem) {
    const std::string contested = account("contested");
    constexpr int kThreads = 8;
    std::atomic<int> added{0};
    std::atomic<int> duplicates{0};
    {
        // The inner block matters: each jthread joins on destruction, so all results are counted
        // before the checks after it.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            // The index is copied because the loop changes it while threads run; the rest is
            // captured by reference and outlives them.
            threads.emplace_back([&, i] {
                const auto result = keychainSet(contested, std::to_string(i), attributes);
                if (result) {
                    ++added;
                } else if (result.error() == KeychainError::duplicateItem()) {
                    ++duplicates;
                }
            });
        }
    }
    EXPECT_EQ(added, 1);
    // Any other error raises neither counter, so 1 added and 7 duplicates out of 8 also proves
    // that no call failed in a different way.
    EXPECT_EQ(duplicates, kThreads - 1);
    const auto all = keychainGetDataAll(contested, attributes);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), 1u);
}

}  // namespace
}  // namespace tamsel::accounts
