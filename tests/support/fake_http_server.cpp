/*
 * Answers HTTP requests on a loopback port with scripted replies and keeps a record of what each
 * client sent. A request passes from its connection thread through a pre-routing step that saves
 * its headers, then to serve(), which records it, picks the best matching script and hands the
 * chosen answer to apply(). One mutex guards the scripts, the records and the stop flag, and it is
 * released before handlers run or delays begin. The destructor first wakes the delays and socket
 * waits, then stops the listener and joins its threads.
 */
#include "support/fake_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "platform/ascii_text.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

namespace tamsel::testing {

namespace {

using platform::equalsIgnoringAsciiCase;

// A pure function of its input, with unsigned arithmetic that wraps on overflow. The same word
// index therefore gives the same eight bytes in every run, which lets a test check a download
// without storing it.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// The result is a view into the caller's text and is valid only as long as that text is. Line
// breaks are not stripped, only spaces and tabs.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Parameters of a structured field value such as Content-Type or Content-Disposition
// ("form-data; name=\"a\"; filename=\"b.png\""), keyed by lower-case name.
std::map<std::string, std::string> headerParameters(std::string_view value) {
    // Parsing starts at the first semicolon, so the leading value is skipped and a value without
    // parameters gives an empty map. For `form-data; name="a;b"` the result is name = a;b.
    std::map<std::string, std::string> params;
    std::size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        const std::size_t eq = value.find('=', i);
        // Ends the loop after a trailing semicolon, where no further name=value pair follows.
        if (eq == std::string_view::npos) break;
        std::string name;
        for (char c : trim(value.substr(i, eq - i))) name += platform::asciiLowercase(c);
        i = eq + 1;
        std::string val;
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                // A backslash makes the next character literal, so `"a\"b"` yields a"b and the
                // escaped quote does not end the value.
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                val += value[i++];
            }
            // The search resumes at the closing quote, so semicolons inside the quotes have
            // already been taken as part of the value.
            i = value.find(';', i);
        } else {
            const std::size_t end = value.find(';', i);
            val = std::string(trim(value.substr(i, end == std::string_view::npos ? end : end - i)));
            i = end;
        }
        // emplace keeps the existing entry, so the first of two parameters with the same name
        // wins.
        params.emplace(std::move(name), std::move(val));
    }
    return params;
}

bool isMultipartFormData(std::string_view contentType) {
    // Only the start is compared, because the boundary parameter follows the type in the same
    // field.
    constexpr std::string_view kType = "multipart/form-data";
    return contentType.size() >= kType.size() && equalsIgnoringAsciiCase(contentType.substr(0, kType.size()), kType);
}

// A strict reader of RFC 7578 bodies; anything malformed gives no parts rather than a guess, so a
// test that expects parts fails on a malformed body.
std::vector<FormPart> parseMultipart(std::string_view body, std::string_view contentType) {
    const auto params = headerParameters(contentType);
    const auto boundaryIt = params.find("boundary");
    if (boundaryIt == params.end() || boundaryIt->second.empty()) return {};
    // The delimiter is two dashes plus the boundary. Between parts it also needs a line break in
    // front, which belongs to the delimiter and not to the content before it.
    const std::string delimiter = "--" + boundaryIt->second;
    const std::string separator = "\r\n" + delimiter;

    std::size_t pos = 0;
    // The first delimiter may open the body with no line break before it. Otherwise the text ahead
    // of it is skipped, and stepping over the two line break bytes leaves pos on the dashes in
    // both cases.
    if (body.substr(0, delimiter.size()) != delimiter) {
        pos = body.find(separator);
        if (pos == std::string_view::npos) return {};
        pos += 2;
    }
    pos += delimiter.size();

    // From here pos moves only over text that was found in the body, so it never passes
    // body.size() and the substr calls cannot throw.
    std::vector<FormPart> parts;
    for (;;) {
        // Two dashes after a delimiter mark the last one. This is the one exit that returns the
        // parts; text after it is ignored.
        if (body.substr(pos, 2) == "--") return parts;
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
        if (body.substr(pos, 2) != "\r\n") return {};
        pos += 2;

        FormPart part;
        // An empty line ends the part's headers. If the body stops first, the search for a line
        // end fails and the whole body is rejected, including parts already read.
        while (body.substr(pos, 2) != "\r\n") {
            const std::size_t lineEnd = body.find("\r\n", pos);
            if (lineEnd == std::string_view::npos) return {};
            const std::string_view line = body.substr(pos, lineEnd - pos);
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) return {};
            part.headers.emplace(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
            pos = lineEnd + 2;
        }
        pos += 2;

        // Content is taken byte for byte up to the next separator, so it may hold line breaks or
        // zero bytes. With boundary X, `abc\r\n--X` gives the content abc.
        const std::size_t contentEnd = body.find(separator, pos);
        if (contentEnd == std::string_view::npos) return {};
        part.content = std::string(body.substr(pos, contentEnd - pos));
        pos = contentEnd + separator.size();

        // Name, filename and content type stay at their defaults when the part does not state
        // them; their absence does not make the body malformed.
        if (const auto it = part.headers.find("Content-Disposition"); it != part.headers.end()) {
            auto disposition = headerParameters(it->second);
            if (auto name = disposition.find("name"); name != disposition.end()) part.name = name->second;
            if (auto file = disposition.find("filename"); file != disposition.end()) part.filename = file->second;
        }
        if (const auto it = part.headers.find("Content-Type"); it != part.headers.end()) part.contentType = it->second;
        parts.push_back(std::move(part));
    }
}

