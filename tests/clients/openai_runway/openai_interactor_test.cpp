/*
 * Tests the layer that builds, signs and sends OpenAI requests, with a fake HTTP server on the
 * other end. A make... call resolves the path, checks the target and adds the credential, and may
 * fail before anything is sent; the request it returns then goes to send, sendForBody or download.
 * A provider key leads to the API base and a coupon to the proxy base, where metering headers are
 * added. Failures while sending arrive as a variant, either an APIError with the provider's reply
 * or an LLMError for broken transfers and unusable content.
 */
#include "clients/openai_runway/openai_interactor.hpp"

#include <gtest/gtest.h>

#include "accounts/service_test_support.hpp"
#include "clients/provider_job_test_support.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "tolms/core/http.hpp"
#include "tolms/wire/openai_records.hpp"

namespace tamsel::clients {
namespace {

namespace fs = std::filesystem;
using accounts::APIAuthenticator;
using accounts::ServiceError;
using platform::Uuid;
using records::LLMError;
using tamsel::testing::Answer;
using tamsel::testing::Drop;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::RecordedRequest;
using tamsel::testing::TempDir;

constexpr std::string_view kKey = "sk-user-key-0123456789";
// The smallest reply the tests decode: one choice with an assistant message. Leaving out "choices"
// makes decoding fail, as a later test shows.
const nlohmann::json kChatReply = {{"choices", {{{"message", {{"role", "assistant"}, {"content", "Hi"}}}}}}};

// Fixture with a fresh server, temporary folder and pair of ids per test. The two factories differ
// in nothing but the credential, so a difference in the requests comes from there.
class OpenAIInteractorTest : public ::testing::Test {
protected:
    OpenAIAPIInteractor::Options options() { return testing::openAIOptions(server, loader, temp.path()); }
    OpenAIAPIInteractor withKey() {
        return OpenAIAPIInteractor(APIAuthenticator::providerKey(std::string(kKey)), options());
    }
    OpenAIAPIInteractor withCoupon() {
        return OpenAIAPIInteractor(APIAuthenticator::tamselCoupon(couponID, deviceID), options());
    }
    // Collects the proxy headers as "name=value", in the order in which the recorded request lists
    // them. The prefix is compared with its case, so a header sent with capitals would be left
    // out.
    static std::vector<std::string> meteringHeaders(const RecordedRequest& request) {
        std::vector<std::string> names;
        for (const auto& [name, value] : request.headers) {
            if (std::string_view(name).starts_with("x-tamsel-")) names.push_back(name + "=" + value);
        }
        return names;
    }

    FakeHttpServer server;
    TempDir temp;
    accounts::ServiceLoader loader = accounts::testing::directLoader();
    Uuid couponID = Uuid::random();
    Uuid deviceID = Uuid::random();
};

TEST_F(OpenAIInteractorTest, UserKeyGoesToTheAPIBaseWithTheKeyAndNoMeteringHeader) {
    server.answer("POST", "/v1/chat/completions", Answer::json(200, kChatReply));
    const auto interactor = withKey();
    auto request = interactor.makeJSONRequest("chat/completions", nlohmann::ordered_json{{"model", "gpt-4o"}}, "gpt-4o",
                                              {{OpenAIProxyHeader::outputImageSize, "1024x1024"}});
    ASSERT_TRUE(request.has_value());
    auto reply = interactor.send<tolms::OpenAIChatResponse>(*request);
    ASSERT_TRUE(reply.has_value()) << describe(reply.error());
    EXPECT_EQ(reply->choices.at(0).message.content, "Hi");

    const auto sent = server.requestsTo("POST", "/v1/chat/completions");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + std::string(kKey));
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[0].json(), (nlohmann::json{{"model", "gpt-4o"}}));
    EXPECT_TRUE(meteringHeaders(sent[0]).empty());
}

