#include "support/fake_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tamsel::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

httplib::Client clientFor(const FakeHttpServer& server) {
    httplib::Client client(server.baseUrl());
    client.set_url_encode(false);
    return client;
}

struct ScriptedCase {
    const char* name;
    Answer answer;
    int status;
    std::string contentType;
    std::string body;
};

TEST(FakeHttpServer, AnswersWithTheScriptedStatusHeadersAndBody) {
    const std::vector<ScriptedCase> cases = {
        {"json value", Answer::json(201, {{"id", "t-1"}}), 201, "application/json", R"({"id":"t-1"})"},
        {"json text", Answer::rawJson(422, R"({"error":{"code":7}})"), 422, "application/json",
         R"({"error":{"code":7}})"},
        {"text", Answer::text(503, "busy", "text/html"), 503, "text/html", "busy"},
        {"binary", Answer::text(200, std::string("\0\x01\xff", 3), "image/png"), 200, "image/png",
         std::string("\0\x01\xff", 3)},
        {"empty", Answer::empty(204), 204, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        server.answer("POST", "/v1/generate",
                      Answer(c.answer).withHeader("X-Request-Id", "abc").withHeader("Retry-After", "3"));

        auto client = clientFor(server);
        const auto res = client.Post("/v1/generate", "{}", "application/json");

        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->get_header_value("Content-Type"), c.contentType);
        EXPECT_EQ(res->get_header_value("X-Request-Id"), "abc");
        EXPECT_EQ(res->get_header_value("Retry-After"), "3");
        EXPECT_EQ(res->body, c.body);
    }
}

TEST(FakeHttpServer, UnscriptedRequestsGetARecognisable404AndAreRecorded) {
    FakeHttpServer server;
    server.answer("GET", "/known", Answer::text(200, "ok"));

    auto client = clientFor(server);
    const auto wrongPath = client.Get("/unknown");
    const auto wrongMethod = client.Delete("/known");

    ASSERT_TRUE(wrongPath);
    EXPECT_EQ(wrongPath->status, 404);
    EXPECT_EQ(wrongPath->body, std::string(FakeHttpServer::kUnscriptedBodyPrefix) + "GET /unknown");
    ASSERT_TRUE(wrongMethod);
    EXPECT_EQ(wrongMethod->status, 404);
    EXPECT_THAT(wrongMethod->body, StartsWith(std::string(FakeHttpServer::kUnscriptedBodyPrefix)));
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requestsTo("DELETE", "/known").size(), 1u);
}

TEST(FakeHttpServer, PicksTheMostSpecificMatchingRoute) {
    FakeHttpServer server;
    server.answer(Route::regex(std::string(kAnyMethod), "/v1/.*"), Answer::text(200, "regex any"));
    server.answer(Route::regex("GET", "/v1/tasks/[0-9]+"), Answer::text(200, "regex digits"));
    server.answer(Route::prefix("GET", "/v1/"), Answer::text(200, "short prefix"));
    server.answer(Route::prefix("GET", "/v1/tasks/"), Answer::text(200, "long prefix"));
    server.answer(Route::prefix(std::string(kAnyMethod), "/v1/tasks/"), Answer::text(200, "long prefix any"));
    server.answer("GET", "/v1/tasks/7", Answer::text(200, "exact"));
    server.answer(Route::regex("POST", "/v2/.*"), Answer::text(200, "first regex"));
    server.answer(Route::regex("POST", "/v2/x.*"), Answer::text(200, "latest regex"));

    struct Case {
        const char* method;
        const char* path;
        const char* body;
    };
    const Case cases[] = {
        {"GET", "/v1/tasks/7", "exact"},           {"GET", "/v1/tasks/8", "long prefix"},
        {"PUT", "/v1/tasks/8", "long prefix any"}, {"GET", "/v1/other", "short prefix"},
        {"PUT", "/v1/other", "regex any"},         {"POST", "/v2/xyz", "latest regex"},
        {"POST", "/v2/abc", "first regex"},
    };
    auto client = clientFor(server);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const auto res = client.send([&] {
            httplib::Request req;
            req.method = c.method;
            req.path = c.path;
            return req;
        }());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, c.body);
    }
}

TEST(FakeHttpServer, HeadRequestsUseTheGetScriptWithoutABody) {
    FakeHttpServer server;
    server.answer("GET", "/file", Answer::text(200, "0123456789", "video/mp4"));

    auto client = clientFor(server);
    const auto res = client.Head("/file");

    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Length"), "10");
    EXPECT_EQ(res->body, "");
}

