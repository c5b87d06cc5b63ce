#pragma once

// Every log line carries a subsystem
// (normally the bundle identifier) and a category (normally the type that logs). Under journald the
// two become the journal fields SUBSYSTEM and CATEGORY, so `journalctl SUBSYSTEM=… CATEGORY=…` finds
// one type's lines; anywhere else a readable line goes to stderr. Tests install a LogCapture to check
// what was logged. Logging is thread-safe and never throws: a log call must not be able to turn a
// handled failure into a crash.

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::platform {

// The log levels, lowest first. notice is the level of an ordinary line ("default").
enum class LogLevel { debug, info, notice, error, fault };

std::string_view logLevelName(LogLevel level) noexcept;

class Logger {
public:
    Logger(std::string subsystem, std::string category);

    // The bundle identifier of this build, or `fallback` when the build has none. Most types use the
    // "com.kivoden" fallback; a few name another one.
    static std::string defaultSubsystem(std::string_view fallback = "com.kivoden");

    void log(LogLevel level, std::string_view message) const noexcept;
    void debug(std::string_view message) const noexcept { log(LogLevel::debug, message); }
    void info(std::string_view message) const noexcept { log(LogLevel::info, message); }
    void notice(std::string_view message) const noexcept { log(LogLevel::notice, message); }
    void error(std::string_view message) const noexcept { log(LogLevel::error, message); }
    void fault(std::string_view message) const noexcept { log(LogLevel::fault, message); }

    const std::string& subsystem() const noexcept { return subsystem_; }
    const std::string& category() const noexcept { return category_; }

private:
    std::string subsystem_;
    std::string category_;
};

struct LogRecord {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message;
    friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

// While at least one capture is alive, log lines of every thread are recorded by every live capture
// (debug lines included) instead of being written to the journal or stderr.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // The records of one category, in the order they were logged.
    std::vector<LogRecord> records(std::string_view category) const;
    // True when some record has this level and contains `text` in its message.
    bool contains(LogLevel level, std::string_view text) const;
    void clear();

private:
    friend class LogCaptureRegistry;
    void append(const LogRecord& record);

    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// Pieces of the sinks, exposed so that their formats and decisions can be tested.
namespace logdetail {

// systemd's rule: stderr goes to the journal when $JOURNAL_STREAM names the device and inode
// ("DEV:INODE", decimal) of the file that `fd` refers to. A null or malformed value means no.
bool isJournalStream(const char* journalStreamValue, int fd) noexcept;

// One stderr line: local time with milliseconds, level, subsystem/category and the message, ending
// in a newline, e.g. "2024-05-01 12:34:56.789 error com.kivoden/Updater: Feed unreadable\n".
std::string formatStderrLine(std::chrono::system_clock::time_point time, LogLevel level, std::string_view subsystem,
                             std::string_view category, std::string_view message);

// syslog priority used for the journal's PRIORITY field.
int journalPriority(LogLevel level) noexcept;

}  // namespace logdetail

}  // namespace tamsel::platform
