#include "platform/logger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "build_config.hpp"

using tamsel::platform::LogCapture;
using tamsel::platform::Logger;
using tamsel::platform::LogLevel;
using tamsel::platform::LogRecord;
namespace logdetail = tamsel::platform::logdetail;

TEST(LoggerTest, CaptureRecordsEveryLevelWithSubsystemAndCategory) {
    LogCapture capture;
    const Logger logger{"com.kivoden", "CanvasWebView"};
    logger.debug("d");
    logger.info("i");
    logger.notice("n");
    logger.error("e");
    logger.fault("f");
    logger.log(LogLevel::info, "via log");

    EXPECT_THAT(capture.records(),
                testing::ElementsAre(LogRecord{LogLevel::debug, "com.kivoden", "CanvasWebView", "d"},
                                     LogRecord{LogLevel::info, "com.kivoden", "CanvasWebView", "i"},
                                     LogRecord{LogLevel::notice, "com.kivoden", "CanvasWebView", "n"},
                                     LogRecord{LogLevel::error, "com.kivoden", "CanvasWebView", "e"},
                                     LogRecord{LogLevel::fault, "com.kivoden", "CanvasWebView", "f"},
                                     LogRecord{LogLevel::info, "com.kivoden", "CanvasWebView", "via log"}));
}

TEST(LoggerTest, MessagesKeepPercentSignsNewlinesAndEmoji) {
    LogCapture capture;
    const std::string message = "📝 100% done\nsecond line %s %@";
    Logger{"s", "c"}.info(message);
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, message);
}

TEST(LoggerTest, DefaultSubsystemIsTheBundleIdentifier) {
    EXPECT_EQ(Logger::defaultSubsystem(), tamsel::build::kAppId);
    EXPECT_EQ(Logger::defaultSubsystem("Kivoden"), tamsel::build::kAppId)
        << "the fallback is only for builds without an identifier";
}

TEST(LogCaptureTest, FiltersByCategoryAndFindsText) {
    LogCapture capture;
    Logger{"s", "Updater"}.error("Feed unreadable: 404");
    Logger{"s", "RuckExecutor"}.info("started");
    Logger{"s", "Updater"}.info("checked");

    const auto updater = capture.records("Updater");
    ASSERT_EQ(updater.size(), 2u);
    EXPECT_EQ(updater[0].message, "Feed unreadable: 404");
    EXPECT_EQ(updater[1].message, "checked");
    EXPECT_TRUE(capture.contains(LogLevel::error, "unreadable"));
    EXPECT_FALSE(capture.contains(LogLevel::info, "unreadable")) << "the level must match too";

    capture.clear();
    EXPECT_TRUE(capture.records().empty());
}

TEST(LogCaptureTest, EveryLiveCaptureReceivesAndADestroyedOneStops) {
    LogCapture outer;
    {
        LogCapture inner;
        Logger{"s", "c"}.notice("both");
        EXPECT_EQ(inner.records().size(), 1u);
    }
    Logger{"s", "c"}.notice("outer only");
    ASSERT_EQ(outer.records().size(), 2u);
    EXPECT_EQ(outer.records()[1].message, "outer only");
}

TEST(LogCaptureTest, ConcurrentLoggingLosesAndTearsNothing) {
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    LogCapture capture;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                const Logger logger{"s", fmt::format("T{}", t)};
                for (int i = 0; i < kLines; ++i) {
                    logger.info(fmt::format("line {} of thread {}", i, t));
                }
            });
        }
    }
    EXPECT_EQ(capture.records().size(), std::size_t{kThreads * kLines});
    for (int t = 0; t < kThreads; ++t) {
        const auto lines = capture.records(fmt::format("T{}", t));
        ASSERT_EQ(lines.size(), std::size_t{kLines});
        for (int i = 0; i < kLines; ++i) {
            ASSERT_EQ(lines[i].message, fmt::format("line {} of thread {}", i, t));
        }
    }
}

namespace {

class TempFile {
public:
    TempFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamsel-log-XXXXXX").string();
        fd_ = ::mkstemp(pattern.data());
        path_ = pattern;
    }
    ~TempFile() {
        ::close(fd_);
        std::filesystem::remove(path_);
    }
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace

TEST(JournalStreamTest, MatchesOnlyTheDeviceAndInodeOfTheDescriptor) {
    TempFile file;
    ASSERT_GE(file.fd(), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(file.fd(), &st), 0);
    const auto dev = static_cast<unsigned long long>(st.st_dev);
    const auto ino = static_cast<unsigned long long>(st.st_ino);

    EXPECT_TRUE(logdetail::isJournalStream(fmt::format("{}:{}", dev, ino).c_str(), file.fd()));

    const std::string mismatches[] = {
        fmt::format("{}:{}", dev, ino + 1),
        fmt::format("{}:{}", dev + 1, ino),
        fmt::format("{}:{}x", dev, ino),
        fmt::format("{}:{}:1", dev, ino),
        fmt::format("{}{}", dev, ino),
        fmt::format(":{}", ino),
        fmt::format("{}:", dev),
        "",
    };
    for (const auto& value : mismatches) {
        EXPECT_FALSE(logdetail::isJournalStream(value.c_str(), file.fd())) << '"' << value << '"';
    }
    EXPECT_FALSE(logdetail::isJournalStream(nullptr, file.fd()));
    EXPECT_FALSE(logdetail::isJournalStream(fmt::format("{}:{}", dev, ino).c_str(), -1));
}

TEST(StderrLineTest, HasLocalTimeLevelSubsystemCategoryAndMessage) {
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();

    using namespace std::chrono;
    const auto time = sys_days{year{2024} / 1 / 2} + hours(3) + minutes(4) + seconds(5) + milliseconds(6);
    EXPECT_EQ(logdetail::formatStderrLine(time, LogLevel::error, "com.kivoden", "Updater", "Feed unreadable"),
              "2024-01-02 03:04:05.006 error com.kivoden/Updater: Feed unreadable\n");
    EXPECT_EQ(logdetail::formatStderrLine(time, LogLevel::notice, "s", "c", ""),
              "2024-01-02 03:04:05.006 notice s/c: \n");

    if (previous) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(StderrSinkTest, WritesOneLinePerMessageAndHoldsBackDebug) {
    if (std::getenv("JOURNAL_STREAM") != nullptr) {
        GTEST_SKIP() << "stderr may be the journal here";
    }
    const char* debugSetting = std::getenv("TAMSEL_LOG_DEBUG");
    const bool debugOn = debugSetting != nullptr && std::string_view{debugSetting} == "1";

    TempFile file;
    ASSERT_GE(file.fd(), 0);
    const int savedStderr = ::dup(STDERR_FILENO);
    ASSERT_GE(savedStderr, 0);
    ASSERT_GE(::dup2(file.fd(), STDERR_FILENO), 0);
    {
        const Logger logger{"com.kivoden", "StderrSinkTest"};
        logger.notice("first message");
        logger.debug("debug message");
        logger.fault("second message");
    }
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);

    std::ifstream in(file.path());
    std::stringstream content;
    content << in.rdbuf();
    std::vector<std::string> lines;
    for (std::string line; std::getline(content, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), debugOn ? 3u : 2u) << content.str();
    EXPECT_THAT(lines.front(), testing::EndsWith(" notice com.kivoden/StderrSinkTest: first message"));
    EXPECT_THAT(lines.back(), testing::EndsWith(" fault com.kivoden/StderrSinkTest: second message"));
}
