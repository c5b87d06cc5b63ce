#pragma once

// A job's worker thread asking the main thread for something (the settings, a key, the live
// selection, a picture of it) without blocking the main thread: the question is posted there and
// answers through a callback, at once or later; the worker waits for the answer on the clock under
// the job's stop token.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "platform/clock.hpp"
#include "platform/main_thread.hpp"

namespace tamsel::platform {

// The main thread answers a job's question at once unless it is stuck; a job that bounds its wait
// does not wait longer than this.
inline constexpr std::chrono::seconds kMainThreadAnswerLimit{10};

// `ask` runs on the main thread and hands its answer to the callback it gets. Nothing when `stop`
// is requested first, or when a `limit` is given and no answer came within it; an answer that
// comes later is dropped.
template <class T>
std::optional<T> awaitMainThread(std::function<void(std::function<void(T)>)> ask, std::stop_token stop,
                                 platform::Clock& clock = platform::Clock::real(),
                                 std::optional<std::chrono::nanoseconds> limit = std::nullopt) {
    // Shared with the main thread, which may answer after the worker stopped waiting.
    struct Slot {
        std::mutex mutex;
        std::optional<T> answer;
        std::stop_source answered;
    };
    auto slot = std::make_shared<Slot>();
    platform::MainThread::post([slot, ask = std::move(ask)] {
        ask([slot](T answer) {
            {
                const std::lock_guard lock(slot->mutex);
                if (slot->answer) return;
                slot->answer = std::move(answer);
            }
            slot->answered.request_stop();
        });
    });
    platform::WaitResult waited = platform::WaitResult::timedOut;
    if (limit) {
        waited = clock.waitFor(*limit, slot->answered.get_token(), stop);
    } else {
        // In slices, so that no deadline overflows the clock.
        while (waited == platform::WaitResult::timedOut) {
            waited = clock.waitFor(std::chrono::hours(1), slot->answered.get_token(), stop);
        }
    }
    if (waited != platform::WaitResult::satisfied) {
        return std::nullopt;
    }
    const std::lock_guard lock(slot->mutex);
    return std::move(slot->answer);
}

}  // namespace tamsel::platform