TEST_F(OpenAIInteractorTest, CouponGoesToTheProxyWithTheBearerAndTheMeteringHeaders) {
    server.answer("POST", "/proxy/openai/v1/images/edits", Answer::json(200, {{"data", nlohmann::json::array()}}));
    // The second "v1" in this path is the id of the video, not the API version.
    server.answer("GET", "/proxy/openai/v1/videos/v1", Answer::json(200, {{"id", "v1"}, {"status", "queued"}}));
    const auto interactor = withCoupon();

    auto edit = interactor.makeMultipartRequest(
        "images/edits", {tolms::HTTP::MultipartPart::field("model", "gpt-image-1")}, "----kivoden-B", "gpt-image-1",
        {{OpenAIProxyHeader::outputImageSize, "1024x1536"},
         {OpenAIProxyHeader::outputImageQuality, "medium"},
         {OpenAIProxyHeader::inputImageFidelity, "low"}});
    ASSERT_TRUE(edit.has_value());
    ASSERT_TRUE(interactor.sendForBody(*edit).has_value());
    // The leading slash does not lead to the root of the server: the path still lands under
    // /proxy/openai/v1.
    auto poll = interactor.makeGETRequest("/videos/v1", "sora-2");
    ASSERT_TRUE(poll.has_value());
    ASSERT_TRUE(interactor.send<tolms::OpenAIVideoStatus>(*poll).has_value());

    const auto edits = server.requestsTo("POST", "/proxy/openai/v1/images/edits");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].header("Content-Type"), "multipart/form-data; boundary=----kivoden-B");
    ASSERT_NE(edits[0].part("model"), nullptr);
    EXPECT_EQ(edits[0].part("model")->content, "gpt-image-1");
    // The expected order is alphabetical and not that of the call, which passed size, quality and
    // fidelity.
    EXPECT_EQ(meteringHeaders(edits[0]),
              (std::vector<std::string>{"x-tamsel-model=gpt-image-1", "x-tamsel-openai-input-image-fidelity=low",
                                        "x-tamsel-openai-output-image-quality=medium",
                                        "x-tamsel-openai-output-image-size=1024x1536"}));
    const auto polls = server.requestsTo("GET", "/proxy/openai/v1/videos/v1");
    ASSERT_EQ(polls.size(), 1u);
    // A poll passes no extra headers, so the model name is the one metering header it carries.
    EXPECT_EQ(meteringHeaders(polls[0]), (std::vector<std::string>{"x-tamsel-model=sora-2"}));

    // The bearer is the installation id's 16 bytes, then the pass's.
    const std::string bearer = polls[0].header("Authorization").value_or("");
    ASSERT_TRUE(bearer.starts_with("Bearer "));
    // Seven characters for "Bearer " and 44 for the token: 32 bytes make eleven groups of three,
    // the last one padded, at four characters a group.
    EXPECT_EQ(bearer.size(), 7u + 44u);
    const auto bytes = platform::base64Decode(bearer.substr(7));
    ASSERT_TRUE(bytes.has_value());
    ASSERT_EQ(bytes->size(), 32u);
    // The byte order is the reverse of the arguments of tamselCoupon, which takes the coupon first
    // and the device second. Swapping the halves would still give a token of the right length, so
    // both are compared.
    EXPECT_EQ(std::memcmp(bytes->data(), deviceID.bytes().data(), 16), 0);
    EXPECT_EQ(std::memcmp(bytes->data() + 16, couponID.bytes().data(), 16), 0);
}

