#include "accounts/request_helpers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>

#include "accounts/service_test_support.hpp"
#include "platform/json_record.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::accounts {
namespace {

using namespace std::chrono_literals;
using tamsel::testing::Answer;
using tamsel::testing::Drop;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::TempDir;
using tolms::URLError;
using tolms::URLRequest;

struct Stamp {
    std::string id;
    std::chrono::system_clock::time_point at;

    static std::expected<Stamp, platform::JsonError> fromJson(const platform::JsonValue& value) {
        auto object = value.object();
        if (!object) {
            return std::unexpected(object.error());
        }
        Stamp stamp;
        return tolms::JsonFields(*object).required("id", stamp.id).required("at", stamp.at).result(stamp);
    }
};

struct Body {
    std::string name;
    double amount = 0;
    friend constexpr auto jsonFields(std::type_identity<Body>) {
        using platform::field;
        return std::tuple{field("name", &Body::name), field("amount", &Body::amount)};
    }
};

TEST(RequestHelpersTest, MakeRequestBuildsAPlainGet) {
    const auto request = makeRequest("https://api.example.com/api/coupon/me");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->url->absoluteString(), "https://api.example.com/api/coupon/me");
    EXPECT_EQ(request->method(), "GET");
    EXPECT_TRUE(request->headers.empty());
    EXPECT_EQ(request->body, nullptr);
    EXPECT_EQ(request->timeoutInterval, 60.0);

    for (const std::string_view text : std::initializer_list<std::string_view>{"", "not a url", "https://exa mple.com/",
                                                                               std::string_view("http://a\0b", 10)}) {
        EXPECT_EQ(makeRequest(text), std::unexpected(ServiceError::invalidUrl())) << text;
    }
}

TEST(RequestHelpersTest, OnlyAPositiveNumberScalesTheTimeOuts) {
    const std::pair<const char*, double> cases[] = {
        {nullptr, 1.0}, {"", 1.0},    {"0.05", 0.05}, {"2", 2.0},     {"0", 1.0},
        {"-0.5", 1.0},  {"inf", 1.0}, {"nan", 1.0},   {"0.05s", 1.0}, {" 0.05", 1.0},
    };
    for (const auto& [text, scale] : cases) {
        EXPECT_EQ(timeoutScaleFrom(text), scale) << (text ? text : "(none)");
    }
}

