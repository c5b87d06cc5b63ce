/*
 * Sends image, video and download interactions through the Gemini interactor to a local fake HTTP
 * server, once with the user's key and once with the coupon. A test first scripts the server's
 * answers by route, then sends, and last compares the outputs or the failure's text with the
 * requests the server recorded. Time comes from a manual clock, so polling tests run the exchange
 * on a worker and move the clock only once the poll is waiting. The recorded requests add up
 * within a test, so those that count them again clear them first.
 */
#include "clients/google/gemini_interactor.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accounts/service_test_support.hpp"
#include "platform/enum_text.hpp"
#include "platform/logger.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::clients {
namespace {

using namespace std::chrono_literals;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::RecordedRequest;
using tamsel::testing::Route;
using namespace GeminiAPIInteractions;

// A text that occurs nowhere else in these tests, so finding it in a log line or a message means
// the key got out.
constexpr std::string_view kKey = "AIza-user-secret-key";

const platform::Uuid& deviceID() {
    static const platform::Uuid id = *platform::Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    return id;
}
const platform::Uuid& couponID() {
    static const platform::Uuid id = *platform::Uuid::parse("00112233-4455-6677-8899-AABBCCDDEEFF");
    return id;
}

// Opened in binary mode so that NUL bytes and line ends come back unchanged. A file that cannot be
// opened gives an empty text, which a comparison with the expected bytes then reports.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The two credential routes: the user's key to the provider's base, the Vantapass to the proxy.
enum class Route_ { userKey, coupon };

// The parameter picks the credential route. The helpers below turn it into the matching base, path
// prefix and header, so one test body serves both routes.
class GeminiInteractorTest : public ::testing::TestWithParam<Route_> {
protected:
    // Both bases lie on the same server and differ only in their path, so the path of a recorded
    // request tells which base was used.
    std::string providerBase() const { return server.baseUrl() + "/v1beta/"; }
    std::string proxyBase() const { return server.baseUrl() + "/proxy/gemini/"; }
    // Where this route's requests land.
    std::string routePrefix() const { return GetParam() == Route_::userKey ? "/v1beta/" : "/proxy/gemini/"; }

    // Each call makes a new interactor. It is given the addresses of the fixture's clock and
    // loader, so it must not outlive the fixture.
    GeminiAPIInteractor interactor() {
        GeminiAuthorizationSource authorization = GetParam() == Route_::userKey
                                                      ? userKeyAuthorization(std::string(kKey), providerBase())
                                                      : couponAuthorization(deviceID(), couponID(), proxyBase());
        // The provider's base is passed on the coupon route as well, because the file addresses
        // the service returns start with it even when the requests go to the proxy.
        return GeminiAPIInteractor(std::move(authorization), {providerBase(), &clock, &loader});
    }

    // Neither the key nor the bearer reaches a log line or a failure's text.
    void expectNoSecretIn(std::string_view text) const {
        EXPECT_EQ(text.find(kKey), std::string_view::npos) << text;
        // The word "Bearer " is cut off, so the token is found even where it appears without it.
        EXPECT_EQ(text.find(accounts::couponBearer(deviceID(), couponID()).substr(std::string_view("Bearer ").size())),
                  std::string_view::npos)
            << text;
    }
    void expectNoSecretLogged() const {
        for (const auto& record : logs.records()) {
            expectNoSecretIn(record.message);
        }
    }

    // Checks both headers on each route: the right one has to be there and the other one must not
    // be, so a request that carries both credentials fails.
    void expectCredential(const RecordedRequest& request) const {
        if (GetParam() == Route_::userKey) {
            EXPECT_EQ(request.header("x-goog-api-key"), std::string(kKey));
            EXPECT_FALSE(request.header("Authorization").has_value());
        } else {
            EXPECT_FALSE(request.header("x-goog-api-key").has_value());
            EXPECT_EQ(request.header("Authorization"), accounts::couponBearer(deviceID(), couponID()));
        }
    }

    // Runs the exchange on a worker, as the jobs do, so the test can move the clock.
    std::future<std::expected<std::vector<RuckStepOutput>, GeminiFailure>> start(GeminiAPIInteraction interaction,
                                                                                 std::stop_token stop = {}) {
        // The interaction is moved into the task, which therefore does not depend on the caller's
        // copy. The future from std::async waits for the task when it is destroyed, so a test that
        // returns early does not tear down the fixture while the worker is still using it.
        return std::async(std::launch::async, [this, interaction = std::move(interaction), stop] {
            return interactor().send(interaction, stop);
        });
    }

