#pragma once

// The built application started as its own process under automation, with its XDG folders under
// a home of its own, read line by line. Shared by the benches that time the whole application.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::bench {

namespace fs = std::filesystem;
using AppClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The command names of WebKit's web and network processes, as the kernel cuts them.
inline constexpr std::string_view kWebProcessName = "WebKitWebProces";
inline constexpr std::string_view kNetworkProcessName = "WebKitNetworkPr";

// The application under automation, read line by line.
class RunningApp {
public:
    // Starts `program` with `arguments`: by default the application itself.
    explicit RunningApp(const fs::path& home, std::string program = TAMSEL_EXECUTABLE,
                        std::vector<std::string> arguments = {})
        : log_(home / "stderr.log") {
        int toApp[2];
        int fromApp[2];
        if (pipe(toApp) != 0 || pipe(fromApp) != 0) return;
        for (const char* sub : {"config", "data", "cache", "runtime"}) fs::create_directories(home / sub);
        fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toApp[0], STDIN_FILENO);
            dup2(fromApp[1], STDOUT_FILENO);
            const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, STDERR_FILENO);
            close(toApp[1]);
            close(fromApp[0]);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
            setenv("TAMSEL_AUTOMATION", "1", 1);
            std::vector<char*> argv{program.data()};
            for (auto& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(toApp[0]);
        close(fromApp[1]);
        toApp_ = toApp[1];
        fromApp_ = fromApp[0];
    }
    ~RunningApp() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (toApp_ >= 0) close(toApp_);
        if (fromApp_ >= 0) close(fromApp_);
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (write(toApp_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::perror("write");
    }

    // Reads until a line starting with `prefix`; nothing when the time runs out.
    std::optional<std::string> waitFor(const std::string& prefix, std::chrono::seconds limit) {
        const auto deadline = AppClock::now() + limit;
        while (AppClock::now() < deadline) {
            if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                read_.push_back(line);
                if (line.starts_with(prefix)) return line;
                continue;
            }
            pollfd descriptor{fromApp_, POLLIN, 0};
            if (poll(&descriptor, 1, 100) <= 0) continue;
            char chunk[65536];
            const ssize_t n = read(fromApp_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }

    std::optional<std::string> waitForEither(const std::string& one, const std::string& other,
                                             std::chrono::seconds limit) {
        const auto deadline = AppClock::now() + limit;
        while (AppClock::now() < deadline) {
            const auto line = waitFor("", 1s);
            if (line && (line->starts_with(one) || line->starts_with(other))) return line;
        }
        return std::nullopt;
    }

    pid_t pid() const { return pid_; }

    // How many of the lines read so far start with `prefix`.
    long linesRead(std::string_view prefix) const {
        return std::ranges::count_if(read_, [&](const std::string& line) { return line.starts_with(prefix); });
    }

    // Says on the bench's standard error what the process wrote on its own.
    void reportLog() const {
        const auto log = platform::readFile(log_);
        std::fprintf(stderr, "%s\n", log ? log->c_str() : "(no log)");
    }

    // Waits for the process to end; its exit status.
    std::optional<int> waitForExit(std::chrono::seconds limit) {
        const auto deadline = AppClock::now() + limit;
        while (AppClock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }

private:
    fs::path log_;
    pid_t pid_ = -1;
    int toApp_ = -1;
    int fromApp_ = -1;
    std::string buffer_;
    std::vector<std::string> read_;
};

// Asks the page whether it shows a shape and has drawn the frame after it (as the bare window
// waits for) until it has; the application's automation answers each "eval" with
// "result <id> <value>".
inline bool waitUntilShapesShow(RunningApp& app) {
    constexpr std::string_view kDrawn =
        "document.querySelector('.tl-shape') !== null && "
        "(window.benchFrame = window.benchFrame || requestAnimationFrame(() => { window.benchDrawn = true; }), "
        "window.benchDrawn === true)";
    const auto deadline = AppClock::now() + 600s;
    for (int id = 1; AppClock::now() < deadline; ++id) {
        const std::string tag = std::to_string(id);
        app.send("eval " + tag + " " + std::string(kDrawn));
        const auto answer = app.waitForEither("result " + tag + " ", "error " + tag + " ", 60s);
        if (!answer) return false;
        if (answer->ends_with(" true")) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Where the application keeps the collection it opens first in a fresh home.
inline fs::path mainCollectionFile(const fs::path& home) {
    return home / "data" / "Kivoden" / "canvas-main.tldr.json";
}

// A fresh home whose first collection is a copy of the collection file `document`.
struct AppHome {
    explicit AppHome(const fs::path& document) {
        fs::create_directories(file.parent_path());
        fs::copy_file(document, file);
    }

    testing::TempDir home;
    fs::path file = mainCollectionFile(home.path());
};

}  // namespace tamsel::bench
