/*
 * Drives HTTP::send and its typed and streamed variants against a local fake server, then compares
 * both what the caller gets back and what the server recorded. Requests are built by composing
 * small steps on top of a base URL, sent through the current transport, and turned into bytes, a
 * decoded record or an HTTPError. The last tests go below that layer: they call a DefaultTransport
 * directly, or put a scripted one into the slot. That slot is shared by the whole process, so a
 * test that changes it has to restore it.
 */
#include "tolms/core/http.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "build_config.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tolms {
namespace {

using namespace std::chrono_literals;
using tamsel::testing::Answer;
using tamsel::testing::Drop;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::Route;
using tamsel::testing::StreamedBody;
using tamsel::testing::TempDir;

// The record that typed sends decode into. Its type name is part of the checked behaviour, since
// decoding failures begin with "Failed to decode Reply: ".
struct Reply {
    std::string id;
    static std::expected<Reply, tamsel::platform::JsonError> fromJson(const tamsel::platform::JsonValue& value) {
        auto object = value.object();
        if (!object) {
            return std::unexpected(object.error());
        }
        // A missing id is an error rather than an empty string, which is what makes the /bad reply
        // fail to decode.
        auto id = object->required<std::string>("id");
        if (!id) {
            return std::unexpected(id.error());
        }
        return Reply{*id};
    }
};

// The error record for the two-type form of send. It decodes only when "error" is present, so an
// ordinary reply such as {"id":"abc"} falls through to Reply.
struct ErrorBody {
    std::string error;
    // This text ends up in the message of the HTTPError, as in "Server error (200):
    // ErrorBody(error: quota)".
    std::string description() const { return "ErrorBody(error: " + error + ")"; }
    static std::expected<ErrorBody, tamsel::platform::JsonError> fromJson(const tamsel::platform::JsonValue& value) {
        auto object = value.object();
        if (!object) {
            return std::unexpected(object.error());
        }
        auto error = object->required<std::string>("error");
        if (!error) {
            return std::unexpected(error.error());
        }
        return ErrorBody{*error};
    }
};

class HTTPSendTest : public ::testing::Test {
protected:
    // Dereferences the result unchecked, so the path must give a valid URL together with the
    // server's base URL.
    URLRequest request(std::string_view path) { return *HTTP::forURL(server.baseUrl() + std::string(path)); }

