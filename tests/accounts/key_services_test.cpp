/*
 * Runs the key services of four providers through the same tests against a fake HTTP server and an
 * isolated keychain, then checks account figures and the mapping of library errors. A key check
 * goes in two stages: validate asks the provider and stores an accepted key, and applyKeyResult
 * then publishes the outcome in the held key and the key error. Deletion is split the same way
 * into deleteKey and applyDeletion. Results arrive through the main loop, so the tests run it
 * while they wait, and the keychain doubles count, fail or hold back calls.
 */
#include "accounts/key_services.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "accounts/keychain_test_support.hpp"
#include "accounts/request_helpers.hpp"
#include "accounts/service_endpoints.hpp"
#include "accounts/service_test_support.hpp"
#include "platform/logger.hpp"
#include "platform/thread_owner.hpp"
#include "support/fake_http_server.hpp"

namespace tamsel::accounts {
namespace {

using platform::MainThread;
using tamsel::testing::Answer;
using tamsel::testing::Drop;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::RecordedRequest;
using testing::await;
using testing::awaitEarlierKeychainCalls;
using testing::HeldKeychain;
using testing::IsolatedKeychain;
using testing::RecordingKeychain;
using testing::ShortKeychainAnswerLimit;
using namespace std::chrono_literals;
using KeyResult = KeyService::KeyResult;
using DeletionResult = KeyService::DeletionResult;
using AccountInfoResult = AccountKeyService::AccountInfoResult;

// Reading an empty account yields this bare error; the services wrap it in a ServiceError before
// they return it.
const KeychainError kMissing = KeychainError::error(keychain_status::itemNotFound);
const ServiceError kNotAnswered = ServiceError::keychainError(KeychainError::error(keychain_status::notAnswered));

// One provider: how its service is made, where its key check goes, and how it carries the key.
struct Provider {
    // Also the suffix of the test names and, in the endpoints test, the provider's folder on the
    // server, so no two rows may share it.
    std::string_view name;
    std::string_view account;
    std::string_view basePath;
    // The whole path from the server root, so it starts with basePath.
    std::string_view checkPath;
    std::string_view acceptedBody;
    std::function<std::shared_ptr<KeyService>(const KeychainProviding&, std::optional<tolms::URL>)> make;
    std::function<std::shared_ptr<KeyService>(const KeychainProviding&, const ServiceEndpoints&)> makeAtEndpoints;
    // A pointer to member, so that a test can fill in the bases of all providers in one loop.
    std::optional<tolms::URL> ServiceEndpoints::*endpoint;
    std::function<bool(const RecordedRequest&, const std::string& key)> carriesKey;
};

const std::vector<Provider>& providers() {
    // Built on the first call, so the list is ready whenever the suite below asks for it, and the
    // references handed out stay valid.
    static const std::vector<Provider> all = {
        {"Gemini", keychain_account::geminiAPIKey, "/v1beta", "/v1beta/models", R"({"models":[]})",
         [](const KeychainProviding& k, std::optional<tolms::URL> u) { return GoogleService::make(k, u); },
         [](const KeychainProviding& k, const ServiceEndpoints& e) { return GoogleService::make(k, e); },
         &ServiceEndpoints::gemini,
         [](const RecordedRequest& r, const std::string& key) { return r.header("x-goog-api-key") == key; }},
        {"OpenAI", keychain_account::openAIAPIKey, "/v1", "/v1/models", R"({"data":[]})",
         [](const KeychainProviding& k, std::optional<tolms::URL> u) { return OpenAIServiceNew::make(k, u); },
         [](const KeychainProviding& k, const ServiceEndpoints& e) { return OpenAIServiceNew::make(k, e); },
         &ServiceEndpoints::openAI,
         [](const RecordedRequest& r, const std::string& key) { return r.header("Authorization") == "Bearer " + key; }},
        {"Runway", keychain_account::runwayAPIKey, "/v1", "/v1/organization",
         R"({"tier":{"maxMonthlyCreditSpend":10000},"creditBalance":2500})",
         [](const KeychainProviding& k, std::optional<tolms::URL> u) { return RunwayServiceNew::make(k, u); },
         [](const KeychainProviding& k, const ServiceEndpoints& e) { return RunwayServiceNew::make(k, e); },
         &ServiceEndpoints::runway,
         [](const RecordedRequest& r, const std::string& key) {
             // Runway needs a version header beside the key; a request without it does not count
             // as carrying the key.
             return r.header("Authorization") == "Bearer " + key && r.header("X-Runway-Version") == "2024-11-06";
         }},
        {"Wavespeed", keychain_account::wavespeedAPIKey, "/api/v3", "/api/v3/models", R"({"code":200,"data":[]})",
         [](const KeychainProviding& k, std::optional<tolms::URL> u) { return WaveSpeedService::make(k, u); },
         [](const KeychainProviding& k, const ServiceEndpoints& e) { return WaveSpeedService::make(k, e); },
         &ServiceEndpoints::waveSpeed,
         [](const RecordedRequest& r, const std::string& key) { return r.header("Authorization") == "Bearer " + key; }},
    };
    return all;
}

class KeyServicesTest : public ::testing::TestWithParam<Provider> {
protected:
    void SetUp() override { MainThread::initialize(); }

