#pragma once

// The keychain work of the account services that the main thread starts: run on a worker, one call
// after another in the order they were asked for, each answered on the main thread.
//
// A keyring may take any time to answer: it may be asking for its password, or asking where no
// one can see (a display no one looks at), and then it never answers. So the window never waits
// for it: each call has a time limit, and when the limit passes first the caller hears
// `unanswered` and goes on. The real answer, whenever it comes, goes to `late`, so that what the
// keyring did still reaches the services' state. Calls queued behind one that waits wait too;
// answers, in time or late, land in the order the calls were asked for.
//
//   callKeychain<Result>(self, [self] { return self->keychain.readString(account); }, notAnswered,
//                        [](Result answer) { … }, [](Result late) { … });

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "platform/main_thread.hpp"

namespace tamsel::accounts {

// How long a call may take before its caller hears `unanswered`: 5 s unless a test set another.
std::chrono::milliseconds keychainAnswerLimit();
void setKeychainAnswerLimit(std::chrono::milliseconds limit);

namespace detail {

// What the main thread knows of one call: whether its caller has heard an answer yet.
class PendingKeychainCall {
public:
    PendingKeychainCall() = default;
    ~PendingKeychainCall();
    PendingKeychainCall(const PendingKeychainCall&) = delete;
    PendingKeychainCall& operator=(const PendingKeychainCall&) = delete;

    // Runs `onLimit` once the answer limit has passed without an answer.
    void arm(std::function<void()> onLimit);
    // The answer has come (called once): true when it is in time (the limit is disarmed), false
    // when it is late.
    bool settle();

private:
    struct Limit;
    std::shared_ptr<Limit> limit_;
};

// Runs `job` on the keychain's worker after every job queued before it.
void queueKeychainJob(std::function<void()> job);

}  // namespace detail

// Nothing is answered once `owner` has gone.
template <class Result>
void callKeychain(std::weak_ptr<const void> owner, std::function<Result()> work, Result unanswered,
                  std::function<void(Result)> answer, std::function<void(Result)> late) {
    auto pending = std::make_shared<detail::PendingKeychainCall>();
    pending->arm([owner, answer, unanswered = std::move(unanswered)] {
        if (owner.lock() && answer) answer(unanswered);
    });
    detail::queueKeychainJob([pending, owner = std::move(owner), work = std::move(work), answer = std::move(answer),
                              late = std::move(late)]() mutable {
        platform::MainThread::post([pending = std::move(pending), owner = std::move(owner), answer = std::move(answer),
                                    late = std::move(late), result = work()]() mutable {
            if (!owner.lock()) return;
            if (pending->settle()) {
                if (answer) answer(std::move(result));
            } else if (late) {
                late(std::move(result));
            }
        });
    });
}

}  // namespace tamsel::accounts
