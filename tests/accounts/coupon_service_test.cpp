/*
 * Exercises CouponService with a fake HTTP server, an isolated keychain behind a recorder, and
 * scripted path monitors in place of real network changes. A look-up by code stores the pass id in
 * the keychain and hands its result to the callback, but the loaded pass changes only when the
 * caller gives that result to apply; removal is split in the same way. A refresh starts from the
 * stored id and loads the pass itself. Revalidation builds on this state and decides whether the
 * network monitor runs. The fixture turns callbacks into return values, so server, keychain and
 * service can be checked after each step.
 */
#include "accounts/coupon_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "accounts/keychain_test_support.hpp"
#include "accounts/scripted_path_monitors.hpp"
#include "accounts/service_test_support.hpp"
#include "platform/base64.hpp"
#include "platform/logger.hpp"
#include "platform/thread_owner.hpp"
#include "support/fake_http_server.hpp"

namespace tamsel::accounts {
namespace {

using platform::MainThread;
using platform::Uuid;
using records::APIService;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using testing::await;
using testing::awaitDone;
using testing::IsolatedKeychain;
using testing::RecordingKeychain;
using testing::ScriptedPathMonitors;
using CouponResult = CouponService::CouponResult;
using RemovalResult = CouponService::RemovalResult;

const KeychainError kMissing = KeychainError::error(keychain_status::itemNotFound);

// The name and the services are pasted in unescaped: the name must hold no quotes or backslashes,
// and the services must be a complete JSON array. The value is written as a number, which the test
// of an undecodable answer turns into a text.
std::string couponJson(const Uuid& id, std::string_view name, std::string_view services = R"(["OpenAI","Gemini"])") {
    return R"({"id":")" + id.text() + R"(","name":")" + std::string(name) + R"(","value":25.00,"valueChange":-5,)" +
           R"("availableServices":)" + std::string(services) + "}";
}

// Gives the decoded bytes of the token. One that is not valid Base64 gives an empty string, so the
// caller's comparison with the expected bytes fails.
std::string bearerBytes(const std::optional<std::string>& header) {
    EXPECT_TRUE(header.has_value());
    const std::string_view value = *header;
    EXPECT_TRUE(value.starts_with("Bearer "));
    return platform::base64DecodeToString(value.substr(7)).value_or("");
}

// The size is passed along because an id may contain zero bytes, at which a plain C string would
// end.
std::string bytesOf(const Uuid& uuid) {
    return std::string(reinterpret_cast<const char*>(uuid.bytes().data()), uuid.bytes().size());
}

class CouponServiceTest : public ::testing::Test {
protected:
    void SetUp() override { MainThread::initialize(); }

    // Only looks the code up. A test that wants the pass loaded has to give the result to
    // service->apply.
    CouponResult find(const std::string& code) {
        return await<CouponResult>([&](auto done) { service->findCoupon(code, done); });
    }
    CouponResult refresh() {
        return await<CouponResult>([&](auto done) { service->refresh(done); });
    }
    void revalidate() {
        awaitDone([&](auto done) { service->revalidate(done); });
    }
    // Replaces an earlier answer for the same route, so a test can go from a failing server to a
    // working one.
    void answerMe(const Uuid& id, std::string_view name = "STORED-PASS-0001") {
        server.answer("GET", "/api/coupon/me", Answer::rawJson(200, couponJson(id, name)));
    }

