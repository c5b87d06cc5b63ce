#include "workspace/local_asset_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "platform/ascii_text.hpp"
#include "platform/media_types.hpp"
#include "workspace/url_text.hpp"

namespace tamsel::workspace {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAssetsPrefix = records::kAssetsPath;
constexpr std::uintmax_t kLargestServedFile = 4294967295u;
constexpr std::size_t kLongestAssetPath = 4096;
constexpr std::size_t kReadChunk = 256 * 1024;
// More ranges than this in one request are ignored and the whole file is sent, as HTTP allows; it
// keeps a hostile request from making the server write thousands of multipart headers.
constexpr std::size_t kMostRanges = 16;

// Line feed, carriage return, vertical tab, form feed, next line, line and paragraph separators.
bool containsLineBreak(std::string_view text) {
    if (text.find_first_of("\n\r\v\f") != std::string_view::npos) {
        return true;
    }
    return text.find("\xC2\x85") != std::string_view::npos || text.find("\xE2\x80\xA8") != std::string_view::npos ||
           text.find("\xE2\x80\xA9") != std::string_view::npos;
}

// True when `path` names something inside `folder` (both already canonical).
bool isInside(const fs::path& path, const fs::path& folder) {
    auto [folderEnd, pathIt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end() && pathIt != path.end();
}

// Resolves a relative asset path under the assets folder, following symbolic links, and refuses
// anything that ends up outside it. An absolute `relative` would replace the base when joined.
std::optional<fs::path> resolveInside(const fs::path& assetsFolder, std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::error_code error;
    const auto base = fs::canonical(assetsFolder, error);
    if (error) {
        return std::nullopt;
    }
    const auto resolved = fs::weakly_canonical(base / fs::path(relative), error);
    if (error || !isInside(resolved, base)) {
        return std::nullopt;
    }
    return resolved;
}

// httplib's own socket stream polls the socket before every read and twice before every write,
// sends headers and body in separate segments and asks for both ends' addresses with every request:
// for the small images of a canvas that was most of the server's time. Its connections go through
// this stream instead. Reads and writes go straight to the socket, whose time limits httplib sets
// when it accepts it; what a response writes is gathered and sent in one call; what a read brought
// beyond one request stays for the next request of the connection.
class ConnectionStream final : public httplib::Stream {
public:
    explicit ConnectionStream(int socket) : socket_(socket) {}

    bool is_readable() const override { return true; }
    bool is_writable() const override { return !failed_; }

    ssize_t read(char* into, std::size_t size) override {
        if (inStart_ == inEnd_) {
            // The peer may wait for what was written (an interim "100 Continue") before it sends more.
            if (!flush()) return -1;
            ssize_t got;
            do {
                got = ::recv(socket_, in_.data(), in_.size(), 0);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) return got;
            inStart_ = 0;
            inEnd_ = static_cast<std::size_t>(got);
        }
        const auto taken = std::min(size, inEnd_ - inStart_);
        std::memcpy(into, in_.data() + inStart_, taken);
        inStart_ += taken;
        return static_cast<ssize_t>(taken);
    }

    // Whether what was read holds the whole head of a request, or as much as the buffer takes, so
    // that httplib can start on it without waiting for the peer.
    bool holdsRequestHead() const {
        const std::string_view held(in_.data() + inStart_, inEnd_ - inStart_);
        return held.find("\r\n\r\n") != std::string_view::npos || held.find("\n\n") != std::string_view::npos ||
               (inStart_ == 0 && inEnd_ == in_.size());
    }

    bool holdsNothing() const { return inStart_ == inEnd_; }

    enum class Arrival { some, noneYet, ended };
    // Takes what the peer has sent so far, after what is held already, without waiting.
    Arrival readWithoutWaiting() {
        if (inStart_ > 0) {
            std::memmove(in_.data(), in_.data() + inStart_, inEnd_ - inStart_);
            inEnd_ -= inStart_;
            inStart_ = 0;
        }
        if (inEnd_ == in_.size()) return Arrival::some;
        ssize_t got;
        do {
            got = ::recv(socket_, in_.data() + inEnd_, in_.size() - inEnd_, MSG_DONTWAIT);
        } while (got < 0 && errno == EINTR);
        if (got > 0) {
            inEnd_ += static_cast<std::size_t>(got);
            return Arrival::some;
        }
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Arrival::noneYet : Arrival::ended;
    }

    ssize_t write(const char* data, std::size_t size) override {
        if (sentAhead_ > 0) {
            const auto taken = std::min(size, sentAhead_);
            sentAhead_ -= taken;
            return static_cast<ssize_t>(taken);
        }
        if (failed_) return -1;
        if (out_.size() + size <= kGathered) {
            out_.append(data, size);
            return static_cast<ssize_t>(size);
        }
        if (!sendAll(data, size)) return -1;
        return static_cast<ssize_t>(size);
    }

    // Sends what was gathered; false once the connection failed.
    bool flush(int flags = 0) { return out_.empty() || sendAll(nullptr, 0, flags); }

    // Sends up to `length` bytes of the file `fd` from `offset` after what was gathered, by the
    // kernel from its cache rather than through this process. As many bytes written next are
    // taken as these, since httplib counts what is sent by what its sink is given. Fewer bytes at
    // the end of the file or once the connection failed.
    std::size_t sendFile(int fd, std::size_t offset, std::size_t length) {
        if (failed_ || !flush(MSG_MORE)) return 0;
        auto at = static_cast<off_t>(offset);
        std::size_t done = 0;
        while (done < length) {
            const ssize_t sent = ::sendfile(socket_, fd, &at, length - done);
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && done == 0 && (errno == EINVAL || errno == ENOSYS)) return copyFile(fd, offset, length);
            if (sent <= 0) {
                failed_ = sent < 0;
                break;
            }
            done += static_cast<std::size_t>(sent);
        }
        sentAhead_ += done;
        return done;
    }

    // The stream of the request this thread serves; httplib hands content providers only a sink.
    static ConnectionStream* current() { return current_; }

    // Makes `stream` the current one for as long as it lives.
    class Serving {
    public:
        explicit Serving(ConnectionStream& stream) { current_ = &stream; }
        ~Serving() { current_ = nullptr; }
        Serving(const Serving&) = delete;
        Serving& operator=(const Serving&) = delete;
    };

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressOf(::getpeername, remote_);
        ip = remote_->first;
        port = remote_->second;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        addressOf(::getsockname, local_);
        ip = local_->first;
        port = local_->second;
    }
    int socket() const override { return socket_; }

private:
    static constexpr std::size_t kGathered = 64 * 1024;
    using Address = std::optional<std::pair<std::string, int>>;