TEST(RequestHelpersTest, AResultIsWaitedForLongerThanAQuickReply) {
    // A hundredth of the real limits: a quick reply may keep back 0.6 s, a result 3 s.
    FakeHttpServer server;
    const ServiceLoader loader =
        ServiceLoader::withTimeScale(0.01, std::make_shared<testing::AlwaysOnline>(), platform::Clock::real());
    struct Case {
        const char* name;
        bool forResult;
        std::chrono::milliseconds delay;
        bool arrives;
    };
    const Case cases[] = {
        {"a quick reply in time", false, 100ms, true},
        {"a quick reply kept back", false, 1500ms, false},
        {"a result later than a quick reply", true, 1500ms, true},
        {"a result that never comes", true, 30s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("GET", "/work", Answer::text(200, "done").after(c.delay));
        URLRequest request = *makeRequest(server.baseUrl() + "/work");
        if (c.forResult) {
            request = waitingForResult(std::move(request));
        }
        const auto reply = loader.data(request, {});
        if (c.arrives) {
            ASSERT_TRUE(reply.has_value()) << reply.error().description;
            EXPECT_EQ(reply->body, "done");
        } else {
            ASSERT_FALSE(reply.has_value());
            EXPECT_EQ(reply.error().code, URLError::Code::timedOut) << reply.error().description;
        }
    }
}

TEST(RequestHelpersTest, HeadersAndJsonBodyReplaceEarlierValues) {
    URLRequest request = *makeRequest("https://api.example.com/x");
    request = withHeader(std::move(request), "Content-Type", "text/plain");
    request = withHeader(std::move(request), "X-Token", "a");
    request = withHeader(std::move(request), "x-token", "b");
    EXPECT_EQ(request.headers.value("X-TOKEN"), "b");

    const auto encoded = chain(request, {jsonBody(Body{"pass", 2.5})});
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(*encoded->body, R"({"name":"pass","amount":2.5})");
    int contentTypes = 0;
    for (const auto& [name, value] : encoded->headers.entries()) {
        if (tolms::equalsIgnoringAsciiCase(name, "content-type")) {
            ++contentTypes;
            EXPECT_EQ(value, "application/json");
        }
    }
    EXPECT_EQ(contentTypes, 1);
}

struct MediaBody {
    std::string name;
    tolms::InlineMedia image;
    friend constexpr auto jsonFields(std::type_identity<MediaBody>) {
        using platform::field;
        return std::tuple{field("name", &MediaBody::name), field("image", &MediaBody::image)};
    }
};

std::string streamed(const tolms::BodyStream& stream) {
    tolms::BodyStream::Reader reader(stream);
    std::string text;
    char buffer[7];
    while (const auto read = reader.read(buffer, sizeof buffer)) {
        if (*read == 0) break;
        text.append(buffer, *read);
    }
    return text;
}

TEST(RequestHelpersTest, MediaMadeFromBytesAreEncodedWhileTheBodyIsSent) {
    const auto bytes = std::make_shared<const std::string>("\x89PNG/\xff\xfe");
    const auto encoded = chain(makeRequest("https://api.example.com/x"),
                               {jsonBody(MediaBody{"pass", tolms::InlineMedia::dataURL("image/png", bytes)})});
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(encoded->body, nullptr) << "no text of the body is held";
    ASSERT_NE(encoded->bodyStream, nullptr);
    EXPECT_EQ(streamed(*encoded->bodyStream), R"({"name":"pass","image":"data:image\/png;base64,iVBORy\/\/\/g=="})");
    EXPECT_EQ(encoded->bodyStream->size(), streamed(*encoded->bodyStream).size());
    EXPECT_EQ(encoded->headers.value("content-type"), "application/json");

    // Media given as text are written into the text, as before.
    const auto text = chain(makeRequest("https://api.example.com/x"), {jsonBody(MediaBody{"pass", "AAE="})});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->bodyStream, nullptr);
    EXPECT_EQ(*text->body, R"({"name":"pass","image":"AAE="})");
}

TEST(RequestHelpersTest, UnencodableBodyStopsTheChain) {
    bool laterStepRan = false;
    const auto result = chain(makeRequest("https://api.example.com/x"), {
                                                                            jsonBody(Body{"pass", std::nan("")}),
                                                                            [&](URLRequest request) -> ServiceRequest {
                                                                                laterStepRan = true;
                                                                                return request;
                                                                            },
                                                                        });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ServiceError::Kind::encodingError);
    EXPECT_FALSE(result.error().detail().empty());
    EXPECT_FALSE(laterStepRan);
    EXPECT_EQ(chain(makeRequest(""), {jsonBody(Body{})}), std::unexpected(ServiceError::invalidUrl()));
}

class SendAndDecodeTest : public ::testing::Test {
protected:
    URLRequest request(std::string_view path) { return *makeRequest(server.baseUrl() + std::string(path)); }
    std::expected<Stamp, ServiceError> send(std::string_view path) {
        return sendAndDecode<Stamp>(request(path), {}, loader);
    }

    FakeHttpServer server;
    ServiceLoader loader = testing::directLoader();
};