// Returns a copy, so the result outlives the map. The map's find must accept a string_view as the
// key.
std::optional<std::string> firstValue(const auto& map, std::string_view key) {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// Fields that cpp-httplib acts on by itself: it would parse multipart bodies away, decompress
// uploads, slice answers for Range requests and compress answers. The fake must record and answer
// exactly what was sent and scripted, so these are hidden from cpp-httplib before routing.
constexpr std::string_view kFieldsHiddenFromHttplib[] = {"Content-Type", "Content-Encoding", "Accept-Encoding",
                                                         "Range"};

// cpp-httplib adds these pseudo-fields to every request; no client sent them.
constexpr std::string_view kPseudoFields[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};

}  // namespace

// Names that differ only in ASCII case compare as neither less nor greater, so a map ordered by
// this treats Content-Type and content-type as one key.
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return platform::asciiLowercase(x) < platform::asciiLowercase(y);
    });
}

namespace {

// An MP4 file's first box: a streamed body passes for a video wherever a download's bytes are
// checked.
constexpr std::string_view kStreamSignature("\0\0\0\020ftypmp42\0\0\0\0", 16);

}  // namespace

// Past the signature, each byte comes from the mixed word of its eight-byte block, lowest byte
// first. Offset 21 uses word 2 and shifts it right by 40 bits to take byte 5. generatedBytes must
// follow the same rule, or a byte-wise check would disagree with the served body.
std::uint8_t generatedByteAt(std::uint64_t offset) {
    if (offset < kStreamSignature.size()) {
        return static_cast<std::uint8_t>(kStreamSignature[offset]);
    }
    return static_cast<std::uint8_t>(mix(offset >> 3) >> ((offset & 7) * 8));
}

