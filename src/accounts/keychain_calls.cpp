#include "accounts/keychain_calls.hpp"

#include <atomic>
#include <deque>
#include <mutex>

#include <glib.h>

#include "platform/thread_owner.hpp"

namespace tamsel::accounts {

namespace {

std::atomic<std::chrono::milliseconds::rep> gAnswerLimit{5000};

// The keychain's worker: one thread at a time drains the queue, so the jobs run, and post their
// answers, in the order they came.
struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool draining = false;
};

Queue& queue() {
    static auto* shared = new Queue;
    return *shared;
}

void drain() {
    Queue& q = queue();
    while (true) {
        std::function<void()> job;
        {
            const std::lock_guard lock(q.mutex);
            if (q.jobs.empty()) {
                q.draining = false;
                return;
            }
            job = std::move(q.jobs.front());
            q.jobs.pop_front();
        }
        job();
    }
}

}  // namespace

std::chrono::milliseconds keychainAnswerLimit() {
    return std::chrono::milliseconds(gAnswerLimit.load());
}

void setKeychainAnswerLimit(std::chrono::milliseconds limit) {
    gAnswerLimit = limit.count();
}

namespace detail {

struct PendingKeychainCall::Limit {
    guint source = 0;
    std::function<void()> onLimit;
};

PendingKeychainCall::~PendingKeychainCall() {
    if (limit_ && limit_->source != 0) g_source_remove(limit_->source);
}

void PendingKeychainCall::arm(std::function<void()> onLimit) {
    limit_ = std::make_shared<Limit>();
    limit_->onLimit = std::move(onLimit);
    // The source holds the limit, not the call: the call may go first (its answer came in time).
    auto* held = new std::shared_ptr<Limit>(limit_);
    limit_->source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(keychainAnswerLimit().count()),
        +[](gpointer data) -> gboolean {
            const auto limit = *static_cast<std::shared_ptr<Limit>*>(data);
            limit->source = 0;
            if (auto onLimit = std::exchange(limit->onLimit, nullptr)) onLimit();
            return G_SOURCE_REMOVE;
        },
        held, +[](gpointer data) { delete static_cast<std::shared_ptr<Limit>*>(data); });
}

bool PendingKeychainCall::settle() {
    if (!limit_) return true;
    // The limit's callback empties onLimit when it runs: an answer after that is late.
    const bool inTime = static_cast<bool>(limit_->onLimit);
    limit_->onLimit = nullptr;
    if (limit_->source != 0) {
        g_source_remove(limit_->source);
        limit_->source = 0;
    }
    return inTime;
}

void queueKeychainJob(std::function<void()> job) {
    Queue& q = queue();
    {
        const std::lock_guard lock(q.mutex);
        q.jobs.push_back(std::move(job));
        if (q.draining) return;
        q.draining = true;
    }
    if (!platform::backgroundThreads().start([](std::stop_token) { drain(); })) {
        // The application is quitting: nothing runs any more, and nothing waits for these.
        const std::lock_guard lock(q.mutex);
        q.jobs.clear();
        q.draining = false;
    }
}

}  // namespace detail

}  // namespace tamsel::accounts