    IsolatedKeychain keychain;
    // The service and the device ids use the keychain through this recorder, which counts calls
    // and can be told to fail. Tests prepare and inspect entries through keychain.provider
    // instead, which leaves the count alone.
    RecordingKeychain recording{keychain.provider};
    DeviceIdService deviceIds{recording};
    FakeHttpServer server;
    ServiceLoader loader = testing::directLoader();
    std::shared_ptr<ScriptedPathMonitors> monitors = std::make_shared<ScriptedPathMonitors>();
    // Made last, as it takes the server's address and the members declared above.
    std::shared_ptr<CouponService> service =
        CouponService::make({recording, deviceIds, loader, server.baseUrl() + "/api", monitors});
};

TEST_F(CouponServiceTest, AFoundPassIsStoredAndAppliedByTheCaller) {
    const Uuid id = Uuid::random();
    server.answer("GET", "/api/coupon/find/SPRING-PASS-2025", Answer::rawJson(200, couponJson(id, "SPRING-PASS-2025")));

    const CouponResult found = find("SPRING-PASS-2025");
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_EQ(found->id, id);
    // Between look-up and apply the id is already in the keychain while the service still holds no
    // pass.
    EXPECT_EQ(service->coupon().get(), std::nullopt);
    EXPECT_EQ(keychain.provider.readUUID(keychain_account::couponId), id);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // One id of 16 bytes makes 6 started groups of 3 in Base64, so 24 characters follow the 7 of
    // "Bearer ". The coupon id is not known yet and cannot be part of it.
    EXPECT_EQ(requests[0].header("Authorization")->size(), 7u + 24u);
    EXPECT_EQ(bearerBytes(requests[0].header("Authorization")), bytesOf(*deviceIds.currentDeviceId()));
    EXPECT_EQ(requests[0].body, "");

    service->apply(found);
    EXPECT_EQ(service->coupon().get(), *found);
    EXPECT_EQ(service->error().get(), std::nullopt);
    EXPECT_TRUE(service->isConfigured());
    // A keychain call can block, for instance while a keyring waits for its password, so the whole
    // look-up has to keep such calls off the main thread.
    EXPECT_FALSE(recording.calledOnMainThread);
}

TEST_F(CouponServiceTest, ALookUpNoServerAnswersEndsWhenTheBackgroundWorkIsStopped) {
    // The look-up of a code, and the fetch of the stored pass that a refresh makes.
    const Uuid stored = Uuid::random();
    ASSERT_TRUE(keychain.provider.storeUUID(keychain_account::couponId, stored));
    // The prefix covers both the search by code and the fetch of the stored pass. With the answer
    // an hour away, a result within the test can only come from the stop.
    server.answer(tamsel::testing::Route::prefix("GET", "/api/coupon/"),
                  Answer::rawJson(200, couponJson(Uuid::random(), "X")).after(std::chrono::hours(1)));
    // Both calls are given the same shape, so one loop can check them.
    const std::vector<std::function<void(std::function<void(CouponResult)>)>> starts{
        [&](auto done) { service->findCoupon("SPRING-PASS-2025", done); },
        [&](auto done) { service->refresh(done); },
    };
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "find" : "refresh");
        // The request count is the sign that a call has reached the server, and requests left from
        // the first pass would give that sign too early.
        server.clearRequests();
        std::optional<CouponResult> result;
        starts[i]([&](CouponResult answered) { result = std::move(answered); });
        // The main loop runs meanwhile: a step on it (the stored pass read) comes before the request.
        ASSERT_TRUE(MainThread::runUntil([&] { return server.requestCount() > 0; }, std::chrono::seconds(30)));
        // Stopping only after the request has arrived shows that a wait in progress is ended, not
        // merely that no new one begins.
        platform::backgroundThreads().requestStop();
        ASSERT_TRUE(MainThread::runUntil([&] { return result.has_value(); })) << "it still waits for the server";
        EXPECT_FALSE(result->has_value());
    }
    // An interrupted fetch is no reason to forget the pass; the id must still be there for the
    // next attempt.
    EXPECT_EQ(keychain.provider.readUUID(keychain_account::couponId), stored);
}