    FakeHttpServer server;
};

TEST_F(HTTPSendTest, StatusTableOverTheWire) {
    struct Case {
        Answer answer;
        std::expected<Bytes, HTTPError> expected;
    };
    // The expected side holds either the body or the error, so one comparison covers both
    // outcomes. An unusable Retry-After does not change the kind of error: a date, "-5", "inf",
    // "1e999" and "nan" all still give a 429, just without a wait.
    const std::vector<Case> cases = {
        {Answer::text(200, "ok"), Bytes("ok")},
        {Answer::text(299, "edge"), Bytes("edge")},
        {Answer::text(300, "choices"), std::unexpected(HTTPError::serverError(300, "choices"))},
        {Answer::text(404, "missing"), std::unexpected(HTTPError::serverError(404, "missing"))},
        {Answer::text(500, "boom"), std::unexpected(HTTPError::serverError(500, "boom"))},
        {Answer::text(401, "who"), std::unexpected(HTTPError::authenticationFailed(401))},
        {Answer::text(403, "no"), std::unexpected(HTTPError::authenticationFailed(403))},
        {Answer::text(429, "slow").withHeader("Retry-After", "30"), std::unexpected(HTTPError::rateLimited(30.0, 429))},
        {Answer::text(429, "slow").withHeader("Retry-After", "2.5"), std::unexpected(HTTPError::rateLimited(2.5, 429))},
        {Answer::text(429, "slow").withHeader("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"),
         std::unexpected(HTTPError::rateLimited(std::nullopt, 429))},
        {Answer::text(429, "slow"), std::unexpected(HTTPError::rateLimited(std::nullopt, 429))},
        // Only a finite, non-negative number of seconds is a wait the server can mean.
        {Answer::text(429, "slow").withHeader("Retry-After", "-5"),
         std::unexpected(HTTPError::rateLimited(std::nullopt, 429))},
        {Answer::text(429, "slow").withHeader("Retry-After", "inf"),
         std::unexpected(HTTPError::rateLimited(std::nullopt, 429))},
        {Answer::text(429, "slow").withHeader("Retry-After", "1e999"),
         std::unexpected(HTTPError::rateLimited(std::nullopt, 429))},
        {Answer::text(429, "slow").withHeader("Retry-After", "nan"),
         std::unexpected(HTTPError::rateLimited(std::nullopt, 429))},
    };
    for (const Case& c : cases) {
        // Answering the same route again replaces the previous case's answer, so the table can
        // reuse one path.
        server.answer("GET", "/status", c.answer);
        EXPECT_EQ(HTTP::send(request("/status")), c.expected) << c.answer.status;
    }
    server.answer("GET", "/status", Answer::text(429, "").withHeader("Retry-After", "30"));
    // The header's whole number 30 becomes a floating-point wait, hence "30.0s" in the text.
    EXPECT_EQ(HTTP::send(request("/status")).error().message(), "Rate limited (429): retry after 30.0s");
}

TEST_F(HTTPSendTest, RequestGoesOutAsBuilt) {
    server.answer("POST", "/v1/tasks", Answer::json(200, {{"id", "t1"}}).withHeader("X-Request-Id", "r-9"));
    // composeResults chains steps that may fail, such as jsonBody. The plain steps cannot fail, so
    // they are composed first and wrapped in a lambda that returns a RequestResult.
    const auto built = HTTP::composeResults({
        [](URLRequest r) -> RequestResult {
            return HTTP::compose(HTTP::path("v1/tasks"), HTTP::method("POST"), HTTP::authBearer("tok"),
                                 HTTP::authQuery("k 1", "key"),
                                 HTTP::authHeader("pasted-key\r\nX-Injected: 1\n", "X-Key"))(std::move(r));
        },
        HTTP::jsonBody(nlohmann::ordered_json{{"prompt", "a cat"}, {"n", 2}}),
    })(request(""));
    ASSERT_TRUE(built.has_value());
    const auto response = HTTP::sendWithResponse(*built);
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->response.statusCode, 200);
    // The server sent X-Request-Id; finding it in lower case shows that the lookup ignores case.
    EXPECT_EQ(response->response.value("x-request-id"), "r-9");

    const auto requests = server.requestsTo("POST", "/v1/tasks");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json; charset=utf-8");
    // The value contains a space, so it must be encoded in the URL and come back unchanged after
    // decoding.
    EXPECT_EQ(requests[0].queryValue("key"), "k 1");
    // ordered_json keeps insertion order, so "prompt" comes before "n" and the body can be
    // compared as exact text.
    EXPECT_EQ(requests[0].body, R"({"prompt":"a cat","n":2})");
    // An Expect header would ask the server to approve the body before it is sent, which can delay
    // the request.
    EXPECT_FALSE(requests[0].header("Expect").has_value());
    // Line breaks are removed from the value instead of ending the header, so the pasted second
    // line stays part of X-Key and no X-Injected header appears.
    EXPECT_EQ(requests[0].header("X-Key"), "pasted-keyX-Injected: 1");
    EXPECT_FALSE(requests[0].header("X-Injected").has_value());
    // Services see which application asks; a request may still name itself.
    EXPECT_EQ(requests[0].header("User-Agent"), std::string("Tamsel/") + tamsel::build::kVersion);
    server.answer("GET", "/v1/tasks", Answer::json(200, {{"id", "t1"}}));
    ASSERT_TRUE(HTTP::send(HTTP::header("User-Agent", "probe/1")(request("/v1/tasks"))).has_value());
    EXPECT_EQ(server.requestsTo("GET", "/v1/tasks").at(0).header("User-Agent"), "probe/1");
}

