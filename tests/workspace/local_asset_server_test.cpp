#include "workspace/local_asset_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/logger.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::workspace {
namespace {

namespace fs = std::filesystem;
using platform::LogCapture;
using platform::LogLevel;
using testing::TempDir;

// A socket listening on 127.0.0.1, holding a port the way another process would.
class OccupiedPort {
public:
    OccupiedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
        socklen_t length = sizeof(address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~OccupiedPort() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A port that was free a moment ago.
std::uint16_t freePort() {
    return OccupiedPort().port();
}

std::string bytesOfSize(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

class LocalAssetServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        video = bytesOfSize(3 * 1024 * 1024 + 17);
        workspace.writeFile("assets/clip.mp4", video);
        workspace.writeFile("assets/a.png", "png bytes");
        workspace.writeFile("assets/a..b.png", "dots");
        workspace.writeFile("assets/my file #1 é?.png", "spaced");
        workspace.writeFile("assets/empty.txt", "");
        workspace.writeFile("assets/sub/inner.png", "inner");
        workspace.writeFile("secret.txt", "outside");
        fs::create_symlink(workspace / "secret.txt", workspace / "assets/link.txt");
        fs::create_symlink("sub/inner.png", workspace / "assets/inner-link.png");
        ASSERT_EQ(::mkfifo((workspace / "assets/pipe.png").c_str(), 0600), 0);
        ASSERT_TRUE(server.start(workspace.path()).has_value());
        client_.emplace("127.0.0.1", server.port());
        client_->set_url_encode(false);
    }

    // `path` under this run's key, as the page's addresses have it.
    std::string keyed(std::string_view path) const {
        const std::string base = server.addresses().base();
        return base.substr(base.find('/', std::string_view("http://").size())) + std::string(path);
    }
    httplib::Result get(const std::string& path, httplib::Headers headers = {}) {
        return client().Get(keyed(path), headers);
    }

    TempDir workspace;
    std::string video;
    LocalAssetServer server{{freePort()}};
    std::optional<httplib::Client> client_;
    httplib::Client& client() { return *client_; }
};

TEST_F(LocalAssetServerTest, AnswersEachRoute) {
    struct Case {
        std::string method;
        std::string path;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"GET", "/assets/a.png", 200, "png bytes"},
        {"GET", "/ASSETS/a.png", 200, "png bytes"},
        {"GET", "/assets/sub/inner.png", 200, "inner"},
        {"GET", "/assets/inner-link.png", 200, "inner"},
        // Nobody writes to it: a server that waited for a writer would never answer.
        {"GET", "/assets/pipe.png", 404, ""},
        {"GET", "/assets/my%20file%20%231%20%C3%A9%3F.png", 200, "spaced"},
        {"GET", "/assets/empty.txt", 200, ""},
        {"GET", "/assets/missing.png", 404, ""},
        {"GET", "/assets/sub", 404, ""},
        {"GET", "/index.html", 404, ""},
        {"GET", "/", 404, ""},
        {"POST", "/assets/a.png", 405, ""},
        {"PUT", "/assets/a.png", 405, ""},
        {"DELETE", "/anything", 405, ""},
        {"OPTIONS", "/assets/a.png", 405, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        httplib::Request request;
        request.method = c.method;
        request.path = keyed(c.path);
        const auto result = client().send(request);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(result->body, c.body);
        }
    }
}

TEST_F(LocalAssetServerTest, RedirectsTheBareFolderAndListsFolders) {
    auto redirect = get("/assets");
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->status, 301);
    EXPECT_EQ(redirect->get_header_value("Location"), keyed("/assets/"));

    auto listing = get("/assets/");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->status, 200);
    EXPECT_EQ(listing->get_header_value("Cache-Control"), "max-age=3600");
    EXPECT_THAT(listing->body, ::testing::HasSubstr("href=\"a.png\""));
    EXPECT_THAT(listing->body, ::testing::HasSubstr("href=\"my%20file%20%231%20%C3%A9%3F.png\""));
    EXPECT_THAT(listing->body, ::testing::HasSubstr("href=\"sub/\""));

    auto inner = get("/assets/sub/");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->status, 200);
    EXPECT_THAT(inner->body, ::testing::HasSubstr("inner.png"));

    for (const char* path : {"/assets/missing/", "/assets/a.png/", "/assets/..%2F/", "/assets/%2Fetc/"}) {
        SCOPED_TRACE(path);
        auto missing = get(path);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404);
    }
}