    // The address once per connection: httplib asks for it with every request.
    template <class Ask>
    void addressOf(Ask ask, Address& address) const {
        if (address) return;
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        std::array<char, INET6_ADDRSTRLEN> text{};
        int port = -1;
        if (ask(socket_, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
            if (storage.ss_family == AF_INET) {
                const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
                ::inet_ntop(AF_INET, &in.sin_addr, text.data(), text.size());
                port = ntohs(in.sin_port);
            } else if (storage.ss_family == AF_INET6) {
                const auto& in = reinterpret_cast<const sockaddr_in6&>(storage);
                ::inet_ntop(AF_INET6, &in.sin6_addr, text.data(), text.size());
                port = ntohs(in.sin6_port);
            }
        }
        address.emplace(text.data(), port);
    }

    // For a file the kernel cannot send by itself (some network and user-space file systems).
    std::size_t copyFile(int fd, std::size_t offset, std::size_t length) {
        std::array<char, 64 * 1024> chunk;
        std::size_t done = 0;
        while (done < length) {
            const ssize_t got =
                ::pread(fd, chunk.data(), std::min(chunk.size(), length - done), static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || !sendAll(chunk.data(), static_cast<std::size_t>(got))) break;
            done += static_cast<std::size_t>(got);
        }
        sentAhead_ += done;
        return done;
    }

    // What was gathered, then `data`, in as few calls as the socket takes them.
    bool sendAll(const char* data, std::size_t size, int flags = 0) {
        std::array<iovec, 2> parts{iovec{out_.data(), out_.size()}, iovec{const_cast<char*>(data), size}};
        std::size_t first = 0;
        while (first < parts.size()) {
            if (parts[first].iov_len == 0) {
                ++first;
                continue;
            }
            msghdr message{};
            message.msg_iov = &parts[first];
            message.msg_iovlen = parts.size() - first;
            const ssize_t sent = ::sendmsg(socket_, &message, MSG_NOSIGNAL | flags);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) {
                failed_ = true;
                return false;
            }
            for (auto left = static_cast<std::size_t>(sent); left > 0;) {
                const auto taken = std::min(left, parts[first].iov_len);
                parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + taken;
                parts[first].iov_len -= taken;
                left -= taken;
                if (parts[first].iov_len == 0) ++first;
            }
        }
        out_.clear();
        return true;
    }

    static thread_local ConnectionStream* current_;

    int socket_;
    bool failed_ = false;
    std::size_t sentAhead_ = 0;
    std::array<char, 4096> in_{};
    std::size_t inStart_ = 0;
    std::size_t inEnd_ = 0;
    std::string out_;
    mutable Address remote_;
    mutable Address local_;
};

thread_local ConnectionStream* ConnectionStream::current_ = nullptr;

}  // namespace