TEST(FakeHttpServer, ASequenceAnswersInOrderThenRepeatsItsLastAnswer) {
    FakeHttpServer server;
    server.answerSequence(Route::exact("GET", "/v1/tasks/1"),
                          {Answer::json(200, {{"state", "queued"}}), Answer::json(200, {{"state", "running"}}),
                           Answer::json(200, {{"state", "done"}})});

    auto client = clientFor(server);
    std::vector<std::string> states;
    for (int i = 0; i < 5; ++i) {
        const auto res = client.Get("/v1/tasks/1");
        ASSERT_TRUE(res);
        states.push_back(nlohmann::json::parse(res->body).at("state"));
    }
    EXPECT_THAT(states, ElementsAre("queued", "running", "done", "done", "done"));

    server.answerSequence(Route::exact("GET", "/v1/tasks/1"), {Answer::empty(500), Answer::empty(200)});
    EXPECT_EQ(client.Get("/v1/tasks/1")->status, 500);
    EXPECT_EQ(client.Get("/v1/tasks/1")->status, 200);
}

TEST(FakeHttpServer, AHandlerAnswersFromTheRecordedRequest) {
    FakeHttpServer server;
    server.handle(Route::prefix("POST", "/echo/"), [](const RecordedRequest& r) {
        if (r.queryValue("fail")) throw std::runtime_error("scripted failure");
        return Answer::json(200, {{"path", r.path}, {"key", r.header("x-api-key").value_or("")}, {"in", r.json()}});
    });

    auto client = clientFor(server);
    const auto res = client.Post("/echo/a", {{"X-Api-Key", "k1"}}, R"({"n":1})", "application/json");
    const auto failed = client.Post("/echo/b?fail=1", "{}", "application/json");

    ASSERT_TRUE(res);
    EXPECT_EQ(nlohmann::json::parse(res->body),
              (nlohmann::json{{"path", "/echo/a"}, {"key", "k1"}, {"in", {{"n", 1}}}}));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_THAT(failed->body, HasSubstr("scripted failure"));
}

TEST(FakeHttpServer, RecordsEverythingTheClientSent) {
    FakeHttpServer server;
    server.answer(Route::prefix("PATCH", "/files/"), Answer::empty(200));

    auto client = clientFor(server);
    const auto res =
        client.Patch("/files/a%2Fb%20c?tag=x&tag=y&q=%C3%A9+1",
                     {{"Authorization", "Bearer t0k"}, {"X-Mixed-Case", "v"}}, R"({"name":"n"})", "application/json");
    ASSERT_TRUE(res);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, "PATCH");
    EXPECT_EQ(r.target, "/files/a%2Fb%20c?tag=x&tag=y&q=%C3%A9+1");
    EXPECT_EQ(r.path, "/files/a/b c");
    EXPECT_EQ(r.query.count("tag"), 2u);
    EXPECT_EQ(r.queryValue("q"), "\xC3\xA9 1");
    EXPECT_EQ(r.header("authorization"), "Bearer t0k");
    EXPECT_EQ(r.header("x-mixed-case"), "v");
    EXPECT_EQ(r.header("CONTENT-TYPE"), "application/json");
    EXPECT_FALSE(r.header("REMOTE_ADDR"));
    EXPECT_EQ(r.json(), (nlohmann::json{{"name", "n"}}));
}

// cpp-httplib on its own would answer 206 with a slice here and compress the text.
TEST(FakeHttpServer, SendsTheScriptedBodyWhateverRangeOrEncodingTheClientAsks) {
    FakeHttpServer server;
    const std::string body(4096, 'a');
    server.answer("GET", "/doc", Answer::text(200, body, "application/json"));

    auto client = clientFor(server);
    client.set_decompress(false);
    const auto res = client.Get("/doc", {{"Range", "bytes=0-9"}, {"Accept-Encoding", "gzip, br"}});

    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_FALSE(res->has_header("Content-Range"));
    EXPECT_EQ(res->body, body);
    EXPECT_EQ(server.requests().at(0).header("Range"), "bytes=0-9");
}

TEST(FakeHttpServer, RecordsMultipartUploadsBothRawAndAsParts) {
    FakeHttpServer server;
    server.answer("POST", "/upload", Answer::empty(200));

    // Bytes that look like a boundary line must stay inside the file.
    const std::string image = std::string("\x89PNG\r\n--\r\n\0", 12) + std::string(300'000, '\x7f');
    auto client = clientFor(server);
    const auto res = client.Post("/upload", httplib::MultipartFormDataItems{
                                                {"prompt", "a red fox", "", ""},
                                                {"image", image, "fox.png", "image/png"},
                                            });
    ASSERT_TRUE(res);

    const RecordedRequest r = server.requests().at(0);
    EXPECT_THAT(r.header("Content-Type").value_or(""), StartsWith("multipart/form-data; boundary="));
    EXPECT_THAT(r.body, HasSubstr("Content-Disposition: form-data; name=\"image\"; filename=\"fox.png\""));
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[0].name, "prompt");
    EXPECT_EQ(r.parts[0].content, "a red fox");
    EXPECT_FALSE(r.parts[0].filename);
    const FormPart* file = r.part("image");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filename, "fox.png");
    EXPECT_EQ(file->contentType, "image/png");
    EXPECT_EQ(file->content, image);
}