TEST_F(CouponServiceTest, ACodeTravelsAsOnePathSegmentOrNotAtAll) {
    server.answer(tamsel::testing::Route::prefix("GET", "/api/coupon/find/"),
                  Answer::rawJson(200, couponJson(Uuid::random(), "X")));
    ASSERT_TRUE(find("A B%C+ü").has_value());
    // The blank becomes %20, the percent sign %25 and the last letter its two UTF-8 bytes, C3 and
    // BC. The plus may stand in a path as it is.
    EXPECT_EQ(server.requests().at(0).target, "/api/coupon/find/A%20B%25C+%C3%BC");
    // A dot step would climb to "/api/coupon/" or "/api/" with the device's bearer.
    ASSERT_TRUE(find(".").has_value());
    ASSERT_TRUE(find("..").has_value());
    EXPECT_EQ(server.requests().at(1).target, "/api/coupon/find/%2E");
    EXPECT_EQ(server.requests().at(2).target, "/api/coupon/find/%2E%2E");

    // The fixture's keychain was already used by the look-ups above, so a service with its own
    // recorder is needed to require a count of zero.
    IsolatedKeychain untouched;
    RecordingKeychain counting(untouched.provider);
    DeviceIdService ids(counting);
    const auto fresh = CouponService::make({counting, ids, loader, server.baseUrl() + "/api", monitors});
    // These would split the path, begin a query or a fragment, or bring in control characters or
    // invalid UTF-8. The length 3 keeps the zero byte, at which the string would otherwise end
    // after "a".
    for (const std::string& code : std::initializer_list<std::string>{"", "a/b", "../me", "a?b", "a#b", "a\\b",
                                                                      std::string("a\0b", 3), "a\nb", "\xFF"}) {
        const auto result = await<CouponResult>([&](auto done) { fresh->findCoupon(code, done); });
        EXPECT_EQ(result, std::unexpected(ServiceError::invalidUrl())) << code;
    }
    // Still the three look-ups from above. A refused code is turned away before any request and
    // any keychain access, so not even the device id is read for it.
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(counting.calls, 0);
}

TEST_F(CouponServiceTest, AFailedLookUpKeepsTheLoadedPass) {
    const Uuid id = Uuid::random();
    server.answer("GET", "/api/coupon/find/FIRST-PASS-0001", Answer::rawJson(200, couponJson(id, "FIRST-PASS-0001")));
    service->apply(find("FIRST-PASS-0001"));
    server.answer("GET", "/api/coupon/find/UNKNOWN", Answer::text(404, "no such coupon"));

    const CouponResult missing = find("UNKNOWN");
    EXPECT_EQ(missing, std::unexpected(ServiceError::clientError(404)));
    // Applying an error records it and leaves the loaded pass alone, so a mistyped code does not
    // cost the user the pass in use.
    service->apply(missing);
    EXPECT_EQ(service->error().get(), ServiceError::clientError(404));
    EXPECT_EQ(service->coupon().get()->id, id);
    EXPECT_EQ(keychain.provider.readUUID(keychain_account::couponId), id);
}

TEST_F(CouponServiceTest, ANewPassReplacesAnIdLeftInTheKeychain) {
    // An id is stored but no pass is loaded, as after a restart. The look-up has to overwrite the
    // entry and not fail because one exists.
    ASSERT_TRUE(keychain.provider.storeUUID(keychain_account::couponId, Uuid::random()));
    const Uuid id = Uuid::random();
    server.answer("GET", "/api/coupon/find/NEW-PASS-0001", Answer::rawJson(200, couponJson(id, "NEW-PASS-0001")));
    EXPECT_TRUE(find("NEW-PASS-0001").has_value());
    EXPECT_EQ(keychain.provider.readUUID(keychain_account::couponId), id);
}

TEST_F(CouponServiceTest, AnUndecodableAnswerStoresNothing) {
    // The value is a text here where a number is expected. The id is well formed, so the last
    // check shows that nothing is stored before the whole answer has been decoded.
    const std::string body = R"({"id":")" + Uuid::random().text() +
                             R"(","name":"P","value":"25.00","valueChange":0,"availableServices":[]})";
    server.answer("GET", "/api/coupon/find/BAD", Answer::rawJson(200, body));
    const CouponResult result = find("BAD");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ServiceError::Kind::decodeError);
    EXPECT_EQ(result.error().responseBody(), body);
    EXPECT_EQ(keychain.provider.readUUID(keychain_account::couponId), std::unexpected(kMissing));
}