TEST_F(LocalAssetServerTest, RefusesPathsThatLeaveTheAssetsFolder) {
    struct Case {
        std::string path;
        int status;
    };
    const Case cases[] = {
        {"/assets/../secret.txt", 400},
        {"/assets/%2E%2E/secret.txt", 400},
        {"/assets/%252E%252E/secret.txt", 400},
        {"/assets/sub/..%2F..%2Fsecret.txt", 400},
        {"/assets/a..b.png", 400},
        {"/assets//etc/passwd", 404},
        {"/assets/%2Fetc%2Fpasswd", 404},
        {"/assets/link.txt", 404},
        {"/assets/a%0Ab.png", 400},
        {"/assets/a%0Db.png", 400},
        {"/assets/a%E2%80%A8b.png", 400},
        {"/assets/%25zz.png", 400},
        {"/assets/%25FF.png", 400},
        {"/assets/" + std::string(4096, 'a'), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 60));
        auto result = get(c.path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_THAT(result->body, ::testing::Not(::testing::HasSubstr("outside")));
    }
}

TEST_F(LocalAssetServerTest, AnswersByteRangesForSeeking) {
    const auto size = video.size();
    struct Case {
        std::string range;
        std::size_t first;
        std::size_t last;
    };
    const Case cases[] = {
        {"bytes=0-99", 0, 99},
        {"bytes=1000000-1000009", 1000000, 1000009},
        {"bytes=-10", size - 10, size - 1},
        {"bytes=3000000-", 3000000, size - 1},
        {"bytes=3145000-99999999", 3145000, size - 1},
        {"bytes=-99999999", 0, size - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto result = get("/assets/clip.mp4", {{"Range", c.range}});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 206);
        EXPECT_EQ(result->get_header_value("Content-Range"), fmt::format("bytes {}-{}/{}", c.first, c.last, size));
        EXPECT_EQ(result->get_header_value("Content-Type"), "video/mp4");
        EXPECT_TRUE(result->body == video.substr(c.first, c.last - c.first + 1));
    }

    auto whole = get("/assets/clip.mp4");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_TRUE(whole->body == video);

    for (const std::string& range :
         {fmt::format("bytes={}-", size), fmt::format("bytes={}-{}", size + 5, size + 9), std::string("bytes=-0")}) {
        SCOPED_TRACE(range);
        auto refused = get("/assets/clip.mp4", {{"Range", range}});
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 416);
        EXPECT_EQ(refused->get_header_value("Content-Range"), fmt::format("bytes */{}", size));
    }
    // A header that is no valid range request is ignored: the whole file, as without it.
    for (const std::string range : {"bytes=5-3", "items=0-1", "bytes=0-1,5-3", "bytes=abc", "bytes="}) {
        SCOPED_TRACE(range);
        auto ignored = get("/assets/clip.mp4", {{"Range", range}});
        ASSERT_TRUE(ignored);
        EXPECT_EQ(ignored->status, 200);
        EXPECT_FALSE(ignored->has_header("Content-Range"));
        EXPECT_EQ(ignored->get_header_value("Content-Type"), "video/mp4");
        EXPECT_TRUE(ignored->body == video);
    }
    auto ignoredHead = client().Head(keyed("/assets/a.png"), {{"Range", "bytes=5-3"}});
    ASSERT_TRUE(ignoredHead);
    EXPECT_EQ(ignoredHead->status, 200);
    EXPECT_EQ(ignoredHead->get_header_value("Content-Length"), "9");
    auto ignoredMissing = get("/assets/missing.png", {{"Range", "items=0-1"}});
    ASSERT_TRUE(ignoredMissing);
    EXPECT_EQ(ignoredMissing->status, 404);

    auto emptyFile = get("/assets/empty.txt", {{"Range", "bytes=0-9"}});
    ASSERT_TRUE(emptyFile);
    EXPECT_EQ(emptyFile->status, 416);

    // The connection stays usable after a refused range.
    auto after = get("/assets/a.png", {{"Range", "bytes=0-2"}});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 206);
    EXPECT_EQ(after->body, "png");
}

