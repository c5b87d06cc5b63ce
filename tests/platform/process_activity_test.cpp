#include "platform/process_activity.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace tamsel::platform {
namespace {

using namespace std::chrono_literals;

TEST(ProcessStat, ReadsTheFieldsOfAStatLineWhateverTheNameHolds) {
    // The fields as the kernel writes them, cut short; the user time is 7 and the system time 3 ticks.
    const std::string tail = " 0 0 0 -1 4194560 100 0 0 0 7 3 0 0 20 0 1 0 12345 1000 10 18446744073709551615";
    struct Case {
        const char* name;
        std::string line;
        std::optional<ProcessStat> read;
    };
    const Case cases[] = {
        {"plain", "4242 (WebKitWebProces) R 4200" + tail + "\n", ProcessStat{4242, "WebKitWebProces", 'R', 4200, 10}},
        {"a name with spaces and parentheses", "7 (a) (b c) S 1" + tail, ProcessStat{7, "a) (b c", 'S', 1, 10}},
        {"an empty name", "7 () D 1" + tail, ProcessStat{7, "", 'D', 1, 10}},
        {"no parentheses", "7 name S 1" + tail, std::nullopt},
        {"no process number", "x (name) S 1" + tail, std::nullopt},
        {"a negative process number", "-7 (name) S 1" + tail, std::nullopt},
        {"a state of two letters", "7 (name) SS 1" + tail, std::nullopt},
        {"a time that is no number", "7 (name) S 1 0 0 0 -1 4194560 100 0 0 0 seven 3", std::nullopt},
        {"cut short before the times", "7 (name) S 1 0 0 0 -1", std::nullopt},
        {"empty", "", std::nullopt},
        {"a NUL inside", std::string("7 (na\0me) S 1", 13) + tail,
         ProcessStat{7, std::string("na\0me", 5), 'S', 1, 10}},
    };
    for (const auto& c : cases) {
        const auto read = parseProcessStat(c.line);
        ASSERT_EQ(read.has_value(), c.read.has_value()) << c.name;
        if (!read) continue;
        EXPECT_EQ(read->pid, c.read->pid) << c.name;
        EXPECT_EQ(read->name, c.read->name) << c.name;
        EXPECT_EQ(read->state, c.read->state) << c.name;
        EXPECT_EQ(read->parent, c.read->parent) << c.name;
        EXPECT_EQ(read->cpuTicks, c.read->cpuTicks) << c.name;
    }
}

// A process of the test's own, with a name of its own, doing what it is told; ended with the test.
class Child {
public:
    enum class Does { sleep, spin, sleepWithAChild };

    Child(const char* name, Does does) {
        pid_ = fork();
        if (pid_ != 0) return;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, name);
        if (does == Does::sleepWithAChild && fork() == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            prctl(PR_SET_NAME, "TamselProbeGrandchild");
        }
        if (does == Does::spin) {
            volatile unsigned long n = 0;
            for (;;) n = n + 1;
        }
        for (;;) pause();
    }
    ~Child() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// Reads the child's main thread until `wanted` holds (a loaded machine may take its time).
std::optional<ProcessStat> readUntil(pid_t pid, const std::function<bool(const std::optional<ProcessStat>&)>& wanted) {
    std::optional<ProcessStat> read;
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
        read = mainThreadStat(pid);
        if (wanted(read)) break;
        std::this_thread::sleep_for(10ms);
    }
    return read;
}

TEST(ProcessActivity, FindsItsDescendantsByNameAndTellsABusyMainThreadFromAnIdleOne) {
    const Child spinning("TamselProbeSpin", Child::Does::spin);
    const Child sleeping("TamselProbeSleep", Child::Does::sleepWithAChild);
    const Child other("OtherProbe", Child::Does::sleep);

    std::vector<pid_t> found;
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         found.size() < 3 && std::chrono::steady_clock::now() < deadline;) {
        found = descendantsNamed(getpid(), "TamselProbe");
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(found.size(), 3u) << "the two children and the grandchild, by the names they gave themselves";
    EXPECT_NE(std::ranges::find(found, spinning.pid()), found.end());
    EXPECT_NE(std::ranges::find(found, sleeping.pid()), found.end());
    EXPECT_EQ(std::ranges::find(found, other.pid()), found.end());
    EXPECT_TRUE(descendantsNamed(sleeping.pid(), "OtherProbe").empty()) << "not below that process";
    EXPECT_EQ(descendantsNamed(sleeping.pid(), "TamselProbe").size(), 1u);

    const auto self = mainThreadStat(getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, getpid());
    EXPECT_EQ(self->parent, getppid());
    EXPECT_TRUE(self->isBusy()) << "it runs this test";

    const auto spin = readUntil(spinning.pid(), [](const auto& read) { return read && read->cpuTicks > 0; });
    ASSERT_TRUE(spin);
    EXPECT_TRUE(spin->isBusy()) << spin->state;
    EXPECT_EQ(spin->name, "TamselProbeSpin");
    EXPECT_EQ(spin->parent, getpid());

    const auto asleep = readUntil(sleeping.pid(), [](const auto& read) { return read && read->state == 'S'; });
    ASSERT_TRUE(asleep);
    EXPECT_FALSE(asleep->isBusy());

    kill(spinning.pid(), SIGSTOP);
    const auto stopped = readUntil(spinning.pid(), [](const auto& read) { return read && read->state == 'T'; });
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped->isBusy()) << "a stopped process does nothing";
}

TEST(ProcessActivity, AProcessThatEndedIsNoLongerThere) {
    pid_t pid = 0;
    {
        const Child gone("TamselProbeGone", Child::Does::sleep);
        pid = gone.pid();
        ASSERT_TRUE(readUntil(pid, [](const auto& read) { return read.has_value(); }));
    }
    EXPECT_FALSE(mainThreadStat(pid));
    EXPECT_FALSE(mainThreadStat(0));
    EXPECT_FALSE(mainThreadStat(-1));
}

}  // namespace
}  // namespace tamsel::platform
