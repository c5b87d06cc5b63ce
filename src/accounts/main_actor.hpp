#pragma once

// The account services live on the main thread: their observable state is read and written there,
// their operations start there and hand their results back there. Whatever blocks (the keychain,
// the network) runs on a thread of its own in between.

#include <functional>
#include <memory>
#include <utility>

#include "platform/background.hpp"
#include "platform/main_thread.hpp"

namespace tamsel::accounts {

// Runs `work` on a thread of its own and hands its result to `then` on the main thread, unless
// `owner` is gone by then.
template <class Result, class Work, class Then>
void runOffMainThread(std::weak_ptr<const void> owner, Work&& work, Then&& then) {
    platform::runDetached<Result>(std::move(owner), std::function<Result()>(std::forward<Work>(work)),
                                  std::function<void(Result)>(std::forward<Then>(then)));
}

// Hands a result that is already known to `done` on the main thread, after the caller returns, as
// a result that took a worker would arrive.
template <class Result>
void deliver(std::function<void(Result)> done, Result result) {
    if (!done) {
        return;
    }
    platform::MainThread::post(
        [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

inline void deliver(std::function<void()> done) {
    if (done) {
        platform::MainThread::post(std::move(done));
    }
}

}  // namespace tamsel::accounts
