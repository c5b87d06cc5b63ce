#pragma once

// A scriptable HTTP/1.1 server on 127.0.0.1 for tests of code that talks to remote services.
// The code under test reaches it through its real transport; the test scripts what each route
// answers and afterwards reads back exactly what was sent.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamsel::testing {

struct CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// HTTP field names compare case-insensitively; a name may repeat.
using HeaderMap = std::multimap<std::string, std::string, CaseInsensitiveLess>;

// Streamed bodies are a pure function of the offset, so a test can check gigabytes of download
// against the expected bytes without ever holding an expected copy. They begin like an MP4 file,
// so that they pass for the video a download is checked to be.
std::uint8_t generatedByteAt(std::uint64_t offset);
std::string generatedBytes(std::uint64_t offset, std::size_t length);

// How a connection is dropped: Close ends it with FIN (clients report an empty reply or an early
// end of stream), Reset with RST (clients report "connection reset by peer").
enum class Drop { Close, Reset };

struct StreamedBody {
    std::uint64_t size = 0;
    // Chunked transfer encoding, or a Content-Length of `size` up front.
    bool chunked = true;
    std::size_t chunkSize = 64 * 1024;
    std::chrono::milliseconds pauseBetweenChunks{0};
    // Cut the connection after this many body bytes: the client sees a truncated transfer after
    // a successful status line.
    std::optional<std::uint64_t> dropAfter;
    std::string contentType = "application/octet-stream";
};

struct Answer {
    int status = 200;
    // Content-Length and Transfer-Encoding are always computed by the server.
    HeaderMap headers;
    std::string body;
    std::optional<StreamedBody> stream;
    // Waited out before answering (or dropping); cut short when the server shuts down.
    std::chrono::milliseconds delay{0};
    // Drop the connection instead of answering.
    std::optional<Drop> drop;

    static Answer json(int status, const nlohmann::json& value);
    // A string literal would silently become a JSON string: use rawJson for JSON text.
    static Answer json(int status, const char*) = delete;
    static Answer rawJson(int status, std::string text);
    static Answer text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
    static Answer empty(int status);
    static Answer streamed(StreamedBody body, int status = 200);
    static Answer dropped(Drop how = Drop::Close);

    Answer& withHeader(std::string name, std::string value) &;
    Answer withHeader(std::string name, std::string value) &&;
    Answer& after(std::chrono::milliseconds wait) &;
    Answer after(std::chrono::milliseconds wait) &&;
};

struct FormPart {
    std::string name;
    std::optional<std::string> filename;
    std::string contentType;
    HeaderMap headers;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    // Percent-decoded path without the query.
    std::string path;
    // The request target exactly as it came on the request line, for checks of URL encoding.
    std::string target;
    std::multimap<std::string, std::string> query;
    // As sent by the client.
    HeaderMap headers;
    // The body bytes as sent (never decompressed, multipart left intact).
    std::string body;
    // Filled for multipart/form-data bodies only, in the order sent.
    std::vector<FormPart> parts;

    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::string> queryValue(std::string_view name) const;
    const FormPart* part(std::string_view name) const;
    // Throws nlohmann::json::parse_error when the body is not JSON.
    nlohmann::json json() const;
};

inline constexpr std::string_view kAnyMethod = "*";

// Which requests a script applies to. When several routes match, an exact path wins over a
// prefix, a longer prefix over a shorter one, and any prefix over a pattern; among equals a
// route for the request's own method wins over kAnyMethod, then the latest scripted one.
// A HEAD request also matches GET routes.
class Route {
public:
    static Route exact(std::string method, std::string path);
    static Route prefix(std::string method, std::string pathPrefix);
    // ECMAScript regular expression that must match the whole decoded path.
    static Route regex(std::string method, const std::string& pattern);

    bool matches(std::string_view method, std::string_view path) const;

private:
    friend class FakeHttpServer;
    enum class Kind { Exact, Prefix, Regex };
    Route(Kind kind, std::string method, std::string pattern);

    Kind kind_;
    std::string method_;
    std::string pattern_;
    std::shared_ptr<const std::regex> regex_;
};

class FakeHttpServer {
public:
    // Runs on the server's own threads; its Answer may still delay, drop or stream.
    using Handler = std::function<Answer(const RecordedRequest&)>;

    static constexpr std::string_view kUnscriptedBodyPrefix = "fake-http-server: nothing scripted for ";

    // Listening once constructed; stops and joins its threads on destruction, cutting short any
    // delay, stream or idle keep-alive connection still open.
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // "http://127.0.0.1:PORT", without a trailing slash.
    std::string baseUrl() const;
    int port() const;

    // Scripting the same route again replaces its script and restarts its sequence.
    void answer(const std::string& method, const std::string& path, Answer answer);
    void answer(Route route, Answer answer);
    // The n-th matching request gets the n-th answer; the last one repeats.
    void answerSequence(Route route, std::vector<Answer> answers);
    void handle(Route route, Handler handler);

    // Every request reaches the record on arrival, before any delay, scripted or not.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(std::string_view method, std::string_view path) const;
    std::size_t requestCount() const;
    // True once at least `count` requests arrived; false if the timeout passed first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tamsel::testing