    // Each call gives a service that holds no key yet, over the same keychain and server, much as
    // after a new launch.
    std::shared_ptr<KeyService> make() {
        return GetParam().make(recording, tolms::URL::parse(server.baseUrl() + std::string(GetParam().basePath)));
    }
    KeyResult validate(KeyService& service, const std::string& key) {
        return await<KeyResult>([&](auto done) { service.validate(key, done); });
    }
    KeyResult loadKey(KeyService& service) {
        return await<KeyResult>([&](auto done) { service.loadKey(done); });
    }
    // Reads beneath the recording wrapper, so neither its counts nor its injected failures touch
    // this check.
    KeychainResult<std::string> stored() const { return keychain.provider.readString(GetParam().account); }
    // A later call replaces the reply for the path, and a reply stays in force for repeated
    // requests.
    void answer(Answer reply) { server.answer("GET", std::string(GetParam().checkPath), std::move(reply)); }

    IsolatedKeychain keychain;
    RecordingKeychain recording{keychain.provider};
    FakeHttpServer server;
};

TEST_P(KeyServicesTest, AnAcceptedKeyIsStoredUnderTheProvidersAccount) {
    const auto service = make();
    answer(Answer::rawJson(200, std::string(GetParam().acceptedBody)));
    const KeyResult result = validate(*service, "sk-accepted");
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(*result, "sk-accepted");
    EXPECT_EQ(stored(), "sk-accepted");
    // validate has stored the key but not published it: that is left to applyKeyResult below.
    EXPECT_EQ(service->key().get(), std::nullopt);

    const auto requests = server.requestsTo("GET", GetParam().checkPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(GetParam().carriesKey(requests[0], "sk-accepted"));

    service->applyKeyResult(result);
    EXPECT_EQ(service->key().get(), "sk-accepted");
    EXPECT_TRUE(service->isConfigured());
    EXPECT_FALSE(recording.calledOnMainThread);
}

TEST_P(KeyServicesTest, RefusalsAndFailuresLeaveTheKeychainAlone) {
    ASSERT_TRUE(keychain.provider.storeString(GetParam().account, "sk-old"));
    const auto service = make();
    // Each reply is paired with the message a person would see. 401, 403 and Google's 400 with
    // API_KEY_INVALID all read as an unknown key; the other statuses show their number alone,
    // without the server's text.
    const std::pair<Answer, std::string_view> rows[] = {
        {Answer::text(401, "invalid key"), "Key not found by the service"},
        {Answer::text(403, "forbidden"), "Key not found by the service"},
        {Answer::text(429, "slow down").withHeader("Retry-After", "30"), "Client error with status 429"},
        {Answer::dropped(Drop::Reset), "Network error occurred"},
        {Answer::text(500, "upstream failed"), "Server error with status 500"},
        // Google's answer to a key it does not know.
        {Answer::rawJson(400, R"({"error":{"code":400,"message":"API key not valid.","status":"INVALID_ARGUMENT",)"
                              R"("details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo",)"
                              R"("reason":"API_KEY_INVALID","domain":"googleapis.com"}]}})"),
         "Key not found by the service"},
        // What a proxy says of a key too long for a header: a whole page, never shown.
        {Answer::text(431, "<html><body><h1>431 Request Header Fields Too Large</h1></body></html>", "text/html"),
         "Client error with status 431"},
    };
    for (const auto& [reply, text] : rows) {
        answer(reply);
        const KeyResult result = validate(*service, "sk-new");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), text);
        // Nothing is written until the provider accepts, so the old key outlives each row.
        EXPECT_EQ(stored(), "sk-old");
    }