    // Once the predict request and `checks` status checks have arrived and the poll waits, moves
    // the clock past its interval.
    void advanceAfterCheck(std::size_t checks) {
        // The one is the predict request: advanceAfterCheck(2) waits until three requests have
        // arrived. The count starts at the last clearing of the requests.
        ASSERT_TRUE(server.waitForRequests(1 + checks, 10s));
        // The request's arrival does not mean that the poll is already waiting. Only a wait that
        // has begun is sure to be ended by moving the clock. A failed ASSERT here leaves this
        // helper but not the test that called it.
        ASSERT_TRUE(clock.waitForSleepers(1));
        clock.advance(10s);
    }

    // Declared first, so the capture is in place before the other members are made and until they
    // are gone.
    const platform::LogCapture logs;
    FakeHttpServer server;
    platform::ManualClock clock;
    accounts::ServiceLoader loader = accounts::testing::directLoader();
};

// Only these members are set. The test that compares the sent body exactly would fail if an unset
// one were written as null.
GenerateContent imageRequest() {
    tolms::GeminiGenerateContentRequest body{
        .contents = {{.role = "user", .parts = {{.text = "a fox"}}}},
        .generationConfig = {{.responseModalities = {{"IMAGE"}}, .imageConfig = {{.aspectRatio = "4:5"}}}}};
    return GenerateContent{"gemini-2.5-flash-image", body};
}

// The model name becomes part of the request's path, so tests that answer an exact route have to
// use the same name.
PredictLongRunning videoRequest() {
    return PredictLongRunning{"veo-3.1-generate-preview",
                              {.instances = {{.prompt = "a fox"}}, .parameters = {.aspectRatio = "16:9"}}};
}

TEST(GeminiCredentialTest, CouponBearerIsTheTwoIdentifiersInBase64) {
    const std::string token = accounts::couponBearer(deviceID(), couponID()).substr(std::string_view("Bearer ").size());
    // Two identifiers of 16 bytes make 32 bytes. Base64 writes 4 characters for each 3 bytes
    // begun, so 11 groups give 44 characters. Encoding the identifiers as text with their dashes
    // would give a longer token.
    EXPECT_EQ(token.size(), 44U);
    EXPECT_EQ(token, "Dx4tPEtaaXiHlqW0w9Lh8AARIjNEVWZ3iJmqu8zd7v8=");
}

TEST_P(GeminiInteractorTest, GenerateContentGivesItemsInReplyOrder) {
    // Two candidates with one part each. The outputs are one flat list in the order of the
    // candidates, so the text comes before the inline data.
    server.answer(
        Route::exact("POST", routePrefix() + "models/gemini-2.5-flash-image:generateContent"),
        Answer::rawJson(200, R"({"candidates":[)"
                             R"({"content":{"role":"model","parts":[{"text":"here"}]},"finishReason":"STOP"},)"
                             R"({"content":{"parts":[{"inlineData":{"mimeType":"text/x","data":"QUJD"}}]}}],)"
                             R"("usageMetadata":{"totalTokenCount":5}})"));
    const auto outputs = interactor().send(imageRequest());
    ASSERT_TRUE(outputs.has_value()) << failureDescription(outputs.error());

    ASSERT_EQ(outputs->size(), 2U);
    const auto& text = std::get<records::Tolm>(outputs->at(0));
    const auto& image = std::get<records::Tolm>(outputs->at(1));
    EXPECT_EQ(text.kind, records::Tolm::Kind::text);
    EXPECT_EQ(text.dataRef, "here");
    // An inline part is an image whatever its type says.
    EXPECT_EQ(image.kind, records::Tolm::Kind::image);
    // The address is put together from the type and the data as they came. The data stays in
    // base64.
    EXPECT_EQ(image.dataRef, "data:text/x;base64,QUJD");
    EXPECT_NE(text.id, image.id);
    // Exact equality works because the time comes from the manual clock, which nothing moves in
    // this test.
    EXPECT_EQ(image.createdAt, clock.wallNow());
    EXPECT_FALSE(image.createdBy.has_value());
    EXPECT_TRUE(image.meta.empty());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    expectCredential(requests[0]);
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    // Compared as parsed JSON, so the order of members does not matter, but an extra or absent
    // member does.
    EXPECT_EQ(requests[0].json(), nlohmann::json::parse(R"({"contents":[{"role":"user","parts":[{"text":"a fox"}]}],)"
                                                        R"("generationConfig":{"responseModalities":["IMAGE"],)"
                                                        R"("imageConfig":{"aspectRatio":"4:5"}}})"));
}

// An empty list alone is a success without outputs. The same list together with a block reason is
// a failure, as a case in the next test shows.
TEST_P(GeminiInteractorTest, AnEmptyCandidateListGivesNoOutputs) {
    server.answer(Route::prefix("POST", routePrefix()), Answer::rawJson(200, R"({"candidates":[]})"));
    const auto outputs = interactor().send(imageRequest());
    ASSERT_TRUE(outputs.has_value()) << failureDescription(outputs.error());
    EXPECT_TRUE(outputs->empty());
}

TEST_P(GeminiInteractorTest, FailedAnswersEndWithTheServicesOwnMessage) {
    struct Case {
        const char* name;
        Answer answer;
        std::string description;
    };
    // For a failed status the error's message is used if it can be read and is not blank,
    // otherwise "HTTP" and the status: the code "x" is no number, so that error object is
    // unreadable as a whole. 402 ignores the body's "pay" for a text of its own. For a 200, the
    // service's own explanation comes first, then a sentence with the reason. A missing content
    // counts as unreadable with the reason STOP, but not where a safety reason explains it.
    const Case cases[] = {
        {"402 is the Vantapass balance", Answer::rawJson(402, R"({"error":{"message":"pay"}})"),
         "Vantapass balance is too low. Call us!"},
        {"an error body's message", Answer::rawJson(400, R"({"error":{"code":400,"message":"API key not valid."}})"),
         "Gemini API error (400): API key not valid."},
        {"no message to show", Answer::text(503, "<html>busy</html>"), "Gemini API error (503): HTTP 503"},
        {"a blank message", Answer::rawJson(400, R"({"error":{"message":" \n"}})"), "Gemini API error (400): HTTP 400"},
        {"an error object that cannot be read", Answer::rawJson(500, R"({"error":{"code":"x","message":"m"}})"),
         "Gemini API error (500): HTTP 500"},
        {"an error that is no object", Answer::rawJson(400, R"({"error":"bad key"})"),
         "Gemini API error (400): HTTP 400"},
        {"a status outside the families", Answer::empty(399),
         "An unknown error occurred: Unexpected error interacting with Gemini"},
        {"a body that is no reply", Answer::rawJson(200, R"({"candidates":{}})"),
         "Failed to parse JSON response: Could not parse response from Gemini"},
        {"a prompt the service blocked", Answer::rawJson(200, R"({"promptFeedback":{"blockReason":"SAFETY"}})"),
         "Gemini blocked the prompt (SAFETY)"},
        {"a blocked prompt's own text",
         Answer::rawJson(200, R"({"promptFeedback":{"blockReason":"OTHER","blockReasonMessage":"Not allowed."}})"),
         "Not allowed."},
        {"an image the safety filters held back",
         Answer::rawJson(200, R"({"candidates":[{"finishReason":"IMAGE_SAFETY",)"
                              R"("finishMessage":"Unable to show the generated image."}]})"),
         "Unable to show the generated image."},
        {"a candidate that ended without its words",
         Answer::rawJson(200, R"({"candidates":[{"content":{"parts":[]},"finishReason":"PROHIBITED_CONTENT"}]})"),
         "Gemini ended without a result (PROHIBITED_CONTENT)"},
        {"an empty candidate list with the prompt's block reason",
         Answer::rawJson(200, R"({"candidates":[],"promptFeedback":{"blockReason":"PROHIBITED_CONTENT"}})"),
         "Gemini blocked the prompt (PROHIBITED_CONTENT)"},
        // What cannot be read is not read in part.
        {"a reply without candidates", Answer::rawJson(200, R"({"usageMetadata":{"totalTokenCount":3}})"),
         "Failed to parse JSON response: Could not parse response from Gemini"},
        {"a candidate without content", Answer::rawJson(200, R"({"candidates":[{"finishReason":"STOP"}]})"),
         "Failed to parse JSON response: Could not parse response from Gemini"},
        {"a content without parts", Answer::rawJson(200, R"({"candidates":[{"content":{"role":"model"}}]})"),
         "Failed to parse JSON response: Could not parse response from Gemini"},
        {"a part with neither text nor inline data",
         Answer::rawJson(200, R"({"candidates":[{"content":{"parts":[{"text":"here"},)"
                              R"({"functionCall":{"name":"draw"}}]},"finishReason":"STOP"}]})"),
         "Failed to parse JSON response: Could not parse response from Gemini"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each pass gives the same route a new answer. The prefix matches any model and method
        // below this route's base.
        server.answer(Route::prefix("POST", routePrefix()), test.answer);
        const auto outputs = interactor().send(imageRequest());
        ASSERT_FALSE(outputs.has_value());
        const std::string description = failureDescription(outputs.error());
        EXPECT_EQ(description, test.description);
        expectNoSecretIn(description);
    }
    // Checked once after the loop, since the capture holds the log lines of all the cases.
    expectNoSecretLogged();
    // Without a credential nothing is sent.
    server.clearRequests();
    // This source fails with notFound instead of giving an authorization. The failure is not
    // passed on by name: the caller gets the same general text as for the status 399.
    GeminiAPIInteractor none(
        [] {
            return std::expected<GeminiAuthorization, accounts::ServiceError>(
                std::unexpected(accounts::ServiceError::notFound()));
        },
        {providerBase(), &clock, &loader});
    const auto refused = none.send(imageRequest());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(failureDescription(refused.error()),
              "An unknown error occurred: Unexpected error interacting with Gemini");
    EXPECT_EQ(server.requestCount(), 0U);
}

// Follows one video through all its steps: the predict request, three status checks with two waits
// between them, and the download of the file.
TEST_P(GeminiInteractorTest, VideoOperationIsPolledThenItsFirstSampleDownloaded) {
    const std::string operation = "models/veo-3.1-generate-preview/operations/op-1";
    server.answer(Route::exact("POST", routePrefix() + "models/veo-3.1-generate-preview:predictLongRunning"),
                  Answer::json(200, {{"name", operation}}));
    // Two samples are offered, but only the first has a scripted download and only one output is
    // expected. Both addresses start with the provider's base, whichever route is in use.
    const nlohmann::json done = {{"name", operation},
                                 {"done", true},
                                 {"response",
                                  {{"generateVideoResponse",
                                    {{"generatedSamples",
                                      {{{"video", {{"uri", providerBase() + "files/v1:download?alt=media"}}}},
                                       {{"video", {{"uri", providerBase() + "files/v2:download?alt=media"}}}}}}}}}}};
    // The first answer has no "done" at all and the second says false. Both mean that the
    // operation is still running, so only the third ends the polling.
    server.answerSequence(Route::exact("GET", routePrefix() + operation),
                          {Answer::json(200, {{"name", operation}}),
                           Answer::json(200, {{"name", operation}, {"done", false}}), Answer::json(200, done)});
    // The length of 4 is given because the text starts with NUL bytes, at which a string made from
    // the bare literal would end.
    const std::string mp4 = std::string("\0\0\0\x18", 4) + "ftypmp42 video-bytes";
    server.answer(Route::exact("GET", routePrefix() + "files/v1:download"), Answer::text(200, mp4, "video/mp4"));

    auto result = start(videoRequest());
    // Three checks need two waits. The first pass waits for 2 requests and the second for 3. The
    // third check finds the operation done, so a third pass would wait for a sleeper that does not
    // come.
    for (std::size_t wait = 0; wait < 2; ++wait) {
        advanceAfterCheck(wait + 1);
    }
    const auto outputs = result.get();
    ASSERT_TRUE(outputs.has_value()) << failureDescription(outputs.error());
    ASSERT_EQ(outputs->size(), 1U);
    const auto& video = std::get<TemporaryVideoFile>(outputs->front());
    EXPECT_EQ(video.mimeType, "video/mp4");
    EXPECT_EQ(fileText(video.file), mp4);
    // The output names a file that is still there after the exchange has ended, so whoever
    // receives it has to remove it.
    std::filesystem::remove(video.file);

    const auto requests = server.requests();
    // One predict request, three checks and one download.
    ASSERT_EQ(requests.size(), 5U);
    EXPECT_EQ(requests[0].json(),
              nlohmann::json::parse(R"({"instances":[{"prompt":"a fox"}],"parameters":{"aspectRatio":"16:9"}})"));
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].path, routePrefix() + operation);
    }
    // The target includes the query, which the path leaves out. On the coupon route this also
    // shows that the provider's address was turned into one below the proxy's base.
    EXPECT_EQ(requests[4].target, routePrefix() + "files/v1:download?alt=media");
    for (const RecordedRequest& request : requests) {
        expectCredential(request);
    }
    expectNoSecretLogged();
}

