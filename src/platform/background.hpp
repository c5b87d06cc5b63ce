#pragma once

// Work that must not hold up the main thread (file and disk reads of unknown length, the keychain,
// the network): the one way to run it elsewhere and answer on the main thread. It runs on a
// thread of backgroundThreads(), and its result is handed to `done` on the main thread, unless the
// owner has gone away in the meantime. The work must own everything it touches; it may outlive the
// owner, never the application, which stops and joins these threads when its main loop has ended.
// Work whose thread is refused because that has begun does not run, and `done` is not called.
//
// Work that waits on something outside the process (a server, above all) takes its thread's stop
// token and ends soon after the token asks it to: the application asks every one of these threads
// to stop when it quits, and a server that never answers must not hold the process open.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "platform/main_thread.hpp"
#include "platform/thread_owner.hpp"

namespace tamsel::platform {

namespace detail {

// Without an owner, `done` is always wanted.
template <class Result>
void runDetached(std::optional<std::weak_ptr<const void>> owner, std::function<Result(std::stop_token)> work,
                 std::function<void(Result)> done) {
    backgroundThreads().start([owner = std::move(owner), work = std::move(work),
                               done = std::move(done)](std::stop_token stop) mutable {
        MainThread::post([owner = std::move(owner), done = std::move(done), result = work(std::move(stop))]() mutable {
            if (done && (!owner || owner->lock())) {
                done(std::move(result));
            }
        });
    });
}

template <class Result>
std::function<Result(std::stop_token)> ignoringStop(std::function<Result()> work) {
    return [work = std::move(work)](std::stop_token) { return work(); };
}

}  // namespace detail

template <class Result>
void runDetached(std::weak_ptr<const void> owner, std::function<Result()> work, std::function<void(Result)> done) {
    detail::runDetached<Result>(std::move(owner), detail::ignoringStop(std::move(work)), std::move(done));
}

// The same for work whose result is always wanted: `done` runs on the main thread in any case.
template <class Result>
void runDetached(std::function<Result()> work, std::function<void(Result)> done) {
    detail::runDetached<Result>(std::nullopt, detail::ignoringStop(std::move(work)), std::move(done));
}

// Work that can be stopped: it is handed its thread's stop token.
template <class Result>
void runDetached(std::weak_ptr<const void> owner, std::function<Result(std::stop_token)> work,
                 std::function<void(Result)> done) {
    detail::runDetached<Result>(std::move(owner), std::move(work), std::move(done));
}

template <class Result>
void runDetached(std::function<Result(std::stop_token)> work, std::function<void(Result)> done) {
    detail::runDetached<Result>(std::nullopt, std::move(work), std::move(done));
}

}  // namespace tamsel::platform