    // The reply of the last row, 431, is still in force, hence a client error.
    service->applyKeyResult(validate(*service, "sk-new"));
    EXPECT_EQ(service->key().get(), std::nullopt);
    EXPECT_EQ(service->keyError().get()->kind(), ServiceError::Kind::clientError);
    EXPECT_FALSE(service->isConfigured());
    // The key stored before comes back.
    EXPECT_EQ(loadKey(*service), "sk-old");
    EXPECT_EQ(service->keyError().get(), std::nullopt);
}

TEST_P(KeyServicesTest, MadeOverTheEndpointsTheKeyCheckGoesToTheProvidersOwnBase) {
    // Every provider's base lies on the one server under a folder named after the provider, so a
    // service that took another provider's base asks in that provider's folder.
    ServiceEndpoints endpoints;
    for (const Provider& each : providers()) {
        // For Gemini the base becomes /Gemini/v1beta and the check is expected at
        // /Gemini/v1beta/models. The member access in each.endpoint binds tighter than .*, so no
        // brackets are needed.
        endpoints.*each.endpoint =
            tolms::URL::parse(server.baseUrl() + "/" + std::string(each.name) + std::string(each.basePath));
    }
    const std::string checkPath = "/" + std::string(GetParam().name) + std::string(GetParam().checkPath);
    server.answer("GET", checkPath, Answer::rawJson(200, std::string(GetParam().acceptedBody)));
    const auto service = GetParam().makeAtEndpoints(recording, endpoints);

    const KeyResult result = validate(*service, "sk-routed");
    ASSERT_TRUE(result.has_value()) << result.error().message();
    const auto requests = server.requestsTo("GET", checkPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(GetParam().carriesKey(requests[0], "sk-routed"));
    EXPECT_EQ(stored(), "sk-routed");
}

TEST_P(KeyServicesTest, WithoutANetworkTheKeyCheckIsANetworkError) {
    int port = 0;
    {
        // Taking a port from a real server and closing it again gives an address where nothing
        // listens.
        FakeHttpServer gone;
        port = gone.port();
    }
    const auto service = GetParam().make(
        recording, tolms::URL::parse("http://127.0.0.1:" + std::to_string(port) + std::string(GetParam().basePath)));
    EXPECT_EQ(validate(*service, "sk-any"), std::unexpected(ServiceError::networkError()));
    EXPECT_EQ(stored(), std::unexpected(kMissing));
}

TEST_P(KeyServicesTest, AKeyCheckNoServerAnswersEndsWhenTheBackgroundWorkIsStopped) {
    ASSERT_TRUE(keychain.provider.storeString(GetParam().account, "sk-old"));
    const auto service = make();
    answer(Answer::rawJson(200, std::string(GetParam().acceptedBody)).after(std::chrono::hours(1)));
    std::optional<KeyResult> result;
    // Called directly instead of through the fixture's validate, which would not return before the
    // answer.
    service->validate("sk-new", [&](KeyResult answered) { result = std::move(answered); });
    // The stop must meet a request already under way; stopping earlier would test a check that had
    // not begun.
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30)));
    // What the application does when it quits.
    platform::backgroundThreads().requestStop();
    // The callback comes through the main loop, so the loop has to run for the result to appear.
    ASSERT_TRUE(MainThread::runUntil([&] { return result.has_value(); })) << "the check still waits for the server";
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(stored(), "sk-old");
}