// httplib's server with its connections served through ConnectionStream; parsing, ranges and the
// response itself stay httplib's.
//
// A thread for each connection, as httplib has it, sleeps in a read between every two requests of
// its connection and is woken for the next one: for the small pictures of a canvas, switching
// threads cost as much as serving. Here a connection holds no thread while it waits. The listener
// hands each accepted connection to a few serving threads that wait on all of them at once
// (epoll), and a thread that takes a connection serves the requests it has whole, then gives the
// connection back to the wait. A connection left idle as long as httplib's keep-alive time ends.
class AssetHttpServer final : public httplib::Server {
public:
    AssetHttpServer() {
        new_task_queue = [] { return new HandedOverAtOnce; };
    }
    ~AssetHttpServer() override {
        stopServing();
        for (auto& thread : threads_) thread.join();
        for (const auto& [socket, connection] : connections_) ::close(socket);
        if (epoll_ >= 0) ::close(epoll_);
        if (wake_ >= 0) ::close(wake_);
    }
    AssetHttpServer(const AssetHttpServer&) = delete;
    AssetHttpServer& operator=(const AssetHttpServer&) = delete;

    // httplib listens with room for five connections that wait to be accepted. A page opens several
    // connections at once and more arrive while the server is busy; the kernel drops the rest, and
    // their clients try again only after a second.
    void widenListenQueue() { ::listen(svr_sock_, SOMAXCONN); }

    // Starts the serving threads; false when the system gives no means to wait on connections.
    bool startServing() {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kWakeKey;
        if (epoll_ < 0 || wake_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event) != 0) return false;
        for (std::size_t i = 0; i < kServingThreads; ++i) threads_.emplace_back([this] { serveReadyConnections(); });
        return true;
    }

    // Stops accepting and ends every connection, also those that wait for their next request.
    void stopServing() {
        stop();
        std::lock_guard lock(connectionsMutex_);
        if (stopping_) return;
        stopping_ = true;
        // Never read: it stays readable, so every serving thread sees it, now or after its request.
        const std::uint64_t one = 1;
        if (wake_ >= 0 && ::write(wake_, &one, sizeof one) < 0) {
            // Nothing more to do: the threads would then only end with the process.
        }
        for (const auto& [socket, connection] : connections_) ::shutdown(socket, SHUT_RDWR);
    }

private:
    static constexpr std::size_t kServingThreads = 8;
    static constexpr std::uint64_t kWakeKey = ~std::uint64_t{0};
    using SteadyClock = std::chrono::steady_clock;

    // httplib's listener would queue each accepted connection for a thread of its own; it is handed
    // to the serving threads' wait instead, on the listener's thread, which takes no time.
    class HandedOverAtOnce final : public httplib::TaskQueue {
    public:
        void enqueue(std::function<void()> task) override { task(); }
        void shutdown() override {}
    };

    struct Connection {
        Connection(int socket, std::uint32_t generation, std::size_t requests)
            : socket(socket), generation(generation), stream(socket), requestsLeft(requests) {}
        int socket;
        // Tells this connection from a later one given the same socket number.
        std::uint32_t generation;
        ConnectionStream stream;
        std::size_t requestsLeft;
        bool busy = false;
        bool arrivedWhileBusy = false;
        SteadyClock::time_point idleSince = SteadyClock::now();

        std::uint64_t key() const { return (std::uint64_t{generation} << 32) | static_cast<std::uint32_t>(socket); }
    };

    bool process_and_close_socket(int socket) override {
        std::lock_guard lock(connectionsMutex_);
        if (stopping_) {
            ::close(socket);
            return false;
        }
        auto connection = std::make_unique<Connection>(socket, ++generation_, keep_alive_max_count_);
        const auto key = connection->key();
        connections_[socket] = std::move(connection);
        if (!waitFor(socket, key)) {
            connections_.erase(socket);
            ::close(socket);
            return false;
        }
        return true;
    }

    // Has each arrival on the connection wake one serving thread. Edge-triggered, so that giving
    // the connection back to the wait after a request costs no call: an arrival while a thread
    // serves it is noted on the connection (take), and that thread reads again before it lets go.
    bool waitFor(int socket, std::uint64_t key) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
        event.data.u64 = key;
        return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket, &event) == 0;
    }

    void serveReadyConnections() {
        for (;;) {
            epoll_event event{};
            const int ready = ::epoll_wait(epoll_, &event, 1, 1000);
            if (ready < 0 && errno != EINTR) return;
            endIdleConnections();
            if (ready <= 0) continue;
            if (event.data.u64 == kWakeKey) return;
            if (Connection* connection = take(event.data.u64)) serve(*connection);
        }
    }

    // The connection of `key` marked busy, when it is still there and no other thread serves it;
    // if one does, it learns that more has arrived.
    Connection* take(std::uint64_t key) {
        std::lock_guard lock(connectionsMutex_);
        const auto found = connections_.find(static_cast<int>(key & 0xFFFFFFFFu));
        if (found == connections_.end() || found->second->key() != key) return nullptr;
        Connection& connection = *found->second;
        if (connection.busy) {
            connection.arrivedWhileBusy = true;
            return nullptr;
        }
        connection.busy = true;
        return &connection;
    }

    // Serves the requests that have arrived whole, then gives the connection back to the wait, or
    // ends it.
    void serve(Connection& connection) {
        bool open = true;
        for (;;) {
            const ConnectionStream::Serving serving(connection.stream);
            for (bool answered = false; open;) {
                if (!connection.stream.holdsRequestHead()) {
                    // A client that waits for an answer sends its next request only after it: rather
                    // than a read that finds nothing, the wait, which tells when it comes.
                    if (answered && connection.stream.holdsNothing()) break;
                    const auto arrival = connection.stream.readWithoutWaiting();
                    if (arrival == ConnectionStream::Arrival::noneYet) break;
                    open = arrival == ConnectionStream::Arrival::some;
                    continue;
                }
                bool closedByPeer = false;
                const bool served =
                    process_request(connection.stream, connection.requestsLeft == 1, closedByPeer, nullptr) &&
                    connection.stream.flush();
                --connection.requestsLeft;
                answered = true;
                open = served && !closedByPeer && connection.requestsLeft > 0 && svr_sock_ != INVALID_SOCKET;
            }
            std::lock_guard lock(connectionsMutex_);
            if (!open || stopping_) break;
            if (std::exchange(connection.arrivedWhileBusy, false)) continue;
            connection.busy = false;
            connection.idleSince = SteadyClock::now();
            return;
        }
        std::lock_guard lock(connectionsMutex_);
        end(connection.socket);
    }

    // Ends the connections that waited longer than httplib's keep-alive time for a request,
    // looked at once a second.
    void endIdleConnections() {
        const auto now = SteadyClock::now();
        std::lock_guard lock(connectionsMutex_);
        if (now - lastIdleCheck_ < std::chrono::seconds(1)) return;
        lastIdleCheck_ = now;
        const auto limit = std::chrono::seconds(keep_alive_timeout_sec_);
        std::vector<int> idle;
        for (const auto& [socket, connection] : connections_) {
            if (!connection->busy && now - connection->idleSince > limit) idle.push_back(socket);
        }
        for (const int socket : idle) end(socket);
    }

    // With connectionsMutex_ held: before the number can be given to another socket.
    void end(int socket) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, socket, nullptr);
        connections_.erase(socket);
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
    }

    int epoll_ = -1;
    int wake_ = -1;
    std::vector<std::thread> threads_;
    std::mutex connectionsMutex_;
    bool stopping_ = false;
    std::uint32_t generation_ = 0;
    SteadyClock::time_point lastIdleCheck_ = SteadyClock::now();
    std::unordered_map<int, std::unique_ptr<Connection>> connections_;
};