// The page's web view sends the requests of a connection one after another, and may send the next
// before the answer to the last has arrived: each answer must hold exactly its own bytes, whether
// they come from memory, from the file by the kernel, or as several ranges of one file.
TEST_F(LocalAssetServerTest, AnswersRequestsSentTogetherOnOneConnectionInTurn) {
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    timeval limit{.tv_sec = 60, .tv_usec = 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.port());
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto host = fmt::format("Host: localhost:{}\r\n", server.port());
    const std::string requests = "GET " + keyed("/assets/clip.mp4") + " HTTP/1.1\r\n" + host +
                                 "Range: bytes=0-9,1000000-1000009\r\n\r\n" + "GET " + keyed("/assets/a.png") +
                                 " HTTP/1.1\r\n" + host + "\r\n" + "GET " + keyed("/assets/clip.mp4") +
                                 " HTTP/1.1\r\n" + host + "\r\n" + "GET " + keyed("/assets/clip.mp4") +
                                 " HTTP/1.1\r\n" + host + "Range: bytes=-5\r\n" + "Connection: close\r\n\r\n";
    ASSERT_EQ(::send(client, requests.data(), requests.size(), MSG_NOSIGNAL), static_cast<ssize_t>(requests.size()));
    std::string received;
    std::array<char, 65536> chunk;
    for (ssize_t got; (got = ::recv(client, chunk.data(), chunk.size(), 0)) > 0;) received.append(chunk.data(), got);
    ::close(client);

    struct Answer {
        int status;
        std::string body;
    };
    std::vector<Answer> answers;
    std::size_t at = 0;
    while (at < received.size()) {
        const auto headEnd = received.find("\r\n\r\n", at);
        ASSERT_NE(headEnd, std::string::npos) << received.substr(at, 200);
        const std::string head = received.substr(at, headEnd - at);
        std::smatch length;
        ASSERT_TRUE(std::regex_search(head, length, std::regex("Content-Length: (\\d+)"))) << head;
        const auto size = std::stoul(length[1]);
        ASSERT_LE(headEnd + 4 + size, received.size()) << head;
        answers.push_back({std::stoi(head.substr(9, 3)), received.substr(headEnd + 4, size)});
        at = headEnd + 4 + size;
    }
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].status, 206);
    // Each part holds its own bytes. (httplib gives the parts of a file it sends in pieces a total
    // length of 0; no browser asks a media file for several ranges at once.)
    for (const auto& [first, last] : {std::pair{0, 9}, std::pair{1000000, 1000009}}) {
        EXPECT_TRUE(std::regex_search(answers[0].body,
                                      std::regex(fmt::format("Content-Range: bytes {}-{}/\\d+\r\n\r\n", first, last))));
        EXPECT_THAT(answers[0].body, ::testing::HasSubstr("\r\n\r\n" + video.substr(first, last - first + 1) + "\r\n"));
    }
    EXPECT_EQ(answers[1].status, 200);
    EXPECT_EQ(answers[1].body, "png bytes");
    EXPECT_EQ(answers[2].status, 200);
    EXPECT_TRUE(answers[2].body == video);
    EXPECT_EQ(answers[3].status, 206);
    EXPECT_EQ(answers[3].body, video.substr(video.size() - 5));
}