TEST_F(OpenAIInteractorTest, AFormWhoseFileCannotBeReadIsNotSent) {
    const auto interactor = withKey();
    const auto request = interactor.makeMultipartRequest(
        "images/edits",
        {tolms::HTTP::MultipartPart::field("model", "gpt-image-1"),
         tolms::HTTP::MultipartPart::fileOnDisk("image[]", "a.png", "image/png", temp / "gone.png")},
        "----boundary", "gpt-image-1");
    // The file is read while the form is being built, so the failure appears here and not on
    // sending, and no half-filled form reaches the server.
    ASSERT_FALSE(request.has_value());
    EXPECT_TRUE(request.error().is(accounts::ServiceError::Kind::encodingError));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(OpenAIInteractorTest, PathsResolveAgainstEitherBase) {
    const auto api = *tolms::URL::parse("https://api.example.test/v1");
    const auto proxy = *tolms::URL::parse("https://proxy.example.test/proxy/openai/v1/");
    struct Case {
        std::string_view path;
        // A reference, so api and proxy have to outlive the table of cases.
        const tolms::URL& base;
        std::string_view expected;
    };
    // One base ends in a slash and the other does not, yet joining must neither double the slash
    // nor lose the last segment. Surrounding blanks and a leading slash are stripped from the
    // path. A full URL replaces the base altogether.
    const Case cases[] = {
        {"chat/completions", api, "https://api.example.test/v1/chat/completions"},
        {"  /chat/completions\n", api, "https://api.example.test/v1/chat/completions"},
        {"chat/completions", proxy, "https://proxy.example.test/proxy/openai/v1/chat/completions"},
        {" /videos/v1/content", proxy, "https://proxy.example.test/proxy/openai/v1/videos/v1/content"},
        {"https://api.example.test/v1/models", proxy, "https://api.example.test/v1/models"},
    };
    for (const Case& c : cases) {
        // Resolving alone accepts a foreign server; the refusal comes from the make... methods,
        // tested next.
        EXPECT_EQ(OpenAIAPIInteractor::url(c.path, c.base).absoluteString(), c.expected) << c.path;
    }
}

TEST_F(OpenAIInteractorTest, CredentialIsNeverSignedOntoAnotherServer) {
    // Both kinds of credential are tried, because they are signed for different bases and either
    // one would leak if a full URL were followed blindly.
    for (const auto& interactor : {withKey(), withCoupon()}) {
        auto foreign = interactor.makeGETRequest("https://elsewhere.example.test/steal", "sora-2");
        ASSERT_FALSE(foreign.has_value());
        EXPECT_TRUE(foreign.error().is(ServiceError::Kind::invalidUrl));
        // The same server, named in full, is fine.
        EXPECT_TRUE(interactor.makeGETRequest(server.baseUrl() + "/v1/models", "m").has_value());
    }
    // An authenticator without a credential leaves nothing to sign with. The path is valid, so
    // notFound refers to the credential and not to the address.
    const OpenAIAPIInteractor local(APIAuthenticator::unnecessary(), options());
    auto none = local.makeGETRequest("models", "m");
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(none.error().is(ServiceError::Kind::notFound));
}

TEST_F(OpenAIInteractorTest, StatusesOutside2xxKeepTheProvidersReply) {
    const std::string error = R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})";
    struct Case {
        int status;
        bool succeeds;
    };
    // 299 and 300 sit on either side of the success limit. 300 must fail although it is no error
    // status in the 4xx or 5xx range.
    for (const Case c : {Case{200, true}, Case{299, true}, Case{300, false}, Case{401, false}, Case{503, false}}) {
        server.answer("POST", "/v1/chat/completions",
                      c.succeeds ? Answer::json(c.status, kChatReply) : Answer::rawJson(c.status, error));
        const auto interactor = withKey();
        auto reply = interactor.send<tolms::OpenAIChatResponse>(
            *interactor.makeJSONRequest("chat/completions", nlohmann::ordered_json::object(), "gpt-4o"));
        ASSERT_EQ(reply.has_value(), c.succeeds) << c.status;
        if (!c.succeeds) {
            const auto* status = std::get_if<OpenAIService::APIError>(&reply.error());
            ASSERT_NE(status, nullptr) << c.status;
            EXPECT_EQ(status->errorCase(), OpenAIService::APIError::Case::httpError);
            EXPECT_EQ(status->statusCode(), c.status);
            EXPECT_EQ(status->data(), error);
            // The description names the status alone; the provider's message has to be taken from
            // data().
            EXPECT_EQ(describe(reply.error()), "HTTP error: Status code " + std::to_string(c.status) + ".");
        }
    }
}

TEST_F(OpenAIInteractorTest, UnreadableRepliesAndBrokenTransfersBecomeJobErrors) {
    const auto interactor = withKey();
    // One request serves both sends below, so sending must not use it up.
    const auto request = *interactor.makeJSONRequest("chat/completions", nlohmann::ordered_json::object(), "gpt-4o");

    // Valid JSON without the "choices" key. A success status does not help: what cannot be decoded
    // becomes an LLMError, not an APIError, which is kept here for refusals.
    server.answer("POST", "/v1/chat/completions", Answer::rawJson(200, R"({"id":"x"})"));
    auto missingKey = interactor.send<tolms::OpenAIChatResponse>(request);
    ASSERT_FALSE(missingKey.has_value());
    EXPECT_EQ(std::get<LLMError>(missingKey.error()),
              LLMError::jsonParsingFailed("Could not parse response from OpenAI"));

    // The connection is reset before a reply arrives, so there is no status to report and the
    // error carries the transfer failure as its underlying cause.
    server.answer("POST", "/v1/chat/completions", Answer::dropped(Drop::Reset));
    auto dropped = interactor.send<tolms::OpenAIChatResponse>(request);
    ASSERT_FALSE(dropped.has_value());
    const auto& broken = std::get<LLMError>(dropped.error());
    EXPECT_EQ(broken.errorCase(), LLMError::Case::networkError);
    // Told apart by its kind; the domain is what the job folder records.
    ASSERT_TRUE(broken.underlying().has_value());
    EXPECT_TRUE(broken.underlying()->isURLLoading());
    EXPECT_EQ(broken.underlying()->domain, "NSURLErrorDomain");
}