TEST_P(KeyServicesTest, AKeyCheckNoServerAnswersEndsAtTheApplicationsScaledLimit) {
    // A five-hundredth of the real limits: the longest a key check waits becomes 1.2 s.
    useTransportLimitsForProviderLibrary(0.002);
    struct Restore {
        // The transport is global to the process. A destructor puts the default back even when an
        // ASSERT leaves the test early, so later tests do not inherit the tiny limits.
        ~Restore() { tolms::HTTP::setTransport(std::make_shared<tolms::DefaultTransport>()); }
    } restore;
    const auto service = make();
    answer(Answer::rawJson(200, std::string(GetParam().acceptedBody)).after(std::chrono::hours(1)));
    std::optional<KeyResult> result;
    service->validate("sk-new", [&](KeyResult answered) { result = std::move(answered); });
    // The 20 s leave ample room over 1.2 s on a slow machine and stay far below the hour the
    // server would take.
    ASSERT_TRUE(MainThread::runUntil([&] { return result.has_value(); }, 20s)) << "the check still waits";
    EXPECT_FALSE(result->has_value());
    EXPECT_FALSE(stored().has_value());
}

TEST_P(KeyServicesTest, AnAcceptedKeyReplacesTheStoredOneWhateverIsHeld) {
    answer(Answer::rawJson(200, std::string(GetParam().acceptedBody)));
    // An item from before, no key held: the add meets it and the key replaces it.
    ASSERT_TRUE(keychain.provider.storeString(GetParam().account, "sk-old"));
    const auto service = make();
    service->applyKeyResult(validate(*service, "sk-one"));
    EXPECT_EQ(stored(), "sk-one");
    EXPECT_EQ(service->key().get(), "sk-one");

    // A key held: it is replaced in place, also by itself.
    service->applyKeyResult(validate(*service, "sk-two"));
    EXPECT_EQ(stored(), "sk-two");
    service->applyKeyResult(validate(*service, "sk-two"));
    EXPECT_EQ(stored(), "sk-two");

    // A key held whose item went away: it is added again.
    ASSERT_TRUE(keychain.provider.deleteItem(GetParam().account));
    service->applyKeyResult(validate(*service, "sk-three"));
    EXPECT_EQ(stored(), "sk-three");
    EXPECT_EQ(service->key().get(), "sk-three");
}

TEST_P(KeyServicesTest, LoadingReadsTheKeychainOnlyWhenItMayHelp) {
    const auto service = make();
    // The caller gets the keychain's own error, while keyError records notSet; that state is what
    // stops the next load.
    EXPECT_EQ(loadKey(*service), std::unexpected(ServiceError::keychainError(kMissing)));
    EXPECT_EQ(service->keyError().get(), ServiceError::notSet());
    const int calls = recording.calls;
    // Answered from the recorded notSet, with no keychain call.
    EXPECT_EQ(loadKey(*service), std::unexpected(ServiceError::notSet()));
    EXPECT_EQ(recording.calls, calls);

    ASSERT_TRUE(keychain.provider.storeString(GetParam().account, "sk-stored"));
    const auto fresh = make();
    EXPECT_EQ(loadKey(*fresh), "sk-stored");
    const int afterLoad = recording.calls;
    // A held key is returned without another read.
    EXPECT_EQ(loadKey(*fresh), "sk-stored");
    EXPECT_EQ(recording.calls, afterLoad);
    EXPECT_FALSE(recording.calledOnMainThread);
}

TEST_P(KeyServicesTest, AKeychainThatCannotAnswerIsShownAsSuch) {
    recording.failure = [](std::string_view) { return KeychainError::error(keychain_status::locked); };
    const auto service = make();
    const auto locked = ServiceError::keychainError(KeychainError::error(keychain_status::locked));
    // Unlike a missing item, a locked keychain is not recorded as notSet, so the load after
    // unlocking asks again and finds the key.
    EXPECT_EQ(loadKey(*service), std::unexpected(locked));
    EXPECT_EQ(service->keyError().get(), locked);
    recording.failure = nullptr;
    ASSERT_TRUE(keychain.provider.storeString(GetParam().account, "sk-after-unlock"));
    EXPECT_EQ(loadKey(*service), "sk-after-unlock");
}