TEST_F(HTTPSendTest, MultipartBodyParsesOnTheServer) {
    server.answer("POST", "/upload", Answer::json(200, {{"id", "u"}}));
    std::string video(300 * 1024, '\0');
    for (std::size_t i = 0; i < video.size(); ++i) {
        // Because 7 is odd, the pattern runs through all 256 byte values, including zero, CR and
        // LF; i = 1 already gives 10, a line feed. Code that treats the content as text would
        // damage it.
        video[i] = static_cast<char>(i * 7 + 3);
    }
    const auto built = HTTP::compose(
        HTTP::method("POST"), HTTP::multipartBody({HTTP::MultipartPart::field("prompt", "sea"),
                                                   HTTP::MultipartPart::file("file", "clip.mp4", "video/mp4", video)},
                                                  "XyZ-boundary"))(request("/upload"));
    ASSERT_TRUE(HTTP::send(built).has_value());
    const auto recorded = server.requestsTo("POST", "/upload");
    ASSERT_EQ(recorded.size(), 1u);
    // The raw bytes must match before the parsed parts are examined, so a difference in the parts
    // points to the format and not to the transfer.
    EXPECT_EQ(recorded[0].body, *built.body);
    ASSERT_EQ(recorded[0].parts.size(), 2u);
    EXPECT_EQ(recorded[0].parts[0].name, "prompt");
    // Having no filename is what tells a plain field from a file, and it differs from an empty
    // filename.
    EXPECT_FALSE(recorded[0].parts[0].filename.has_value());
    EXPECT_EQ(recorded[0].parts[0].contentType, "");
    EXPECT_EQ(recorded[0].parts[0].content, "sea");
    EXPECT_EQ(recorded[0].parts[1].name, "file");
    EXPECT_EQ(recorded[0].parts[1].filename, "clip.mp4");
    EXPECT_EQ(recorded[0].parts[1].contentType, "video/mp4");
    EXPECT_EQ(recorded[0].parts[1].content, video);
}

TEST_F(HTTPSendTest, HostileFileNamesCannotForgeParts) {
    server.answer("POST", "/upload", Answer::json(200, {{"id", "u"}}));
    // The quote would close the filename, the line break would start a header, and the blank line
    // would begin the content early.
    const std::string hostile = "a.png\"\r\nContent-Type: text/html\r\n\r\n<script>";
    const auto built = HTTP::compose(
        HTTP::method("POST"),
        HTTP::multipartBody({HTTP::MultipartPart::file("file", hostile, "image/png\r\nX-Evil: 1", "bytes")}, "BND"))(
        request("/upload"));
    ASSERT_TRUE(HTTP::send(built).has_value());
    const auto recorded = server.requestsTo("POST", "/upload");
    ASSERT_EQ(recorded.size(), 1u);
    ASSERT_EQ(recorded[0].parts.size(), 1u);
    // In the file name only the quote, CR and LF are escaped, to %22, %0D and %0A; the colon,
    // spaces and angle brackets stay as they are.
    EXPECT_EQ(recorded[0].parts[0].filename, "a.png%22%0D%0AContent-Type: text/html%0D%0A%0D%0A<script>");
    // The content type is treated differently from the name: its line breaks are dropped, not
    // escaped.
    EXPECT_EQ(recorded[0].parts[0].contentType, "image/pngX-Evil: 1");
    EXPECT_EQ(recorded[0].parts[0].content, "bytes");
}