TEST_F(CouponServiceTest, TheStoredPassIsFetchedWithBothIdentifiers) {
    const Uuid id = Uuid::random();
    ASSERT_TRUE(keychain.provider.storeUUID(keychain_account::couponId, id));
    answerMe(id);

    const CouponResult refreshed = refresh();
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error().message();
    // No apply is needed here, as refresh has already loaded the pass it returns.
    EXPECT_EQ(service->coupon().get(), *refreshed);
    const auto requests = server.requestsTo("GET", "/api/coupon/me");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization")->size(), 7u + 44u);
    // The device id comes first and the coupon id second: 32 bytes together, hence 44 characters
    // of Base64 instead of 24.
    EXPECT_EQ(bearerBytes(requests[0].header("Authorization")), bytesOf(*deviceIds.currentDeviceId()) + bytesOf(id));

    const Uuid device = Uuid::random();
    // As raw bytes the two ids are told apart by position alone, so exchanging them has to give
    // another token.
    const auto forward = CouponService::makeMeRequest("https://api.example.com/api", device, id);
    const auto swapped = CouponService::makeMeRequest("https://api.example.com/api", id, device);
    EXPECT_NE(forward->headers.value("Authorization"), swapped->headers.value("Authorization"));
    EXPECT_EQ(forward->url->absoluteString(), "https://api.example.com/api/coupon/me");
    EXPECT_EQ(forward->timeoutInterval, 60.0);
}

TEST_F(CouponServiceTest, WithoutAStoredPassRefreshSettlesOnNotSet) {
    const CouponResult first = refresh();
    EXPECT_EQ(first, std::unexpected(ServiceError::keychainError(kMissing)));
    EXPECT_EQ(service->error().get(), ServiceError::notSet());
    EXPECT_FALSE(service->isConfigured());

    // The first refresh asked the keychain, returned its error and settled the state on notSet.
    // From then on refresh and hasCoupon answer from that state, which the unchanged call count
    // shows.
    const int calls = recording.calls;
    EXPECT_EQ(refresh(), std::unexpected(ServiceError::notSet()));
    EXPECT_EQ(recording.calls, calls);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(await<bool>([&](auto done) { service->hasCoupon(done); }));
    EXPECT_EQ(recording.calls, calls);
}

TEST_F(CouponServiceTest, ALockedKeychainIsNotTakenForAMissingPass) {
    recording.failure = [](std::string_view) { return KeychainError::error(keychain_status::locked); };
    const auto locked = ServiceError::keychainError(KeychainError::error(keychain_status::locked));
    EXPECT_EQ(refresh(), std::unexpected(locked));
    // A locked keychain does not tell whether a pass is stored. The error is kept as it is,
    // because notSet would make later refreshes answer without asking the keychain again.
    EXPECT_EQ(service->error().get(), locked);
    revalidate();
    // As the question is still open, validation stays pending and the monitor is started.
    EXPECT_TRUE(service->needsValidation().get());
    EXPECT_EQ(monitors->started, 1);
}