TEST_F(SendAndDecodeTest, StatusDecidesBeforeTheBodyIsRead) {
    const std::string body = R"({"id":"a","at":"2024-05-01T10:00:00Z"})";
    const std::pair<int, std::optional<ServiceError>> rows[] = {
        {200, std::nullopt},
        {299, std::nullopt},
        {300, ServiceError::unexpectedStatus(300)},
        {399, ServiceError::unexpectedStatus(399)},
        {400, ServiceError::clientError(400)},
        {404, ServiceError::clientError(404)},
        {499, ServiceError::clientError(499)},
        {500, ServiceError::serverError(500)},
        {599, ServiceError::serverError(599)},
        {600, ServiceError::unexpectedStatus(600)},
    };
    for (const auto& [status, expected] : rows) {
        SCOPED_TRACE(status);
        server.answer("GET", "/stamp", Answer::rawJson(status, body));
        const auto result = send("/stamp");
        if (expected) {
            EXPECT_EQ(result, std::unexpected(*expected));
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(result->id, "a");
            EXPECT_EQ(result->at, std::chrono::sys_seconds(std::chrono::seconds(1714557600)));
        }
    }
}

TEST_F(SendAndDecodeTest, UndecodableBodiesCarryTheirText) {
    server.answer("GET", "/empty", Answer::text(200, ""));
    const auto empty = send("/empty");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().kind(), ServiceError::Kind::decodeError);
    EXPECT_EQ(empty.error().responseBody(), "");
    EXPECT_FALSE(empty.error().detail().empty());

    server.answer("GET", "/binary", Answer::text(200, "\xff\xfe{", "application/octet-stream"));
    const auto binary = send("/binary");
    ASSERT_FALSE(binary.has_value());
    EXPECT_EQ(binary.error().kind(), ServiceError::Kind::decodeError);
    EXPECT_EQ(binary.error().responseBody(), std::nullopt);

    const std::string numericDate = R"({"id":"a","at":1714557600})";
    server.answer("GET", "/numeric", Answer::rawJson(200, numericDate));
    const auto numeric = send("/numeric");
    ASSERT_FALSE(numeric.has_value());
    EXPECT_EQ(numeric.error().kind(), ServiceError::Kind::decodeError);
    EXPECT_EQ(numeric.error().responseBody(), numericDate);

    server.answer("GET", "/offset", Answer::rawJson(200, R"({"id":"a","at":"2024-05-01T12:00:00+02:00"})"));
    EXPECT_EQ(send("/offset")->at, std::chrono::sys_seconds(std::chrono::seconds(1714557600)));
}

TEST_F(SendAndDecodeTest, TransferFailuresAreNetworkErrors) {
    server.answer("GET", "/drop", Answer::dropped(Drop::Reset));
    EXPECT_EQ(send("/drop"), std::unexpected(ServiceError::networkError()));

    std::stop_source stop;
    stop.request_stop();
    server.answer("GET", "/slow", Answer::rawJson(200, R"({"id":"a","at":"2024-05-01T10:00:00Z"})").after(2s));
    EXPECT_EQ(sendAndDecode<Stamp>(request("/slow"), stop.get_token(), loader),
              std::unexpected(ServiceError::networkError()));

    int port = 0;
    {
        FakeHttpServer gone;
        port = gone.port();
    }
    const auto closed =
        sendAndDecode<Stamp>(*makeRequest("http://127.0.0.1:" + std::to_string(port) + "/x"), {}, loader);
    EXPECT_EQ(closed, std::unexpected(ServiceError::networkError()));
}

TEST_F(SendAndDecodeTest, FetchDataLeavesOnlyAcceptedBodies) {
    const TempDir temp;
    ASSERT_EQ(setenv("TMPDIR", temp.path().c_str(), 1), 0);
    server.answer("GET", "/media", Answer::text(200, "video bytes", "video/mp4"));
    server.answer("GET", "/missing", Answer::text(404, "not here"));

    const auto file = fetchData(request("/media"), {}, loader);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    EXPECT_EQ(file->parent_path(), temp.path());
    EXPECT_EQ(temp.readFile(file->filename()), "video bytes");
    std::filesystem::remove(*file);

    EXPECT_EQ(fetchData(request("/missing"), {}, loader), std::unexpected(ServiceError::clientError(404)));
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    unsetenv("TMPDIR");
}