TEST_F(HTTPSendTest, StreamedMultipartBodyGoesOutAsTheBufferedOne) {
    server.answer("POST", "/upload", Answer::json(200, {{"id", "u"}}));
    TempDir dir;
    const std::string video = tamsel::testing::generatedBytes(3, 700 * 1024);
    const std::filesystem::path file = dir.writeFile("clip.mp4", video);
    const std::string hostile = "a.png\"\r\nX: y";
    // Making the step can fail, since it has to look at the file, so the result is checked before
    // it goes into compose. The file sits between two in-memory parts, which puts the switch from
    // memory to disk and back under test.
    const auto streamed = HTTP::multipartStream({HTTP::MultipartPart::field("prompt", "sea"),
                                                 HTTP::MultipartPart::fileOnDisk("file", hostile, "video/mp4", file),
                                                 HTTP::MultipartPart::file("tail", "t.txt", "text/plain", "end")},
                                                "XyZ-boundary");
    ASSERT_TRUE(streamed.has_value()) << streamed.error().message();
    const URLRequest built = HTTP::compose(HTTP::method("POST"), *streamed)(request("/upload"));
    // A streamed request leaves the buffered body unset; the parts are supplied while sending.
    EXPECT_EQ(built.body, nullptr);
    ASSERT_TRUE(HTTP::send(built).has_value());
    const auto recorded = server.requestsTo("POST", "/upload");
    ASSERT_EQ(recorded.size(), 1u);
    const Bytes buffered = HTTP::multipartBytes(
        {HTTP::MultipartPart::field("prompt", "sea"), HTTP::MultipartPart::file("file", hostile, "video/mp4", video),
         HTTP::MultipartPart::file("tail", "t.txt", "text/plain", "end")},
        "XyZ-boundary");
    // Compared inside EXPECT_TRUE, so a mismatch does not print two bodies of roughly 700 KiB.
    EXPECT_TRUE(recorded[0].body == buffered);
    // The length is announced up front, although the file's content is not held in the request.
    // That announcement is what the shortened file below breaks.
    EXPECT_EQ(recorded[0].header("Content-Length"), std::to_string(buffered.size()));
    EXPECT_EQ(recorded[0].header("Content-Type"), "multipart/form-data; boundary=XyZ-boundary");

    // A file that became shorter after the body was made cannot be sent as announced.
    std::filesystem::resize_file(file, 1000);
    // The same request is sent again. Its length was fixed when the file had 716,800 bytes, and
    // only 1000 are left, so sending fails with encodingFailed instead of passing a short body off
    // as complete.
    const auto cut = HTTP::send(built);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().kind(), HTTPError::Kind::encodingFailed);
    EXPECT_TRUE(cut.error().reason().find("became shorter") != std::string::npos) << cut.error().reason();

    // Only regular files make a body.
    for (const std::filesystem::path& bad : {dir / "missing.mp4", dir.path()}) {
        // Both paths are refused when the step is made, before there is a request to send. The
        // second is an existing folder, so existence alone is not enough.
        EXPECT_FALSE(
            HTTP::multipartStream({HTTP::MultipartPart::fileOnDisk("file", "x", "video/mp4", bad)}, "B").has_value());
    }
}

TEST_F(HTTPSendTest, TypedReplies) {
    server.answer("GET", "/ok", Answer::json(200, {{"id", "abc"}}));
    server.answer("GET", "/bad", Answer::json(200, {{"name", "abc"}}));
    server.answer("GET", "/garbage", Answer::text(200, "{\"id\":"));
    server.answer("GET", "/err", Answer::json(200, {{"id", "abc"}, {"error", "quota"}}));
    server.answer("GET", "/gone", Answer::text(404, "nope"));

    EXPECT_EQ(HTTP::send<Reply>(request("/ok"))->id, "abc");
    // One body is valid JSON without the id and the other is cut off mid-object; both must surface
    // as the same kind of failure.
    for (const std::string path : {"/bad", "/garbage"}) {
        const auto failed = HTTP::send<Reply>(request(path));
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().kind(), HTTPError::Kind::decodingFailed);
        EXPECT_TRUE(failed.error().reason().starts_with("Failed to decode Reply: ")) << failed.error().reason();
    }
    // The status is judged before decoding, so the 404 keeps its body "nope" and does not become a
    // decoding failure.
    EXPECT_EQ(HTTP::send<Reply>(request("/gone")).error(), HTTPError::serverError(404, "nope"));

    // The error body wins even though the body also decodes as the expected reply.
    const auto error = HTTP::send<Reply, ErrorBody>(request("/err"));
    ASSERT_FALSE(error.has_value());
    EXPECT_EQ(error.error().kind(), HTTPError::Kind::serverResponseError);
    EXPECT_EQ(error.error().statusCode(), 200);
    // any_cast by value throws unless the stored type is exactly ErrorBody, so this also checks
    // that the decoded record itself is carried in the error.
    EXPECT_EQ(std::any_cast<ErrorBody>(error.error().error()).error, "quota");
    EXPECT_EQ(error.error().message(), "Server error (200): ErrorBody(error: quota)");
    EXPECT_EQ((HTTP::send<Reply, ErrorBody>(request("/ok"))->id), "abc");
    // This body has neither "error" nor "id": the error record does not match, and the decoding
    // failure of Reply is what gets reported.
    EXPECT_EQ((HTTP::send<Reply, ErrorBody>(request("/bad")).error().kind()), HTTPError::Kind::decodingFailed);
}