// Each operation here is final in the answer to the predict request itself, so the cases test how
// a result is read without any polling.
TEST_P(GeminiInteractorTest, FinishedOperationsEndByWhatTheyHold) {
    struct Case {
        const char* name;
        std::string operation;
        std::vector<std::string> videoDataRefs;  // empty: a failure is expected
        std::string failure;
    };
    // A response has one of two forms: samples with addresses, or a list of videos carried inline.
    // Inline videos become data addresses in their order. A filter's reason is shown in place of
    // the general "no video" text, and an empty list in either form is a failure, unlike an empty
    // candidate list for images. The last name is refused because its ".." parts would lead out of
    // the base.
    const Case cases[] = {
        {"videos carried inline, in order",
         R"({"name":"n","done":true,"response":{"videos":[{"bytesBase64Encoded":"QQ==","mimeType":"video/mp4"},)"
         R"({"bytesBase64Encoded":"Qg==","mimeType":"video/webm"}]}})",
         {"data:video/mp4;base64,QQ==", "data:video/webm;base64,Qg=="},
         ""},
        {"a failed operation",
         R"({"name":"n","done":true,"error":{"code":3,"message":"Prompt violates policy."}})",
         {},
         "Video generation failed: Prompt violates policy."},
        {"videos the safety filters held back",
         R"({"name":"n","done":true,"response":{"generateVideoResponse":{"raiMediaFilteredCount":1,)"
         R"("raiMediaFilteredReasons":["Contains a celebrity."]}}})",
         {},
         "Video generation failed: Contains a celebrity."},
        {"no samples at all",
         R"({"name":"n","done":true,"response":{"generateVideoResponse":{"generatedSamples":[]}}})",
         {},
         "Video generation failed: The service returned no video"},
        {"an empty list of videos",
         R"({"name":"n","done":true,"response":{"videos":[]}})",
         {},
         "Video generation failed: The service returned no video"},
        {"done without data",
         R"({"name":"n","done":true})",
         {},
         "An unknown error occurred: Long-running operation completed but did not return data"},
        {"a response of neither form",
         R"({"name":"n","done":true,"response":{"videos":[{"mimeType":"video/mp4"}]}})",
         {},
         "Failed to parse JSON response: Could not parse response from Gemini"},
        {"an operation name that leaves the base",
         R"({"name":"../../elsewhere"})",
         {},
         "Invalid response: the operation has no usable name"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Needed for the count below, which is meant for this case alone. In the case of the
        // unusable name it also proves that no status check was sent to it.
        server.clearRequests();
        server.answer(Route::prefix("POST", routePrefix()), Answer::rawJson(200, test.operation));
        const auto outputs = interactor().send(videoRequest());
        // An operation that is done at once needs no status check.
        EXPECT_EQ(server.requestCount(), 1U);
        // An empty list stands for an expected failure, so no case can expect a success without
        // videos.
        if (test.videoDataRefs.empty()) {
            ASSERT_FALSE(outputs.has_value());
            EXPECT_EQ(failureDescription(outputs.error()), test.failure);
            continue;
        }
        ASSERT_TRUE(outputs.has_value()) << failureDescription(outputs.error());
        std::vector<std::string> dataRefs;
        for (const RuckStepOutput& output : *outputs) {
            EXPECT_EQ(std::get<records::Tolm>(output).kind, records::Tolm::Kind::video);
            dataRefs.push_back(std::get<records::Tolm>(output).dataRef);
        }
        EXPECT_EQ(dataRefs, test.videoDataRefs);
    }
}

// Points the temporary folder of downloads at a folder of the test's own while it lives.
class TemporaryFolder {
public:
    // The old value is copied into a string at once, because the pointer from getenv may no longer
    // be valid after setenv changes the variable.
    TemporaryFolder() {
        if (const char* previous = std::getenv("TMPDIR")) {
            previous_ = previous;
        }
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    // Tells a variable that was set before from one that was not, and removes it in the second
    // case instead of leaving it empty. The members are destroyed after this body, so the variable
    // no longer names the folder when the folder goes.
    ~TemporaryFolder() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    // Counts the entries directly in the folder. Anything an exchange leaves behind shows up here,
    // whatever its name.
    std::size_t fileCount() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(folder_.path()), std::filesystem::directory_iterator()));
    }