namespace {

class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int release() { return std::exchange(fd_, -1); }

    // Up to `length` bytes from `offset`, fewer only at the end of the file or on a failed read.
    std::size_t readAt(char* into, std::size_t offset, std::size_t length) const {
        std::size_t done = 0;
        while (done < length) {
            const ssize_t got = ::pread(fd_, into + done, length - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    // Sends [offset, offset + length) a chunk at a time; httplib calls again until it is done.
    bool writeChunk(std::size_t offset, std::size_t length, httplib::DataSink& sink) const {
        auto* stream = ConnectionStream::current();
        const auto sent = stream != nullptr ? stream->sendFile(fd_, offset, std::min(length, alreadySent.size())) : 0;
        // A file cut short while it is sent ends the response early rather than padding it.
        if (sent == 0) {
            return false;
        }
        // Only counted: the stream takes these bytes as the ones it has sent.
        return sink.write(alreadySent.data(), sent);
    }

private:
    // Never read: it stands for bytes sent already, which httplib passes on by pointer.
    static inline std::array<char, kReadChunk> alreadySent;
    int fd_;
};

// httplib applies the parsed ranges itself but neither checks them against the content length nor
// clips an end beyond it; an unchecked range would make it announce bytes it cannot send (or throw
// while cutting a body). The ranges are made absolute and clipped here, before httplib sees them.
// Returns false when no range can be satisfied.
bool normaliseRanges(const httplib::Request& request, std::size_t size) {
    // The request object is httplib's own, non-const local; the handler sees it through const.
    auto& ranges = const_cast<httplib::Request&>(request).ranges;
    if (ranges.empty()) {
        return true;
    }
    if (ranges.size() > kMostRanges) {
        ranges.clear();
        return true;
    }
    httplib::Ranges satisfiable;
    for (const auto& [first, second] : ranges) {
        if (first < 0 && second < 0) {
            continue;
        }
        if (size == 0) {
            continue;
        }
        const auto last = static_cast<ssize_t>(size) - 1;
        if (first < 0) {
            if (second == 0) {
                continue;
            }
            satisfiable.emplace_back(std::max<ssize_t>(0, static_cast<ssize_t>(size) - second), last);
            continue;
        }
        if (first > last || (second >= 0 && second < first)) {
            continue;
        }
        satisfiable.emplace_back(first, second < 0 ? last : std::min(second, last));
    }
    ranges = std::move(satisfiable);
    return !ranges.empty();
}

void allowPageOrigin(const httplib::Request& request, httplib::Response& response) {
    response.set_header("Vary", "Origin");
    if (request.get_header_value("Origin") == LocalAssetServer::kPageOrigin) {
        response.set_header("Access-Control-Allow-Origin", std::string(LocalAssetServer::kPageOrigin));
    }
}

std::string contentTypeFor(const fs::path& file) {
    auto extension = file.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    return std::string(platform::mimeTypeForExtension(extension).value_or("application/octet-stream"));
}

// Opens `relative` for reading if it names something inside the assets folder; -1 otherwise.
// Resolved in one call when no component of the path is a symbolic link (so that it cannot leave
// the folder); a path with a link, or one that does not open, is resolved as the folder's
// canonical path allows. Opened without blocking, so that a FIFO or device answers at once instead
// of waiting for a writer; the caller serves regular files only.
int openInside(const fs::path& assetsFolder, std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos) {
        return -1;
    }
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    std::string file = assetsFolder.native();
    file += '/';
    file += relative;
    open_how how{};
    how.flags = kFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    if (const auto fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, file.c_str(), &how, sizeof how)); fd >= 0) {
        return fd;
    }
    const auto resolved = resolveInside(assetsFolder, relative);
    return resolved ? ::open(resolved->c_str(), kFlags) : -1;
}