TEST_F(CouponServiceTest, RevalidationOfAFirstLaunchWithoutAPass) {
    revalidate();
    // No pass is stored, yet the first attempt leaves validation pending; the attempt made after
    // the network has been reported settles it.
    EXPECT_TRUE(service->needsValidation().get());
    EXPECT_TRUE(service->networkMonitor().isMonitoring().get());

    // The network monitor reports the network; the shell revalidates.
    monitors->path(true);
    // The report reaches the service through the main loop, so the loop has to run before the new
    // value can be seen.
    ASSERT_TRUE(MainThread::runUntil([&] { return service->networkMonitor().isConnected().get(); }));
    revalidate();
    EXPECT_FALSE(service->needsValidation().get());
    EXPECT_FALSE(service->networkMonitor().isMonitoring().get());
    EXPECT_EQ(monitors->cancelled, 1);

    // Once settled, a further revalidation does nothing: no keychain call, no second monitor and
    // no request.
    const int calls = recording.calls;
    revalidate();
    EXPECT_EQ(recording.calls, calls);
    EXPECT_EQ(monitors->started, 1);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CouponServiceTest, RevalidationWaitsOutAServerFailure) {
    const Uuid id = Uuid::random();
    ASSERT_TRUE(keychain.provider.storeUUID(keychain_account::couponId, id));
    server.answer("GET", "/api/coupon/me", Answer::text(503, "maintenance"));
    revalidate();
    EXPECT_EQ(service->error().get(), ServiceError::serverError(503));
    // A 503 says nothing about the pass itself, so the error is recorded but the validation stays
    // open and the monitor runs on.
    EXPECT_TRUE(service->needsValidation().get());
    EXPECT_TRUE(service->networkMonitor().isMonitoring().get());

    // The same route now returns the pass, and the second attempt loads it, clears the error and
    // stops the monitor.
    answerMe(id);
    revalidate();
    EXPECT_FALSE(service->needsValidation().get());
    EXPECT_EQ(service->coupon().get()->id, id);
    EXPECT_EQ(service->error().get(), std::nullopt);
    EXPECT_FALSE(service->networkMonitor().isMonitoring().get());
}

TEST_F(CouponServiceTest, ALoadedPassValidatesWithoutARequest) {
    const Uuid id = Uuid::random();
    server.answer("GET", "/api/coupon/find/LOADED-PASS-01", Answer::rawJson(200, couponJson(id, "LOADED-PASS-01")));
    service->apply(find("LOADED-PASS-01"));
    // Drops the look-up's own request, so the count below covers the revalidation alone.
    server.clearRequests();
    revalidate();
    EXPECT_FALSE(service->needsValidation().get());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(monitors->started, 0);
    EXPECT_TRUE(await<bool>([&](auto done) { service->hasCoupon(done); }));
}

TEST_F(CouponServiceTest, AStoredIdCountsAsAPass) {
    EXPECT_FALSE(await<bool>([&](auto done) { service->hasCoupon(done); }));
    ASSERT_TRUE(keychain.provider.storeUUID(keychain_account::couponId, Uuid::random()));
    // The id alone is enough and no request is made to confirm it. The earlier answer, given while
    // nothing was stored, must not be remembered; only a refresh settles on notSet.
    EXPECT_TRUE(await<bool>([&](auto done) { service->hasCoupon(done); }));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CouponServiceTest, RemovalDeletesTheIdAndClearsThePass) {
    const Uuid id = Uuid::random();
    server.answer("GET", "/api/coupon/find/GONE-PASS-001", Answer::rawJson(200, couponJson(id, "GONE-PASS-001")));
    service->apply(find("GONE-PASS-001"));
    // An error is set beforehand so that its clearing by applyRemoval can be seen.
    service->error().set(ServiceError::networkError());

    const auto removed = await<RemovalResult>([&](auto done) { service->removeCoupon(done); });
    EXPECT_TRUE(removed.has_value());
    // The pass stays loaded until the caller applies the removal.
    EXPECT_EQ(service->coupon().get()->id, id);
    service->applyRemoval(removed);
    EXPECT_EQ(service->coupon().get(), std::nullopt);
    EXPECT_EQ(service->error().get(), std::nullopt);
    EXPECT_EQ(keychain.provider.readUUID(keychain_account::couponId), std::unexpected(kMissing));
    // Removing an entry that is already gone counts as success, so a removal can be repeated.
    EXPECT_TRUE(await<RemovalResult>([&](auto done) { service->removeCoupon(done); }).has_value());

    recording.failure = [](std::string_view) { return KeychainError::error(keychain_status::notAvailable); };
    // Unlike a missing entry, an unavailable keychain is a real failure: applyRemoval records it
    // and returns it as well.
    const auto failed = service->applyRemoval(await<RemovalResult>([&](auto done) { service->removeCoupon(done); }));
    EXPECT_EQ(service->error().get(), failed.error());
}

