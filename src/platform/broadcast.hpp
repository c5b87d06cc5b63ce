#pragma once

// A stream of values with many listeners: one producer side that any
// thread may send on, any number of subscribers that each see every value sent after they
// subscribed, in send order. A subscriber either pulls from its own unbounded queue on a worker
// thread (Stream::next) or is called back synchronously on the sending thread (subscribe(fn));
// a callback that touches the user interface hands its work to MainThread itself.
//
// Callbacks run without any of the broadcast's locks held, so they may send, subscribe or
// unsubscribe. Dropping a Subscription waits until calls already running on other threads have
// returned; after that the callback is never called again, so it may capture objects that die with
// the subscription. (As with std::stop_callback, do not drop it while holding a lock that the
// callback takes.)

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "platform/logger.hpp"

namespace tamsel::platform {

// Keeps a callback registered for as long as it lives.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> unsubscribe) : unsubscribe_(std::move(unsubscribe)) {}
    Subscription(Subscription&& other) noexcept : unsubscribe_(std::exchange(other.unsubscribe_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            unsubscribe_ = std::exchange(other.unsubscribe_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() noexcept {
        if (auto unsubscribe = std::exchange(unsubscribe_, {})) {
            unsubscribe();
        }
    }
    explicit operator bool() const noexcept { return static_cast<bool>(unsubscribe_); }

private:
    std::function<void()> unsubscribe_;
};

template <class T>
class Broadcast {
    struct Queue {
        std::mutex mutex;
        std::condition_variable_any ready;
        std::deque<T> values;
        bool finished = false;
    };

    struct Listener {
        explicit Listener(std::function<void(const T&)> f) : fn(std::move(f)) {}
        std::function<void(const T&)> fn;
        std::mutex mutex;
        std::condition_variable idle;
        bool removed = false;
        std::vector<std::thread::id> running;  // one entry per call in progress
    };

    struct Core {
        mutable std::mutex mutex;
        bool finished = false;
        std::vector<std::shared_ptr<Queue>> queues;
        std::vector<std::shared_ptr<Listener>> listeners;
    };

public:
    // A subscriber's own queue. Dropping it unsubscribes.
    class Stream {
    public:
        Stream(Stream&&) noexcept = default;
        Stream& operator=(Stream&& other) noexcept {
            if (this != &other) {
                unsubscribe();
                core_ = std::move(other.core_);
                queue_ = std::move(other.queue_);
            }
            return *this;
        }
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        ~Stream() { unsubscribe(); }

        // Blocks until a value arrives. Returns nullopt once the broadcast has finished and every
        // value sent before that has been taken, or as soon as `stop` is requested (values still
        // queued are then left in the queue).
        std::optional<T> next(std::stop_token stop = {}) {
            if (!queue_) {
                return std::nullopt;
            }
            std::unique_lock lock(queue_->mutex);
            queue_->ready.wait(lock, stop, [&] { return !queue_->values.empty() || queue_->finished; });
            if (stop.stop_requested() || queue_->values.empty()) {
                return std::nullopt;
            }
            return take();
        }

        // The next value if one is queued, without waiting.
        std::optional<T> tryNext() {
            if (!queue_) {
                return std::nullopt;
            }
            std::lock_guard lock(queue_->mutex);
            if (queue_->values.empty()) {
                return std::nullopt;
            }
            return take();
        }

    private:
        friend class Broadcast;
        Stream(std::weak_ptr<Core> core, std::shared_ptr<Queue> queue)
            : core_(std::move(core)), queue_(std::move(queue)) {}

        T take() {
            T value = std::move(queue_->values.front());
            queue_->values.pop_front();
            return value;
        }

        void unsubscribe() noexcept {
            if (auto core = core_.lock(); core && queue_) {
                std::lock_guard lock(core->mutex);
                std::erase(core->queues, queue_);
            }
            core_.reset();
            queue_.reset();
        }

        std::weak_ptr<Core> core_;
        std::shared_ptr<Queue> queue_;
    };

    Broadcast() : core_(std::make_shared<Core>()) {}
    ~Broadcast() { finish(); }
    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;

    // A queue that receives every value sent from now on. After finish() it is already finished.
    Stream subscribe() {
        auto queue = std::make_shared<Queue>();
        std::lock_guard lock(core_->mutex);
        if (core_->finished) {
            queue->finished = true;
        } else {
            core_->queues.push_back(queue);
        }
        return Stream(core_, std::move(queue));
    }

    // Calls `callback` on the sending thread for every value sent from now on. Sends from several
    // threads may call it concurrently. An exception it throws is logged and goes no further.
    Subscription subscribe(std::function<void(const T&)> callback) {
        auto listener = std::make_shared<Listener>(std::move(callback));
        {
            std::lock_guard lock(core_->mutex);
            if (core_->finished) {
                return Subscription{};
            }
            core_->listeners.push_back(listener);
        }
        std::weak_ptr<Core> weakCore = core_;
        return Subscription([weakCore, listener] { remove(weakCore, listener); });
    }

    // A send with no subscriber, or after finish(), does nothing.
    void send(const T& value) {
        std::vector<std::shared_ptr<Listener>> listeners;
        {
            // Queues are filled under the core lock so that all of them see concurrent sends in the
            // same order.
            std::lock_guard lock(core_->mutex);
            if (core_->finished) {
                return;
            }
            for (const auto& queue : core_->queues) {
                {
                    std::lock_guard queueLock(queue->mutex);
                    queue->values.push_back(value);
                }
                queue->ready.notify_all();
            }
            listeners = core_->listeners;
        }
        for (const auto& listener : listeners) {
            call(*listener, value);
        }
    }

    // Ends every stream (after its queued values) and drops every callback. Later sends do nothing.
    void finish() {
        std::vector<std::shared_ptr<Queue>> queues;
        std::vector<std::shared_ptr<Listener>> listeners;
        {
            std::lock_guard lock(core_->mutex);
            core_->finished = true;
            queues.swap(core_->queues);
            listeners.swap(core_->listeners);
        }
        for (const auto& queue : queues) {
            {
                std::lock_guard queueLock(queue->mutex);
                queue->finished = true;
            }
            queue->ready.notify_all();
        }
        // `listeners` is released here, outside the lock: a callback's captures may run arbitrary
        // destructors.
    }

    bool isFinished() const {
        std::lock_guard lock(core_->mutex);
        return core_->finished;
    }

    std::size_t subscriberCount() const {
        std::lock_guard lock(core_->mutex);
        return core_->queues.size() + core_->listeners.size();
    }

private:
    static void call(Listener& listener, const T& value) {
        const auto self = std::this_thread::get_id();
        {
            std::lock_guard lock(listener.mutex);
            if (listener.removed) {
                return;
            }
            listener.running.push_back(self);
        }
        try {
            listener.fn(value);
        } catch (const std::exception& e) {
            Logger{Logger::defaultSubsystem(), "Broadcast"}.fault(std::string("Subscriber callback threw: ") +
                                                                  e.what());
        } catch (...) {
            Logger{Logger::defaultSubsystem(), "Broadcast"}.fault("Subscriber callback threw");
        }
        {
            std::lock_guard lock(listener.mutex);
            listener.running.erase(std::find(listener.running.begin(), listener.running.end(), self));
        }
        listener.idle.notify_all();
    }

    static void remove(const std::weak_ptr<Core>& weakCore, const std::shared_ptr<Listener>& listener) {
        if (auto core = weakCore.lock()) {
            std::lock_guard lock(core->mutex);
            std::erase(core->listeners, listener);
        }
        const auto self = std::this_thread::get_id();
        std::unique_lock lock(listener->mutex);
        listener->removed = true;
        // Calls on this very thread are further up our own stack (the callback unsubscribing
        // itself): waiting for them would never end.
        listener->idle.wait(lock, [&] {
            return std::all_of(listener->running.begin(), listener->running.end(),
                               [&](std::thread::id id) { return id == self; });
        });
    }

    std::shared_ptr<Core> core_;
};

}  // namespace tamsel::platform
