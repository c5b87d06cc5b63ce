// A lock that other processes see must hold against every other holder at any moment, be let go
// with its holder and no later, and leave alone whatever lies in its file's place that is no file.
#include "platform/file_lock.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace tamsel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether a lock of its own on the file that `fd` opened can be had now.
bool lockable(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) return false;
    whole.l_type = F_UNLCK;
    ::fcntl(fd, F_OFD_SETLK, &whole);
    return true;
}

TEST(FileLock, OneHolderAtATimeAndTheFileGoesWithIt) {
    tamsel::testing::TempDir dir;
    const fs::path file = dir / ".lock";
    {
        auto first = FileLock::tryAcquire(file);
        ASSERT_TRUE(first.has_value()) << first.error().message();
        EXPECT_TRUE(fs::exists(file));
        // Another open of the same process is another holder.
        const auto second = FileLock::tryAcquire(file);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().code, EAGAIN);
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(FileLock::tryAcquire(file).has_value());
}

// A holder removes the file as it lets go; whoever opened it just before must not think it holds
// the lock then, beside the next one who makes the file anew.
TEST(FileLock, HoldersTakeTurns) {
    tamsel::testing::TempDir dir;
    const fs::path file = dir / ".lock";
    std::atomic<int> holding{0};
    std::atomic<int> together{0};
    std::atomic<int> turns{0};
    {
        std::vector<std::jthread> holders;
        for (int h = 0; h < 3; ++h) {
            holders.emplace_back([&] {
                for (int turn = 0; turn < 200;) {
                    auto lock = FileLock::tryAcquire(file);
                    if (!lock) {
                        EXPECT_EQ(lock.error().code, EAGAIN) << lock.error().message();
                        continue;
                    }
                    ++turn;
                    ++turns;
                    if (++holding > 1) ++together;
                    std::this_thread::sleep_for(50us);
                    --holding;
                }
            });
        }
    }
    EXPECT_EQ(turns.load(), 600);
    EXPECT_EQ(together.load(), 0) << "two held the lock at once";
    EXPECT_FALSE(fs::exists(file));
}

TEST(FileLock, AWaitEndsWhenItIsCalledOff) {
    tamsel::testing::TempDir dir;
    const fs::path file = dir / ".lock";
    auto held = FileLock::tryAcquire(file);
    ASSERT_TRUE(held.has_value());
    std::stop_source stop;
    std::jthread caller([&] {
        std::this_thread::sleep_for(50ms);
        stop.request_stop();
    });
    const auto waited = FileLock::acquire(file, stop.get_token());
    ASSERT_FALSE(waited.has_value());
    EXPECT_EQ(waited.error().code, ECANCELED);
}

// A program the holder starts must not keep the lock once the holder lets go.
TEST(FileLock, AChildProgramDoesNotKeepTheLock) {
    tamsel::testing::TempDir dir;
    const fs::path file = dir / ".lock";
    std::optional<FileLock> held;
    {
        auto lock = FileLock::tryAcquire(file);
        ASSERT_TRUE(lock.has_value());
        held.emplace(std::move(*lock));
    }
    const int probe = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ASSERT_FALSE(lockable(probe));
    pid_t child = -1;
    char sleep[] = "sleep";
    char seconds[] = "30";
    char* arguments[] = {sleep, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, arguments, environ), 0);

    held.reset();
    EXPECT_TRUE(lockable(probe)) << "the child program still holds the lock";

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(probe);
}

TEST(FileLock, WhatLiesInTheFilesPlaceAndIsNoFileStaysAsItIs) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& file, const fs::path& outside)> layOut;
        int code;
    };
    const Case cases[] = {
        {"a link to a file elsewhere, which is not made",
         [](const fs::path& file, const fs::path& outside) { fs::create_symlink(outside / "made", file); }, ELOOP},
        {"a pipe, which an open would wait on",
         [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, EINVAL},
        {"a folder", [](const fs::path& file, const fs::path&) { fs::create_directories(file / "inside"); }, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tamsel::testing::TempDir dir;
        const fs::path file = dir / ".lock";
        fs::create_directories(dir / "outside");
        c.layOut(file, dir / "outside");
        const auto status = fs::symlink_status(file).type();

        const auto lock = FileLock::tryAcquire(file);
        ASSERT_FALSE(lock.has_value());
        EXPECT_EQ(lock.error().code, c.code) << lock.error().message();
        EXPECT_EQ(fs::symlink_status(file).type(), status);
        EXPECT_TRUE(fs::is_empty(dir / "outside"));
    }
}

}  // namespace
}  // namespace tamsel::platform
