/*
 * Starts the application as a child process with a home of its own and talks to it over two pipes,
 * one line per command. A numbered command goes out through send(), and waitForAnswer() reads
 * lines until one carries the same number; messages and events met on the way are put into
 * messages_, where a later wait finds them. Output is read only inside such a wait, so between
 * calls it stays in the pipe. A positive pid_ means the child has not been reaped yet, and what
 * signals or waits for it checks that first. The picture functions at the end measure how much of
 * a PNG stands out from its background.
 */
#include "e2e/app_driver.hpp"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>
#include <unordered_map>

#include <nlohmann/json.hpp>
#include "e2e/x_screenshot.hpp"
#include "support/onboarding_done.hpp"

namespace tamsel::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Polls rather than blocks, because waitpid has no time limit of its own. The child is looked at
// before the clock, so a deadline already past still gives one check. A signal's number is added
// to 128 as shells do: a process ended by SIGKILL (9) gives 137. Success also reaps the child, so
// the caller must forget the pid afterwards.
std::optional<int> waitForExit(pid_t pid, Clock::time_point deadline) {
    while (true) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0 || Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

AppDriver::AppDriver(Options options) : options_(std::move(options)) {
    // A command sent to an application that already ended fails; it must not end the test run.
    signal(SIGPIPE, SIG_IGN);
    namespace fs = std::filesystem;
    for (const char* sub : {"config", "data", "cache", "runtime"}) fs::create_directories(options_.home / sub);
    // The XDG base directory rules want a runtime folder open to its owner alone, so the mode is
    // replaced whatever the umask left.
    fs::permissions(options_.home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // Has to come before the fork: the application may read its settings as soon as it runs.
    if (!options_.onboarding) skipOnboarding();

    int in[2];
    int out[2];
    // Close-on-exec keeps the original pipe ends out of the started program. The copies dup2 makes
    // below do not inherit the flag, so standard input and output survive the exec.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
    const std::string stderrFile = stderrPath().string();
    startedAt_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        const int err = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) dup2(err, STDERR_FILENO);
        setenv("HOME", options_.home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (options_.home / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (options_.home / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (options_.home / "cache").c_str(), 1);
        setenv("TAMSEL_AUTOMATION", "1", 1);
        // Applied after the defaults and with overwriting on, so a test's own value wins, for
        // example another XDG_CONFIG_HOME.
        for (const auto& [key, value] : options_.environment) setenv(key.c_str(), value.c_str(), 1);
        if (!options_.launcher.empty()) {
            // execv wants a null-terminated array and does not search PATH, so the launcher's
            // first entry must be a path. With a launcher {"/bin/sh", "run.sh"} the array holds
            // these two, the executable and the null.
            std::vector<char*> arguments;
            for (std::string& argument : options_.launcher) arguments.push_back(argument.data());
            arguments.push_back(const_cast<char*>(TAMSEL_EXECUTABLE));
            arguments.push_back(nullptr);
            execv(arguments.front(), arguments.data());
            _exit(127);
        }
        execl(TAMSEL_EXECUTABLE, TAMSEL_EXECUTABLE, static_cast<char*>(nullptr));
        // Reached only when the exec failed; 127 is what shells report for a command that could
        // not be run. _exit leaves out the exit handlers and stream buffers copied from the test
        // process, which would otherwise run or be written twice.
        _exit(127);
    }
    // The parent gives up the child's ends. If it kept out[1], the pipe would always have a
    // writer, and readLine() would never see the end of output after the application ended.
    close(in[0]);
    close(out[1]);
    toApp_ = in[1];
    fromApp_ = out[0];
}

// Goes from the gentlest means to the hardest: the quit command, then SIGTERM for a launcher, then
// SIGKILL. quit() returns an optional, so the first test asks whether the process ended in time,
// not whether its status was 0.
AppDriver::~AppDriver() {
    if (pid_ > 0 && !quit(std::chrono::seconds(10))) {
        // A launcher passes the request on and then stops what it started.
        if (!options_.launcher.empty()) {
            kill(pid_, SIGTERM);
            if (const auto status = tamsel::testing::waitForExit(pid_, Clock::now() + std::chrono::seconds(10))) {
                exitStatus_ = status;
                pid_ = -1;
            }
        }
    }
    if (pid_ > 0 && !exitStatus_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // Recorded as 137, which is not 0, so an application that had to be killed here gets its
        // stderr printed below.
        exitStatus_ = 128 + SIGKILL;
    }
    if (toApp_ >= 0) close(toApp_);
    if (fromApp_ >= 0) close(fromApp_);
    // A missing status counts as 0: after killNow() there is none, and a kill the test wanted does
    // not by itself print the log.
    if (::testing::Test::HasFailure() || exitStatus_.value_or(0) != 0) printStderr();
}

void AppDriver::printStderr() const {
    // Sanitizer reports and fatal errors come last, so a long log keeps its end.
    constexpr std::uintmax_t kLongest = 256 * 1024;
    std::error_code error;
    const auto size = std::filesystem::file_size(stderrPath(), error);
    std::ifstream in(stderrPath(), std::ios::binary);
    if (error || !in) {
        std::cout << "[the application's stderr could not be read]\n";
        return;
    }
    std::cout << "---- stderr of the application (exit status "
              << (exitStatus_ ? std::to_string(*exitStatus_) : std::string("unknown")) << ") ----\n";
    // Only the last 262144 bytes are shown: a log of 300000 bytes starts at byte 37856. The cut
    // may fall in the middle of a line.
    if (size > kLongest) {
        in.seekg(static_cast<std::streamoff>(size - kLongest));
        std::cout << "[" << size - kLongest << " earlier bytes left out]\n";
    }
    // Streaming an empty buffer would mark std::cout failed.
    if (size > 0) std::cout << in.rdbuf();
    std::cout << "\n---- end of the application's stderr ----" << std::endl;
}

// A pipe may take only part of the text, so the rest is written in further rounds. A failed write
// is dropped silently; the caller notices when no answer comes. The line must hold no line break,
// since that would end the command early.
void AppDriver::send(const std::string& line) {
    const std::string text = line + "\n";
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(toApp_, text.data() + written, text.size() - written);
        if (n <= 0) return;
        written += static_cast<size_t>(n);
    }
}

// Returns one line without its line break and leaves what follows in buffer_ for the next call:
// after reading "ok 1\nok" it returns "ok 1" and keeps "ok" until the rest arrives. A complete
// line in the buffer is returned even when the deadline has passed. Nothing comes back both on
// timeout and when the output has ended.
std::optional<std::string> AppDriver::readLine(Clock::time_point deadline) {
    while (true) {
        if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{fromApp_, POLLIN, 0};
        // A timeout and an interrupted poll both go round again, where the time left decides. A
        // closed pipe counts as ready, and the read then returns 0.
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[65536];
        const ssize_t n = read(fromApp_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;  // the application ended
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

namespace {

// A message line as kept in the driver's list ("name body"), an event line as "@name body"; other
// lines give nothing.
std::optional<std::string> keptForm(const std::string& line) {
    // The cuts match the words tested for, 8 characters here and 6 below: "event canvasSaved true"
    // becomes "@canvasSaved true". The @ keeps an event and a message of the same name apart in
    // the one list.
    if (line.starts_with("message ")) return line.substr(8);
    if (line.starts_with("event ")) return "@" + line.substr(6);
    return std::nullopt;
}

}  // namespace

// Looks through what earlier waits put aside, oldest first, then reads on. A match is taken out,
// so each message satisfies one wait, and asking again waits for the next one. What does not match
// is kept for others, also when this wait times out. Answer lines met here are discarded, since
// nobody waits for them any more.
std::optional<std::string> AppDriver::waitForKept(const std::string& prefix, std::chrono::milliseconds timeout) {
    for (auto it = messages_.begin(); it != messages_.end(); ++it) {
        if (it->starts_with(prefix)) {
            std::string body = it->substr(prefix.size());
            messages_.erase(it);
            return body;
        }
    }
    const auto deadline = Clock::now() + timeout;
    while (auto line = readLine(deadline)) {
        auto kept = keptForm(*line);
        if (!kept) continue;
        if (kept->starts_with(prefix)) return kept->substr(prefix.size());
        messages_.push_back(std::move(*kept));
    }
    return std::nullopt;
}

std::optional<std::string> AppDriver::waitForMessage(const std::string& name, std::chrono::milliseconds timeout) {
    // The space ends the name, so waiting for "canvas" does not take a message called
    // "canvasLoaded".
    return waitForKept(name + " ", timeout);
}

std::optional<std::string> AppDriver::waitForEvent(const std::string& name, std::chrono::milliseconds timeout) {
    return waitForKept("@" + name + " ", timeout);
}

// Answers with another number are passed over: they belong to a command whose wait gave up
// earlier. A bare "ok" gives an empty string, which still counts as a value, and the bool methods
// rely on that through has_value().
std::optional<std::string> AppDriver::waitForAnswer(const std::string& id, std::chrono::milliseconds timeout,
                                                    std::string* error) {
    const auto deadline = Clock::now() + timeout;
    while (auto line = readLine(deadline)) {
        if (auto kept = keptForm(*line)) {
            messages_.push_back(std::move(*kept));
            continue;
        }
        // 8 is "result " plus the space after the number: with number 12, "result 12 true" is cut
        // at 10 and leaves "true". In the error case below "error " is one character shorter,
        // hence 7.
        if (line->starts_with("result " + id + " ")) return line->substr(8 + id.size());
        if (*line == "ok " + id) return std::string();
        if (line->starts_with("error " + id + " ")) {
            if (error != nullptr) *error = line->substr(7 + id.size());
            return std::nullopt;
        }
    }
    // Also reached early, when the application's output ends before an answer came.
    if (error != nullptr) *error = "no answer in time";
    return std::nullopt;
}

std::optional<std::string> AppDriver::evaluate(const std::string& script, std::chrono::milliseconds timeout,
                                               std::string* error) {
    // The number must be new for each command, or a late answer to an old one would be taken for
    // this one's. The other commands draw from the same counter.
    const std::string id = std::to_string(nextId_++);
    send("eval " + id + " " + script);
    return waitForAnswer(id, timeout, error);
}

std::optional<std::string> AppDriver::call(const std::string& function, const std::string& argumentsJson,
                                           std::chrono::milliseconds timeout, std::string* error) {
    const std::string id = std::to_string(nextId_++);
    send("call " + id + " " + function + " " + argumentsJson);
    return waitForAnswer(id, timeout, error);
}

std::optional<std::string> AppDriver::insertFiles(const std::vector<std::filesystem::path>& files,
                                                  std::chrono::milliseconds timeout, std::string* error) {
    // As JSON the paths stay on one line whatever they contain: dump() without indentation adds no
    // line breaks and escapes those within a string. It throws for a path that is not valid UTF-8.
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& file : files) paths.push_back(file.string());
    const std::string id = std::to_string(nextId_++);
    send("insert " + id + " " + paths.dump());
    return waitForAnswer(id, timeout, error);
}

bool AppDriver::snapshot(const std::filesystem::path& png, std::chrono::milliseconds timeout) {
    const std::string id = std::to_string(nextId_++);
    send("snapshot " + id + " " + png.string());
    // The reason for a refusal is not passed on; the caller learns only that no picture was
    // confirmed.
    return waitForAnswer(id, timeout, nullptr).has_value();
}

bool AppDriver::selectionSnapshot(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
    const std::string id = std::to_string(nextId_++);
    send("selection-snapshot " + id + " " + file.string());
    return waitForAnswer(id, timeout, nullptr).has_value();
}

bool AppDriver::copy(std::chrono::milliseconds timeout) {
    const std::string id = std::to_string(nextId_++);
    send("copy " + id);
    return waitForAnswer(id, timeout, nullptr).has_value();
}

std::optional<std::string> AppDriver::paste(std::chrono::milliseconds timeout, std::string* error) {
    const std::string id = std::to_string(nextId_++);
    send("paste " + id);
    return waitForAnswer(id, timeout, error);
}

bool AppDriver::generate(const std::string& requestJson, std::chrono::milliseconds timeout, std::string* error) {
    const std::string id = std::to_string(nextId_++);
    send("generate " + id + " " + requestJson);
    return waitForAnswer(id, timeout, error).has_value();
}

// This command has no number and expects no answer line: the end of the process is the answer.
// Once that was seen, a second call returns nothing, while waitForExit() still gives the stored
// status.
std::optional<int> AppDriver::quit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    send("quit");
    auto status = tamsel::testing::waitForExit(pid_, Clock::now() + timeout);
    if (status) {
        exitStatus_ = status;
        // The child is reaped and the system may give its number to another process, so no later
        // signal may go to it.
        pid_ = -1;
    }
    return status;
}

bool AppDriver::activateAction(const std::string& name, std::chrono::milliseconds timeout, std::string* error) {
    const std::string id = std::to_string(nextId_++);
    send("action " + id + " " + name);
    return waitForAnswer(id, timeout, error).has_value();
}

std::optional<std::string> AppDriver::settingsState(std::chrono::milliseconds timeout, std::string* error) {
    const std::string id = std::to_string(nextId_++);
    send("settings " + id);
    return waitForAnswer(id, timeout, error);
}

bool AppDriver::windowSnapshot(const std::filesystem::path& png, std::chrono::milliseconds timeout) {
    // The main window's content.
    return windowOfWidgetSnapshot("contentView", png, timeout, nullptr);
}

// Taken from the display, not drawn again by the application: a web view's own drawing of itself
// can lag behind what the screen shows. Only a window on another display is drawn by the
// application.
bool AppDriver::windowOfWidgetSnapshot(const std::string& widgetName, const std::filesystem::path& png,
                                       std::chrono::milliseconds timeout, std::string* error) {
    const auto deadline = Clock::now() + timeout;
    std::string why = "the widget is not shown";
    // Asks again for the widget on each round, since its window may appear late. The body runs at
    // least once, even with a timeout of 0.
    do {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // An attempt gets at least a second, so one that begins with 50 ms left is not bound to
        // fail; the whole call can therefore outlast its timeout. An answer that is no JSON is
        // parsed without an exception and counts as not found.
        const auto answer = widgetState(widgetName, std::max(left, std::chrono::milliseconds(1000)), &why);
        const auto state = answer ? nlohmann::json::parse(*answer, nullptr, false) : nlohmann::json();
        const bool found = state.is_object() && state.value("found", false);
        const char* display = std::getenv("DISPLAY");
        if (found && state.contains("xDisplay") && (display == nullptr || state.at("xDisplay") != display)) {
            // On a display of its own this process may not open: the application draws it.
            const std::string id = std::to_string(nextId_++);
            send("widget-window-snapshot " + id + " " + widgetName + " " + png.string());
            // This answer is final: a refusal here is not tried again, unlike a failed picture
            // from the display below.
            return waitForAnswer(id, std::max(left, std::chrono::milliseconds(1000)), error).has_value();
        }
        if (found && state.contains("xWindow")) {
            const auto failure =
                saveXWindowPicture(state.at("xWindow").get<std::uint64_t>(), png, std::chrono::seconds(2));
            if (!failure) return true;
            why = *failure;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    if (error != nullptr) *error = why;
    return false;
}

bool AppDriver::click(const std::string& widgetName, std::chrono::milliseconds timeout, std::string* error) {
    const std::string id = std::to_string(nextId_++);
    send("click " + id + " " + widgetName);
    return waitForAnswer(id, timeout, error).has_value();
}

bool AppDriver::type(const std::string& widgetName, const std::string& text, std::chrono::milliseconds timeout,
                     std::string* error) {
    const std::string id = std::to_string(nextId_++);
    send("type " + id + " " + widgetName + " " + text);
    return waitForAnswer(id, timeout, error).has_value();
}

std::optional<std::string> AppDriver::widgetState(const std::string& widgetName, std::chrono::milliseconds timeout,
                                                  std::string* error) {
    const std::string id = std::to_string(nextId_++);
    send("widget " + id + " " + widgetName);
    return waitForAnswer(id, timeout, error);
}

bool AppDriver::openLink(const std::string& uri, std::chrono::milliseconds timeout, std::string* error) {
    const std::string id = std::to_string(nextId_++);
    send("open " + id + " " + uri);
    return waitForAnswer(id, timeout, error).has_value();
}

bool AppDriver::settingsSnapshot(const std::filesystem::path& png, std::chrono::milliseconds timeout,
                                 std::string* error) {
    // The settings window's widget name.
    return windowOfWidgetSnapshot("Settings", png, timeout, error);
}

// The user defaults the application reads, with the agreement and the onboarding's hint added
// to whatever the test stored there before; a file there that is no settings object is left alone.
void AppDriver::skipOnboarding() const {
    // The constructor hands a test's own XDG_CONFIG_HOME to the application, so the settings must
    // go there; written under home they would not be read.
    const auto configured = options_.environment.find("XDG_CONFIG_HOME");
    const std::filesystem::path folder =
        (configured != options_.environment.end() ? std::filesystem::path(configured->second)
                                                  : options_.home / "config") /
        "tamsel";
    // A test may have stored a damaged settings file on purpose; anything else is worth a word.
    if (!markOnboardingDone(folder))
        std::cerr << "The settings in " << folder
                  << " were left as they are: no settings object there, or not writable\n";
}

// Sends nothing, it only watches. When the end was already seen, the stored status comes back
// without waiting.
std::optional<int> AppDriver::waitForExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return exitStatus_;
    auto status = tamsel::testing::waitForExit(pid_, Clock::now() + timeout);
    if (status) {
        exitStatus_ = status;
        pid_ = -1;
    }
    return status;
}

// SIGKILL cannot be caught, so the application saves and cleans up nothing. The blocking waitpid
// makes sure it is gone before the call returns, and a test may start another instance on the same
// home. No exit status is stored.
void AppDriver::killNow() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Two passes over the pixels: the first counts each colour to find the most common one, which is
// taken as the background, the second counts the pixels far from it. A file that cannot be decoded
// gives nothing.
std::optional<ImageStats> analysePng(const std::filesystem::path& png) {
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_filename(png.c_str(), &error);
    if (texture == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    ImageStats stats;
    stats.width = gdk_texture_get_width(texture);
    stats.height = gdk_texture_get_height(texture);
    // gdk_texture_download writes 4 bytes a pixel, so rows of width times 4 lie without gaps and
    // the buffer can be walked as one run.
    const size_t stride = static_cast<size_t>(stats.width) * 4;
    std::vector<guchar> pixels(stride * static_cast<size_t>(stats.height));
    gdk_texture_download(texture, pixels.data(), stride);
    g_object_unref(texture);

    std::unordered_map<uint32_t, size_t> counts;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        uint32_t value;
        // Copied into a number so that the four bytes serve as one map key, without reading them
        // through a pointer of another type.
        std::memcpy(&value, &pixels[i], 4);
        ++counts[value];
    }
    const auto dominant = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
    uint8_t background[4];
    std::memcpy(background, &dominant->first, 4);
    size_t different = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        int distance = 0;
        // On a little-endian machine the first three bytes are the colour channels and the fourth
        // is alpha, which is left out.
        for (int c = 0; c < 3; ++c) distance += std::abs(int(pixels[i + c]) - int(background[c]));
        // The sum over three channels must pass 48, so slight shading does not count. On white,
        // 240 in each channel gives 45 and is background, 238 gives 51 and is not.
        if (distance > 48) ++different;
    }
    // Counts exact values, alpha included, so the smoothed edges of text add to it.
    stats.distinctColours = static_cast<int>(counts.size());
    stats.nonBackgroundFraction = pixels.empty() ? 0 : double(different) / double(pixels.size() / 4);
    return stats;
}

std::optional<ImageStats> snapshotShowing(AppDriver& app, const std::filesystem::path& png, double fraction,
                                          std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<ImageStats> stats;
    do {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A screenshot that fails ends the waiting, and the figures of the round before are
        // returned, if there was one. As in the window pictures, a late attempt still gets a full
        // second.
        if (!app.snapshot(png, std::max(left, std::chrono::milliseconds(1000)))) break;
        stats = analysePng(png);
        // Strictly more: with a fraction of 0.05, a picture at exactly 0.05 is taken again.
        if (stats && stats->nonBackgroundFraction > fraction) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    } while (std::chrono::steady_clock::now() < deadline);
    return stats;
}

}  // namespace tamsel::testing
