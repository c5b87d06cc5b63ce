#pragma once

// Keeps every core of the machine busy while it lives, as a build or a render a person runs beside
// the application does: one spinning process per core (at least two).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace tamsel::testing {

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

}  // namespace tamsel::testing
