/*
 * Samples the processor time of the web processes and turns successive samples into a verdict on a
 * load. A caller keeps one reading, takes the next, passes both to workedBetween and hands the
 * result to observe.
 */
#include "canvas/bridge/page_load_watch.hpp"

#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/process_activity.hpp"

namespace tamsel::canvas {

namespace {

// The command name of WebKit's web processes, as the kernel cuts it.
constexpr std::string_view kWebProcessName = "WebKitWebProces";

}  // namespace

PageActivity readWebProcessActivity() {
    PageActivity activity;
    for (const pid_t pid : platform::descendantsNamed(::getpid(), kWebProcessName)) {
        const auto stat = platform::mainThreadStat(pid);
        // A process whose figures cannot be read is left out; with none readable the result is
        // empty and not busy.
        if (!stat) continue;
        activity.cpuTicks[pid] = stat->cpuTicks;
        activity.busy = activity.busy || stat->isBusy();
    }
    return activity;
}

bool workedBetween(const PageActivity& before, const PageActivity& after, std::chrono::nanoseconds elapsed) {
    if (after.busy) return true;
    std::uint64_t ticks = 0;
    for (const auto& [pid, now] : after.cpuTicks) {
        // The subtraction is capped at the present count, so a count lower than before adds 0
        // instead of wrapping round.
        const auto earlier = before.cpuTicks.find(pid);
        // A process that came since counts with all it used.
        ticks += earlier == before.cpuTicks.end() ? now : now - std::min(now, earlier->second);
    }
    if (ticks == 0) return false;
    static const long perSecond = ::sysconf(_SC_CLK_TCK);
    const double seconds = static_cast<double>(ticks) / static_cast<double>(perSecond > 0 ? perSecond : 100);
    // With 100 ticks a second and 2 s elapsed, 20 ticks are 0.2 s, times ten 2 s: worked; 19 ticks
    // are not enough.
    return std::chrono::duration<double>(seconds * 10) >= elapsed;
}

PageLoadWatch::Verdict PageLoadWatch::observe(Clock::time_point now, bool worked) {
    if (worked) lastWork_ = now;
    // Silence is judged first: with limits of 30 s and 120 s and the last work at 100 s, a reading
    // at 125 s gives stillWorking and one at 130 s stoppedAnswering.
    if (now - lastWork_ >= limits_.quiet) return Verdict::stoppedAnswering;
    if (now - start_ >= limits_.ceiling) return Verdict::stillWorking;
    return Verdict::waiting;
}

}  // namespace tamsel::canvas