TEST_F(CouponServiceTest, LookUpIsSkippedOnlyForTheLoadedLongName) {
    EXPECT_TRUE(service->shouldLookUp("ANY-CODE-123456"));
    server.answer("GET", "/api/coupon/find/LONG-PASS-0001",
                  Answer::rawJson(200, couponJson(Uuid::random(), "LONG-PASS-0001")));
    service->apply(find("LONG-PASS-0001"));
    server.answer("GET", "/api/coupon/find/SHORT", Answer::rawJson(200, couponJson(Uuid::random(), "SHORT")));
    // Only the exact name of the loaded pass is skipped; the next two lines show that another case
    // or another name is looked up.
    EXPECT_FALSE(service->shouldLookUp("LONG-PASS-0001"));
    EXPECT_TRUE(service->shouldLookUp("long-pass-0001"));
    EXPECT_TRUE(service->shouldLookUp("OTHER-PASS-01"));
    service->apply(find("SHORT"));
    // Here the name equals the loaded one, yet it is looked up: five characters are too few for
    // the skip, while the 14 of "LONG-PASS-0001" were enough.
    EXPECT_TRUE(service->shouldLookUp("SHORT"));
}

TEST_F(CouponServiceTest, APassCoversTheServicesItNamesExactly) {
    EXPECT_FALSE(service->covers(APIService::openAI));
    // Names count only in their exact spelling, and the last row covers Runway alone although it
    // names three more. This says what the pass covers, not what it pays for: the choice of a
    // credential still takes no pass for Runway.
    const std::pair<std::string_view, std::vector<APIService>> rows[] = {
        {R"(["OpenAI","Gemini"])", {APIService::openAI, APIService::gemini}},
        {R"(["openai","GEMINI"])", {}},
        {R"(["Runway","WaveSpeed","Screenshot","Compose"])", {APIService::runway}},
    };
    for (const auto& [services, covered] : rows) {
        SCOPED_TRACE(services);
        const Uuid id = Uuid::random();
        // The rows share one code, so each answer replaces the one before and each applied pass
        // replaces the loaded one.
        server.answer("GET", "/api/coupon/find/PASS", Answer::rawJson(200, couponJson(id, "PASS", services)));
        service->apply(find("PASS"));
        // Going through all services finds one that is covered by mistake as well as one that is
        // missed.
        for (const APIService each : platform::allCases<APIService>()) {
            const bool expected = std::find(covered.begin(), covered.end(), each) != covered.end();
            EXPECT_EQ(service->covers(each), expected) << platform::rawValue(each);
        }
    }
}

TEST_F(CouponServiceTest, IdentifiersNeverReachTheLog) {
    // Started before the first look-up, so that its messages are captured too.
    const platform::LogCapture capture;
    const Uuid id = Uuid::random();
    server.answer("GET", "/api/coupon/find/LOGGED-PASS-1", Answer::rawJson(200, couponJson(id, "LOGGED-PASS-1")));
    service->apply(find("LOGGED-PASS-1"));
    answerMe(id);
    service->apply(refresh());
    // The failing answer brings the error path into the check.
    server.answer("GET", "/api/coupon/me", Answer::text(500, "boom"));
    service->apply(refresh());
    const std::string device = deviceIds.currentDeviceId()->text();
    for (const auto& record : capture.records()) {
        EXPECT_EQ(record.message.find(device), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find(id.text()), std::string::npos) << record.message;
        // The token is Base64 of raw bytes, so a logged header would contain neither id as text;
        // searching for this word catches it.
        EXPECT_EQ(record.message.find("Bearer"), std::string::npos) << record.message;
    }
}

}  // namespace
}  // namespace tamsel::accounts