// The key held is what the toolbar offers (the credential choice reads it): after every step a
// person can take on a key page, it is the key the keychain holds.
TEST_P(KeyServicesTest, TheHeldKeyIsTheStoredOneAfterEveryStep) {
    ASSERT_TRUE(keychain.provider.storeString(GetParam().account, "sk-old"));
    const auto service = make();
    const auto agree = [&](std::string_view step) {
        const auto inKeychain = stored();
        // A failed read counts as no key, so both sides are compared as optionals.
        EXPECT_EQ(service->key().get(), inKeychain ? std::optional(*inKeychain) : std::nullopt) << step;
    };
    const Answer accepted = Answer::rawJson(200, std::string(GetParam().acceptedBody));
    ASSERT_EQ(loadKey(*service), "sk-old");
    agree("loaded");

    answer(Answer::text(401, "invalid key"));
    service->applyKeyResult(validate(*service, "sk-refused"));
    agree("a new key refused");
    // A refusal is shown as an error but does not take away the key that was held.
    EXPECT_EQ(service->key().get(), "sk-old");
    EXPECT_EQ(service->keyError().get(), ServiceError::notFound());

    answer(accepted);
    service->applyKeyResult(validate(*service, "sk-new"));
    agree("then one accepted");
    EXPECT_EQ(service->key().get(), "sk-new");
    EXPECT_EQ(service->keyError().get(), std::nullopt);

    answer(Answer::dropped(Drop::Reset));
    service->applyKeyResult(validate(*service, "sk-unchecked"));
    agree("a key that could not be checked");

    answer(accepted);
    recording.failure = [](std::string_view operation) -> std::optional<KeychainError> {
        // Only reads pass, so the provider accepts the key and the write that follows fails.
        if (operation == "read") return std::nullopt;
        return KeychainError::error(keychain_status::locked);
    };
    service->applyKeyResult(validate(*service, "sk-not-taken"));
    agree("an accepted key the keychain did not take");
    // The held key stays sk-new, because that is what the keychain still has.
    EXPECT_EQ(service->keyError().get(), ServiceError::keychainError(KeychainError::error(keychain_status::locked)));
    recording.failure = nullptr;

    service->applyDeletion(await<DeletionResult>([&](auto done) { service->deleteKey(done); }));
    agree("emptied");
    EXPECT_EQ(service->key().get(), std::nullopt);
}

TEST_P(KeyServicesTest, AKeyringThatDoesNotAnswerIsToldInTimeAndItsLateAnswerLands) {
    ASSERT_TRUE(keychain.provider.storeString(GetParam().account, "sk-stored"));
    // Holds back the calls made through it until release, so the service runs into the 200 ms
    // limit.
    HeldKeychain held(keychain.provider);
    const auto service = GetParam().make(held, tolms::URL::parse(server.baseUrl() + std::string(GetParam().basePath)));
    const ShortKeychainAnswerLimit limit(200ms);
    EXPECT_EQ(loadKey(*service), std::unexpected(kNotAnswered));
    EXPECT_EQ(service->key().get(), std::nullopt);
    EXPECT_EQ(service->keyError().get(), kNotAnswered);
    EXPECT_EQ(kNotAnswered.message(),
              "Keychain error - The keyring did not answer. It may be locked and waiting for its password.");

    // The load was given up by its caller, not cancelled: its late answer still reaches the held
    // key and clears the error, with no second load.
    held.release();
    EXPECT_TRUE(MainThread::runUntil([&] { return service->key().get() == "sk-stored"; }));
    EXPECT_EQ(service->keyError().get(), std::nullopt);
    // Lets queued keychain calls finish before the objects they use go out of scope.
    awaitEarlierKeychainCalls();
}

