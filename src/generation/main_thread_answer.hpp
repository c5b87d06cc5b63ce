#pragma once

// A job's worker thread asking the main thread for something (the live selection, a picture of it)
// without blocking the main thread: the question is posted there, answers through a callback, and
// the worker waits for the answer on the clock, under the job's stop token and a time limit.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "platform/clock.hpp"
#include "platform/main_thread.hpp"

namespace tamsel::generation {

// `ask` runs on the main thread and hands its answer to the callback it gets (at once or later,
// on the main thread). Nothing when the job is stopped or no answer came within `limit`.
template <class T>
std::optional<T> answerFromMainThread(std::function<void(std::function<void(T)>)> ask, platform::Clock& clock,
                                      std::chrono::nanoseconds limit, std::stop_token stop) {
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
    if (clock.waitFor(limit, slot->answered.get_token(), std::move(stop)) != platform::WaitResult::satisfied) {
        return std::nullopt;
    }
    const std::lock_guard lock(slot->mutex);
    return std::move(slot->answer);
}

}  // namespace tamsel::generation