TEST(FakeHttpServer, ParsesHandWrittenMultipartStrictly) {
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
        std::vector<std::pair<std::string, std::optional<std::string>>> parts;  // name, filename
    };
    const std::vector<Case> cases = {
        {"quoted boundary, escaped quote, preamble",
         "multipart/form-data; boundary=\"b 1\"",
         "preamble\r\n--b 1\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\\\"b.png\"\r\n\r\nx\r\n"
         "--b 1\r\ncontent-disposition: form-data; name=n2\r\n\r\n\r\n--b 1--\r\n",
         {{"f", "a\"b.png"}, {"n2", std::nullopt}}},
        {"percent-encoded file name kept as sent",
         "multipart/form-data; boundary=zz",
         "--zz\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a%22b.png\"\r\n\r\nx\r\n--zz--",
         {{"f", "a%22b.png"}}},
        {"missing closing delimiter",
         "multipart/form-data; boundary=zz",
         "--zz\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx",
         {}},
        {"missing boundary parameter",
         "multipart/form-data",
         "--zz\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n--zz--",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        server.answer("POST", "/upload", Answer::empty(200));
        auto client = clientFor(server);
        ASSERT_TRUE(client.Post("/upload", c.body, c.contentType));

        const RecordedRequest r = server.requests().at(0);
        EXPECT_EQ(r.body, c.body);
        std::vector<std::pair<std::string, std::optional<std::string>>> parsed;
        for (const auto& p : r.parts) parsed.emplace_back(p.name, p.filename);
        EXPECT_EQ(parsed, c.parts);
    }
}

TEST(FakeHttpServer, AcceptsLargeUploadsOfAnyContentType) {
    struct Case {
        const char* contentType;
        std::size_t size;
    };
    // cpp-httplib alone refuses url-encoded forms over 8 KiB.
    const Case cases[] = {{"application/octet-stream", 12u << 20}, {"application/x-www-form-urlencoded", 100'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        FakeHttpServer server;
        server.answer("PUT", "/blob", Answer::empty(201));
        const std::string body = generatedBytes(0, c.size);

        auto client = clientFor(server);
        const auto res = client.Put("/blob", body, c.contentType);

        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 201);
        EXPECT_TRUE(server.requests().at(0).body == body);
    }
}