// While the keyring makes everyone wait, a person may still load the page, type a key and empty
// the field: each step is told that the keyring did not answer, and what the keyring then does,
// in the order asked, leaves the held key where the keychain is.
TEST_P(KeyServicesTest, WhatALateKeyringDoesLandsInTheOrderItWasAsked) {
    enum class Step { load, accept, empty };
    struct Row {
        std::string_view name;
        std::vector<Step> steps;
        // What the account holds once the delayed steps have run in order on sk-old. Emptied then
        // loaded gives nothing, because the load comes after the deletion; swapping a deletion and
        // a new key changes the result.
        std::optional<std::string> storedAfter;
    };
    const Row rows[] = {
        {"loaded, then a new key", {Step::load, Step::accept}, "sk-new"},
        {"loaded, then emptied", {Step::load, Step::empty}, std::nullopt},
        {"a new key, then emptied", {Step::accept, Step::empty}, std::nullopt},
        {"emptied, then loaded", {Step::empty, Step::load}, std::nullopt},
        {"emptied, then a new key", {Step::empty, Step::accept}, "sk-new"},
    };
    answer(Answer::rawJson(200, std::string(GetParam().acceptedBody)));
    const ShortKeychainAnswerLimit limit(200ms);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the last row left, so that each starts from sk-old. Deleting from an empty
        // account succeeds, as the first row needs.
        ASSERT_TRUE(keychain.provider.deleteItem(GetParam().account));
        ASSERT_TRUE(keychain.provider.storeString(GetParam().account, "sk-old"));
        HeldKeychain held(keychain.provider);
        const auto service =
            GetParam().make(held, tolms::URL::parse(server.baseUrl() + std::string(GetParam().basePath)));
        for (const Step step : row.steps) {
            switch (step) {
                case Step::load:
                    EXPECT_EQ(loadKey(*service), std::unexpected(kNotAnswered));
                    break;
                case Step::accept:
                    // The provider's check itself succeeds; what goes unanswered is the storing
                    // that follows it.
                    EXPECT_EQ(service->applyKeyResult(validate(*service, "sk-new")), std::unexpected(kNotAnswered));
                    break;
                case Step::empty:
                    EXPECT_EQ(
                        service->applyDeletion(await<DeletionResult>([&](auto done) { service->deleteKey(done); })),
                        std::unexpected(kNotAnswered));
                    break;
            }
            EXPECT_EQ(service->keyError().get(), kNotAnswered);
        }
        // From here the queued calls run in the order they were asked.
        held.release();
        // Waits for those calls to end, so that stored reads their final state.
        awaitEarlierKeychainCalls();
        const auto inKeychain = stored();
        EXPECT_EQ(inKeychain ? std::optional(*inKeychain) : std::nullopt, row.storedAfter);
        // The held key follows the keychain's last answer on the main thread, which a busy
        // machine may reach after the keychain's own calls ended.
        EXPECT_TRUE(MainThread::runUntil([&] { return service->key().get() == row.storedAfter; }, 10s));
        // Repeats the check so that a failure prints both values, where the wait above reports
        // only false.
        EXPECT_EQ(service->key().get(), row.storedAfter);
    }
}

TEST_P(KeyServicesTest, DeletionClearsEverything) {
    const auto service = make();
    // With nothing stored or held, deletion is still a success.
    EXPECT_TRUE(await<DeletionResult>([&](auto done) { service->deleteKey(done); }).has_value());
    ASSERT_TRUE(keychain.provider.storeString(GetParam().account, "sk-stored"));
    ASSERT_EQ(loadKey(*service), "sk-stored");

    service->applyDeletion(await<DeletionResult>([&](auto done) { service->deleteKey(done); }));
    EXPECT_EQ(service->key().get(), std::nullopt);
    EXPECT_EQ(service->keyError().get(), std::nullopt);
    EXPECT_EQ(stored(), std::unexpected(kMissing));
    // Deletion left no error behind, so this load asks the keychain again instead of answering
    // notSet at once.
    EXPECT_EQ(loadKey(*service), std::unexpected(ServiceError::keychainError(kMissing)));
    EXPECT_EQ(service->keyError().get(), ServiceError::notSet());

    ASSERT_TRUE(keychain.provider.storeString(GetParam().account, "sk-stored"));
    const auto kept = make();
    ASSERT_EQ(loadKey(*kept), "sk-stored");
    recording.failure = [](std::string_view) { return KeychainError::error(keychain_status::notAvailable); };
    // The item could not be removed, so the held key has to stay: dropping it would show an empty
    // field while the key is still stored.
    const auto failed = kept->applyDeletion(await<DeletionResult>([&](auto done) { kept->deleteKey(done); }));
    EXPECT_EQ(kept->keyError().get(), failed.error());
    EXPECT_EQ(kept->key().get(), "sk-stored");
    EXPECT_TRUE(kept->isConfigured());
}

