/*
 * Runs JSON line sinks against real file descriptors, with a manual clock that lands exactly on
 * the edges of the synchronisation interval. The typed tests put the plain and the compressed sink
 * through the same steps, and makeSink hides how differently they are built. Failures come from
 * the system itself: a pipe accepts writes but cannot be synchronised, and /dev/full refuses
 * writes. Compressed output is read back with the zstd command, which must be installed, and the
 * last test kills a writer process to see what survives on disk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "replay/json_line_sink.hpp"
#include "replay_test_support.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::replay {
namespace {

using namespace std::chrono_literals;
using testing::completeLines;
using testing::decodeUpToTheCut;
using testing::runCommand;

// Already in the form in which the JSON library prints it, with i first, no blanks and slashes
// unescaped. The same bytes are therefore expected whether a test passes this text to writeLine or
// its parsed value to write.
std::string line(int i) {
    return R"({"i":)" + std::to_string(i) + R"(,"text":"line with \"quotes\" and /slashes/"})";
}

int openFile(const std::filesystem::path& path) {
    auto fd = openSinkFile(path);
    EXPECT_TRUE(fd.has_value());
    return fd.value_or(-1);
}

// A pipe: writes work, synchronisation with stable storage never does.
struct Pipe {
    int read = -1;
    // Handed to a sink, which closes it. The destructor therefore closes the read end only: a
    // second close could hit an unrelated file that has since been given the same number.
    int write = -1;
    Pipe() {
        int fds[2];
        // O_CLOEXEC keeps programs started by a test from inheriting the write end. A copy left
        // open there would keep the reader from seeing the end of the pipe.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        if (read >= 0) ::close(read);
    }
    // Everything written, once the write end has closed; a marker while it is still open.
    std::string drain() {
        // With a blocking read, an empty pipe whose writer is still open would hang the test.
        // Non-blocking, that state returns -1, while 0 still means that no write end is left.
        const int flags = ::fcntl(read, F_GETFL);
        ::fcntl(read, F_SETFL, flags | O_NONBLOCK);
        char buffer[4096];
        while (true) {
            const ssize_t n = ::read(read, buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                return received;
            } else {
                return "<write end still open>";
            }
        }
    }
    // Outlives a single drain call, so bytes taken while the write end was open are part of the
    // result of a later call.
    std::string received;
};

// The branches return pointers to different types, so if constexpr has to discard the one that
// does not match Sink. Building a compressed sink can fail, hence its extra check. The descriptor
// passes to the sink in both cases.
template <class Sink>
std::shared_ptr<Sink> makeSink(int fd, std::chrono::nanoseconds interval, platform::Clock& clock,
                               std::size_t bufferSize = 64 * 1024) {
    if constexpr (std::is_same_v<Sink, FileJSONLineSink>) {
        (void)bufferSize;
        return std::make_shared<FileJSONLineSink>(fd, interval, clock);
    } else {
        auto sink = CompressedJSONLineSink::create(fd, interval, bufferSize, clock);
        EXPECT_TRUE(sink.has_value());
        return std::shared_ptr<CompressedJSONLineSink>(std::move(*sink));
    }
}

template <class Sink>
class FileSinkTest : public ::testing::Test {};
using SinkKinds = ::testing::Types<FileJSONLineSink, CompressedJSONLineSink>;
TYPED_TEST_SUITE(FileSinkTest, SinkKinds);

TYPED_TEST(FileSinkTest, SynchronisesOncePerIntervalAndRetriesAfterAFailure) {
    const ::tamsel::testing::TempDir dir;
    platform::ManualClock clock;
    const auto ns = [&] { return static_cast<std::uint64_t>(clock.now().time_since_epoch().count()); };

    auto sink = makeSink<TypeParam>(openFile(dir / "a"), 10ms, clock);
    ASSERT_TRUE(sink->writeLine(line(0)));
    const std::uint64_t first = ns();
    // Nothing has been synchronised before, so the first line goes to disk at once whatever the
    // interval. From there, with 10ms, a line after 9ms leaves the stamp alone and one after
    // exactly 10ms moves it.
    EXPECT_EQ(sink->lastSyncNs(), first);
    clock.advance(9ms);
    ASSERT_TRUE(sink->writeLine(line(1)));
    EXPECT_EQ(sink->lastSyncNs(), first) << "less than one interval later";
    clock.advance(1ms);
    ASSERT_TRUE(sink->writeLine(line(2)));
    EXPECT_EQ(sink->lastSyncNs(), ns()) << "exactly one interval later";

    auto everyTime = makeSink<TypeParam>(openFile(dir / "b"), 0ns, clock);
    for (int i = 0; i < 3; ++i) {
        clock.advance(1ns);
        ASSERT_TRUE(everyTime->writeLine(line(i)));
        EXPECT_EQ(everyTime->lastSyncNs(), ns());
    }

    Pipe pipe;
    // The clock stands still and the interval is an hour, so the second attempt fails only if the
    // sink tries again. A failed synchronisation must not start a new interval, and the stamp
    // stays at 0.
    auto failing = makeSink<TypeParam>(pipe.write, 1h, clock);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto written = failing->writeLine(line(attempt));
        ASSERT_FALSE(written.has_value());
        EXPECT_TRUE(written.error().is(JSONLineSinkError::fileSyncFailed));
        EXPECT_EQ(written.error().message(), "Failed to synchronize JSONL data to disk.");
        EXPECT_EQ(failing->lastSyncNs(), 0u);
    }
}

// Lines that come within the interval are due for the disk at its end; the owner's call then
// brings them there (in a compressed stream: as blocks that decode), and a failing one is tried once.
TYPED_TEST(FileSinkTest, LinesWithinTheIntervalAreDueAtItsEndWithoutALaterLine) {
    const ::tamsel::testing::TempDir dir;
    platform::ManualClock clock;
    const auto ns = [&] { return static_cast<std::uint64_t>(clock.now().time_since_epoch().count()); };
    // Counts whole lines on disk while the sink is still open. The compressed file has no end of
    // stream yet, so it is decoded as far as it goes.
    const auto readable = [&] {
        const std::string written = dir.readFile("a");
        return completeLines(std::is_same_v<TypeParam, FileJSONLineSink> ? written : decodeUpToTheCut(written)).size();
    };

    auto sink = makeSink<TypeParam>(openFile(dir / "a"), 10ms, clock);
    EXPECT_FALSE(sink->pendingSyncDue().has_value()) << "nothing written";
    ASSERT_TRUE(sink->writeLine(line(0)));
    EXPECT_FALSE(sink->pendingSyncDue().has_value()) << "the first line is synchronised at once";
    const auto synced = clock.now();
    clock.advance(3ms);
    ASSERT_TRUE(sink->writeLine(line(1)));
    // The due time counts from the last synchronisation, not from the waiting line: the line came
    // after 3ms, but is due at 10ms rather than 13ms. Calling syncPending at 9ms succeeds and
    // changes nothing.
    EXPECT_EQ(sink->pendingSyncDue(), synced + 10ms);
    clock.advance(6ms);
    ASSERT_TRUE(sink->syncPending());
    EXPECT_EQ(sink->pendingSyncDue(), synced + 10ms) << "not due yet";
    clock.advance(1ms);
    ASSERT_TRUE(sink->syncPending());
    EXPECT_EQ(sink->lastSyncNs(), ns());
    EXPECT_FALSE(sink->pendingSyncDue().has_value());
    EXPECT_EQ(readable(), 2u);

    Pipe pipe;
    auto failing = makeSink<TypeParam>(pipe.write, 1h, clock);
    EXPECT_FALSE(failing->writeLine(line(0)).has_value());
    ASSERT_TRUE(failing->pendingSyncDue().has_value());
    const auto retried = failing->syncPending();
    ASSERT_FALSE(retried.has_value());
    EXPECT_TRUE(retried.error().is(JSONLineSinkError::fileSyncFailed));
    // The failed attempt withdraws the due time, so an owner that waits on it is not sent straight
    // back to a file that cannot be synchronised.
    EXPECT_FALSE(failing->pendingSyncDue().has_value()) << "left for the next line";
}

TYPED_TEST(FileSinkTest, ExplicitCloseReportsAFailedFinalSyncAndStillClosesTheFile) {
    platform::ManualClock clock;
    Pipe pipe;
    auto sink = makeSink<TypeParam>(pipe.write, 1h, clock);
    (void)sink->writeLine(line(0));
    const auto closed = sink->close();
    ASSERT_FALSE(closed.has_value());
    EXPECT_TRUE(closed.error().is(JSONLineSinkError::fileSyncFailed));
    EXPECT_TRUE(sink->isClosed());
    // Reaching the end of the pipe proves that the descriptor itself is closed; isClosed alone
    // would show only what the sink believes.
    EXPECT_NE(pipe.drain(), "<write end still open>");

    EXPECT_TRUE(sink->close()) << "a second close is silent";
    const auto late = sink->writeLine(line(1));
    ASSERT_FALSE(late.has_value());
    EXPECT_TRUE(late.error().is(JSONLineSinkError::alreadyClosed));
}

TYPED_TEST(FileSinkTest, ReleaseClosesTheFileEvenWhenItsSyncFails) {
    platform::ManualClock clock;
    Pipe pipe;
    {
        auto sink = makeSink<TypeParam>(pipe.write, 1h, clock);
        // Closing is left to the sink's destructor, which runs when the last shared pointer goes.
        // Resetting one of two holders must leave the file open.
        auto secondHolder = sink;
        (void)sink->writeLine(line(0));
        sink.reset();
        EXPECT_EQ(pipe.drain(), "<write end still open>") << "another holder keeps it open";
    }
    const std::string written = pipe.drain();
    ASSERT_NE(written, "<write end still open>");
    if constexpr (std::is_same_v<TypeParam, FileJSONLineSink>) {
        EXPECT_EQ(written, line(0) + "\n");
    }
}

TEST(CompressedSinkTest, WhatItWritesReadsBackWithTheZstdTool) {
    const ::tamsel::testing::TempDir dir;
    platform::ManualClock clock;
    std::string expected;
    {
        // A buffer far smaller than a line makes every step write several pieces.
        auto sink = makeSink<CompressedJSONLineSink>(openFile(dir / "log.jsonl.zst"), 5ms, clock, 16);
        for (int i = 0; i < 2000; ++i) {
            if (i % 100 == 0) clock.advance(5ms);
            ASSERT_TRUE(sink->write(nlohmann::ordered_json::parse(line(i))));
            expected += line(i) + "\n";
        }
        ASSERT_TRUE(sink->close());
    }
    const auto file = (dir / "log.jsonl.zst").string();
    EXPECT_EQ(runCommand("zstd -q -t '" + file + "' 2>&1").exitCode, 0);
    const auto decoded = runCommand("zstd -q -dc '" + file + "'");
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.output, expected);
}

TEST(CompressedSinkTest, ReleaseEndsTheStreamAndCloseReportsAFailedFinalisation) {
    const ::tamsel::testing::TempDir dir;
    platform::ManualClock clock;
    {
        // No close call here: releasing the sink has to write the end of the stream, or the tool
        // would report a truncated file and exit with an error.
        auto sink = makeSink<CompressedJSONLineSink>(openFile(dir / "released.zst"), 1h, clock);
        ASSERT_TRUE(sink->writeLine(line(1)));
    }
    const auto decoded = runCommand("zstd -q -dc '" + (dir / "released.zst").string() + "'");
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.output, line(1) + "\n");

    // Opening this device works but writing to it fails for lack of space, so close must report a
    // write failure rather than the synchronisation failure seen with the pipe.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    auto sink = makeSink<CompressedJSONLineSink>(full, 1h, clock);
    (void)sink->writeLine(line(2));
    const auto closed = sink->close();
    ASSERT_FALSE(closed.has_value());
    EXPECT_TRUE(closed.error().is(JSONLineSinkError::fileWriteFailed));
    EXPECT_TRUE(sink->close());
}

TEST(TeeSinkTest, HandsEveryLineToEverySinkAndClosesThemAll) {
    const ::tamsel::testing::TempDir dir;
    platform::ManualClock clock;
    auto plain = makeSink<FileJSONLineSink>(openFile(dir / "plain.jsonl"), 1h, clock);
    auto compressed = makeSink<CompressedJSONLineSink>(openFile(dir / "packed.jsonl.zst"), 1h, clock);
    Pipe pipe;
    auto failing = makeSink<FileJSONLineSink>(pipe.write, 1h, clock);
    // The failing sink comes first on purpose: stopping at the first error would leave the other
    // two without the line, and later unclosed.
    TeeJSONLineSink tee({failing, plain, compressed});
    const auto written = tee.writeLine(line(1));
    ASSERT_FALSE(written.has_value()) << "the failing sink's answer";
    ASSERT_FALSE(tee.close().has_value());
    EXPECT_TRUE(plain->isClosed());
    EXPECT_TRUE(compressed->isClosed());
    EXPECT_EQ(dir.readFile("plain.jsonl"), line(1) + "\n");
    EXPECT_EQ(runCommand("zstd -q -dc '" + (dir / "packed.jsonl.zst").string() + "'").output, line(1) + "\n");
}

// A writer killed outright loses at most what it wrote after its last synchronisation: the file
// decodes up to there and holds nothing but whole, correct lines before the cut.
TEST(CompressedSinkTest, AKilledWriterLeavesAFileThatDecodesUpToItsLastSync) {
    const ::tamsel::testing::TempDir dir;
    const auto path = dir / "killed.jsonl.zst";
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        auto fd = openSinkFile(path);
        auto sink = CompressedJSONLineSink::create(fd.value_or(-1), 2ms);
        // The child leaves through _exit, which skips the destructors and output buffers it copied
        // from the test process. The codes 2, 3 and 4 tell the failing step apart in the parent's
        // message.
        if (!fd || !sink) ::_exit(2);
        std::uint64_t lastSync = 0;
        for (int i = 0; i < 10'000'000; ++i) {
            if (!(*sink)->writeLine(line(i))) ::_exit(3);
            // A changed stamp means that the line just written has reached the disk together with
            // those before it. After line i that makes i + 1 lines, the count reported to the
            // parent.
            if ((*sink)->lastSyncNs() != lastSync) {
                lastSync = (*sink)->lastSyncNs();
                const int synced = i + 1;
                if (::write(report[1], &synced, sizeof synced) != sizeof synced) ::_exit(4);
            }
        }
        ::_exit(0);
    }
    ::close(report[1]);
    // The parent has closed its copy of the write end, so reading ends when the child dies instead
    // of blocking forever.
    int synced = 0;
    int value = 0;
    while (synced < 20'000 && ::read(report[0], &value, sizeof value) == sizeof value) synced = value;
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: " << status;
    while (::read(report[0], &value, sizeof value) == sizeof value) synced = value;
    ::close(report[0]);
    // Reports still in the pipe at the kill have been read as well, so synced is the last count
    // the child sent. At least that many lines must be readable; later ones may have survived too.
    ASSERT_GE(synced, 20'000);

    const auto lines = completeLines(decodeUpToTheCut(dir.readFile("killed.jsonl.zst")));
    ASSERT_GE(lines.size(), static_cast<std::size_t>(synced));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i], line(static_cast<int>(i))) << "line " << i;
    }
    // The tool decodes the same lines, up to a block or so before the cut, and then reports it.
    const auto tool = runCommand("zstd -q -dc '" + path.string() + "' 2>/dev/null");
    EXPECT_NE(tool.exitCode, 0);
    const auto toolLines = completeLines(tool.output);
    ASSERT_LE(toolLines.size(), lines.size());
    EXPECT_TRUE(std::equal(toolLines.begin(), toolLines.end(), lines.begin()));
}

}  // namespace
}  // namespace tamsel::replay
