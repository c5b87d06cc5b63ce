#pragma once

// A timer on the main loop that belongs to its owner: it fires only while it exists, and ends with
// it, so whatever the action captures of the owner is still there when it runs. Starting it again
// replaces the wait under way. Main thread only.

#include <chrono>
#include <functional>

#include <glib.h>

namespace tamsel::platform {

class MainLoopTimer {
public:
    MainLoopTimer() = default;
    ~MainLoopTimer() { stop(); }
    MainLoopTimer(const MainLoopTimer&) = delete;
    MainLoopTimer& operator=(const MainLoopTimer&) = delete;

    // Runs `action` once after `delay`.
    void once(std::chrono::milliseconds delay, std::function<void()> action) { start(delay, std::move(action), false); }
    // Runs `action` every `interval` until stopped.
    void every(std::chrono::milliseconds interval, std::function<void()> action) {
        start(interval, std::move(action), true);
    }
    void stop() {
        if (source_ != 0) g_source_remove(source_);
        source_ = 0;
        action_ = nullptr;
    }
    bool active() const { return source_ != 0; }

private:
    void start(std::chrono::milliseconds delay, std::function<void()> action, bool repeat) {
        stop();
        action_ = std::move(action);
        repeat_ = repeat;
        source_ = g_timeout_add(static_cast<guint>(delay.count()), &MainLoopTimer::fire, this);
    }
    static gboolean fire(gpointer data) {
        auto& timer = *static_cast<MainLoopTimer*>(data);
        // The action may stop or restart this timer, or end its owner and the timer with it: the
        // timer is not touched once the action ran. A source it removed meanwhile is gone whatever
        // this answers.
        const bool repeat = timer.repeat_;
        if (!repeat) timer.source_ = 0;
        const std::function<void()> action = repeat ? timer.action_ : std::move(timer.action_);
        action();
        return repeat ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

    guint source_ = 0;
    bool repeat_ = false;
    std::function<void()> action_;
};

}  // namespace tamsel::platform
