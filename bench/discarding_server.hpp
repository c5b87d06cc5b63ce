#pragma once

// A server in a child process that reads each upload and throws it away: a bare socket loop,
// since all it needs is the Content-Length. Measuring a client's memory in the same process as a
// server that keeps what it receives would measure the server. It answers every request with 200
// and the body `answer` makes from the number of body bytes it received.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace tamsel::bench {

struct DiscardingServer {
    using Answer = std::string (*)(std::uint64_t received);

    explicit DiscardingServer(Answer answer = [](std::uint64_t received) { return std::to_string(received); }) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        port = ntohs(address.sin_port);
        child = ::fork();
        if (child == 0) {
            serve(listener, answer);
            ::_exit(0);
        }
        ::close(listener);
    }
    ~DiscardingServer() {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
    }
    DiscardingServer(const DiscardingServer&) = delete;
    DiscardingServer& operator=(const DiscardingServer&) = delete;

    static void serve(int listener, Answer answer) {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            std::string head;
            std::uint64_t received = 0;
            std::uint64_t expected = std::numeric_limits<std::uint64_t>::max();
            for (;;) {
                const ssize_t n = ::read(connection, buffer.data(), buffer.size());
                if (n <= 0) {
                    break;
                }
                if (expected == std::numeric_limits<std::uint64_t>::max()) {
                    head.append(buffer.data(), static_cast<std::size_t>(n));
                    const auto end = head.find("\r\n\r\n");
                    if (end == std::string::npos) {
                        continue;
                    }
                    std::string lower = head.substr(0, end);
                    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    const auto field = lower.find("content-length:");
                    expected = field == std::string::npos ? 0 : std::stoull(lower.substr(field + 15));
                    received = head.size() - end - 4;
                } else {
                    received += static_cast<std::uint64_t>(n);
                }
                if (received >= expected) {
                    break;
                }
            }
            const std::string body = answer(received);
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
            if (::write(connection, reply.data(), reply.size()) < 0) {
                return;
            }
            ::close(connection);
        }
    }

    pid_t child = -1;
    int port = 0;
};

}  // namespace tamsel::bench