private:
    tamsel::testing::TempDir folder_;
    std::optional<std::string> previous_;
};

TEST_P(GeminiInteractorTest, DownloadsOnlyTheServicesOwnFilesAndReportsAnExpiredOne) {
    // Has to exist before the first download, so that the files counted below can only come from
    // this test.
    const TemporaryFolder temporary;
    server.answer(Route::exact("GET", routePrefix() + "files/old:download"),
                  Answer::rawJson(403, R"({"error":{"code":403,"message":"The file has expired."}})"));
    // Sends the download on its own, without an operation before it. The address is given with the
    // provider's base, and the server answers at the prefix of the route in use.
    const auto expired = interactor().send(DownloadContent{"veo", providerBase() + "files/old:download?alt=media"});
    ASSERT_FALSE(expired.has_value());
    EXPECT_EQ(failureDescription(expired.error()), "Gemini API error (403): The file has expired.");
    // The error body is not left behind as a video.
    EXPECT_EQ(temporary.fileCount(), 0U);

    // Nor is a 200 that holds no video, such as a captive portal's sign-in page.
    server.answer(Route::exact("GET", routePrefix() + "files/portal:download"),
                  Answer::text(200, "<html><body>Sign in to continue</body></html>", "video/mp4"));
    // The answer claims to be video/mp4 with status 200, so neither the status nor the type is
    // enough: the content itself has to be looked at.
    const auto portal = interactor().send(DownloadContent{"veo", providerBase() + "files/portal:download?alt=media"});
    ASSERT_FALSE(portal.has_value());
    EXPECT_EQ(failureDescription(portal.error()), "Invalid response: the downloaded file is not a video");
    EXPECT_EQ(temporary.fileCount(), 0U);

    server.clearRequests();
    // The first address is on another host. The other two do start with the provider's base, so
    // comparing the beginning is not enough: one climbs out with "..", the other writes the same
    // dots as %2E in both cases of the letter.
    for (const std::string& address :
         {std::string("https://elsewhere.example.com/v1beta/files/x"), providerBase() + "../../coupon/x",
          providerBase() + "files/%2E%2E/%2e%2e/x?alt=media"}) {
        SCOPED_TRACE(address);
        const auto foreign = interactor().send(DownloadContent{"veo", address});
        ASSERT_FALSE(foreign.has_value());
        EXPECT_EQ(failureDescription(foreign.error()),
                  "Invalid response: the video's address is not a Gemini API file");
    }
    // The addresses are refused before anything is sent, so no credential goes out with them.
    EXPECT_EQ(server.requestCount(), 0U);
}