TEST_F(HTTPSendTest, OnlySuccessfulRepliesAreDecoded) {
    struct Case {
        Answer answer;
        HTTPError::Kind kind;
        // Set for failures that come from the status. Left empty for the decoding failure, where
        // the loop checks the reason text instead.
        std::optional<int> status;
    };
    const std::vector<Case> cases = {
        // A reply that failed is reported as such even when its body is the expected record.
        {Answer::json(401, {{"id", "abc"}}), HTTPError::Kind::authenticationFailed, 401},
        {Answer::json(500, {{"id", "abc"}}), HTTPError::Kind::serverError, 500},
        {Answer::empty(200), HTTPError::Kind::decodingFailed, std::nullopt},
    };
    for (const Case& c : cases) {
        server.answer("GET", "/reply", c.answer);
        const auto reply = HTTP::send<Reply>(request("/reply"));
        ASSERT_FALSE(reply.has_value()) << c.answer.status;
        EXPECT_EQ(reply.error().kind(), c.kind) << c.answer.status;
        if (c.status) {
            EXPECT_EQ(reply.error().statusCode(), c.status);
        } else {
            EXPECT_TRUE(reply.error().reason().starts_with("Failed to decode Reply: ")) << reply.error().reason();
        }
    }
}

TEST_F(HTTPSendTest, TransportFailures) {
    // Three seconds of silence against the one-second time-out used below leaves a clear margin
    // between the two.
    server.answer("GET", "/slow", Answer::text(200, "late").after(3s));
    server.answer("GET", "/drop", Answer::dropped(Drop::Reset));
    server.answer("GET", "/close", Answer::dropped(Drop::Close));
    StreamedBody truncated;
    truncated.size = 1 << 20;
    truncated.chunked = false;
    // Ends the connection after 1000 of 1,048,576 bytes. The caller must get an error and not the
    // partial body.
    truncated.dropAfter = 1000;
    server.answer("GET", "/truncated", Answer::streamed(truncated));

    EXPECT_EQ(HTTP::send(HTTP::timeout(1)(request("/slow"))), std::unexpected(HTTPError::requestTimeout()));
    EXPECT_EQ(HTTP::send(request("/drop")), std::unexpected(HTTPError::networkUnavailable()));
    EXPECT_EQ(HTTP::send(request("/close")), std::unexpected(HTTPError::networkUnavailable()));
    EXPECT_EQ(HTTP::send(request("/truncated")), std::unexpected(HTTPError::networkUnavailable()));
    // Nothing listens there once the server is gone.
    const std::string deadUrl = [] {
        FakeHttpServer gone;
        // The URL is copied out before the local server is destroyed, so the string stays valid
        // while its port is closed.
        return gone.baseUrl();
    }();
    EXPECT_EQ(HTTP::send(*HTTP::forURL(deadUrl + "/x")), std::unexpected(HTTPError::networkUnavailable()));
    URLRequest withoutURL;
    // A request that never got a URL is reported as an unavailable network, not as an invalid URL.
    EXPECT_EQ(HTTP::send(withoutURL), std::unexpected(HTTPError::networkUnavailable()));
}

