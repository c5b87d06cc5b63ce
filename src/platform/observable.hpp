#pragma once

// A property that views follow: a value whose `changed` signal fires
// only when it really changes (operator==), and always on the main thread, so that views can
// connect to it without caring which thread produced the value.
//
// set() on the main thread stores and notifies before it returns. set() on any other thread posts
// the store-and-notify to the main thread (MainThread::post): get() there shows the new value only
// after the main context has run it, and values set from one thread arrive in the order they were
// set. A post that arrives after the Observable was destroyed does nothing.
//
// get(), changed() and connecting to the signal belong to the main thread (sigc++ is not
// thread-safe).

#include <memory>
#include <utility>

#include <sigc++/signal.h>

#include "platform/main_thread.hpp"

namespace tamsel::platform {

template <class T>
class Observable {
public:
    explicit Observable(T initial = T{}) : state_(std::make_shared<State>(std::move(initial))) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const noexcept { return state_->value; }

    void set(T value) {
        if (MainThread::isMainThread()) {
            // A slot may destroy this Observable while the signal is being emitted.
            const auto keepAlive = state_;
            keepAlive->assign(std::move(value));
            return;
        }
        MainThread::post([weak = std::weak_ptr<State>(state_), value = std::move(value)]() mutable {
            if (auto state = weak.lock()) {
                state->assign(std::move(value));
            }
        });
    }

    // Emitted with the new value after it has been stored.
    sigc::signal<void(const T&)>& changed() noexcept { return state_->changed; }

private:
    struct State {
        explicit State(T initial) : value(std::move(initial)) {}
        void assign(T next) {
            if (next == value) {
                return;
            }
            value = std::move(next);
            changed.emit(value);
        }
        T value;
        sigc::signal<void(const T&)> changed;
    };

    std::shared_ptr<State> state_;
};

}  // namespace tamsel::platform
