#pragma once

// The order of the person's input, kept across the web view's two queues.
//
// The web view hands the page pointer events and key events through two separate queues, each
// waiting for the page to take the event before it. While the page is busy, a key typed right after
// the click that starts a text reaches the page before that click, and runs a canvas shortcut. Only
// this side sees every press and key in the order the person made them, and only the page knows
// when an input has done what it does (a text it started has the keyboard and its caret). So every
// pointer button change and every key handed to the web view is numbered and told to the page first;
// the page answers when each has settled; and a key is handed over only once everything handed
// before it has settled. Held keys go on in the order they came, one at a time.
//
// Plain logic over opaque ids: the caller owns the events and hands them to the web view.

#include <cstdint>
#include <deque>
#include <optional>

namespace tamsel::canvas {

class InputOrder {
public:
    enum class Kind { pointer, key };
    using Sequence = std::int64_t;
    using Id = std::uint64_t;

    // A pointer button went down or up on the web view, which takes it at once: its number, for the
    // page. Pointer input is never held.
    Sequence pointer();

    // A key for the web view: its number, when it may be handed over now, or none when it is held
    // under `id` until everything before it has settled.
    std::optional<Sequence> key(Id id);

    // The page has settled every input of that kind up to `sequence` (or could not be told of them).
    void settled(Kind kind, Sequence sequence);

    // The held key to hand over next, once all handed before it have settled and none is on its way
    // back: the caller puts it back into the event queue and calls `resumed` when it comes out.
    std::optional<Id> next();
    // The held key `id` came back out of the event queue: its number; it is handed over now.
    Sequence resumed(Id id);
    // Whether `id` is the held key on its way back.
    bool isResuming(Id id) const { return resuming_ == id; }

    // Everything handed over counts as settled: the page is gone, or has not answered for so long
    // that waiting longer would only lose the keys.
    void settleAll();

    bool holding() const { return !held_.empty() || resuming_.has_value(); }
    bool allSettled() const { return pointerSettled_ >= pointerSent_ && keysSettled_ >= keysSent_; }

private:
    Sequence pointerSent_ = 0;
    Sequence pointerSettled_ = 0;
    Sequence keysSent_ = 0;
    Sequence keysSettled_ = 0;
    std::deque<Id> held_;
    std::optional<Id> resuming_;
};

}  // namespace tamsel::canvas
