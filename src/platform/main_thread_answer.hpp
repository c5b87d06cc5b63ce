#pragma once

// A worker's question to the main thread, where the observable state lives (the user's settings,
// the account services), and the wait for its answer without blocking the main thread: the
// question is posted, and the worker waits for the reply under its own cancellation token.
//
//   auto settings = platform::askMainThread<Snapshot>(
//       [](auto reply) { reply(Snapshot::of(MediaDimensionSettings::shared())); }, stop);
//
// `ask` runs on the main thread and calls `reply` once, then or later (after a callback of its
// own). Nothing comes back when the token is stopped first; a reply that arrives after that is
// dropped.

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

template <class T>
[[nodiscard]] std::optional<T> askMainThread(std::function<void(std::function<void(T)> reply)> ask,
                                             std::stop_token stop) {
    // Shared, so that a reply that comes after the worker stopped waiting has somewhere to go.
    struct Answer {
        std::mutex mutex;
        std::optional<T> value;
        std::stop_source arrived;
    };
    auto answer = std::make_shared<Answer>();
    MainThread::post([ask = std::move(ask), answer] {
        ask([answer](T value) {
            {
                const std::lock_guard lock(answer->mutex);
                if (answer->value) {
                    return;
                }
                answer->value = std::move(value);
            }
            answer->arrived.request_stop();
        });
    });
    Clock& clock = Clock::real();
    while (true) {
        const WaitResult waited = clock.waitFor(std::chrono::hours(1), answer->arrived.get_token(), stop);
        if (waited == WaitResult::satisfied) {
            const std::lock_guard lock(answer->mutex);
            return std::move(answer->value);
        }
        if (waited == WaitResult::cancelled) {
            return std::nullopt;
        }
    }
}

}  // namespace tamsel::platform