// The whole of a file that fits one read, as the response's body: httplib sends it with the
// headers, without the content provider's sink that it otherwise builds for every response.
constexpr std::size_t kLargestBody = kReadChunk;

// `text` without the spaces and tabs HTTP allows around a header's value and its list items.
std::string_view withoutOuterSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// An HTTP date (RFC 9110, IMF-fixdate), in English whatever the locale of the process.
std::string httpDate(std::time_t seconds) {
    static constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    if (::gmtime_r(&seconds, &utc) == nullptr) return {};
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT", kDays[static_cast<std::size_t>(utc.tm_wday)],
                       utc.tm_mday, kMonths[static_cast<std::size_t>(utc.tm_mon)], utc.tm_year + 1900, utc.tm_hour,
                       utc.tm_min, utc.tm_sec);
}

// What tells one version of a file from another, so that the web view can keep a picture and ask
// again with a conditional request instead of fetching it whole: the file, its size and its time
// of change to the nanosecond, so that a file rewritten in place within the same second differs.
struct FileVersion {
    std::string entityTag;
    std::string lastModified;

    explicit FileVersion(const struct stat& info)
        : entityTag(fmt::format("\"{:x}-{:x}{:08x}-{:x}\"", info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
                                info.st_size)),
          lastModified(httpDate(info.st_mtim.tv_sec)) {}

    // Whether the request's conditions hold for this version already, so that the answer is 304.
    // An If-None-Match list decides alone; without one, an If-Modified-Since that names this
    // version's own date, as the web view sends back what it was given.
    bool isWhatTheClientHas(const httplib::Request& request) const {
        if (request.has_header("If-None-Match")) {
            const auto tags = request.get_header_value("If-None-Match");
            if (withoutOuterSpaces(tags) == "*") return true;
            std::string_view rest = tags;
            while (!rest.empty()) {
                const auto comma = rest.find(',');
                auto tag = withoutOuterSpaces(rest.substr(0, comma));
                // A weak comparison, as HTTP asks for If-None-Match.
                if (tag.starts_with("W/")) tag.remove_prefix(2);
                if (tag == entityTag) return true;
                rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            }
            return false;
        }
        return request.has_header("If-Modified-Since") && !lastModified.empty() &&
               withoutOuterSpaces(request.get_header_value("If-Modified-Since")) == lastModified;
    }

    void describe(httplib::Response& response) const {
        response.set_header("ETag", entityTag);
        if (!lastModified.empty()) response.set_header("Last-Modified", lastModified);
    }
};

// `path` is the request's path after the key.
void serveAssetFile(const httplib::Request& request, std::string_view path, httplib::Response& response,
                    const fs::path& assetsFolder) {
    const auto relative = path.substr(kAssetsPrefix.size());
    if (relative.empty() || relative.size() >= kLongestAssetPath || containsLineBreak(relative)) {
        response.status = 400;
        return;
    }
    const auto decodedAgain = percentDecode(relative);
    if (!decodedAgain || decodedAgain->find("..") != std::string::npos) {
        response.status = 400;
        return;
    }
    const int fd = openInside(assetsFolder, relative);
    if (fd < 0) {
        response.status = 404;
        return;
    }
    OpenFile openFile(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        response.status = 404;
        return;
    }
    auto size = static_cast<std::uintmax_t>(info.st_size);
    if (size > kLargestServedFile) {
        response.status = 413;
        return;
    }
    const FileVersion version(info);
    if (version.isWhatTheClientHas(request)) {
        response.status = 304;
        allowPageOrigin(request, response);
        version.describe(response);
        return;
    }
    std::string body;
    if (size <= kLargestBody) {
        body.resize_and_overwrite(static_cast<std::size_t>(size),
                                  [&](char* into, std::size_t length) { return openFile.readAt(into, 0, length); });
        size = body.size();
    }
    if (!normaliseRanges(request, static_cast<std::size_t>(size))) {
        response.status = 416;
        response.set_header("Content-Range", fmt::format("bytes */{}", size));
        return;
    }
    allowPageOrigin(request, response);
    version.describe(response);
    response.set_header("Accept-Ranges", "bytes");
    const auto contentType = contentTypeFor(fs::path(relative));
    if (size <= kLargestBody) {
        response.body = std::move(body);
        response.set_header("Content-Type", contentType);
        return;
    }
    response.set_content_provider(static_cast<std::size_t>(size), contentType,
                                  [streamed = std::make_shared<OpenFile>(openFile.release())](
                                      std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      return streamed->writeChunk(offset, length, sink);
                                  });
}

