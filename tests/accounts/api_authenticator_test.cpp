/*
 * Checks which credential is chosen for a service from the keys and the pass the account services
 * hold, what the pass's bearer token contains, and what the loading at launch reports. The fixture
 * wires one instance of each service to an isolated keychain and gathers them in an
 * AccountServices, which the choice and the loading both take. Choosing works on the values held
 * in memory, so those tests set them directly, while the loading tests store into the keychain and
 * wait for the callback. The last test builds a second set of services on a keychain that holds
 * its answers back.
 */
#include "accounts/api_authenticator.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>

#include "accounts/keychain_test_support.hpp"
#include "accounts/scripted_path_monitors.hpp"
#include "accounts/service_test_support.hpp"
#include "platform/base64.hpp"

namespace tamsel::accounts {
namespace {

using platform::MainThread;
using platform::Uuid;
using records::APIService;
using testing::IsolatedKeychain;

class APIAuthenticatorTest : public ::testing::Test {
protected:
    // GoogleTest calls this after the fixture's members are constructed, so the services are made
    // before the main thread is initialized and first used after it.
    void SetUp() override { MainThread::initialize(); }

    // Puts a pass straight into memory, past both the look-up and the keychain. Its id is the
    // fixture's couponID, which the tests compare with.
    void holdPass(std::vector<std::string> availableServices) {
        Coupon pass;
        pass.id = couponID;
        pass.name = "SPRING-PASS-2025";
        pass.availableServices = std::move(availableServices);
        coupon->coupon().set(std::move(pass));
    }

    // Turns the callback of loadAllServices into a return value, which tells whether any
    // credential was found.
    bool loadAll() {
        return testing::await<bool>([&](auto done) { loadAllServices(services, done); });
    }