// A transport that fails with "cannot connect" a given number of times, then answers 200.
class FlakyTransport final : public tolms::HTTPTransport {
public:
    explicit FlakyTransport(int failures) : failures_(failures) {}

    std::expected<tolms::DataResponse, URLError> data(const URLRequest& request, std::stop_token) override {
        ++attempts;
        if (failures_-- > 0) {
            return std::unexpected(URLError{URLError::Code::cannotConnectToHost, "no route"});
        }
        tolms::HTTPURLResponse response;
        response.url = request.url;
        response.statusCode = 200;
        return tolms::DataResponse{R"({"id":"back","at":"2024-05-01T10:00:00Z"})",
                                   tolms::URLResponse::fromHTTP(response)};
    }
    std::expected<tolms::DownloadResponse, URLError> download(const URLRequest&, const std::filesystem::path&,
                                                              std::stop_token) override {
        return std::unexpected(URLError{URLError::Code::cannotConnectToHost, "no route"});
    }

    std::atomic<int> attempts{0};

private:
    std::atomic<int> failures_;
};

class SwitchableConnectivity final : public Connectivity {
public:
    bool isNetworkAvailable() const override { return online.load(); }
    std::atomic<bool> online{false};
};

class WaitingForConnectivityTest : public ::testing::Test {
protected:
    std::shared_ptr<FlakyTransport> transport = std::make_shared<FlakyTransport>(1);
    std::shared_ptr<SwitchableConnectivity> connectivity = std::make_shared<SwitchableConnectivity>();
    platform::ManualClock clock;
    ServiceLoader loader{transport, connectivity, clock, {}};
    URLRequest request = *makeRequest("https://api.example.com/api/coupon/me");
};

TEST_F(WaitingForConnectivityTest, AnOfflineRequestWaitsForTheNetworkAndIsSentAgain) {
    std::expected<Stamp, ServiceError> result = std::unexpected(ServiceError::notSet());
    std::jthread worker([&] { result = sendAndDecode<Stamp>(request, {}, loader); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(5min);
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(transport->attempts, 1);
    connectivity->online = true;
    clock.advance(1s);
    worker.join();
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->id, "back");
    EXPECT_EQ(transport->attempts, 2);
}

TEST_F(WaitingForConnectivityTest, TheWaitEndsWithTheResourceTimeOut) {
    std::expected<Stamp, ServiceError> result = std::unexpected(ServiceError::notSet());
    std::jthread worker([&] { result = sendAndDecode<Stamp>(request, {}, loader); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(9min);
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(61s);
    worker.join();
    EXPECT_EQ(result, std::unexpected(ServiceError::networkError()));
    EXPECT_EQ(transport->attempts, 1);
}

TEST_F(WaitingForConnectivityTest, AStopEndsTheWait) {
    std::stop_source stop;
    std::expected<Stamp, ServiceError> result = std::unexpected(ServiceError::notSet());
    std::jthread worker([&] { result = sendAndDecode<Stamp>(request, stop.get_token(), loader); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    stop.request_stop();
    worker.join();
    EXPECT_EQ(result, std::unexpected(ServiceError::networkError()));
}

TEST_F(WaitingForConnectivityTest, OnlineFailuresAndLocalServersFailAtOnce) {
    connectivity->online = true;
    EXPECT_EQ(sendAndDecode<Stamp>(request, {}, loader), std::unexpected(ServiceError::networkError()));
    connectivity->online = false;
    transport = std::make_shared<FlakyTransport>(1);
    ServiceLoader local{transport, connectivity, clock, {}};
    EXPECT_EQ(sendAndDecode<Stamp>(*makeRequest("http://127.0.0.1:9/x"), {}, local),
              std::unexpected(ServiceError::networkError()));
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

}  // namespace
}  // namespace tamsel::accounts
