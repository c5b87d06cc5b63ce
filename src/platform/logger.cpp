#include "platform/logger.hpp"

#include <errno.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <exception>

#include <fmt/format.h>
#include <systemd/sd-journal.h>

#include "build_config.hpp"

namespace tamsel::platform {

std::string_view logLevelName(LogLevel level) noexcept {
    switch (level) {
        case LogLevel::debug:
            return "debug";
        case LogLevel::info:
            return "info";
        case LogLevel::notice:
            return "notice";
        case LogLevel::error:
            return "error";
        case LogLevel::fault:
            return "fault";
    }
    return "notice";
}

// Holds the live captures. Never destroyed, so that threads still logging while static objects are
// torn down at exit find it intact.
class LogCaptureRegistry {
public:
    static LogCaptureRegistry& instance() {
        static auto* registry = new LogCaptureRegistry;
        return *registry;
    }

    void add(LogCapture* capture) {
        std::lock_guard lock(mutex_);
        captures_.push_back(capture);
    }

    void remove(LogCapture* capture) {
        std::lock_guard lock(mutex_);
        std::erase(captures_, capture);
    }

    // True when some capture took the record; the caller then writes it nowhere else.
    bool deliver(const LogRecord& record) {
        std::lock_guard lock(mutex_);
        for (auto* capture : captures_) {
            capture->append(record);
        }
        return !captures_.empty();
    }

    bool empty() {
        std::lock_guard lock(mutex_);
        return captures_.empty();
    }

private:
    std::mutex mutex_;
    std::vector<LogCapture*> captures_;
};

LogCapture::LogCapture() {
    LogCaptureRegistry::instance().add(this);
}

LogCapture::~LogCapture() {
    LogCaptureRegistry::instance().remove(this);
}

void LogCapture::append(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<LogRecord> LogCapture::records(std::string_view category) const {
    std::lock_guard lock(mutex_);
    std::vector<LogRecord> result;
    for (const auto& record : records_) {
        if (record.category == category) {
            result.push_back(record);
        }
    }
    return result;
}

bool LogCapture::contains(LogLevel level, std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(), [&](const LogRecord& record) {
        return record.level == level && record.message.find(text) != std::string::npos;
    });
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

namespace logdetail {

bool isJournalStream(const char* journalStreamValue, int fd) noexcept {
    if (journalStreamValue == nullptr) {
        return false;
    }
    const std::string_view value{journalStreamValue};
    const auto colon = value.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    unsigned long long device = 0;
    unsigned long long inode = 0;
    const auto parse = [](std::string_view text, unsigned long long& out) {
        if (text.empty()) {
            return false;
        }
        const auto* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, out);
        return ec == std::errc{} && ptr == end;
    };
    if (!parse(value.substr(0, colon), device) || !parse(value.substr(colon + 1), inode)) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return false;
    }
    return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

std::string formatStderrLine(std::chrono::system_clock::time_point time, LogLevel level, std::string_view subsystem,
                             std::string_view category, std::string_view message) {
    const auto sinceEpoch = time.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    ::localtime_r(&whole, &local);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} {} {}/{}: {}\n", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis.count(),
                       logLevelName(level), subsystem, category, message);
}

int journalPriority(LogLevel level) noexcept {
    switch (level) {
        case LogLevel::debug:
            return LOG_DEBUG;
        case LogLevel::info:
            return LOG_INFO;
        case LogLevel::notice:
            return LOG_NOTICE;
        case LogLevel::error:
            return LOG_ERR;
        case LogLevel::fault:
            return LOG_CRIT;
    }
    return LOG_NOTICE;
}

}  // namespace logdetail

namespace {

// Where lines go is decided once: the environment and stderr do not change under a running process
// in any way we support.
struct SinkChoice {
    bool journal;
    bool debugEnabled;
};

const SinkChoice& sinkChoice() {
    static const SinkChoice choice = [] {
        const char* debug = std::getenv("TAMSEL_LOG_DEBUG");
        return SinkChoice{
            logdetail::isJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO),
            debug != nullptr && std::string_view{debug} == "1",
        };
    }();
    return choice;
}

std::mutex& stderrMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

void writeStderr(std::string_view line) noexcept {
    // One write per line under one lock, so lines of different threads never interleave.
    std::lock_guard lock(stderrMutex());
    while (!line.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        line.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool sendToJournal(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) {
    // sd_journal_sendv rather than the printf-style sd_journal_send: messages may hold any bytes,
    // including '%' and newlines, and need no formatting pass.
    const std::string fields[] = {
        fmt::format("MESSAGE={}", message),
        fmt::format("PRIORITY={}", logdetail::journalPriority(level)),
        fmt::format("SYSLOG_IDENTIFIER={}", program_invocation_short_name),
        fmt::format("SUBSYSTEM={}", subsystem),
        fmt::format("CATEGORY={}", category),
    };
    iovec vectors[std::size(fields)];
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        vectors[i].iov_base = const_cast<char*>(fields[i].data());
        vectors[i].iov_len = fields[i].size();
    }
    return sd_journal_sendv(vectors, static_cast<int>(std::size(vectors))) >= 0;
}

}  // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

std::string Logger::defaultSubsystem(std::string_view fallback) {
    const std::string_view appId{build::kAppId};
    return std::string(appId.empty() ? fallback : appId);
}

void Logger::log(LogLevel level, std::string_view message) const noexcept {
    try {
        auto& registry = LogCaptureRegistry::instance();
        if (!registry.empty() && registry.deliver(LogRecord{level, subsystem_, category_, std::string(message)})) {
            return;
        }
        const auto& choice = sinkChoice();
        if (level == LogLevel::debug && !choice.debugEnabled) {
            return;
        }
        if (choice.journal && sendToJournal(level, subsystem_, category_, message)) {
            return;
        }
        writeStderr(
            logdetail::formatStderrLine(std::chrono::system_clock::now(), level, subsystem_, category_, message));
    } catch (...) {
        // Out of memory while logging: the line is lost, the caller goes on.
    }
}

}  // namespace tamsel::platform