TEST_P(KeyServicesTest, KeysNeverReachTheLog) {
    // Collects the log records from here on, so it has to exist before the service does any work.
    const platform::LogCapture capture;
    const auto service = make();
    answer(Answer::text(401, "bad key"));
    service->applyKeyResult(validate(*service, "sk-secret-1"));
    answer(Answer::rawJson(200, std::string(GetParam().acceptedBody)));
    service->applyKeyResult(validate(*service, "sk-secret-2"));
    for (const auto& record : capture.records()) {
        // The shared prefix covers the refused key and the accepted one alike.
        EXPECT_EQ(record.message.find("sk-secret"), std::string::npos) << record.message;
    }
}

// GoogleTest wants such suffixes unique and without spaces or dashes, which the provider names
// satisfy.
INSTANTIATE_TEST_SUITE_P(Providers, KeyServicesTest, ::testing::ValuesIn(providers()),
                         [](const auto& info) { return std::string(info.param.name); });

class AccountInfoTest : public ::testing::Test {
protected:
    void SetUp() override { MainThread::initialize(); }
    AccountInfoResult load(AccountKeyService& service) {
        return await<AccountInfoResult>([&](auto done) { service.loadAccountInfo(done); });
    }

    IsolatedKeychain keychain;
    FakeHttpServer server;
};

TEST_F(AccountInfoTest, RunwayFiguresAreFetchedOnceAndAgainAfterADeletion) {
    const auto runway = RunwayServiceNew::make(keychain.provider, tolms::URL::parse(server.baseUrl() + "/v1"));
    const auto noKey = ServiceError::keychainError(kMissing);
    EXPECT_EQ(load(*runway), std::unexpected(noKey));
    EXPECT_EQ(runway->accountInfoError().get(), noKey);
    EXPECT_EQ(runway->keyError().get(), ServiceError::notSet());
    // The first load recorded that no key is set, so this one stops before the keychain.
    EXPECT_EQ(load(*runway), std::unexpected(ServiceError::notSet()));

    ASSERT_TRUE(keychain.provider.storeString(keychain_account::runwayAPIKey, "rw-key"));
    // A new service is needed, since the first one remembers notSet and would not look at the
    // keychain again.
    const auto service = RunwayServiceNew::make(keychain.provider, tolms::URL::parse(server.baseUrl() + "/v1"));
    server.answer("GET", "/v1/organization", Answer::text(500, "down"));
    EXPECT_EQ(load(*service).error(), ServiceError::serverError(500));
    // A failed fetch leaves nothing cached, so the next load sends a second request.
    EXPECT_EQ(service->accountInfo().get(), std::nullopt);

    server.answer("GET", "/v1/organization",
                  Answer::rawJson(200, R"({"tier":{"maxMonthlyCreditSpend":10000},"creditBalance":2500})"));
    const AccountInfoResult info = load(*service);
    ASSERT_TRUE(info.has_value()) << info.error().message();
    EXPECT_EQ(info->creditBalance, 2500);
    // Taken from maxMonthlyCreditSpend inside tier.
    EXPECT_EQ(info->creditLimit, 10000);
    EXPECT_EQ(service->accountInfo().get(), *info);
    EXPECT_EQ(service->accountInfoError().get(), std::nullopt);
    EXPECT_EQ(load(*service), *info);
    // One request failed with 500 and one succeeded; the load just above was answered from memory.
    EXPECT_EQ(server.requestsTo("GET", "/v1/organization").size(), 2u);

    service->applyDeletion(await<DeletionResult>([&](auto done) { service->deleteKey(done); }));
    EXPECT_EQ(service->accountInfo().get(), std::nullopt);
    EXPECT_EQ(load(*service), std::unexpected(noKey));
    // The key is gone, so the load ends at the keychain and the count stays at 2.
    EXPECT_EQ(server.requestsTo("GET", "/v1/organization").size(), 2u);
}