    // Declared first because the services below are made with its provider. Members are destroyed
    // in reverse order, so it also outlasts the fixture's hold on them.
    IsolatedKeychain keychain;
    DeviceIdService deviceIds{keychain.provider};
    ServiceLoader loader = testing::directLoader();
    // No server runs for these tests, so a pass has to be set in memory or stored as an id; it
    // cannot be fetched.
    std::shared_ptr<CouponService> coupon =
        CouponService::make({keychain.provider, deviceIds, loader, "http://127.0.0.1:9/api",
                             std::make_shared<testing::ScriptedPathMonitors>()});
    std::shared_ptr<KeyService> gemini = GoogleService::make(keychain.provider, std::nullopt);
    std::shared_ptr<AccountKeyService> openAI = OpenAIServiceNew::make(keychain.provider, std::nullopt);
    std::shared_ptr<AccountKeyService> runway = RunwayServiceNew::make(keychain.provider, std::nullopt);
    std::shared_ptr<KeyService> waveSpeed = WaveSpeedService::make(keychain.provider, std::nullopt);
    // Has to follow the services it is built from. Changes made through the pointers above must
    // show here, since the tests set keys there and choose through this.
    AccountServices services{*coupon, deviceIds, *gemini, *openAI, *runway, *waveSpeed};
    const Uuid couponID = Uuid::random();
    const Uuid deviceID = Uuid::random();
};

TEST_F(APIAuthenticatorTest, TheOwnKeyWinsAndAPassPaysOnlyForTheServicesItNamesExactly) {
    enum class Expect { nothing, key, pass, unnecessary };
    struct Row {
        std::string_view name;
        APIService service;
        std::optional<std::string> key;  // held by the service's own key service
        // The service names on the pass; null means that no pass is held.
        std::optional<std::vector<std::string>> pass;
        bool deviceKnown;
        Expect expect;
    };
    // A held key wins even when it is the empty string. A pass needs a known device id and an
    // exactly equal name, so "openai" does not pay for OpenAI. Runway and WaveSpeed accept no
    // pass, even one that names them, and screenshot and compose need no credential with nothing
    // held at all.
    const Row rows[] = {
        {"empty key still wins", APIService::openAI, "", std::vector<std::string>{"OpenAI"}, true, Expect::key},
        {"key", APIService::gemini, "AIza-own", std::nullopt, false, Expect::key},
        {"pass for Gemini", APIService::gemini, std::nullopt, std::vector<std::string>{"Gemini"}, true, Expect::pass},
        {"pass without device id", APIService::openAI, std::nullopt, std::vector<std::string>{"OpenAI"}, false,
         Expect::nothing},
        {"name in other case", APIService::openAI, std::nullopt, std::vector<std::string>{"openai"}, true,
         Expect::nothing},
        {"pass for another service", APIService::openAI, std::nullopt, std::vector<std::string>{"Gemini"}, true,
         Expect::nothing},
        {"Runway never by pass", APIService::runway, std::nullopt, std::vector<std::string>{"Runway"}, true,
         Expect::nothing},
        {"Runway key", APIService::runway, "rw-own", std::vector<std::string>{"Runway"}, true, Expect::key},
        {"WaveSpeed never by pass", APIService::waveSpeed, std::nullopt,
         std::vector<std::string>{"OpenAI", "Gemini", "Runway", "WaveSpeed"}, true, Expect::nothing},
        {"WaveSpeed key", APIService::waveSpeed, "ws-own", std::nullopt, false, Expect::key},
        {"screenshot", APIService::screenshot, std::nullopt, std::nullopt, false, Expect::unnecessary},
        {"compose", APIService::compose, std::nullopt, std::nullopt, false, Expect::unnecessary},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The services are shared by all rows, so a key left over from an earlier row would decide
        // a later one.
        for (KeyService* keys :
             std::initializer_list<KeyService*>{gemini.get(), openAI.get(), runway.get(), waveSpeed.get()}) {
            keys->key().set(std::nullopt);
        }
        // Screenshot and compose have no key service, so the pointer stays null for them and no
        // key is set.
        KeyService* own = row.service == APIService::openAI      ? openAI.get()
                          : row.service == APIService::gemini    ? gemini.get()
                          : row.service == APIService::runway    ? runway.get()
                          : row.service == APIService::waveSpeed ? waveSpeed.get()
                                                                 : nullptr;
        if (own) own->key().set(row.key);
        coupon->coupon().set(std::nullopt);
        if (row.pass) holdPass(*row.pass);
        deviceIds.deviceId().set(row.deviceKnown ? std::optional(deviceID) : std::nullopt);

        const auto chosen = APIAuthenticator::forProvider(row.service, services);
        // The yes-or-no question and the actual choice must agree in each row, or a caller that
        // asks first would then find nothing to use.
        EXPECT_EQ(AccountCredentials(services).hasCredential(row.service), chosen.has_value());
        switch (row.expect) {
            case Expect::nothing:
                EXPECT_FALSE(chosen.has_value());
                break;
            case Expect::key:
                // Ends the test on failure, since the next line dereferences the result; the rows
                // after it are then not run.
                ASSERT_TRUE(chosen && chosen->asProviderKey());
                EXPECT_EQ(chosen->asProviderKey()->key, *row.key);
                break;
            case Expect::pass:
                ASSERT_TRUE(chosen && chosen->asTamselCoupon());
                EXPECT_EQ(chosen->asTamselCoupon()->couponID, couponID);
                EXPECT_EQ(chosen->asTamselCoupon()->deviceID, deviceID);
                break;
            case Expect::unnecessary:
                ASSERT_TRUE(chosen.has_value());
                EXPECT_TRUE(chosen->isUnnecessary());
                break;
        }
    }
}

TEST_F(APIAuthenticatorTest, AChosenCredentialOutlivesAChangedKey) {
    openAI->key().set("sk-first");
    const auto chosen = APIAuthenticator::forProvider(APIService::openAI, services);
    // The choice was made before the key is cleared, so it must hold the text itself and not look
    // it up again in the service. A choice made afterwards finds nothing.
    openAI->key().set(std::nullopt);
    ASSERT_TRUE(chosen && chosen->asProviderKey());
    EXPECT_EQ(chosen->asProviderKey()->key, "sk-first");
    EXPECT_FALSE(APIAuthenticator::forProvider(APIService::openAI, services).has_value());
}

TEST_F(APIAuthenticatorTest, ThePassBearerIsTheDeviceIdThenTheCouponIdInBase64) {
    const auto pass = APIAuthenticator::tamselCoupon(couponID, deviceID);
    const std::string authorization = pass.asTamselCoupon()->authorization();
    ASSERT_TRUE(authorization.starts_with("Bearer "));
    // "Bearer " takes 7 characters. Two ids of 16 bytes make 32, and Base64 writes 4 characters
    // for each started group of 3 bytes: 11 groups, 44 characters.
    EXPECT_EQ(authorization.size(), 7u + 44u);
    const auto bytes = platform::base64DecodeToString(std::string_view(authorization).substr(7));
    ASSERT_TRUE(bytes.has_value());
    // The token holds the raw bytes of the ids, not their text form. The explicit length is needed
    // because a byte may be zero.
    std::string expected(reinterpret_cast<const char*>(deviceID.bytes().data()), 16);
    expected.append(reinterpret_cast<const char*>(couponID.bytes().data()), 16);
    EXPECT_EQ(*bytes, expected);
    // What a job cleans out of a provider's answer: the token, whatever words surround it.
    EXPECT_EQ(pass.secretValues(), std::vector<std::string>{authorization.substr(7)});
    EXPECT_EQ(APIAuthenticator::providerKey("sk-own").secretValues(), std::vector<std::string>{"sk-own"});
    EXPECT_TRUE(APIAuthenticator::unnecessary().secretValues().empty());
    // The pass look-ups present the same bytes.
    const auto me = CouponService::makeMeRequest("http://127.0.0.1:9/api", deviceID, couponID);
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->headers.value("Authorization"), authorization);
    // A search by code has no coupon id yet, so its bearer is made from the device id alone.
    EXPECT_EQ(
        CouponService::makeFindRequest("http://127.0.0.1:9/api", "CODE", deviceID)->headers.value("Authorization"),
        couponBearer(deviceID));
}

TEST_F(APIAuthenticatorTest, NothingStoredAnswersFalseAndEveryKeyServiceRecordsWhy) {
    EXPECT_FALSE(loadAll());
    for (KeyService* keys :
         std::initializer_list<KeyService*>{gemini.get(), openAI.get(), runway.get(), waveSpeed.get()}) {
        SCOPED_TRACE(keys->account());
        EXPECT_EQ(keys->key().get(), std::nullopt);
        // A missing entry is recorded as notSet and not as a keychain failure, so it can be told
        // from a keyring that could not be read.
        EXPECT_EQ(keys->keyError().get(), ServiceError::notSet());
    }
}

TEST_F(APIAuthenticatorTest, AStoredPassOrAnyOneKeyIsACredential) {
    ASSERT_TRUE(keychain.provider.storeUUID(keychain_account::couponId, couponID));
    EXPECT_TRUE(loadAll());
    // The pass was not looked up: its id in the keychain is enough.
    EXPECT_EQ(coupon->coupon().get(), std::nullopt);
    // With the pass id still stored, the next loading would answer true anyway and the WaveSpeed
    // key would prove nothing.
    ASSERT_TRUE(keychain.provider.deleteItem(keychain_account::couponId));

    // A second launch, with only a WaveSpeed key stored.
    coupon->error().set(ServiceError::notSet());
    // Clearing the earlier reasons makes sure that those checked at the end come from the second
    // loading.
    for (KeyService* keys :
         std::initializer_list<KeyService*>{gemini.get(), openAI.get(), runway.get(), waveSpeed.get()}) {
        keys->keyError().set(std::nullopt);
    }
    ASSERT_TRUE(keychain.provider.storeString(keychain_account::wavespeedAPIKey, "ws-stored"));
    EXPECT_TRUE(loadAll());
    EXPECT_EQ(waveSpeed->key().get(), "ws-stored");
    // The other loads ended too, each with its reason.
    for (KeyService* keys : std::initializer_list<KeyService*>{gemini.get(), openAI.get(), runway.get()}) {
        EXPECT_EQ(keys->keyError().get(), ServiceError::notSet());
    }
}

// The launch waits for no keyring: with one that does not answer (it asks for its password where
// no one sees it), the loading still answers within the keychain's time limit, every key service
// can say why it holds no key, and what the keyring says later still arrives.
TEST_F(APIAuthenticatorTest, TheLaunchLoadingAnswersThoughTheKeyringDoesNot) {
    // Stored through the provider that answers, so a key is waiting there once the held one is
    // released.
    ASSERT_TRUE(keychain.provider.storeString(keychain_account::wavespeedAPIKey, "ws-stored"));
    testing::HeldKeychain held(keychain.provider);
    // This limit bounds the wait for the loading below, so the object stays in scope for the whole
    // test.
    const testing::ShortKeychainAnswerLimit limit(std::chrono::milliseconds(200));
    // The fixture's services are bound to the keychain that answers, so this test needs a set of
    // its own.
    DeviceIdService heldIds{held};
    const auto heldCoupon = CouponService::make(
        {held, heldIds, loader, "http://127.0.0.1:9/api", std::make_shared<testing::ScriptedPathMonitors>()});
    const auto heldGemini = GoogleService::make(held, std::nullopt);
    const auto heldOpenAI = OpenAIServiceNew::make(held, std::nullopt);
    const auto heldRunway = RunwayServiceNew::make(held, std::nullopt);
    const auto heldWaveSpeed = WaveSpeedService::make(held, std::nullopt);
    const AccountServices waiting{*heldCoupon, heldIds, *heldGemini, *heldOpenAI, *heldRunway, *heldWaveSpeed};

    EXPECT_FALSE(testing::await<bool>([&](auto done) { loadAllServices(waiting, done); }));
    // Not the same as notSet: a key may well be stored, it is just not known yet.
    const auto notAnswered = ServiceError::keychainError(KeychainError::error(keychain_status::notAnswered));
    for (KeyService* keys : std::initializer_list<KeyService*>{heldGemini.get(), heldOpenAI.get(), heldRunway.get(),
                                                               heldWaveSpeed.get()}) {
        SCOPED_TRACE(keys->account());
        EXPECT_EQ(keys->keyError().get(), notAnswered);
    }
    EXPECT_FALSE(AccountCredentials(waiting).hasCredential(APIService::waveSpeed));

    held.release();
    // The held calls end only after the release, so reading the values at once could still show
    // the old state.
    testing::awaitEarlierKeychainCalls();
    EXPECT_EQ(heldWaveSpeed->key().get(), "ws-stored");
    EXPECT_TRUE(AccountCredentials(waiting).hasCredential(APIService::waveSpeed));
    // The late answer also replaces the earlier error: for Gemini it is now known that no key is
    // stored.
    EXPECT_EQ(heldGemini->keyError().get(), ServiceError::notSet());
}

}  // namespace
}  // namespace tamsel::accounts
