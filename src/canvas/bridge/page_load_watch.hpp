#pragma once

// Tells a load the page is still working through from one the page has stopped answering.
//
// The page takes a collection's document in one long task of its script (the editor loads a
// document whole), so while it works it answers nothing, not even a question asked only to see
// that it is there: from the page, a busy page and a stuck one look alike. From the kernel they do
// not. A web process runs the page's scripts on its main thread, which works all through a load,
// however large the document and busy the machine (it uses processor time, or waits for a
// processor or for the disk), and sleeps once nothing is left to do. So the load is watched from
// outside:
//
// - A page whose web process has not worked for the quiet limit, and has not answered, has stopped
//   answering: a load still under way would keep it working.
// - A page that keeps working without an answer for the time limit is reported too, so that the
//   person can choose: a document that takes that long may also be one the page goes round in
//   for ever.
//
// Neither says anything of the file: the person is offered to wait longer or to retry, never to
// put the file away. Main thread, but readWebProcessActivity, which reads /proc.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>

namespace tamsel::canvas {

// The main threads of the page's web processes at one moment.
struct PageActivity {
    // Their processor time so far, in clock ticks, by process.
    std::map<pid_t, std::uint64_t> cpuTicks;
    // Whether one was running, or waiting for a processor or the disk.
    bool busy = false;
};

// The web processes this process started (WebKit names them so), read from /proc.
PageActivity readWebProcessActivity();

// Whether the page worked between two readings `elapsed` apart: one of its main threads was busy
// at the later reading, or they used at least a tenth of that time (an idle page's frames take far
// less).
bool workedBetween(const PageActivity& before, const PageActivity& after, std::chrono::nanoseconds elapsed);

class PageLoadWatch {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        // Without work or an answer for this long, the page has stopped answering.
        std::chrono::milliseconds quiet;
        // Working without an answer for this long, the person is asked.
        std::chrono::milliseconds ceiling;
    };
    enum class Verdict { waiting, stoppedAnswering, stillWorking };

    // The watch starts at `start`, which counts as work.
    PageLoadWatch(Limits limits, Clock::time_point start) : limits_(limits), start_(start), lastWork_(start) {}

    // A reading at `now`: whether the page worked since the one before.
    Verdict observe(Clock::time_point now, bool worked);

private:
    Limits limits_;
    Clock::time_point start_;
    Clock::time_point lastWork_;
};

}  // namespace tamsel::canvas
