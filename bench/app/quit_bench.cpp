// Quitting with unsaved edits on a 10,000-shape canvas: from the quit request (what Ctrl+Q
// activates) until the process is gone, with the edit in the collection file. The application is
// the real executable, started fresh for each iteration with its own XDG folders.
//
//   scripts/with-session.sh build/bin/quit_bench [benchmark flags]
//
// Aim: well under 1 s; the quit never waits more than 5 s for the save.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "canvas/model/page_contract.hpp"
#include "canvas_document.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The application under automation, read line by line.
class RunningApp {
public:
    explicit RunningApp(const fs::path& home) {
        int toApp[2];
        int fromApp[2];
        if (pipe(toApp) != 0 || pipe(fromApp) != 0) return;
        for (const char* sub : {"config", "data", "cache", "runtime"}) fs::create_directories(home / sub);
        fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toApp[0], STDIN_FILENO);
            dup2(fromApp[1], STDOUT_FILENO);
            const int log = open((home / "stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, STDERR_FILENO);
            close(toApp[1]);
            close(fromApp[0]);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
            setenv("TAMSEL_AUTOMATION", "1", 1);
            execl(TAMSEL_EXECUTABLE, TAMSEL_EXECUTABLE, static_cast<char*>(nullptr));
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
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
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
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            const auto line = waitFor("", 1s);
            if (line && (line->starts_with(one) || line->starts_with(other))) return line;
        }
        return std::nullopt;
    }

    // Waits for the process to end; its exit status.
    std::optional<int> waitForExit(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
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
    pid_t pid_ = -1;
    int toApp_ = -1;
    int fromApp_ = -1;
    std::string buffer_;
};

void QuitWithUnsavedEdits(benchmark::State& state) {
    const std::string document = tamsel::bench::makeCanvasDocument();
    for (auto _ : state) {
        tamsel::testing::TempDir home;
        const fs::path file = home / "data" / "Kivoden" / "canvas-main.tldr.json";
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << document;
        RunningApp app(home.path());
        if (!app.waitFor("event canvasLoaded", 600s)) {
            std::ifstream log(home / "stderr.log");
            std::fprintf(stderr, "%s\n", (std::stringstream() << log.rdbuf()).str().c_str());
            state.SkipWithError("the document did not load");
            return;
        }
        // A page of its own is the edit: the editor takes no new shape on a page this full.
        using CreatePage = tamsel::canvas::page::functions::TldrawCreatePage;
        app.send("call 1 " + std::string(CreatePage::kName) + " " +
                 CreatePage::Arguments{.name = "Unsaved edit"}.toJson().dump());
        const auto made = app.waitForEither("result 1", "error 1", 60s);
        if (!made || made->starts_with("error")) {
            std::fprintf(stderr, "%s\n", made.value_or("no answer").c_str());
            state.SkipWithError("the edit was not made");
            return;
        }
        const auto start = Clock::now();
        app.send("action 2 app.quit");
        const auto status = app.waitForExit(30s);
        const auto end = Clock::now();
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const bool kept = text.str().find("Unsaved edit") != std::string::npos &&
                          !nlohmann::json::parse(text.str(), nullptr, false).is_discarded();
        if (status != 0 || !kept) {
            state.SkipWithError(status != 0 ? "the application did not end well" : "the edit is not in the file");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(QuitWithUnsavedEdits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