std::string generatedBytes(std::uint64_t offset, std::size_t length) {
    std::string out(length, '\0');
    // One word is mixed per eight-byte block instead of per byte. For offset 21 and length 10, the
    // first round writes bytes 5 to 7 of word 2 and the second writes bytes 0 to 6 of word 3.
    for (std::size_t i = 0; i < length;) {
        const std::uint64_t at = offset + i;
        const std::uint64_t word = mix(at >> 3);
        for (unsigned byte = static_cast<unsigned>(at & 7); byte < 8 && i < length; ++byte, ++i) {
            out[i] = static_cast<char>(static_cast<std::uint8_t>(word >> (byte * 8)));
        }
    }
    // Lays the signature over the part of the range that falls in the first 16 bytes, so the
    // result does not depend on how a stream is cut into chunks. Offset 10 with length 4 rewrites
    // all four bytes; from offset 16 on nothing is rewritten.
    for (std::uint64_t at = offset; at < kStreamSignature.size() && at - offset < length; ++at) {
        out[at - offset] = kStreamSignature[at];
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

Answer Answer::json(int status, const nlohmann::json& value) {
    return rawJson(status, value.dump());
}

// The text is sent without being parsed, so a test can script malformed JSON as well.
Answer Answer::rawJson(int status, std::string text) {
    return Answer::text(status, std::move(text), "application/json");
}

Answer Answer::text(int status, std::string body, std::string contentType) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    a.headers.emplace("Content-Type", std::move(contentType));
    return a;
}

Answer Answer::empty(int status) {
    Answer a;
    a.status = status;
    return a;
}

// The body is generated while it is sent, so a large download needs no matching amount of memory.
// Its content type comes from the StreamedBody unless a Content-Type header is added.
Answer Answer::streamed(StreamedBody body, int status) {
    Answer a;
    a.status = status;
    a.stream = std::move(body);
    return a;
}

// The status is left alone because apply() acts on the drop before it reads the status. A delay
// set with after() still passes first.
Answer Answer::dropped(Drop how) {
    Answer a;
    a.drop = how;
    return a;
}

Answer& Answer::withHeader(std::string name, std::string value) & {
    headers.emplace(std::move(name), std::move(value));
    return *this;
}

// The overload for temporaries returns by value, so a chain that starts with a factory call does
// not end in a reference to a destroyed Answer.
Answer Answer::withHeader(std::string name, std::string value) && {
    headers.emplace(std::move(name), std::move(value));
    return std::move(*this);
}

Answer& Answer::after(std::chrono::milliseconds wait) & {
    delay = wait;
    return *this;
}

Answer Answer::after(std::chrono::milliseconds wait) && {
    delay = wait;
    return std::move(*this);
}

// ---------------------------------------------------------------------------------------------

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    return firstValue(headers, name);
}

std::optional<std::string> RecordedRequest::queryValue(std::string_view name) const {
    const auto it = query.find(std::string(name));
    if (it == query.end()) return std::nullopt;
    return it->second;
}

// The pointer leads into this record's parts and is valid while they are unchanged. The first part
// with the name wins, and nullptr means none has it or the body was not read as multipart.
const FormPart* RecordedRequest::part(std::string_view name) const {
    const auto it = std::find_if(parts.begin(), parts.end(), [&](const FormPart& p) { return p.name == name; });
    return it == parts.end() ? nullptr : &*it;
}

// Throws nlohmann's parse error when the body is not valid JSON, which includes an empty body.
nlohmann::json RecordedRequest::json() const {
    return nlohmann::json::parse(body);
}

// ---------------------------------------------------------------------------------------------

Route::Route(Kind kind, std::string method, std::string pattern)
    : kind_(kind), method_(std::move(method)), pattern_(std::move(pattern)) {}

Route Route::exact(std::string method, std::string path) {
    return Route(Kind::Exact, std::move(method), std::move(path));
}

Route Route::prefix(std::string method, std::string pathPrefix) {
    return Route(Kind::Prefix, std::move(method), std::move(pathPrefix));
}

// The expression is compiled once, here, so a bad pattern throws where the test sets up the route.
// Copies of the route share the compiled form, while the pattern text is kept for comparing routes
// in addScript.
Route Route::regex(std::string method, const std::string& pattern) {
    Route r(Kind::Regex, std::move(method), pattern);
    r.regex_ = std::make_shared<const std::regex>(pattern, std::regex::ECMAScript);
    return r;
}