std::string htmlEscaped(std::string_view text) {
    return markupEscaped(text, "&#39;");
}

// `path` is the request's path after the key.
void serveFolderListing(const httplib::Request& request, std::string_view path, httplib::Response& response,
                        const fs::path& assetsFolder) {
    const auto relative = path.substr(kAssetsPrefix.size());
    std::optional<fs::path> folder;
    if (relative.empty()) {
        std::error_code error;
        folder = fs::canonical(assetsFolder, error);
        if (error) {
            folder.reset();
        }
    } else if (!containsLineBreak(relative) && relative.find("..") == std::string_view::npos) {
        folder = resolveInside(assetsFolder, relative.substr(0, relative.size() - 1));
    }
    std::error_code error;
    if (!folder || !fs::is_directory(*folder, error)) {
        response.status = 404;
        return;
    }
    std::vector<std::pair<std::string, bool>> entries;
    for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.starts_with('.')) {
            continue;
        }
        std::error_code typeError;
        entries.emplace_back(name, it->is_directory(typeError));
    }
    std::ranges::sort(entries);
    std::string body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscaped(path) +
                       "</title></head><body><h1>" + htmlEscaped(path) + "</h1><ul>\n";
    for (const auto& [name, isFolder] : entries) {
        const auto shown = name + (isFolder ? "/" : "");
        body += "<li><a href=\"" + htmlEscaped(percentEncodeSegment(name)) + (isFolder ? "/" : "") + "\">" +
                htmlEscaped(shown) + "</a></li>\n";
    }
    body += "</ul></body></html>\n";
    if (!normaliseRanges(request, body.size())) {
        response.status = 416;
        response.set_header("Content-Range", fmt::format("bytes */{}", body.size()));
        return;
    }
    response.set_header("Cache-Control", "max-age=3600");
    response.set_header("Accept-Ranges", "bytes");
    response.set_content(body, "text/html; charset=utf-8");
}

// Only the loopback name the page uses, or the address itself, with this server's port: a request
// that names any other host came through a name that merely resolves to 127.0.0.1 (DNS rebinding).
bool isOwnHost(std::string_view hostHeader, std::uint16_t port) {
    const auto colon = hostHeader.rfind(':');
    if (colon == std::string_view::npos || hostHeader.substr(colon + 1) != std::to_string(port)) {
        return false;
    }
    const auto name = hostHeader.substr(0, colon);
    return platform::equalsIgnoringAsciiCase(name, "localhost") || name == "127.0.0.1";
}

// The default socket options of httplib include SO_REUSEPORT, which would let a second process
// bind the same port and take a share of the page's requests. Plain SO_REUSEADDR only.
void loopbackSocketOptions(int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

// 128 bits from the kernel's generator: a key that another user could guess would let them read
// the workspace.
std::string newKey() {
    std::array<unsigned char, records::kServedAssetKeyLength / 2> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Without the kernel's generator no key can be trusted; serving with a guessable one
            // would be worse than not running.
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string key;
    for (const unsigned char byte : bytes) key += fmt::format("{:02x}", byte);
    return key;
}

// Compares every character whatever the first difference, so that the time of a refusal does not
// tell how much of a guessed key was right.
bool sameKey(std::string_view given, std::string_view key) {
    if (given.size() != key.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ key[i]);
    }
    return difference == 0;
}

}  // namespace

const std::vector<std::uint16_t>& LocalAssetServer::defaultPreferredPorts() {
    static const std::vector<std::uint16_t> ports{52428, 52429, 52430, 5431, 5432, 5433};
    return ports;
}

LocalAssetServer::LocalAssetServer(std::vector<std::uint16_t> preferredPorts)
    : preferredPorts_(std::move(preferredPorts)),
      logger_(platform::Logger::defaultSubsystem(), "LocalAssetServer"),
      key_(newKey()) {}

LocalAssetServer::~LocalAssetServer() {
    std::unique_ptr<AssetHttpServer> server;
    {
        std::lock_guard lock(mutex_);
        server = std::move(webServer_);
    }
    if (server) {
        server->stopServing();
    }
    if (listener_.joinable()) {
        listener_.join();
    }
}

