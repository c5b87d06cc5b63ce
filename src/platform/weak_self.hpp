#pragma once

// An object's own weak reference, for work that answers it later on the main thread: a callback
// posted through MainThread, a page's answer, a GLib signal, the result of background work. The
// object holds a WeakSelf member; what it hands out reaches it only while it lives.
//
//   platform::WeakSelf<Session> self_{this};
//   platform::runDetached<Read>(work, self_.guard([this](Read read) { loaded(std::move(read)); }));
//
// Guarded callables and references may be copied and moved on any thread, but they are called on
// the main thread only. That is what makes the check sound: the owner is destroyed on the main
// thread, so nothing can destroy it between the check and the call. A check on another thread
// would race with the destructor.
//
// The token ends with the owner, or earlier through end(): an owner whose destructor tears down
// members that a late answer would touch ends it first, so nothing reaches a half-destroyed
// object.

#include <concepts>
#include <functional>
#include <memory>
#include <utility>

namespace tamsel::platform {

// A copyable reference to an owner, for code that must look itself (a GLib closure's data).
template <class T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(std::weak_ptr<const void> alive, T* owner) : alive_(std::move(alive)), owner_(owner) {}

    // Main thread only: the owner, or nothing once it is gone.
    T* get() const noexcept { return alive_.expired() ? nullptr : owner_; }

private:
    std::weak_ptr<const void> alive_;
    T* owner_ = nullptr;
};

// What WeakSelf::guard makes. Constrained, so that a std::function taking it sees at once what it
// can be called with.
template <class F>
class Guarded {
public:
    Guarded(std::weak_ptr<const void> alive, F fn) : alive_(std::move(alive)), fn_(std::move(fn)) {}

    template <class... Args>
    requires std::invocable<F&, Args...>
    void operator()(Args&&... args) {
        if (!alive_.expired()) std::invoke(fn_, std::forward<Args>(args)...);
    }

private:
    std::weak_ptr<const void> alive_;
    F fn_;
};

template <class T>
class WeakSelf {
public:
    explicit WeakSelf(T* owner) : owner_(owner) {}
    // The token is the owner's own: a copy of the owner would otherwise live on the original's.
    WeakSelf(const WeakSelf&) = delete;
    WeakSelf& operator=(const WeakSelf&) = delete;

    WeakRef<T> weak() const { return WeakRef<T>(alive_, owner_); }

    // `fn`, called only while the owner lives; afterwards a call does nothing.
    template <class F>
    auto guard(F fn) const {
        return Guarded<F>(alive_, std::move(fn));
    }

    // Ends the token before the owner's members go; what was handed out does nothing from now on.
    void end() noexcept { alive_.reset(); }

private:
    T* owner_;
    std::shared_ptr<const void> alive_ = std::make_shared<char>();
};

}  // namespace tamsel::platform