// Connections that wait for their next request, as the web view keeps them, hold nothing that the
// next request needs: it is answered at once however many wait, and one left idle past the
// keep-alive time is ended.
TEST_F(LocalAssetServerTest, ConnectionsThatWaitHoldNoOneElsesAnswer) {
    const auto connect = [&] {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(server.port());
        EXPECT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        timeval limit{.tv_sec = 20, .tv_usec = 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return socket;
    };
    std::vector<int> waiting;
    for (int i = 0; i < 100; ++i) waiting.push_back(connect());
    // One of them has had an answer already and waits as the web view's connections do.
    const std::string request =
        "GET " + keyed("/assets/a.png") + " HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) + "\r\n\r\n";
    ASSERT_EQ(::send(waiting.front(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    std::array<char, 4096> chunk;
    ASSERT_GT(::recv(waiting.front(), chunk.data(), chunk.size(), 0), 0);

    // Well within the keep-alive time, which a request queued behind the waiting ones would need.
    client().set_connection_timeout(3);
    client().set_read_timeout(3);
    const auto answered = get("/assets/a.png");
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->body, "png bytes");

    // Ended by the server: the read sees the end of the stream rather than its own time limit.
    for (const int socket : {waiting.front(), waiting.back()}) {
        EXPECT_EQ(::recv(socket, chunk.data(), chunk.size(), 0), 0);
    }
    for (const int socket : waiting) ::close(socket);
}

TEST_F(LocalAssetServerTest, HeadAnswersLikeGetWithoutBody) {
    auto result = client().Head(keyed("/assets/clip.mp4"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(video.size()));
    EXPECT_TRUE(result->body.empty());
}

// The web view keeps what it was given with its validators and asks again with them; a version it
// has is answered without the file, and a file rewritten since is sent whole again.
TEST_F(LocalAssetServerTest, AnswersConditionalRequestsByTheFilesVersion) {
    const auto first = get("/assets/a.png");
    ASSERT_TRUE(first);
    const auto tag = first->get_header_value("ETag");
    const auto date = first->get_header_value("Last-Modified");
    EXPECT_THAT(tag, ::testing::MatchesRegex("\"[0-9a-f]+-[0-9a-f]+-[0-9a-f]+\""));
    EXPECT_THAT(date, ::testing::MatchesRegex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} GMT"));

    struct Case {
        std::string name;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"its tag", {{"If-None-Match", tag}}, 304},
        {"its tag, weak", {{"If-None-Match", "W/" + tag}}, 304},
        {"its tag in a list", {{"If-None-Match", "\"other\" , " + tag + " "}}, 304},
        {"any tag", {{"If-None-Match", "*"}}, 304},
        {"another tag", {{"If-None-Match", "\"other\""}}, 200},
        {"a tag cut short", {{"If-None-Match", tag.substr(0, tag.size() - 2) + "\""}}, 200},
        {"its date", {{"If-Modified-Since", date}}, 304},
        {"another date", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}, 200},
        // The tag decides when both are given.
        {"another tag with its date", {{"If-None-Match", "\"other\""}, {"If-Modified-Since", date}}, 200},
        {"its tag with a range", {{"If-None-Match", tag}, {"Range", "bytes=0-2"}}, 304},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = get("/assets/a.png", c.headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->get_header_value("ETag"), tag);
        EXPECT_EQ(result->body, c.status == 304 ? "" : "png bytes");
    }

    // Rewritten in place, with as many bytes, within the same second.
    workspace.writeFile("assets/a.png", "PNG BYTES");
    const auto again = get("/assets/a.png", {{"If-None-Match", tag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(again->body, "PNG BYTES");
    EXPECT_NE(again->get_header_value("ETag"), tag);
    // Another file is another version, whatever its bytes.
    EXPECT_NE(get("/assets/sub/inner.png")->get_header_value("ETag"), tag);
}
TEST_F(LocalAssetServerTest, RefusesFilesTooLargeToServe) {
    const auto huge = workspace / "assets/huge.bin";
    { std::ofstream create(huge); }
    fs::resize_file(huge, 4294967296ull);  // sparse: takes no disk space
    auto result = get("/assets/huge.bin");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 413);
}

TEST_F(LocalAssetServerTest, AnswersOnlyItsOwnLoopbackHostAndPort) {
    const auto port = std::to_string(server.port());
    struct Case {
        std::string host;
        int status;
    };
    const Case cases[] = {
        {"localhost:" + port, 200},
        {"LocalHost:" + port, 200},
        {"127.0.0.1:" + port, 200},
        {"localhost", 403},
        {"localhost:1" + port, 403},
        {"attacker.example:" + port, 403},
        {"localhost.attacker.example:" + port, 403},
        {"127.0.0.1.nip.io:" + port, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        auto result = get("/assets/a.png", {{"Host", c.host}});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        if (c.status != 200) {
            EXPECT_TRUE(result->body.empty());
        }
    }
}

TEST_F(LocalAssetServerTest, LetsOnlyThePageOriginReadAcrossOrigins) {
    struct Case {
        std::string origin;
        std::string allowed;
    };
    const Case cases[] = {
        {"app-bundle://app", "app-bundle://app"},  {"", ""}, {"null", ""}, {"http://attacker.example", ""},
        {"app-bundle://app.attacker.example", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        httplib::Headers headers;
        if (!c.origin.empty()) {
            headers.emplace("Origin", c.origin);
        }
        auto result = get("/assets/a.png", headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), c.allowed);
        EXPECT_EQ(result->get_header_value("Vary"), "Origin");
    }
}

TEST_F(LocalAssetServerTest, BuildsPercentEncodedAssetURLsUnderTheKeyOfTheRun) {
    const auto url = server.assetURL("my file #1 é?.png");
    EXPECT_TRUE(std::regex_match(
        url, std::regex(fmt::format("http://localhost:{}/[0-9a-f]{{32}}/assets/my%20file%20%231%20%C3%A9%3F\\.png",
                                    server.port()))))
        << url;
    auto result = client().Get(url.substr(url.find('/', std::string_view("http://").size())));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, "spaced");
    // Each run has a key of its own.
    EXPECT_NE(LocalAssetServer{{}}.addresses().base().substr(std::string_view("http://localhost:0").size()),
              LocalAssetServer{{}}.addresses().base().substr(std::string_view("http://localhost:0").size()));
}

// Another user of the machine can reach the loopback port but knows no key: nothing is served to
// them, not even the names in the folder.
TEST_F(LocalAssetServerTest, RefusesEveryRequestWithoutTheKeyOfTheRun) {
    const std::string key = keyed("").substr(1);
    std::string otherKey = key;
    otherKey.back() = otherKey.back() == '0' ? '1' : '0';
    std::string upperKey = key;
    for (char& c : upperKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string paths[] = {"/assets/a.png",
                                 "/assets/",
                                 "/assets",
                                 "/ASSETS/a.png",
                                 "/",
                                 "/index.html",
                                 "/" + otherKey + "/assets/a.png",
                                 "/" + otherKey + "/assets/",
                                 "/" + key.substr(1) + "/assets/a.png",
                                 "/" + key.substr(0, 31) + "/assets/a.png",
                                 "/assets/" + key + "/a.png",
                                 "/" + upperKey + "/assets/a.png",
                                 "//" + key + "/assets/a.png"};
    for (const auto& path : paths) {
        for (const std::string method : {"GET", "HEAD", "POST"}) {
            SCOPED_TRACE(method + " " + path);
            httplib::Request request;
            request.method = method;
            request.path = path;
            const auto result = client().send(request);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 403);
            EXPECT_TRUE(result->body.empty());
        }
    }
}

TEST(LocalAssetServerStart, TakesTheFirstFreePreferredPort) {
    TempDir workspace;
    OccupiedPort taken;
    const auto next = freePort();
    LocalAssetServer server{{taken.port(), next}};
    LogCapture logs;
    ASSERT_TRUE(server.start(workspace.path()).has_value());
    EXPECT_EQ(server.port(), next);
    EXPECT_TRUE(fs::is_directory(workspace / "assets"));
    EXPECT_TRUE(server.assetURL("x.png").starts_with(fmt::format("http://localhost:{}/", next)));
    EXPECT_TRUE(
        logs.contains(LogLevel::error, fmt::format("Preferred port {} didn't work. Trying next...", taken.port())));
    EXPECT_TRUE(logs.contains(LogLevel::info, fmt::format("Started server on preferred port: {}", next)));

    // A second process asking for the same ports must not share the bound one.
    LocalAssetServer second{{next, taken.port()}};
    ASSERT_TRUE(second.start(workspace.path()).has_value());
    EXPECT_NE(second.port(), next);
    EXPECT_NE(second.port(), taken.port());

    logs.clear();
    ASSERT_TRUE(server.start(workspace.path()).has_value());
    EXPECT_EQ(server.port(), next);
    EXPECT_TRUE(logs.contains(LogLevel::info, "LocalAssetServer is already running."));
}

TEST(LocalAssetServerStart, FallsBackToASystemChosenPort) {
    TempDir workspace;
    OccupiedPort first, second;
    LocalAssetServer server{{first.port(), second.port()}};
    LogCapture logs;
    ASSERT_TRUE(server.start(workspace.path()).has_value());
    EXPECT_NE(server.port(), 0);
    EXPECT_NE(server.port(), first.port());
    EXPECT_NE(server.port(), second.port());
    EXPECT_TRUE(logs.contains(LogLevel::info, "All preferred ports were busy. Trying OS-assigned port."));

    workspace.writeFile("assets/a.png", "png");
    httplib::Client client("127.0.0.1", server.port());
    const auto url = server.assetURL("a.png");
    auto result = client.Get(url.substr(url.find('/', std::string_view("http://").size())));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, "png");
}

TEST(LocalAssetServerStart, FailsWhenTheAssetsFolderCannotBeMade) {
    TempDir workspace;
    workspace.writeFile("assets", "a file where the folder should be");
    LocalAssetServer server{{freePort()}};
    const auto started = server.start(workspace.path());
    ASSERT_FALSE(started.has_value());
    EXPECT_THAT(started.error().message(), ::testing::HasSubstr("assets"));
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.port(), 0);

    fs::remove(workspace / "assets");
    EXPECT_TRUE(server.start(workspace.path()).has_value());
    EXPECT_TRUE(server.isRunning());
}

TEST(LocalAssetServerRewrite, MakesOnlyTheAssetSourcesOfItsRunRelative) {
    const records::ServedAssetAddresses own("http://localhost", 5431, "0123456789abcdef0123456789abcdef");
    struct Case {
        std::string in;
        std::string out;  // <base> stands for http://localhost:5431/ and the key
    };
    const Case cases[] = {
        {R"({"src":"<base>/assets/a.png"})", R"({"src":"/assets/a.png"})"},
        {R"({"src" : "<base>/assets/a b.png","x":1})", R"({"src" : "/assets/a b.png","x":1})"},
        {R"({"resolvedSrc":"<base>/assets/s.mp3"})", R"({"resolvedSrc":"/assets/s.mp3"})"},
        {R"({"src":"<base>/assets/a.png?v=1"})", R"({"src":"/assets/a.png?v=1"})"},
        // Another run's address, or another spelling of this one's, is the snapshot processor's: it
        // converts it and tells the page this run's address, which a rewrite here would hide from it.
        {R"({"src":"http://localhost:5432/0123456789abcdef0123456789abcdef/assets/a.png"})",
         R"({"src":"http://localhost:5432/0123456789abcdef0123456789abcdef/assets/a.png"})"},
        {R"({"src":"http://localhost:5431/assets/a.png"})", R"({"src":"http://localhost:5431/assets/a.png"})"},
        {R"({"src":"http://127.0.0.1:5431/0123456789abcdef0123456789abcdef/assets/a.png"})",
         R"({"src":"http://127.0.0.1:5431/0123456789abcdef0123456789abcdef/assets/a.png"})"},
        {R"({"src":"<base>/other/a.png"})", R"({"src":"<base>/other/a.png"})"},
        {R"({"src":"<base>/assetsx/a.png"})", R"({"src":"<base>/assetsx/a.png"})"},
        // Other text keeps the address, and so do other hosts.
        {R"({"text":"see <base>/assets/a.png"})", R"({"text":"see <base>/assets/a.png"})"},
        {R"({"url":"<base>/assets/a.png"})", R"({"url":"<base>/assets/a.png"})"},
        {R"({"src":"http://localhost:5431@example.org/0123456789abcdef0123456789abcdef/assets/a.png"})",
         R"({"src":"http://localhost:5431@example.org/0123456789abcdef0123456789abcdef/assets/a.png"})"},
        {R"({"src":"data:image/png;base64,AAAA"})", R"({"src":"data:image/png;base64,AAAA"})"},
        {R"({"src":"/assets/a.png"})", R"({"src":"/assets/a.png"})"},
        {R"({"src)", R"({"src)"},
        {"", ""},
        // Only a member named "src" counts, not text inside another name or value.
        {R"({"x\"src":"<base>/assets/a.png"})", R"({"x\"src":"<base>/assets/a.png"})"},
        {R"({"t":"\"src\":\"<base>/assets/a.png\""})", R"({"t":"\"src\":\"<base>/assets/a.png\""})"},
        {R"({"t":"a\\","src":"<base>/assets/a.png"})", R"({"t":"a\\","src":"/assets/a.png"})"},
        {R"({"\\":"x\\\"src","resolvedSrc":"<base>/assets/a.png"})",
         R"({"\\":"x\\\"src","resolvedSrc":"/assets/a.png"})"},
    };
    const auto withBase = [&](std::string text) {
        for (auto at = text.find("<base>"); at != std::string::npos; at = text.find("<base>")) {
            text.replace(at, 6, own.base());
        }
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(LocalAssetServer::makeAssetURLsRelative(withBase(c.in), own), withBase(c.out));
    }
}

TEST(LocalAssetServerRewrite, MakesRelativeAssetSourcesAbsolute) {
    const records::ServedAssetAddresses addresses("http://localhost", 52428, "0123456789abcdef0123456789abcdef");
    struct Case {
        std::string in;
        std::string out;  // <base> stands for http://localhost:52428/ and the key
    };
    const Case cases[] = {
        {R"({"src":"/assets/a.png"})", R"({"src":"<base>/assets/a.png"})"},
        {R"({"src":  "/assets/a.png"})", R"({"src":"<base>/assets/a.png"})"},
        {"{\"src\":\n\t\"/assets/a.png\"}", R"({"src":"<base>/assets/a.png"})"},
        {R"({"src":   "/assets/a.png"})", R"({"src":   "/assets/a.png"})"},
        {R"({"src":"data:image/png;base64,AAAA"})", R"({"src":"data:image/png;base64,AAAA"})"},
        // A loopback address of any other run, or of none, shows its file at this run's address.
        {R"({"src":"http://localhost:1/assets/a.png"})", R"({"src":"<base>/assets/a.png"})"},
        {R"({"src": "http://127.0.0.1:52428/assets/img-1.png?v=2#x"})", R"({"src":"<base>/assets/img-1.png"})"},
        {R"({"src":"HTTP://localhost:9/ffffffffffffffffffffffffffffffff/assets/a%20b.png"})",
         R"({"src":"<base>/assets/a%20b.png"})"},
        {R"({"src":"http://localhost/assets/caf\u00e9.png"})", R"({"src":"http://localhost/assets/caf\u00e9.png"})"},
        {"{\"src\":\"http://localhost/assets/caf\xC3\xA9.png\"}", R"({"src":"<base>/assets/caf%C3%A9.png"})"},
        {R"({"src":"http://localhost.example.org/assets/a.png"})",
         R"({"src":"http://localhost.example.org/assets/a.png"})"},
        {R"({"src":"http://127.0.0.1:1/assets/../secret"})", R"({"src":"http://127.0.0.1:1/assets/../secret"})"},
        {R"({"src":"http://localhost:1/other/a.png"})", R"({"src":"http://localhost:1/other/a.png"})"},
        {R"({"src":"ftp://localhost:1/assets/a.png"})", R"({"src":"ftp://localhost:1/assets/a.png"})"},
        {R"({"src":"/other/a.png"})", R"({"src":"/other/a.png"})"},
        {R"({"resolvedSrc":"/assets/a.png"})", R"({"resolvedSrc":"/assets/a.png"})"},
        {R"([{"src":"/assets/a.png"},{"src":"/assets/b.png"}])",
         R"([{"src":"<base>/assets/a.png"},{"src":"<base>/assets/b.png"}])"},
        // Only a member named "src" counts, not text inside another name or value.
        {R"({"x\"src":"/assets/z"})", R"({"x\"src":"/assets/z"})"},
        {R"({"a":"\"src\":\"/assets/z"})", R"({"a":"\"src\":\"/assets/z"})"},
        {R"({"a":"\\","src":"/assets/z"})", R"({"a":"\\","src":"<base>/assets/z"})"},
        {R"({"a":"\\\"src","src":"/assets/z"})", R"({"a":"\\\"src","src":"<base>/assets/z"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string out = c.out;
        for (auto at = out.find("<base>"); at != std::string::npos; at = out.find("<base>")) {
            out.replace(at, 6, addresses.base());
        }
        EXPECT_EQ(LocalAssetServer::makeAssetURLsAbsolute(c.in, addresses), out);
    }
    const std::string snapshot = R"({"store":{"asset:1":{"props":{"src":"/assets/a.png"}}}})";
    EXPECT_EQ(LocalAssetServer::makeAssetURLsRelative(LocalAssetServer::makeAssetURLsAbsolute(snapshot, addresses),
                                                      addresses),
              snapshot);
}

}  // namespace
}  // namespace tamsel::workspace
