#pragma once

// Work that must not hold up the main thread (file and disk reads of unknown length): it runs on a
// thread of backgroundThreads(), and its result is handed to `done` on the main thread, unless the
// owner has gone away in the meantime. The work must own everything it touches; it may outlive the
// owner, never the application, which stops and joins these threads when its main loop has ended.
// Work whose thread is refused because that has begun does not run, and `done` is not called.

#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

#include "platform/main_thread.hpp"
#include "platform/thread_owner.hpp"

namespace tamsel::platform {

template <class Result>
void runDetached(std::weak_ptr<const void> owner, std::function<Result()> work, std::function<void(Result)> done) {
    backgroundThreads().start(
        [owner = std::move(owner), work = std::move(work), done = std::move(done)](std::stop_token) mutable {
            Result result = work();
            MainThread::post([owner = std::move(owner), done = std::move(done), result = std::move(result)]() mutable {
                if (owner.lock() && done) {
                    done(std::move(result));
                }
            });
        });
}

// The same for work whose result is always wanted: `done` runs on the main thread in any case.
template <class Result>
void runDetached(std::function<Result()> work, std::function<void(Result)> done) {
    backgroundThreads().start([work = std::move(work), done = std::move(done)](std::stop_token) mutable {
        auto result = std::make_shared<Result>(work());
        MainThread::post([done = std::move(done), result] { done(std::move(*result)); });
    });
}

}  // namespace tamsel::platform