bool Route::matches(std::string_view method, std::string_view path) const {
    // A HEAD request is also served by a GET route. Methods are compared with their case.
    const bool methodMatches = method_ == kAnyMethod || method_ == method || (method == "HEAD" && method_ == "GET");
    if (!methodMatches) return false;
    switch (kind_) {
        case Kind::Exact:
            return path == pattern_;
        case Kind::Prefix:
            // substr shortens itself to the path, so a path shorter than the prefix compares
            // unequal instead of reading past its end.
            return path.substr(0, pattern_.size()) == pattern_;
        case Kind::Regex:
            // The whole path has to match: the pattern /v1 does not accept /v1/models.
            return std::regex_match(path.begin(), path.end(), *regex_);
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

namespace {

// One thread per connection: a test may hold any number of requests open at once (delays,
// handlers waiting on each other) without running out of workers.
class ThreadPerConnection final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        // Each new connection first joins the threads that have finished, so a long test does not
        // pile up ended threads. The flag is set as a thread's last step, so this join is short.
        std::erase_if(workers_, [](Worker& w) {
            if (!*w.done) return false;
            w.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::thread([fn = std::move(fn), done] {
                                fn();
                                *done = true;
                            }),
                            done});
    }

    // Joins while holding the lock, so each connection thread must be able to end by itself.
    // Socket waits and delays are woken by the server's destructor before this runs; a scripted
    // handler has to return on its own.
    void shutdown() override {
        std::lock_guard lock(mutex_);
        for (auto& w : workers_) w.thread.join();
        workers_.clear();
    }

private:
    struct Worker {
        std::thread thread;
        // Shared with the running thread, because the Worker itself moves when the vector grows or
        // is compacted.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::vector<Worker> workers_;
};

}  // namespace

struct FakeHttpServer::Impl {
    struct Connection {
        int fd;
        // Set by a scripted drop; the connection loop then closes the socket without an answer.
        bool dropped = false;
        bool reset = false;
    };

    // The server owns each connection's socket instead of cpp-httplib, so that a scripted drop can
    // close it without an answer and shutdown can cut any wait at once (idle keep-alive included).
    class ConnectionStream final : public httplib::Stream {
    public:
        ConnectionStream(Connection& connection, int wakeFd) : connection_(connection), wakeFd_(wakeFd) {}

        // Buffered bytes are checked first: poll knows nothing of data already taken from the
        // socket, so a request waiting in the buffer would look like silence.
        bool is_readable() const override { return bufferedBytes() > 0 || waitFor(POLLIN, kReadTimeout); }
        bool is_writable() const override { return !connection_.dropped && waitFor(POLLOUT, kWriteTimeout); }

        ssize_t read(char* ptr, std::size_t size) override {
            if (connection_.dropped) return -1;
            // The socket is touched only when the buffer is empty, which keeps the bytes in order.
            // Large reads then go straight to the caller; small ones fill the buffer first, so
            // reading a header in tiny steps does not cost a system call each time.
            if (bufferedBytes() == 0) {
                if (!waitFor(POLLIN, kReadTimeout)) return -1;
                if (size >= buffer_.size()) return receive(ptr, size);
                const ssize_t n = receive(buffer_.data(), buffer_.size());
                // End of stream or an error is passed on with the buffer still empty, so the next
                // read asks the socket again.
                if (n <= 0) return n;
                begin_ = 0;
                end_ = static_cast<std::size_t>(n);
            }
            const std::size_t n = std::min(size, bufferedBytes());
            std::memcpy(ptr, buffer_.data() + begin_, n);
            begin_ += n;
            return static_cast<ssize_t>(n);
        }

        // Writes everything or fails: cpp-httplib does not retry a short write of the status line.
        ssize_t write(const char* ptr, std::size_t size) override {
            std::size_t sent = 0;
            while (sent < size) {
                if (connection_.dropped || !waitFor(POLLOUT, kWriteTimeout)) return -1;
                // MSG_NOSIGNAL turns a peer that has gone away into an error instead of a SIGPIPE
                // that would end the test process. MSG_DONTWAIT leaves the waiting to waitFor,
                // where shutdown can interrupt it.
                const ssize_t n = ::send(connection_.fd, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                if (n < 0) return -1;
                sent += static_cast<std::size_t>(n);
            }
            return static_cast<ssize_t>(sent);
        }

        void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
        void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
        socket_t socket() const override { return connection_.fd; }

        bool waitForRequest() const { return bufferedBytes() > 0 || waitFor(POLLIN, kKeepAliveTimeout); }

    private:
        static constexpr int kReadTimeout = 30'000;
        static constexpr int kWriteTimeout = 30'000;
        static constexpr int kKeepAliveTimeout = 5'000;

        // Unread bytes lie in buffer_ from begin_ up to end_; equal positions mean the buffer is
        // empty.
        std::size_t bufferedBytes() const { return end_ - begin_; }

        // False on timeout or once the server is shutting down.
        bool waitFor(short events, int timeoutMs) const {
            ::pollfd fds[2] = {{connection_.fd, events, 0}, {wakeFd_, POLLIN, 0}};
            for (;;) {
                const int n = ::poll(fds, 2, timeoutMs);
                if (n < 0 && errno == EINTR) continue;
                // Shutdown is tested before the socket, so a connection with data still arriving
                // stops as well.
                if (n <= 0 || fds[1].revents != 0) return false;
                // Any event counts, hang-ups and errors included; the recv or send that follows
                // then reports what happened.
                return fds[0].revents != 0;
            }
        }

        ssize_t receive(char* ptr, std::size_t size) {
            for (;;) {
                const ssize_t n = ::recv(connection_.fd, ptr, size, MSG_DONTWAIT);
                if (n < 0 && errno == EINTR) continue;
                return n;
            }
        }

        // Reads the address as IPv4, which fits because the server binds 127.0.0.1. If the query
        // fails, ip and port keep the values the caller gave them.
        void address(int (*query)(int, ::sockaddr*, ::socklen_t*), std::string& ip, int& port) const {
            ::sockaddr_in addr{};
            ::socklen_t length = sizeof addr;
            if (query(connection_.fd, reinterpret_cast<::sockaddr*>(&addr), &length) != 0) return;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
            ip = text;
            port = ntohs(addr.sin_port);
        }

        Connection& connection_;
        int wakeFd_;
        std::array<char, 16 * 1024> buffer_{};
        std::size_t begin_ = 0;
        std::size_t end_ = 0;
    };

    class Listener : public httplib::Server {
    public:
        explicit Listener(Impl& owner) : owner_(owner) {}

        // Handlers run on the thread that serves the connection.
        static thread_local Connection* current_;
        // Filled by the pre-routing handler and read by record() on the same thread. Being
        // thread-local, headers of requests on parallel connections do not mix.
        static thread_local httplib::Headers originalHeaders_;

    private:
        static constexpr std::size_t kRequestsPerConnection = 100;

        bool process_and_close_socket(socket_t sock) override {
            Connection connection{sock};
            // Status line and body go out in separate writes; Nagle would hold the second one back.
            const int noDelay = 1;
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
            ConnectionStream stream(connection, owner_.wakeFd);
            current_ = &connection;
            bool ok = false;
            // Serves up to 100 requests on one connection. The last is processed with left == 1,
            // which tells cpp-httplib to close the connection after it.
            for (std::size_t left = kRequestsPerConnection; left > 0 && stream.waitForRequest(); --left) {
                bool closed = false;
                ok = process_request(stream, left == 1, closed, nullptr);
                if (!ok || closed || connection.dropped) break;
            }
            // Cleared before connection goes out of scope, so the thread-local pointer does not
            // outlive what it points to.
            current_ = nullptr;
            if (connection.reset) {
                // Lingering with a zero timeout makes close() discard unsent data and send a
                // reset, so the client sees an aborted connection and not an orderly end.
                const ::linger abortive{1, 0};
                ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            } else {
                ::shutdown(sock, SHUT_RDWR);
            }
            ::close(sock);
            return ok;
        }

        Impl& owner_;
    };

    // A script has either a handler or at least one answer; serve() relies on this when it picks
    // an answer by index. calls counts the requests it has matched, and order grows with each
    // registration.
    struct Script {
        Route route;
        std::vector<Answer> answers;
        Handler handler;
        std::size_t calls = 0;
        std::uint64_t order = 0;
    };

    // wakeFd is declared before listener and so is ready first. Both live as long as the Impl, to
    // which the listener keeps a reference.
    Impl() : wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), listener(*this) {
        if (wakeFd < 0) throw std::system_error(errno, std::generic_category(), "fake-http-server: eventfd");
    }

    ~Impl() { ::close(wakeFd); }

    // False when the server began shutting down during the wait.
    bool sleepUnlessStopping(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex);
        // wait_for returns the state of the flag, so a full wait gives true and a stop gives
        // false. The mutex is free during the wait, so other requests go on; if the server is
        // already stopping, the call returns at once.
        return !stopSignal.wait_for(lock, wait, [&] { return stopping; });
    }

    static void dropCurrentConnection(Drop how) {
        Connection* c = Listener::current_;
        if (c == nullptr) return;
        // Only marks the connection. From then on the stream refuses reads and writes, so no byte
        // of an answer leaves before the connection loop closes the socket.
        c->dropped = true;
        c->reset = how == Drop::Reset;
    }

    RecordedRequest record(const httplib::Request& req) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        r.query.insert(req.params.begin(), req.params.end());
        // Uses the saved headers, because the request's own have lost the fields hidden from
        // cpp-httplib.
        for (const auto& [name, value] : Listener::originalHeaders_) {
            const bool pseudo = std::any_of(std::begin(kPseudoFields), std::end(kPseudoFields),
                                            [&](std::string_view p) { return equalsIgnoringAsciiCase(p, name); });
            if (!pseudo) r.headers.emplace(name, value);
        }
        r.body = req.body;
        // Parts are an extra view of the body. A malformed multipart body leaves them empty, while
        // body still holds the exact bytes.
        if (const auto type = r.header("Content-Type"); type && isMultipartFormData(*type)) {
            r.parts = parseMultipart(r.body, *type);
        }
        return r;
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded = record(req);

        std::optional<Answer> scripted;
        Handler handler;
        {
            std::lock_guard lock(mutex);
            Script* best = nullptr;
            // The smallest tuple wins: route kinds in the order of their enumerators, then the
            // longer prefix, then a named method before any method, then the newest script. The
            // prefix /v1/models ranks -10 and beats /v1/ with -4. As order is unique, no two
            // scripts tie.
            auto rank = [&](const Script& s) {
                const auto& r = s.route;
                const long prefixLength = r.kind_ == Route::Kind::Prefix ? static_cast<long>(r.pattern_.size()) : 0;
                return std::make_tuple(static_cast<int>(r.kind_), -prefixLength, r.method_ == kAnyMethod ? 1 : 0,
                                       -static_cast<long long>(s.order));
            };
            for (auto& s : scripts) {
                if (s.route.matches(req.method, req.path) && (best == nullptr || rank(s) < rank(*best))) best = &s;
            }
            if (best != nullptr) {
                if (best->handler) {
                    // Copied, because best points into scripts and another thread may replace the
                    // script once the lock is released.
                    handler = best->handler;
                } else {
                    // The last answer repeats once the sequence is used up: with three answers,
                    // calls 0 to 4 take answers 0, 1, 2, 2 and 2. The count rises under the same
                    // lock, so parallel requests do not take the same turn.
                    scripted = best->answers[std::min(best->calls, best->answers.size() - 1)];
                }
                ++best->calls;
            }
            // The request is stored before its handler or delay runs, so waitForRequests can see
            // one that is still held open. It is copied when a handler needs it afterwards and
            // moved otherwise.
            if (handler) {
                records.push_back(recorded);
            } else {
                records.push_back(std::move(recorded));
            }
            recordedSignal.notify_all();
        }

        // Runs without the lock, so handlers may wait for each other or ask the server for its
        // records. An exception becomes a 500 whose text names it, rather than escaping into
        // cpp-httplib.
        if (handler) {
            try {
                scripted = handler(recorded);
            } catch (const std::exception& e) {
                scripted = Answer::text(500, std::string("fake-http-server: handler threw: ") + e.what());
            }
        }
        if (!scripted) {
            // The fixed prefix lets a test tell a request nobody scripted from a 404 it scripted
            // itself.
            scripted = Answer::text(404, std::string(kUnscriptedBodyPrefix) + req.method + " " + req.path);
        }
        apply(std::move(*scripted), res);
    }

    void apply(Answer&& answer, httplib::Response& res) {
        // The delay comes first, so it also holds back a drop. If shutdown cuts it short, the
        // connection closes without an answer.
        if (answer.delay.count() > 0 && !sleepUnlessStopping(answer.delay)) {
            dropCurrentConnection(Drop::Close);
            return;
        }
        if (answer.drop) {
            dropCurrentConnection(*answer.drop);
            return;
        }
        res.status = answer.status;
        std::string contentType;
        for (const auto& [name, value] : answer.headers) {
            // Content-Type is kept aside because a content provider sets that header itself;
            // passing it to set_header too would send it twice.
            if (equalsIgnoringAsciiCase(name, "Content-Type")) {
                contentType = value;
            } else {
                res.set_header(name, value);
            }
        }
        // A sized stream of zero bytes takes the plain path below; an empty chunked one is still
        // streamed, so that its ending chunk is sent.
        if (answer.stream && (answer.stream->chunked || answer.stream->size > 0)) {
            streamBody(*answer.stream, contentType.empty() ? answer.stream->contentType : contentType, res);
            return;
        }
        if (!contentType.empty()) res.set_header("Content-Type", contentType);
        res.body = std::move(answer.body);
    }

    void streamBody(const StreamedBody& body, const std::string& contentType, httplib::Response& res) {
        const std::uint64_t size = body.size;
        // A dropAfter beyond the size changes nothing. With size 1000000, dropAfter 100000 and
        // 65536-byte chunks, the client gets 65536 and then 34464 bytes; the next call fails and
        // cuts the body short of its announced length.
        const std::uint64_t limit = std::min(size, body.dropAfter.value_or(size));
        const std::size_t chunk = body.chunkSize > 0 ? body.chunkSize : 64 * 1024;
        const auto pause = body.pauseBetweenChunks;

        // Returns false to make cpp-httplib abandon the transfer and close the connection.
        auto sendFrom = [this, limit, chunk, pause](std::uint64_t offset, httplib::DataSink& sink) {
            if (offset >= limit) return false;
            // The first chunk goes out without a pause. A shutdown during a later pause abandons
            // the transfer.
            if (offset > 0 && pause.count() > 0 && !sleepUnlessStopping(pause)) return false;
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, limit - offset));
            const std::string bytes = generatedBytes(offset, n);
            return sink.write(bytes.data(), bytes.size());
        };

        if (body.chunked) {
            res.set_chunked_content_provider(contentType,
                                             [size, sendFrom](std::size_t offset, httplib::DataSink& sink) {
                                                 // done() writes the chunk that ends the body. When
                                                 // dropAfter is below the size, the limit is reached
                                                 // first and the client never gets that ending.
                                                 if (offset >= size) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return sendFrom(offset, sink);
                                             });
        } else {
            res.set_content_provider(static_cast<std::size_t>(size), contentType,
                                     [sendFrom](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         return sendFrom(offset, sink);
                                     });
        }
    }

    void addScript(Route route, std::vector<Answer> answers, Handler handler) {
        std::lock_guard lock(mutex);
        // Scripting the same kind, method and pattern again replaces the old script. The new one
        // starts its sequence from the first answer and counts as the newest.
        std::erase_if(scripts, [&](const Script& s) {
            return s.route.kind_ == route.kind_ && s.route.method_ == route.method_ &&
                   s.route.pattern_ == route.pattern_;
        });
        scripts.push_back(Script{std::move(route), std::move(answers), std::move(handler), 0, nextOrder++});
    }

    // Guards stopping, scripts, nextOrder and records, and serves both condition variables.
    mutable std::mutex mutex;
    std::condition_variable stopSignal;
    mutable std::condition_variable recordedSignal;
    bool stopping = false;
    // Becomes readable for good at shutdown, waking every connection's poll.
    int wakeFd;
    std::vector<Script> scripts;
    std::uint64_t nextOrder = 0;
    std::vector<RecordedRequest> records;

    Listener listener;
    // Set before the accept thread starts and not changed later, so it is read without the lock.
    int port = -1;
    std::thread thread;
};