bool LocalAssetServer::isRunning() const {
    std::lock_guard lock(mutex_);
    return webServer_ != nullptr;
}

fs::path LocalAssetServer::assetsFolder() const {
    std::lock_guard lock(mutex_);
    return assetsFolder_;
}

std::expected<void, AssetServerError> LocalAssetServer::start(const fs::path& workspaceFolder) {
    std::lock_guard lock(mutex_);
    if (webServer_) {
        logger_.info("LocalAssetServer is already running.");
        return {};
    }
    auto server = std::make_unique<AssetHttpServer>();
    const auto folder = workspaceFolder / "assets";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return std::unexpected(AssetServerError{
            fmt::format("Could not create the assets folder {}: {}", folder.string(), error.message())});
    }

    server->set_socket_options(loopbackSocketOptions);
    // httplib writes headers and body separately; with Nagle's algorithm every small response
    // would wait for the client's delayed acknowledgement.
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(1000);
    server->set_payload_max_length(64 * 1024);
    server->set_pre_routing_handler([this, folder](const httplib::Request& request, httplib::Response& response) {
        handle(request, response, folder);
        return httplib::Server::HandlerResponse::Handled;
    });
    // httplib refuses a Range header it cannot parse ("bytes=5-3", "items=0-1") with 416 before any
    // handler runs. HTTP has such a header ignored, so the request is answered here again, without
    // ranges: the whole file. A 416 of our own (a valid but unsatisfiable range) carries its
    // Content-Range and stays as it is.
    server->set_error_handler(httplib::Server::HandlerWithResponse(
        [this, folder](const httplib::Request& request, httplib::Response& response) {
            if (response.status != 416 || response.has_header("Content-Range")) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            const_cast<httplib::Request&>(request).ranges.clear();
            response.status = -1;
            response.headers.clear();
            response.body.clear();
            handle(request, response, folder);
            if (response.status == -1) {
                response.status = 200;
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    std::uint16_t bound = 0;
    for (const auto candidate : preferredPorts_) {
        if (server->bind_to_port("127.0.0.1", candidate)) {
            bound = candidate;
            logger_.info(fmt::format("Started server on preferred port: {}", candidate));
            break;
        }
        const auto reason = std::system_category().message(errno);
        logger_.error(fmt::format("{} Preferred port {} didn't work. Trying next...",
                                  fmt::format("Could not bind 127.0.0.1:{} ({}).", candidate, reason), candidate));
    }
    if (bound == 0) {
        logger_.info("All preferred ports were busy. Trying OS-assigned port.");
        const int any = server->bind_to_any_port("127.0.0.1");
        if (any <= 0) {
            return std::unexpected(AssetServerError{
                fmt::format("Could not bind any port on 127.0.0.1: {}", std::system_category().message(errno))});
        }
        bound = static_cast<std::uint16_t>(any);
        logger_.info(fmt::format("Started server on OS-assigned port: {}", bound));
    }

    server->widenListenQueue();
    if (!server->startServing()) {
        return std::unexpected(
            AssetServerError{fmt::format("Could not wait for connections: {}", std::system_category().message(errno))});
    }
    port_.store(bound, std::memory_order_release);
    auto* running = server.get();
    if (listener_.joinable()) {
        listener_.join();
    }
    listener_ = std::thread([running] { running->listen_after_bind(); });
    // stop() is a no-op until the listener runs; waiting here lets a destructor always stop it.
    while (!running->is_running() && running->is_valid()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    webServer_ = std::move(server);
    assetsFolder_ = folder;
    logger_.info(fmt::format("🟢 LocalAssetServer running at {}:{}", host_, bound));
    return {};
}

void LocalAssetServer::handle(const httplib::Request& request, httplib::Response& response,
                              const fs::path& folder) const {
    if (!isOwnHost(request.get_header_value("Host"), port())) {
        response.status = 403;
        return;
    }
    // Before anything else is looked at, so that a request without the key learns nothing, not
    // even which names exist.
    const auto path = pathAfterKey(request.path);
    if (!path) {
        response.status = 403;
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        response.status = 405;
        return;
    }
    if (platform::equalsIgnoringAsciiCase(*path, "/assets")) {
        response.status = 301;
        response.set_header("Location", "/" + key_ + std::string(kAssetsPrefix));
        return;
    }
    if (platform::startsWithIgnoringAsciiCase(*path, kAssetsPrefix) && path->size() > kAssetsPrefix.size() &&
        path->back() != '/') {
        serveAssetFile(request, *path, response, folder);
        return;
    }
    if (path->starts_with(kAssetsPrefix) && path->back() == '/') {
        serveFolderListing(request, *path, response, folder);
        return;
    }
    response.status = 404;
}

std::optional<std::string_view> LocalAssetServer::pathAfterKey(std::string_view path) const {
    if (path.size() < 1 + key_.size() || path.front() != '/' || !sameKey(path.substr(1, key_.size()), key_)) {
        return std::nullopt;
    }
    return path.substr(1 + key_.size());
}

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The offset just past the string that opens at `open` (a quote), or npos when it does not end.
std::size_t stringEnd(std::string_view json, std::size_t open) {
    for (std::size_t at = open + 1; at < json.size(); ++at) {
        if (json[at] == '\\') {
            ++at;
        } else if (json[at] == '"') {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

// Calls `rewrite(keyStart, afterKey, out, copied)` for each string among `keys` (written with
// their quotes, and with the colon where the caller wants it). Strings are followed from quote to
// quote, so text inside another string never counts. The callback either declines (npos) or
// copies up to where it has got and returns the offset of the value string's opening quote.
// Works on the text, so bytes it does not touch stay exactly as they were.
template <class Rewrite>
std::string rewriteValues(std::string_view json, std::initializer_list<std::string_view> keys, Rewrite rewrite) {
    std::string out;
    out.reserve(json.size());
    std::size_t copied = 0;
    for (std::size_t pos = json.find('"'); pos != std::string_view::npos; pos = json.find('"', pos)) {
        for (const auto key : keys) {
            if (json.substr(pos).starts_with(key)) {
                if (const auto value = rewrite(pos, pos + key.size(), out, copied); value != std::string_view::npos) {
                    pos = value;
                }
                break;
            }
        }
        pos = stringEnd(json, pos);
    }
    out.append(json.substr(copied));
    return out;
}

struct LoopbackSource {
    std::string path;  // "/assets/...", escaped as the application writes it
    std::size_t end;   // just past the value's closing quote
};

// The string value opening at `open` when it is a loopback asset address (records::loopbackAssetPath);
// its query and fragment are left behind. Values written with escapes are left alone.
std::optional<LoopbackSource> loopbackAssetSource(std::string_view json, std::size_t open) {
    if (open >= json.size() || json[open] != '"' ||
        !platform::startsWithIgnoringAsciiCase(json.substr(open + 1), "http")) {
        return std::nullopt;
    }
    const auto end = stringEnd(json, open);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view url = json.substr(open + 1, end - open - 2);
    if (url.find('\\') != std::string_view::npos) return std::nullopt;
    const auto path = records::loopbackAssetPath(url);
    auto canonical = path ? records::canonicalAssetPath(*path) : std::nullopt;
    if (!canonical) return std::nullopt;
    return LoopbackSource{std::move(*canonical), end};
}

}  // namespace

std::string LocalAssetServer::makeAssetURLsRelative(std::string_view json, const records::ServedAssetAddresses& own) {
    return rewriteValues(
        json, {R"("src")", R"("resolvedSrc")"},
        [&](std::size_t keyStart, std::size_t afterKey, std::string& out, std::size_t& copied) -> std::size_t {
            (void)keyStart;
            auto at = afterKey;
            while (at < json.size() && isSpace(json[at])) ++at;
            if (at >= json.size() || json[at] != ':') return std::string_view::npos;
            ++at;
            while (at < json.size() && isSpace(json[at])) ++at;
            if (at >= json.size() || json[at] != '"') return std::string_view::npos;
            const auto urlStart = at + 1;
            const auto valueEnd = stringEnd(json, at);
            if (valueEnd == std::string_view::npos) return std::string_view::npos;
            const std::string_view url = json.substr(urlStart, valueEnd - 1 - urlStart);
            const auto relative = own.relativeStart(url);
            if (!relative) return std::string_view::npos;
            out.append(json.substr(copied, urlStart - copied));
            copied = urlStart + *relative;
            return urlStart - 1;
        });
}

std::string LocalAssetServer::makeAssetURLsAbsolute(std::string_view json,
                                                    const records::ServedAssetAddresses& addresses) {
    const auto replacement = "\"src\":\"" + addresses.ofRelative(kAssetsPrefix);
    return rewriteValues(
        json, {R"("src":)"},
        [&](std::size_t keyStart, std::size_t afterColon, std::string& out, std::size_t& copied) -> std::size_t {
            auto at = afterColon;
            while (at < json.size() && at - afterColon < 2 && isSpace(json[at])) ++at;
            if (json.substr(at).starts_with("\"/assets/")) {
                out.append(json.substr(copied, keyStart - copied));
                out.append(replacement);
                copied = at + std::string_view("\"/assets/").size();
                return at;
            }
            // An address on the loopback server of another run (a port or key of its own, or none,
            // as documents made elsewhere and older files hold it) names a file of the assets
            // folder all the same; only this run's address shows it.
            const auto source = loopbackAssetSource(json, at);
            if (!source) return std::string_view::npos;
            out.append(json.substr(copied, keyStart - copied));
            out.append("\"src\":\"" + addresses.ofRelative(source->path) + "\"");
            copied = source->end;
            return at;
        });
}

}  // namespace tamsel::workspace