TEST(FakeHttpServer, StreamsAGeneratedBodyOfTheRequestedSize) {
    const std::uint64_t size = 5 * 1024 * 1024 + 3;
    for (const bool chunked : {true, false}) {
        SCOPED_TRACE(chunked ? "chunked" : "content-length");
        FakeHttpServer server;
        server.answer("GET", "/out.bin", Answer::streamed({.size = size, .chunked = chunked, .chunkSize = 100'000}));

        auto client = clientFor(server);
        const auto res = client.Get("/out.bin");

        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
        if (chunked) {
            EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
        } else {
            EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(size));
        }
        ASSERT_EQ(res->body.size(), size);
        EXPECT_TRUE(res->body == generatedBytes(0, size));
    }
}

TEST(FakeHttpServer, GeneratedBytesAgreeWithEveryOffsetAndDoNotRepeatShortly) {
    const std::string all = generatedBytes(0, 4096);
    for (std::uint64_t offset : {0u, 1u, 7u, 8u, 13u, 4000u}) {
        EXPECT_EQ(generatedBytes(offset, 50), all.substr(offset, 50));
        EXPECT_EQ(generatedByteAt(offset), static_cast<std::uint8_t>(all[offset]));
    }
    for (std::size_t period : {1u, 2u, 4u, 8u, 256u, 1024u}) {
        EXPECT_NE(all.substr(0, 1024), all.substr(period, 1024)) << period;
    }
}

TEST(FakeHttpServer, AStreamCutShortIsATransportErrorAfterTheDeliveredBytes) {
    for (const bool chunked : {true, false}) {
        SCOPED_TRACE(chunked ? "chunked" : "content-length");
        FakeHttpServer server;
        server.answer(
            "GET", "/out.bin",
            Answer::streamed({.size = 1'000'000, .chunked = chunked, .chunkSize = 10'000, .dropAfter = 250'000}));

        auto client = clientFor(server);
        std::string received;
        const auto res = client.Get("/out.bin", [&](const char* data, std::size_t length) {
            received.append(data, length);
            return true;
        });

        EXPECT_FALSE(res);
        EXPECT_EQ(res.error(), httplib::Error::Read);
        EXPECT_EQ(received.size(), 250'000u);
        EXPECT_TRUE(received == generatedBytes(0, received.size()));
    }
}

// What the peer of a raw socket sees after sending one request: the bytes received before the end
// of the stream, and the errno that ended it (0 for an orderly close).
struct RawExchange {
    std::string received;
    int error = 0;
};

RawExchange exchangeRaw(int port, std::string_view request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    RawExchange out;
    if (::connect(fd, reinterpret_cast<const ::sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        out.error = errno;
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                out.received.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            out.error = n < 0 ? errno : 0;
            break;
        }
    }
    ::close(fd);
    return out;
}

TEST(FakeHttpServer, ADroppedConnectionIsATransportErrorNotAnAnswer) {
    struct Case {
        Drop how;
        int endOfStreamErrno;
    };
    for (const Case c : {Case{Drop::Close, 0}, Case{Drop::Reset, ECONNRESET}}) {
        SCOPED_TRACE(c.how == Drop::Close ? "close" : "reset");
        FakeHttpServer server;
        server.answerSequence(Route::exact("POST", "/v1/generate"),
                              {Answer::dropped(c.how), Answer::dropped(c.how), Answer::text(200, "third")});

        auto client = clientFor(server);
        const auto dropped = client.Post("/v1/generate", "{}", "application/json");
        const RawExchange raw =
            exchangeRaw(server.port(), "POST /v1/generate HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}");
        const auto next = client.Post("/v1/generate", "{}", "application/json");

        EXPECT_FALSE(dropped);
        EXPECT_EQ(dropped.error(), httplib::Error::Read);
        EXPECT_EQ(raw.received, "");
        EXPECT_EQ(raw.error, c.endOfStreamErrno);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->body, "third");
        EXPECT_EQ(server.requestCount(), 3u);
    }
}

TEST(FakeHttpServer, ADelayedAnswerArrivesAfterItsDelay) {
    FakeHttpServer server;
    server.answer("GET", "/slow", Answer::text(200, "late").after(20ms));
    server.answer("GET", "/slower", Answer::text(200, "never").after(1h));

    auto client = clientFor(server);
    const auto late = client.Get("/slow");
    // The server cannot answer before its delay, so a short client time-out must always expire.
    client.set_read_timeout(100ms);
    const auto timedOut = client.Get("/slower");

    ASSERT_TRUE(late);
    EXPECT_EQ(late->body, "late");
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error(), httplib::Error::Read);
}

TEST(FakeHttpServer, ShutdownCutsADelayedRequestShortWithoutAnAnswer) {
    auto server = std::make_unique<FakeHttpServer>();
    server->answer("POST", "/v1/generate", Answer::text(200, "too late").after(1h));
    auto client = clientFor(*server);

    auto pending =
        std::async(std::launch::async, [&] { return client.Post("/v1/generate", "{}", "application/json"); });
    ASSERT_TRUE(server->waitForRequests(1, 30s));
    server.reset();

    const auto res = pending.get();
    EXPECT_FALSE(res);
}

TEST(FakeHttpServer, ServesManyRequestsAtOnce) {
    constexpr int kConcurrent = 20;
    FakeHttpServer server;
    std::mutex mutex;
    std::condition_variable allArrived;
    int arrived = 0;
    // Every handler holds its worker until all requests are inside, so this passes only if they
    // are all being served at the same time.
    server.handle(Route::exact("GET", "/together"), [&](const RecordedRequest&) {
        std::unique_lock lock(mutex);
        ++arrived;
        allArrived.notify_all();
        const bool all = allArrived.wait_for(lock, 30s, [&] { return arrived == kConcurrent; });
        return all ? Answer::empty(200) : Answer::empty(500);
    });

    std::vector<std::future<int>> results;
    for (int i = 0; i < kConcurrent; ++i) {
        results.push_back(std::async(std::launch::async, [&] {
            auto client = clientFor(server);
            const auto res = client.Get("/together");
            return res ? res->status : -1;
        }));
    }
    for (auto& r : results) EXPECT_EQ(r.get(), 200);
}

TEST(FakeHttpServer, WaitForRequestsSeesRequestsFromOtherThreads) {
    FakeHttpServer server;
    EXPECT_FALSE(server.waitForRequests(1, 1ms));

    std::thread caller([&] {
        auto client = clientFor(server);
        for (int i = 0; i < 3; ++i) client.Get("/ping");
    });
    EXPECT_TRUE(server.waitForRequests(3, 30s));
    caller.join();
    EXPECT_EQ(server.requestCount(), 3u);

    server.clearRequests();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace tamsel::testing