// An operation name of this longer form is not fetched with GET. It is sent in the body of a POST
// to the model's fetchPredictOperation.
TEST_P(GeminiInteractorTest, VertexOperationsArePolledByName) {
    const std::string operation = "projects/p/locations/us-central1/publishers/google/models/veo/operations/o";
    server.answer(Route::exact("POST", routePrefix() + "models/veo:predictLongRunning"),
                  Answer::json(200, {{"name", operation}}));
    // Done at the first check. That check comes without a wait before it, which matters here
    // because the exchange runs on the test's own thread and nobody moves the clock.
    server.answer(
        Route::exact("POST", routePrefix() + "models/veo:fetchPredictOperation"),
        Answer::json(200, {{"name", operation},
                           {"done", true},
                           {"response", {{"videos", {{{"bytesBase64Encoded", "QQ=="}, {"mimeType", "video/mp4"}}}}}}}));
    auto predict = videoRequest();
    // The model has to match the two routes scripted above, since its name is part of both paths.
    predict.model = "veo";
    const auto outputs = interactor().send(predict);
    ASSERT_TRUE(outputs.has_value()) << failureDescription(outputs.error());
    const auto checks = server.requestsTo("POST", routePrefix() + "models/veo:fetchPredictOperation");
    ASSERT_EQ(checks.size(), 1U);
    EXPECT_EQ(checks[0].json(), (nlohmann::json{{"operationName", operation}}));
}

