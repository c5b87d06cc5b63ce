// How the wait for a page's load tells a page at work from one that stopped answering.

#include "canvas/bridge/page_load_watch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace tamsel::canvas {
namespace {

using namespace std::chrono_literals;
using Verdict = PageLoadWatch::Verdict;

// Every case replays its readings on a fresh watch. The quiet limit counts from the last reading
// that showed work, or from the start if there was none, and both limits are reached at equality:
// after work at 100 s, an idle reading at 129 s still waits, and one at 130 s is 30 s of silence
// and ends the wait.
TEST(PageLoadWatch, APageThatKeepsWorkingIsWaitedForUntilTheTimeLimitOneThatIdlesOnlyForTheQuietLimit) {
    const PageLoadWatch::Limits limits{.quiet = 30s, .ceiling = 600s};
    const auto start = PageLoadWatch::Clock::now();
    struct Case {
        const char* name;
        // Readings: seconds after the start, and whether the page worked since the one before.
        std::vector<std::pair<int, bool>> readings;
        Verdict last;
    };
    const Case cases[] = {
        {"working for minutes", {{1, true}, {120, true}, {599, true}}, Verdict::waiting},
        {"working to the time limit", {{1, true}, {300, true}, {600, true}}, Verdict::stillWorking},
        {"idle from the start", {{10, false}, {29, false}}, Verdict::waiting},
        {"idle from the start for the quiet limit", {{10, false}, {30, false}}, Verdict::stoppedAnswering},
        {"idle after working", {{100, true}, {129, false}}, Verdict::waiting},
        {"idle for the quiet limit after working",
         {{100, true}, {110, false}, {130, false}},
         Verdict::stoppedAnswering},
        {"now and then at work", {{25, true}, {50, true}, {75, true}, {100, false}}, Verdict::waiting},
        {"idle and past the time limit", {{700, false}}, Verdict::stoppedAnswering},
    };
    // Past both limits, silence decides: idle at 700 s gives stoppedAnswering, not stillWorking.
    for (const auto& c : cases) {
        PageLoadWatch watch(limits, start);
        Verdict verdict = Verdict::waiting;
        for (std::size_t i = 0; i < c.readings.size(); ++i) {
            verdict = watch.observe(start + std::chrono::seconds(c.readings[i].first), c.readings[i].second);
            if (i + 1 < c.readings.size()) {
                // A verdict other than waiting before the last reading would mean the wait had
                // ended early, so the rest of the case would prove nothing.
                ASSERT_EQ(verdict, Verdict::waiting) << c.name << ", reading " << i;
            }
        }
        EXPECT_EQ(verdict, c.last) << c.name;
    }
}

TEST(PageLoadWatch, APageWorkedWhenItsMainThreadWasBusyOrUsedATenthOfTheTime) {
    const long perSecond = sysconf(_SC_CLK_TCK);
    // Rounding matters: at 100 ticks a second, 5.1 * 100 can come out just under 510, and cutting
    // it to 509 would put the tenth-of-the-time case below its threshold.
    const auto ticks = [&](double seconds) { return static_cast<std::uint64_t>(std::llround(seconds * perSecond)); };
    struct Case {
        const char* name;
        PageActivity before;
        PageActivity after;
        bool worked;
    };
    // An activity holds the ticks used so far by each process number, and whether the main thread
    // is busy at that moment.
    const Case cases[] = {
        {"busy now", {{{10, 100}}, false}, {{{10, 100}}, true}, true},
        {"a fifth of the time", {{{10, ticks(5)}}, false}, {{{10, ticks(5.2)}}, false}, true},
        {"a tenth of the time", {{{10, ticks(5)}}, false}, {{{10, ticks(5.1)}}, false}, true},
        {"an idle page's frames", {{{10, ticks(5)}}, false}, {{{10, ticks(5) + 1}}, false}, false},
        {"nothing", {{{10, 100}}, false}, {{{10, 100}}, false}, false},
        {"no page at all", {}, {}, false},
        {"a page that came since, working", {{{10, 100}}, false}, {{{10, 100}, {11, ticks(0.5)}}, false}, true},
        {"a page that went", {{{10, 100}, {11, 500}}, false}, {{{10, 100}}, false}, false},
        {"a process number used again", {{{10, 900}}, false}, {{{10, 3}}, false}, false},
    };
    // Over one second at 100 ticks, 510 - 500 is exactly a tenth and counts as work, while a
    // single tick does not. A process missing before counts from zero; one whose ticks fell from
    // 900 to 3 must not wrap round to a huge unsigned difference.
    for (const auto& c : cases) {
        EXPECT_EQ(workedBetween(c.before, c.after, 1s), c.worked) << c.name;
    }
}

}  // namespace
}  // namespace tamsel::canvas
