#pragma once

// A busy machine as a person's machine is: every core kept busy by other work, or one process
// (a web view's page) held back by the system for a while.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace tamsel::testing {

// Keeps every core of the machine busy while it lives, as a build or a render a person runs beside
// the application does: one spinning process per core (at least two).
class BusyMachine {
public:
    explicit BusyMachine(bool on = true) {
        if (!on) return;
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
            const pid_t child = fork();
            if (child == 0) {
                for (unsigned long spin = 0;; ++spin) asm volatile("" : "+r"(spin));
            }
            if (child > 0) children_.push_back(child);
        }
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;
    ~BusyMachine() {
        for (pid_t child : children_) kill(child, SIGKILL);
        for (pid_t child : children_) waitpid(child, nullptr, 0);
    }

private:
    std::vector<pid_t> children_;
};

// A process (the page's web process) stopped while this lives, as a busy machine stops it, and
// always continued.
class FrozenProcess {
public:
    explicit FrozenProcess(pid_t process) : process_(process), stopped_(kill(process_, SIGSTOP) == 0) {}
    FrozenProcess(const FrozenProcess&) = delete;
    FrozenProcess& operator=(const FrozenProcess&) = delete;
    ~FrozenProcess() { kill(process_, SIGCONT); }
    bool stopped() const { return stopped_; }

private:
    pid_t process_;
    bool stopped_;
};

}  // namespace tamsel::testing