TEST_P(GeminiInteractorTest, PollingEndsAfterTheLastAttemptOrWhenCancelled) {
    // Neither answer ever says "done", so only the limit on attempts or a stop request can end the
    // polling.
    server.answer(Route::prefix("POST", routePrefix()), Answer::json(200, {{"name", "operations/slow"}}));
    server.answer(Route::exact("GET", routePrefix() + "operations/slow"),
                  Answer::json(200, {{"name", "operations/slow"}}));

    // 180 status checks with 179 waits of ten seconds, then the time-out, without a further wait.
    auto result = start(videoRequest());
    // The last pass waits for the predict request and 179 checks, then moves the clock. The 180th
    // check follows, and the exchange ends without waiting again. The waits add up to 1790
    // seconds, none of which pass in real time.
    for (std::size_t wait = 0; wait < 179; ++wait) {
        advanceAfterCheck(wait + 1);
    }
    const auto timedOut = result.get();
    ASSERT_FALSE(timedOut.has_value());
    EXPECT_EQ(failureDescription(timedOut.error()), "An unknown error occurred: Gemini API action timed out.");
    EXPECT_EQ(server.requestsTo("GET", routePrefix() + "operations/slow").size(), 180U);

    // Stopping during a wait ends the exchange at once, with no further request.
    server.clearRequests();
    std::stop_source stop;
    auto cancelled = start(videoRequest(), stop.get_token());
    // A waiting sleeper means that the predict request and the first check are over, which makes
    // the count of 2 below exact. The clock is not moved after this, so only the stop request can
    // end the wait.
    ASSERT_TRUE(clock.waitForSleepers(1));
    stop.request_stop();
    const auto outcome = cancelled.get();
    ASSERT_FALSE(outcome.has_value());
    // Cancelling is reported as an error value of its own, so it can be told apart from the
    // time-out above.
    EXPECT_EQ(std::get<GeminiError>(outcome.error()), GeminiError::cancelled());
    EXPECT_EQ(server.requestCount(), 2U);
}