TEST_F(AccountInfoTest, AFetchNoServerAnswersEndsWhenTheBackgroundWorkIsStopped) {
    ASSERT_TRUE(keychain.provider.storeString(keychain_account::runwayAPIKey, "rw-key"));
    const auto service = RunwayServiceNew::make(keychain.provider, tolms::URL::parse(server.baseUrl() + "/v1"));
    server.answer("GET", "/v1/organization", Answer::rawJson(200, "{}").after(std::chrono::hours(1)));
    std::optional<AccountInfoResult> result;
    service->loadAccountInfo([&](AccountInfoResult answered) { result = std::move(answered); });
    // The main loop runs meanwhile: a step on it may come before the request.
    ASSERT_TRUE(MainThread::runUntil([&] { return server.requestCount() > 0; }, std::chrono::seconds(30)));
    // The request has reached the server by now, so the stop interrupts a fetch in progress.
    platform::backgroundThreads().requestStop();
    ASSERT_TRUE(MainThread::runUntil([&] { return result.has_value(); })) << "the fetch still waits for the server";
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(service->accountInfo().get(), std::nullopt);
}

TEST_F(AccountInfoTest, OpenAIFiguresAreAnEmptyRecordMadeWithoutARequest) {
    ASSERT_TRUE(keychain.provider.storeString(keychain_account::openAIAPIKey, "sk-rejected-by-openai"));
    const auto service = OpenAIServiceNew::make(keychain.provider, tolms::URL::parse(server.baseUrl() + "/v1"));
    // The test prepares no reply on the server; an empty record still comes back as a success.
    EXPECT_EQ(load(*service), tolms::AccountInfo{});
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AccountInfoTest, ObserversHearOnlyRealChanges) {
    // No address is needed, as the test touches only the observable key and sends nothing.
    const auto service = GoogleService::make(keychain.provider, std::nullopt);
    int changes = 0;
    service->key().changed().connect([&](const auto&) { ++changes; });
    service->key().set(std::nullopt);
    service->key().set(std::string("k"));
    service->key().set(std::string("k"));
    service->key().set(std::nullopt);
    // nullopt to nullopt and k to k are silent; nullopt to k and k to nullopt make the two.
    EXPECT_EQ(changes, 2);
}

TEST(ServiceErrorMappingTest, LibraryFailuresMapOntoTheKeyErrors) {
    using tolms::PipelineError;
    // The suggested wait is dropped: both forms become status 429.
    EXPECT_EQ(serviceError(PipelineError::RateLimited{12.0}), ServiceError::clientError(429));
    EXPECT_EQ(serviceError(PipelineError::RateLimited{}), ServiceError::clientError(429));
    EXPECT_EQ(serviceError(PipelineError::NetworkUnavailable{}), ServiceError::networkError());
    EXPECT_EQ(serviceError(PipelineError::RequestTimeout{}), ServiceError::networkError());
    // Both mean that the provider does not accept the key, which is shown as a key not found.
    EXPECT_EQ(serviceError(PipelineError::AuthenticationFailed{}), ServiceError::notFound());
    EXPECT_EQ(serviceError(PipelineError::InvalidAPIKey{}), ServiceError::notFound());
    // A refusal shows its status alone, whatever the server wrote.
    EXPECT_EQ(serviceError(PipelineError::ServerError{502, std::string("<html>bad gateway</html>")}),
              ServiceError::serverError(502));
    // The status decides, not the library's name for the error: 431 and 404 are client errors, 502
    // a server error, and 302 fits neither.
    EXPECT_EQ(serviceError(PipelineError::ServerError{431, std::nullopt}), ServiceError::clientError(431));
    EXPECT_EQ(serviceError(PipelineError::DecodedServerError{404, "model list: {\"error\": …}"}),
              ServiceError::clientError(404));
    EXPECT_EQ(serviceError(PipelineError::ServerError{302, std::string("moved")}), ServiceError::unexpectedStatus(302));
    // Not an HTTP answer at all.
    EXPECT_EQ(serviceError(PipelineError::ServerError{0, std::string("Invalid response")}),
              ServiceError::networkError());
    const PipelineError other = PipelineError::OutputDecodingFailed{"models: expected an array"};
    // An error without a mapping of its own keeps its message.
    EXPECT_EQ(serviceError(other), ServiceError::pipelineError(other.message()));
}

}  // namespace
}  // namespace tamsel::accounts
