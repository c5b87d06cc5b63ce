/*
 * Numbers pointer and key inputs as they are handed over, and queues keys while anything earlier
 * is unsettled, to be released singly through next() and then resumed().
 */
#include "canvas/bridge/input_order.hpp"

#include <algorithm>

namespace tamsel::canvas {

InputOrder::Sequence InputOrder::pointer() {
    return ++pointerSent_;
}

std::optional<InputOrder::Sequence> InputOrder::key(Id id) {
    // holding() also counts the key on its way back, so a new key cannot overtake it even when the
    // deque is already empty.
    if (holding() || !allSettled()) {
        held_.push_back(id);
        return std::nullopt;
    }
    return ++keysSent_;
}

void InputOrder::settled(Kind kind, Sequence sequence) {
    // An answer can only vouch for what was handed over; a stale or stray one changes nothing.
    if (kind == Kind::pointer) {
        pointerSettled_ = std::max(pointerSettled_, std::min(sequence, pointerSent_));
    } else {
        keysSettled_ = std::max(keysSettled_, std::min(sequence, keysSent_));
    }
}

std::optional<InputOrder::Id> InputOrder::next() {
    if (resuming_ || held_.empty() || !allSettled()) return std::nullopt;
    resuming_ = held_.front();
    held_.pop_front();
    return resuming_;
}

InputOrder::Sequence InputOrder::resumed(Id id) {
    if (resuming_ == id) resuming_.reset();
    // A held key gets its number only here; counted earlier, it would keep allSettled() false and
    // block its own release.
    return ++keysSent_;
}

void InputOrder::settleAll() {
    pointerSettled_ = pointerSent_;
    keysSettled_ = keysSent_;
}

}  // namespace tamsel::canvas