// Runs every TEST_P of the fixture once for each route. The function supplies the ending of the
// test's name, which has to be unique and may not contain spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Routes, GeminiInteractorTest, ::testing::Values(Route_::userKey, Route_::coupon),
                         [](const auto& info) { return info.param == Route_::userKey ? "UserKey" : "Vantapass"; });

TEST(GeminiVocabularyTest, RatiosReadOnlyTheirOwnTexts) {
    EXPECT_EQ(platform::fromRawValue<GeminiImageRatio>("16:9"), GeminiImageRatio::r16x9);
    // The texts have to match exactly: another separator, added spaces, an unlisted ratio and the
    // empty text all give no value, for images and videos alike.
    for (const char* text : {"16x9", "16 : 9", "7:3", ""}) {
        EXPECT_FALSE(platform::fromRawValue<GeminiImageRatio>(text).has_value()) << text;
        EXPECT_FALSE(platform::fromRawValue<GeminiVideoRatio>(text).has_value()) << text;
    }
    // Checks the order as well as the number: "1:1" is first and "21:9" is last of the ten. Code
    // that lists the cases depends on the order in which they are declared.
    const auto all = platform::allCases<GeminiImageRatio>();
    ASSERT_EQ(all.size(), 10U);
    EXPECT_EQ(platform::rawValue(all.front()), "1:1");
    EXPECT_EQ(platform::rawValue(all.back()), "21:9");
    EXPECT_EQ(platform::rawValue(platform::allCases<GeminiVideoRatio>()[1]), "9:16");
    EXPECT_EQ(platform::rawValue(GeminiPersonGeneration::allowAdult), "allow_adult");
}

}  // namespace
}  // namespace tamsel::clients