TEST_F(HTTPSendTest, IdleTimeOutIsNotATotalTimeOut) {
    // Three seconds of steady trickle under a two-second time-out: never idle, so it completes. (The
    // time-out leaves room for a busy machine to be slow with the first byte.)
    StreamedBody trickle;
    trickle.size = 20 * 1024;
    trickle.chunkSize = 1024;
    // Twenty chunks of 1 KiB, 150 ms apart: each gap is far below the limit, although their sum
    // exceeds it.
    trickle.pauseBetweenChunks = 150ms;
    server.answer("GET", "/trickle", Answer::streamed(trickle));
    const auto body = HTTP::send(HTTP::timeout(2)(request("/trickle")));
    ASSERT_TRUE(body.has_value()) << body.error().message();
    EXPECT_EQ(*body, tamsel::testing::generatedBytes(0, trickle.size));
}

TEST_F(HTTPSendTest, CancellingEndsTheExchangeWithTaskCancelled) {
    server.answer("GET", "/slow", Answer::text(200, "late").after(30s));
    std::stop_source stop;
    std::jthread canceller([&] {
        // Makes sure the request has reached the server, so this half tests stopping an exchange
        // under way. The second half covers a token that was stopped beforehand.
        server.waitForRequests(1, 10s);
        stop.request_stop();
    });
    EXPECT_EQ(HTTP::send(request("/slow"), stop.get_token()), std::unexpected(HTTPError::taskCancelled()));

    std::stop_source already;
    already.request_stop();
    // Forgets the earlier request, so that the zero count below proves nothing was sent for a
    // token already stopped.
    server.clearRequests();
    EXPECT_EQ(HTTP::send(request("/slow"), already.get_token()), std::unexpected(HTTPError::taskCancelled()));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HTTPSendTest, RedirectsKeepCredentialsOnlyOnTheSameServer) {
    FakeHttpServer cdn;  // another port: another origin
    cdn.answer("GET", "/file", Answer::text(200, "from cdn"));
    // A relative Location is resolved against the server that sent it, so this redirect stays on
    // the same origin.
    server.answer("GET", "/moved", Answer::empty(302).withHeader("Location", "/here"));
    server.answer("GET", "/here", Answer::text(200, "same host"));
    server.answer("GET", "/away", Answer::empty(302).withHeader("Location", cdn.baseUrl() + "/file"));

    // Carries two credentials and one harmless header, so the tests can tell dropping credentials
    // from dropping every header.
    const auto signedRequest = [&](std::string_view path) {
        return HTTP::compose(HTTP::authBearer("tok"), HTTP::authHeader("secret", "x-goog-api-key"),
                             HTTP::header("Accept", "image/png"))(request(path));
    };
    EXPECT_EQ(HTTP::send(signedRequest("/moved")), Bytes("same host"));
    const auto here = server.requestsTo("GET", "/here");
    ASSERT_EQ(here.size(), 1u);
    EXPECT_EQ(here[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(here[0].header("x-goog-api-key"), "secret");

    EXPECT_EQ(HTTP::send(signedRequest("/away")), Bytes("from cdn"));
    const auto atCdn = cdn.requestsTo("GET", "/file");
    ASSERT_EQ(atCdn.size(), 1u);
    EXPECT_FALSE(atCdn[0].header("Authorization").has_value());
    EXPECT_FALSE(atCdn[0].header("x-goog-api-key").has_value());
    // Accept still arrives at the other origin; only the credentials are withheld there.
    EXPECT_EQ(atCdn[0].header("Accept"), "image/png");
}

TEST_F(HTTPSendTest, RedirectedPostsFollowTheStatusRules) {
    struct Case {
        int status;
        std::string method;
        std::string body;
    };
    // After 301, 302 and 303 the POST turns into a GET without a body, while 307 and 308 repeat
    // the method and the payload.
    const std::vector<Case> cases = {
        {301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""}, {307, "POST", "payload"}, {308, "POST", "payload"},
    };
    // Accepts whatever method arrives, so a wrongly chosen one still gets "done" and is caught by
    // the recorded method instead.
    server.answer(Route::exact(std::string(tamsel::testing::kAnyMethod), "/result"), Answer::text(200, "done"));
    for (const Case& c : cases) {
        server.clearRequests();
        server.answer("POST", "/submit", Answer::empty(c.status).withHeader("Location", "/result"));
        const auto built = HTTP::compose(HTTP::method("POST"), HTTP::body("payload"),
                                         HTTP::contentType("text/plain"))(request("/submit"));
        EXPECT_EQ(HTTP::send(built), Bytes("done")) << c.status;
        // Filtering by the expected method makes the count zero if the redirect was followed with
        // the other one.
        const auto result = server.requestsTo(c.method, "/result");
        ASSERT_EQ(result.size(), 1u) << c.status;
        EXPECT_EQ(result[0].body, c.body) << c.status;
    }
}

TEST_F(HTTPSendTest, EndlessRedirectsFail) {
    // The target redirects to itself, so the send ends only because the number of redirects
    // followed is limited.
    server.answer("GET", "/loop", Answer::empty(302).withHeader("Location", "/loop"));
    EXPECT_EQ(HTTP::send(request("/loop")), std::unexpected(HTTPError::networkUnavailable()));
}

TEST_F(HTTPSendTest, ResourceLimitBoundsTheWholeExchange) {
    // The replacement applies to the whole process. The original is put back before the result is
    // checked, so later tests get it even when this one fails.
    const auto original = HTTP::transport();
    HTTP::setTransport(std::make_shared<DefaultTransport>(DefaultTransport::Options{.resourceTimeout = 500ms}));
    StreamedBody trickle;
    trickle.size = 40 * 1024;
    trickle.chunkSize = 1024;
    // Forty chunks at 100 ms take about four seconds with data arriving steadily, so it is the 500
    // ms limit on the whole exchange that ends it, not an idle time-out.
    trickle.pauseBetweenChunks = 100ms;
    server.answer("GET", "/trickle", Answer::streamed(trickle));
    const auto result = HTTP::send(request("/trickle"));
    HTTP::setTransport(original);
    EXPECT_EQ(result, std::unexpected(HTTPError::requestTimeout()));
}

TEST_F(HTTPSendTest, TimeOutsCountFromTheLastByteAndScaleByTheTransportsFactor) {
    struct Case {
        const char* name;
        DefaultTransport::Options options;
        // In seconds, before the transport multiplies it by its timeScale.
        double timeout;
        Answer answer;
        // Nothing: the answer arrives.
        std::optional<URLError> failure;
    };
    StreamedBody trickle;
    trickle.size = 40 * 1024;
    trickle.chunkSize = 1024;
    trickle.pauseBetweenChunks = 150ms;
    const URLError timedOut{URLError::Code::timedOut, "The request timed out."};
    // With a scale of 0.01, 60 seconds become 0.6, less than the 2 second delay, so the request
    // times out; 300 become 3, more than the 1.5 second delay, so the answer arrives. In the last
    // row the 150 ms gaps stay under the scaled idle limit of 0.6 seconds, and it is the scaled 60
    // second resource limit that cuts off the six-second trickle.
    const std::vector<Case> cases = {
        // The body went out a moment ago, and nothing has come back since.
        {"silence after the body", {}, 0.5, Answer::text(200, "late").after(2s), timedOut},
        {"a minute at a hundredth", {.timeScale = 0.01}, 60, Answer::text(200, "late").after(2s), timedOut},
        {"five minutes at a hundredth",
         {.timeScale = 0.01},
         300,
         Answer::text(200, "in time").after(1500ms),
         std::nullopt},
        {"the whole transfer at a hundredth",
         {.resourceTimeout = 60s, .timeScale = 0.01},
         60,
         Answer::streamed(trickle),
         URLError{URLError::Code::timedOut, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("POST", "/work", c.answer);
        // Used directly and not through HTTP::send, so the test sees the URLError code and
        // description before they are mapped to an HTTPError, and the shared slot stays untouched.
        DefaultTransport transport(c.options);
        auto built = HTTP::compose(HTTP::method("POST"), HTTP::body(std::string(16 * 1024, 'x')),
                                   HTTP::contentType("text/plain"), HTTP::timeout(c.timeout))(request("/work"));
        const auto started = std::chrono::steady_clock::now();
        // The empty stop token can never be stopped, so only a time-out can end the exchange
        // early.
        const auto reply = transport.data(built, {});
        const auto took = std::chrono::steady_clock::now() - started;
        if (!c.failure) {
            ASSERT_TRUE(reply.has_value()) << reply.error().description;
            EXPECT_EQ(reply->response.http->statusCode, 200);
            continue;
        }
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error().code, c.failure->code) << reply.error().description;
        // An empty expected description means that only the code is compared, as in the resource
        // limit row.
        if (!c.failure->description.empty()) {
            EXPECT_EQ(reply.error().description, c.failure->description);
        }
        // A limit of well under a second ends the exchange well before the answer would come.
        EXPECT_LT(took, 1500ms);
    }
}

// A transport without a network: it returns what the test stored in its fields and counts its
// calls. A set failure affects data only; download does not look at it.
class ScriptedTransport final : public HTTPTransport {
public:
    std::expected<DataResponse, URLError> data(const URLRequest&, std::stop_token) override {
        ++calls;
        if (failure) {
            return std::unexpected(*failure);
        }
        return DataResponse{"body", response};
    }
    std::expected<DownloadResponse, URLError> download(const URLRequest&, const std::filesystem::path& folder,
                                                       std::stop_token) override {
        ++calls;
        // Written into the folder the caller names, as the transport's part of a download. Moving
        // or removing the file is left to HTTP::download.
        const auto location = folder / ".scripted-download";
        std::FILE* file = std::fopen(location.c_str(), "w");
        std::fputs("body", file);
        std::fclose(file);
        return DownloadResponse{location, response};
    }
    std::optional<URLError> failure;
    // Left at its default it has no HTTP part, which send and download must report as
    // invalidResponse.
    URLResponse response;
    int calls = 0;
};

// Saves the shared transport before each test and restores it afterwards. TearDown also runs after
// a failed ASSERT, so a scripted transport cannot leak into other tests.
class TransportSlotTest : public ::testing::Test {
protected:
    void SetUp() override { original = HTTP::transport(); }
    void TearDown() override { HTTP::setTransport(original); }
    std::shared_ptr<HTTPTransport> original;
};

TEST_F(TransportSlotTest, StartsAsDefaultAndTakesReplacements) {
    // Holds only if tests that ran earlier in the same process put the original transport back.
    EXPECT_NE(dynamic_cast<DefaultTransport*>(original.get()), nullptr);
    auto scripted = std::make_shared<ScriptedTransport>();
    HTTP::setTransport(scripted);
    EXPECT_EQ(HTTP::transport(), scripted);
    // Only has to be a well-formed URL; the scripted transport answers without contacting the
    // host.
    const URLRequest request = *HTTP::forURL("https://api.example.com/x");

    // A response of another protocol than HTTP.
    EXPECT_EQ(HTTP::send(request), std::unexpected(HTTPError::invalidResponse()));
    TempDir dir;
    EXPECT_EQ(HTTP::download(request, dir / "out.bin"), std::unexpected(HTTPError::invalidResponse()));
    // The scripted download did leave a file in this folder, so an empty folder proves that
    // HTTP::download removes it when it rejects the response.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // Time-outs and cancellation keep their own errors; the other codes listed, including unknown,
    // become networkUnavailable.
    const std::vector<std::pair<URLError::Code, HTTPError>> failures = {
        {URLError::Code::timedOut, HTTPError::requestTimeout()},
        {URLError::Code::cancelled, HTTPError::taskCancelled()},
        {URLError::Code::networkConnectionLost, HTTPError::networkUnavailable()},
        {URLError::Code::cannotFindHost, HTTPError::networkUnavailable()},
        {URLError::Code::unknown, HTTPError::networkUnavailable()},
    };
    for (const auto& [code, expected] : failures) {
        scripted->failure = URLError{code, "scripted"};
        EXPECT_EQ(HTTP::send(request), std::unexpected(expected));
    }
    // One send and one download with the response that is not HTTP, plus five scripted failures. A
    // hidden retry would raise the count.
    EXPECT_EQ(scripted->calls, 7);
}

}  // namespace
}  // namespace tolms