TEST_F(OpenAIInteractorTest, DownloadsKeepOnlyASuccessfulBodyAndHandOnARefusalsExplanation) {
    // The explicit length keeps the leading zero bytes, which would otherwise end the string at
    // once. The literal is split because the "f" of "ftyp" is a hex digit and would be read as
    // part of \x18.
    const std::string mp4 = std::string("\0\0\0\x18", 4) + "ftypmp42 MP4 bytes";
    server.answer("GET", "/v1/videos/v1/content", Answer::text(200, mp4, "video/mp4"));
    const auto interactor = withKey();
    const auto video = platform::MediaKind::video;
    auto file = interactor.download(*interactor.makeGETRequest("videos/v1/content", "sora-2"), video);
    ASSERT_TRUE(file.has_value()) << describe(file.error());
    EXPECT_EQ(platform::readFile(*file).value_or(""), mp4);
    // A successful download leaves its file to the caller. It is removed here because the checks
    // below expect an empty folder.
    fs::remove(*file);

    // A 200 whose bytes are no video (a captive portal's sign-in page) is no download either.
    server.answer("GET", "/v1/videos/v1/content",
                  Answer::text(200, "<!DOCTYPE html><title>Wi-Fi</title>", "video/mp4"));
    auto portal = interactor.download(*interactor.makeGETRequest("videos/v1/content", "sora-2"), video);
    ASSERT_FALSE(portal.has_value());
    // The server claims video/mp4 for the page, so the check has to look at the bytes and not at
    // the content type.
    EXPECT_EQ(std::get<LLMError>(portal.error()), LLMError::unexpectedResponse("OpenAI download is not a video"));
    // The rejected body must not stay behind as a temporary file, since the caller gets no path
    // with which to delete it.
    EXPECT_TRUE(fs::is_empty(temp.path()));

    server.answer("GET", "/v1/videos/v1/content", Answer::rawJson(401, R"({"error":{"message":"no"}})"));
    auto refused = interactor.download(*interactor.makeGETRequest("videos/v1/content", "sora-2"), video);
    ASSERT_FALSE(refused.has_value());
    // The body of a refusal moves into the error, where the provider's explanation can still be
    // read, and is not kept as a file.
    EXPECT_EQ(std::get<OpenAIService::APIError>(refused.error()),
              OpenAIService::APIError::httpError(401, R"({"error":{"message":"no"}})"));
    EXPECT_TRUE(fs::is_empty(temp.path()));

    // A refusal that streams without end is cut, not read whole into memory.
    server.answer("GET", "/v1/videos/v1/content", Answer::text(404, std::string(1 << 20, 'x'), "text/plain"));
    auto endless = interactor.download(*interactor.makeGETRequest("videos/v1/content", "sora-2"), video);
    ASSERT_FALSE(endless.has_value());
    const auto& cut = std::get<OpenAIService::APIError>(endless.error());
    ASSERT_TRUE(cut.data().has_value());
    EXPECT_EQ(cut.data()->size(), 64u * 1024u);
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST(OpenAIProxyHeaderTest, OnlyTheSixHeaderNamesAreKnown) {
    // Goes through the enum itself, so a case added later is covered too. Two cases sharing one
    // raw value would fail here, because the lookup could return just one of them.
    for (const OpenAIProxyHeader header : platform::allCases<OpenAIProxyHeader>()) {
        EXPECT_EQ(platform::fromRawValue<OpenAIProxyHeader>(platform::rawValue(header)), header);
    }
    EXPECT_EQ(platform::fromRawValue<OpenAIProxyHeader>("x-tamsel-output-video-seconds"),
              OpenAIProxyHeader::outputVideoSeconds);
    // Near misses: the video seconds header has no "openai-" in its name, unlike the image
    // headers, and the lookup neither ignores case nor trims blanks.
    for (const char* name : {"x-tamsel-openai-output-video-seconds", "X-Tamsel-Model", "x-tamsel-model "}) {
        EXPECT_FALSE(platform::fromRawValue<OpenAIProxyHeader>(name).has_value()) << name;
    }
}

}  // namespace
}  // namespace tamsel::clients
