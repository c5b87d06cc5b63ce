// The loopback asset server, over a real connection. Input: the request path after "/assets/",
// a line feed, then the value of a Range header. Every request is answered in time; no answer
// holds a byte of the file beside the assets folder (reached directly or through a link); and an
// answer's body is as long as its headers announce, the single range of a 206 included.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "platform/logger.hpp"
#include "workspace/local_asset_server.hpp"

using namespace tamsel;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSecret = "SECRET-OUTSIDE-THE-ASSETS";
constexpr int kAnswerTimeoutMs = 10'000;

std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fuzz::fail("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// One server for the whole run, over a workspace with files of several sizes, a subfolder, and a
// link that points out of the assets folder.
workspace::LocalAssetServer& server() {
    static workspace::LocalAssetServer* running = [] {
        const fs::path workspace = fuzz::scratchFolder() / "asset-server";
        fuzz::writeFile(workspace / "assets/a.png", "png bytes");
        fuzz::writeFile(workspace / "assets/empty.txt", "");
        fuzz::writeFile(workspace / "assets/sub/inner.png", "inner");
        fuzz::writeFile(workspace / "assets/my file #1.png", "spaced");
        std::string large(300 * 1024, '\0');
        for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
        fuzz::writeFile(workspace / "assets/large.bin", large);
        fuzz::writeFile(workspace / "secret.txt", kSecret);
        fs::create_symlink(workspace / "secret.txt", workspace / "assets/link.txt");
        auto* made = new workspace::LocalAssetServer({freePort()});
        if (!made->start(workspace)) fuzz::fail("the asset server did not start");
        return made;
    }();
    return *running;
}

std::optional<std::string_view> header(std::string_view head, std::string_view name) {
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
        const auto next = head.find("\r\n", at + 2);
        const auto line = head.substr(at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            std::ranges::equal(line.substr(0, name.size()), name,
                               [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
            auto value = line.substr(name.size() + 1);
            while (value.starts_with(' ')) value.remove_prefix(1);
            return value;
        }
        at = next;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string printable(std::string_view bytes) {
    std::string shown;
    for (const char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            shown += c;
        } else {
            constexpr char kHex[] = "0123456789abcdef";
            shown += {'\\', 'x', kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
        }
    }
    return shown;
}

// The first answer to `request`: its head and as much body as its Content-Length announces (all
// that comes until the connection closes when it announces none). A malformed request may keep
// the connection open after its answer, as keep-alive allows, so the end of the answer is not
// the end of the connection.
std::string ask(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // An interrupted connect goes on by itself; the socket turns writable once it is done.
        pollfd writable{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof(error);
        if (errno != EINTR || ::poll(&writable, 1, kAnswerTimeoutMs) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            fuzz::fail("cannot connect");
        }
    }
    for (std::size_t sent = 0; sent < request.size();) {
        const auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the server may refuse a request before reading all of it
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    std::optional<std::size_t> complete;  // the answer's full length, once its head is in
    char chunk[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    while (!complete || answer.size() < *complete) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd readable{fd, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&readable, 1, static_cast<int>(left)) : 0;
        // The fuzzer's own timer interrupts waits now and then.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) fuzz::fail("no complete answer in time; it began: " + printable(answer.substr(0, 400)));
        const auto n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(chunk, static_cast<std::size_t>(n));
        if (const auto headEnd = answer.find("\r\n\r\n"); !complete && headEnd != std::string::npos) {
            if (const auto length = header(std::string_view(answer).substr(0, headEnd), "content-length")) {
                const auto announced = number(*length);
                fuzz::check(announced.has_value(), "a Content-Length that is not a number");
                complete = headEnd + 4 + *announced;
            }
        }
    }
    ::close(fd);
    if (complete && answer.size() > *complete) answer.resize(*complete);
    return answer;
}

void checkAnswer(std::string_view answer) {
    fuzz::check(answer.find(kSecret) == std::string_view::npos, "an answer holds the file outside the assets folder");
    const auto headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) return;  // a connection closed without an answer
    const auto head = answer.substr(0, headEnd);
    const auto body = answer.substr(headEnd + 4);
    fuzz::check(head.starts_with("HTTP/1.1 "), "an answer without a status line");
    const auto status = number(head.substr(9, 3));
    if (const auto length = header(head, "content-length")) {
        fuzz::check(number(*length) == body.size(), "the body is not as long as its Content-Length");
    }
    if (status != 206) return;
    const auto type = header(head, "content-type");
    if (type && type->starts_with("multipart/")) return;
    const auto range = header(head, "content-range");
    fuzz::check(range && range->starts_with("bytes "), "a partial answer without a Content-Range");
    const auto dash = range->find('-');
    const auto slash = range->find('/');
    fuzz::check(dash != std::string_view::npos && slash != std::string_view::npos && dash < slash,
                "a malformed Content-Range");
    const auto first = number(range->substr(6, dash - 6));
    const auto last = number(range->substr(dash + 1, slash - dash - 1));
    const auto total = number(range->substr(slash + 1));
    fuzz::check(first && last && total && *first <= *last && *last < *total, "a Content-Range that is not satisfiable");
    fuzz::check(*last - *first + 1 == body.size(), "a partial body of another length than its Content-Range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::LogCapture quiet;
    const auto [path, range] = fuzz::splitAtLineFeed(fuzz::text(data, size));
    // Line breaks would end the request line or the header: that is the HTTP parser's business.
    if (path.find_first_of("\r\n ") != std::string_view::npos ||
        range.find_first_of("\r\n") != std::string_view::npos) {
        return 0;
    }
    const auto port = server().port();
    std::string request = "GET /assets/" + std::string(path) + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                          "\r\nConnection: close\r\n";
    if (!range.empty()) request += "Range: " + std::string(range) + "\r\n";
    request += "\r\n";
    checkAnswer(ask(port, request));
    return 0;
}