thread_local FakeHttpServer::Impl::Connection* FakeHttpServer::Impl::Listener::current_ = nullptr;
thread_local httplib::Headers FakeHttpServer::Impl::Listener::originalHeaders_;

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
    auto& server = impl_->listener;
    server.new_task_queue = [] { return new ThreadPerConnection(); };
    // Lifts cpp-httplib's limit on body size, so large uploads reach the record instead of being
    // refused.
    server.set_payload_max_length(std::numeric_limits<std::size_t>::max());
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // The request object is cpp-httplib's own mutable one; the handler type only shows it const.
        auto& mutableRequest = const_cast<httplib::Request&>(req);
        // The copy must come before the erasing below, since req and mutableRequest are the same
        // object.
        Impl::Listener::originalHeaders_ = req.headers;
        for (auto field : kFieldsHiddenFromHttplib) mutableRequest.headers.erase(std::string(field));
        // cpp-httplib has parsed the Range header by this point, so erasing the field alone would
        // still slice the answer.
        mutableRequest.ranges.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const httplib::Server::Handler serve = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->serve(req, res);
    };
    const std::string everything = ".*";
    // cpp-httplib sends HEAD requests through the GET handlers as well, so HEAD needs no
    // registration of its own.
    server.Get(everything, serve);
    server.Post(everything, serve);
    server.Put(everything, serve);
    server.Patch(everything, serve);
    server.Delete(everything, serve);
    server.Options(everything, serve);

    // cpp-httplib listens with a queue of five pending connections: fifty clients that connect at
    // once would see most of their connections refused and retried a second or more later, which
    // no provider's server does. The socket listens again with the system's longest queue.
    int listening = -1;
    // Runs inside bind_to_any_port, so the descriptor is known by the time listen() is called
    // again. A custom callback replaces cpp-httplib's default options, hence the explicit call to
    // them.
    server.set_socket_options([&listening](int socket) {
        httplib::default_socket_options(socket);
        listening = socket;
    });
    // The system picks a free port, so servers in parallel tests do not collide.
    impl_->port = server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0 || ::listen(listening, SOMAXCONN) != 0) {
        throw std::runtime_error("fake-http-server: cannot bind a port on 127.0.0.1");
    }
    impl_->thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() is a no-op until the loop runs, so the destructor must not race its start.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() {
    {
        // The flag changes under the lock so that a delay which has just checked it, and is about
        // to sleep, cannot miss the notification.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopSignal.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(impl_->wakeFd, &one, sizeof one);
    // Comes after both wake-ups: the accept thread joins the connection threads before it ends,
    // and would otherwise wait out their delays and socket timeouts.
    impl_->listener.stop();
    impl_->thread.join();
}

std::string FakeHttpServer::baseUrl() const {
    // No slash at the end; a path that starts with one can be appended directly.
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

int FakeHttpServer::port() const {
    return impl_->port;
}

void FakeHttpServer::answer(const std::string& method, const std::string& path, Answer answer) {
    this->answer(Route::exact(method, path), std::move(answer));
}

void FakeHttpServer::answer(Route route, Answer answer) {
    // A single answer is a sequence of one, so it is repeated for each matching request.
    impl_->addScript(std::move(route), {std::move(answer)}, nullptr);
}

void FakeHttpServer::answerSequence(Route route, std::vector<Answer> answers) {
    // serve() indexes up to size() - 1, which would wrap around for an empty list.
    if (answers.empty()) throw std::invalid_argument("fake-http-server: an answer sequence needs at least one answer");
    impl_->addScript(std::move(route), std::move(answers), nullptr);
}

void FakeHttpServer::handle(Route route, Handler handler) {
    // serve() takes an empty handler to mean that the script has answers, and here there are none.
    if (!handler) throw std::invalid_argument("fake-http-server: empty handler");
    impl_->addScript(std::move(route), {}, std::move(handler));
}

// Returns a snapshot, so requests that arrive later do not change what the caller holds.
std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->records;
}

std::vector<RecordedRequest> FakeHttpServer::requestsTo(std::string_view method, std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->records) {
        // Compares the method as it was sent: a HEAD request answered by a GET route is listed
        // under HEAD. The path is compared without its query.
        if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
}

std::size_t FakeHttpServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->records.size();
}

// Counts requests since the last clearRequests and returns at once if enough are there. True means
// they were recorded, not that they have been answered.
bool FakeHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->recordedSignal.wait_for(lock, timeout, [&] { return impl_->records.size() >= count; });
}

// Scripts keep their place: an answer sequence goes on from where it was.
void FakeHttpServer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->records.clear();
}

}  // namespace tamsel::testing
