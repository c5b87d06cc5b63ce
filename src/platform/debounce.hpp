#pragma once

// Runs an action once a watched value has stayed unchanged for a while: every change restarts the
// wait and only the last change of a burst reaches the action. The pending wait lives in a slot that
// either the modifier or its owner holds, so the owner can see and cancel it. Main thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include <glib.h>

namespace tamsel::platform {

// Holds at most one pending wait. A slot can be shared with the owner of a modifier.
class DebounceSlot : public std::enable_shared_from_this<DebounceSlot> {
public:
    DebounceSlot() = default;
    ~DebounceSlot() = default;
    DebounceSlot(const DebounceSlot&) = delete;
    DebounceSlot& operator=(const DebounceSlot&) = delete;

    bool pending() const { return task_ != nullptr; }
    // The pending action, if any, will not run.
    void cancel();

private:
    template <class T>
    friend class DebounceModifier;
    struct Task {
        guint source = 0;
        bool cancelled = false;
        std::function<void()> fire;
    };
    void start(std::chrono::milliseconds delay, std::function<void()> fire);

    std::shared_ptr<Task> task_;
};

template <class T>
class DebounceModifier {
public:
    using Action = std::function<void(const T& oldValue, const T& newValue)>;

    // Watches `value` from its current state. With `initial`, the first showing counts as a change
    // from the current value to itself. Without a parent slot the modifier keeps its own.
    DebounceModifier(T value, std::chrono::milliseconds delay, bool initial, Action action,
                     std::shared_ptr<DebounceSlot> parentSlot = nullptr)
        : value_(std::move(value)),
          delay_(delay),
          initial_(initial),
          action_(std::move(action)),
          slot_(parentSlot ? std::move(parentSlot) : std::make_shared<DebounceSlot>()) {}

    void shown() {
        if (initial_) schedule(value_, value_);
    }

    // A value equal to the watched one is no change. The action gets the old value of the last
    // change, not the value before the burst began. A wait that is under way when the modifier goes
    // away still runs: only its slot's owner stops it.
    void setValue(const T& newValue) {
        if (newValue == value_) return;
        T oldValue = std::exchange(value_, newValue);
        schedule(oldValue, value_);
    }

    const T& value() const { return value_; }
    const std::shared_ptr<DebounceSlot>& slot() const { return slot_; }

private:
    void schedule(const T& oldValue, const T& newValue) {
        slot_->cancel();
        slot_->start(delay_, [action = action_, oldValue, newValue] { action(oldValue, newValue); });
    }

    T value_;
    std::chrono::milliseconds delay_;
    bool initial_;
    Action action_;
    std::shared_ptr<DebounceSlot> slot_;
};

}  // namespace tamsel::platform
