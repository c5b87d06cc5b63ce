#pragma once

// Runs an action once a watched value has stayed unchanged for a while: every change restarts the
// wait and only the last change of a burst reaches the action. The pending wait lives in a slot that
// either the debouncer or its owner holds, so the owner can see and cancel it. Main thread only.

#include <chrono>
#include <functional>
#include <memory>

#include <glib.h>

namespace tamsel::platform {

// Holds at most one pending wait. A slot can be shared with the owner of a debouncer.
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
  friend class Debouncer;
  struct Task {
    guint source = 0;
    bool cancelled = false;
    std::function<void()> fire;
  };
  void start(std::chrono::milliseconds delay, std::function<void()> fire);

  std::shared_ptr<Task> task_;
};

template <class T>
class Debouncer {
 public:
  using Action = std::function<void(const T& oldValue, const T& newValue)>;

  // With `initial`, the first showing counts as a change from the current value to itself. Without
  // a parent slot the debouncer keeps its own.
  Debouncer(std::chrono::milliseconds delay, bool initial, Action action,
            std::shared_ptr<DebounceSlot> parentSlot = nullptr)
      : delay_(delay),
        initial_(initial),
        action_(std::move(action)),
        slot_(parentSlot ? std::move(parentSlot) : std::make_shared<DebounceSlot>()) {}

  void shown(const T& current) {
    if (initial_) changed(current, current);
  }

  // The action gets the old value of the last change, not the value before the burst began. A
  // wait that is under way when the debouncer goes away still runs: only its slot's owner stops it.
  void changed(const T& oldValue, const T& newValue) {
    slot_->cancel();
    slot_->start(delay_, [action = action_, oldValue, newValue] { action(oldValue, newValue); });
  }

  const std::shared_ptr<DebounceSlot>& slot() const { return slot_; }

 private:
  std::chrono::milliseconds delay_;
  bool initial_;
  Action action_;
  std::shared_ptr<DebounceSlot> slot_;
};

}  // namespace tamsel::platform
