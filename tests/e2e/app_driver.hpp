#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::testing {

// How long a page answer may take: the first calls after start wait for the editor's first
// render, which takes long on a busy machine.
inline constexpr std::chrono::seconds kPageAnswerLimit{60};

// Runs the real application in its own process with private XDG folders and drives it through
// its automation channel (stdin commands, stdout answers and page messages).
class AppDriver {
public:
    struct Options {
        std::filesystem::path home;  // HOME and the XDG folders live under it
        std::map<std::string, std::string> environment;
        // Without it the first-run onboarding counts as done before the start (the legal agreement
        // stored, its hint seen), so that it covers nothing a test drives.
        bool onboarding = false;
        // A command the application is started through, its path last (a session of its own:
        // scripts/with-session.sh and its options). It must pass standard input and output on,
        // and end the application when it gets SIGTERM; killNow() ends only the command.
        std::vector<std::string> launcher;
        // The application's stderr, in `home`: a second instance on the same home needs a file of
        // its own.
        std::string stderrName = "stderr.log";
    };

    explicit AppDriver(Options options);
    // Quits, then kills if the application does not end. When the test has failed or the
    // application did not end with status 0, prints the application's stderr into the test's
    // output: the file lives in `home`, which usually goes with the test.
    ~AppDriver();
    AppDriver(const AppDriver&) = delete;
    AppDriver& operator=(const AppDriver&) = delete;

    // Waits for the page message `name`; returns its body as JSON text.
    std::optional<std::string> waitForMessage(const std::string& name, std::chrono::milliseconds timeout);
    // Waits for the application's event `name` (what the canvas did with its collection file);
    // returns its body as JSON text.
    std::optional<std::string> waitForEvent(const std::string& name, std::chrono::milliseconds timeout);
    // Evaluates a script in the page; the answer's JSON text, or nullopt with `error` set.
    std::optional<std::string> evaluate(const std::string& script, std::chrono::milliseconds timeout,
                                        std::string* error = nullptr);
    // Calls a function of the page contract through the application's typed page call, with its
    // arguments as a JSON array (one line); the answer's JSON text, or nullopt with `error` set.
    std::optional<std::string> call(const std::string& function, const std::string& argumentsJson,
                                    std::chrono::milliseconds timeout, std::string* error = nullptr);
    bool snapshot(const std::filesystem::path& png, std::chrono::milliseconds timeout);
    // Writes the picture a screenshot job takes of the canvas selection.
    bool selectionSnapshot(const std::filesystem::path& file, std::chrono::milliseconds timeout);
    // Brings files onto the canvas as a drop does; how many went to the page, or nullopt with
    // `error` set.
    std::optional<std::string> insertFiles(const std::vector<std::filesystem::path>& files,
                                           std::chrono::milliseconds timeout, std::string* error = nullptr);
    // Copies the canvas's selection as the person's copy does; whether the command was taken.
    bool copy(std::chrono::milliseconds timeout);
    // Pastes as the Paste command does: "true" when the canvas pasted the clipboard itself, "false"
    // when the web view did; nullopt with `error` set when the command failed.
    std::optional<std::string> paste(std::chrono::milliseconds timeout, std::string* error = nullptr);
    // Starts a generation on the canvas's selection (a JSON object, one line); whether it started,
    // with `error` set when not.
    bool generate(const std::string& requestJson, std::chrono::milliseconds timeout, std::string* error = nullptr);
    // Asks the application to quit; its exit status, or nullopt when it did not end in time.
    std::optional<int> quit(std::chrono::milliseconds timeout);

    // Ends the application at once, as a crash or a power cut would: nothing of it runs after.
    void killNow();

    // Activates an action of the application ("app.quit", what Ctrl+Q activates); whether it exists.
    bool activateAction(const std::string& name, std::chrono::milliseconds timeout, std::string* error = nullptr);
    // The settings window's state as JSON text: {"open": bool, "tab": …, "coupon": …}.
    std::optional<std::string> settingsState(std::chrono::milliseconds timeout, std::string* error = nullptr);
    // The whole main window as the display shows it, title bar and toolbars included, as a PNG.
    bool windowSnapshot(const std::filesystem::path& png, std::chrono::milliseconds timeout);
    // The surface that shows the widget of that name (an alert, a dialog, an open menu) as the
    // display shows it, as a PNG.
    bool windowOfWidgetSnapshot(const std::string& widgetName, const std::filesystem::path& png,
                                std::chrono::milliseconds timeout, std::string* error = nullptr);
    // Clicks the shown control of that widget name (its accessibility identifier) in any of the
    // application's windows; false with `error` set when there is none or it is disabled.
    bool click(const std::string& widgetName, std::chrono::milliseconds timeout, std::string* error = nullptr);
    // Replaces the text of that text field (one line).
    bool type(const std::string& widgetName, const std::string& text, std::chrono::milliseconds timeout,
              std::string* error = nullptr);
    // That control's state as JSON text: {"sensitive": …, "mapped": …, "text": …}.
    std::optional<std::string> widgetState(const std::string& widgetName, std::chrono::milliseconds timeout,
                                           std::string* error = nullptr);
    // Hands the application a link as the desktop opens one.
    bool openLink(const std::string& uri, std::chrono::milliseconds timeout, std::string* error = nullptr);
    // Draws the settings window into a PNG.
    bool settingsSnapshot(const std::filesystem::path& png, std::chrono::milliseconds timeout,
                          std::string* error = nullptr);
    // Waits for the application to end by itself; its exit status, or nullopt when it did not.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

    std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }
    pid_t pid() const { return pid_; }
    std::filesystem::path stderrPath() const { return options_.home / options_.stderrName; }

private:
    std::optional<std::string> readLine(std::chrono::steady_clock::time_point deadline);
    std::optional<std::string> waitForKept(const std::string& prefix, std::chrono::milliseconds timeout);
    std::optional<std::string> waitForAnswer(const std::string& id, std::chrono::milliseconds timeout,
                                             std::string* error);
    void send(const std::string& line);
    void skipOnboarding() const;
    void printStderr() const;

    Options options_;
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
    int toApp_ = -1;
    int fromApp_ = -1;
    std::string buffer_;
    // "name body" of messages, "@name body" of events, seen while waiting for something else.
    std::vector<std::string> messages_;
    int nextId_ = 1;
    std::chrono::steady_clock::time_point startedAt_;
};

// Decodes a PNG and tells how much of it differs from its most common colour.
struct ImageStats {
    int width = 0;
    int height = 0;
    double nonBackgroundFraction = 0;  // pixels that differ clearly from the dominant colour
    int distinctColours = 0;
};
std::optional<ImageStats> analysePng(const std::filesystem::path& png);

// Pictures arrive on the canvas after the records that place them (the page fetches and decodes
// them, slowly on a loaded machine): takes screenshots until more than `fraction` of one differs
// from its background or `timeout` runs out; the last screenshot's figures, nullopt when none was
// taken.
std::optional<ImageStats> snapshotShowing(AppDriver& app, const std::filesystem::path& png, double fraction,
                                          std::chrono::milliseconds timeout);

}  // namespace tamsel::testing
