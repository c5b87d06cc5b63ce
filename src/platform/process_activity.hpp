#pragma once

// What the kernel tells of the processes this one started (WebKit's web processes, say): which of
// them there are, and how busy one is, from Linux's /proc. A process that ends while it is read
// is no longer there; nothing here waits on it.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::platform {

// One line of /proc/<pid>/stat (or of a thread's, /proc/<pid>/task/<tid>/stat), as far as it is
// read here.
struct ProcessStat {
    pid_t pid = 0;
    // The command name, cut to 15 bytes as the kernel keeps it.
    std::string name;
    // R: running or waiting for a processor; D: waiting for the disk (paging in, say); S: asleep
    // until something wakes it; T: stopped; Z: ended, not yet reaped; and a few more.
    char state = '?';
    pid_t parent = 0;
    // User and system time, in clock ticks (sysconf(_SC_CLK_TCK) to the second).
    std::uint64_t cpuTicks = 0;

    // Whether it does something now, or would if it got a processor or its disk.
    bool isBusy() const { return state == 'R' || state == 'D'; }
};

// Nothing when the text is not such a line. The name may hold spaces and parentheses of its own;
// the last ")" ends it.
std::optional<ProcessStat> parseProcessStat(std::string_view line);

// The processes below `root` (its children, theirs, …) whose command name starts with `prefix`.
std::vector<pid_t> descendantsNamed(pid_t root, std::string_view prefix);

// The main thread of process `pid`: for a web process, the thread that runs the page's scripts.
// Nothing once the process has ended.
std::optional<ProcessStat> mainThreadStat(pid_t pid);

}  // namespace tamsel::platform
