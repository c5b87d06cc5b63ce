#pragma once

// The keyboard's road into the canvas. Every key meant for the web view is taken on its window
// before anything else sees it (the window's shortcuts among them) and handed to the web view in
// the order the person typed, numbered and told to the page first (InputOrder); each press and
// release of a pointer button on the web view is numbered and told the same way. A key waits until
// the page has settled everything handed before it, so keys typed right after the click that starts
// a text, or after the Enter that opens a label, reach that text once it has the keyboard and its
// caret, and never a canvas shortcut. What a key means is decided by the page when it lands
// (web/src/keyRouting.ts): the arrows, the space bar, undo, select all and paste included. A key the
// page leaves unhandled comes back from the web view and goes on to the window's shortcuts.
//
// The states of Control and Alt (the Option key of other platforms) are reported as they change,
// for the provenance view. Main thread only.

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "canvas/bridge/input_order.hpp"
#include "canvas/bridge/page_channel.hpp"
#include "platform/main_loop_timer.hpp"
#include "platform/weak_self.hpp"

namespace tamsel::canvas {

class KeyForwarding {
public:
    // `modifiersChanged` hears Control and Alt after every change of the modifier keys.
    KeyForwarding(PageChannel& channel, std::function<void(bool control, bool option)> modifiersChanged);
    KeyForwarding(const KeyForwarding&) = delete;
    KeyForwarding& operator=(const KeyForwarding&) = delete;
    ~KeyForwarding();

    // Puts the controllers on the view and, once the view is in one, on its window; they live as long
    // as those and call this part only while it exists. Input of a view attached earlier is let go:
    // the keys still held for it go on to the window's shortcuts.
    void attach(WebKitWebView* view);

    // The page is gone (its process ended, a new document loads): nothing handed to it will settle.
    void pageGone();

    void modifiersChanged(GdkModifierType state);

    // The window's key controller hands its current event here: true when this part took it.
    bool keyPressed(GtkEventController* controller, GdkEvent* event);
    void keyReleased(GtkEventController* controller, GdkEvent* event, guint keyval);
    // The primary pointer button went down or up on the view.
    void buttonChanged();

    // However long the page takes, a held key is handed over after this long without an answer.
    static constexpr unsigned kHoldLimitMs = 10000;

private:
    bool focusWithinView() const;
    void deliver(GtkEventController* controller, GdkEvent* event, InputOrder::Sequence sequence, bool forward);
    void hold(InputOrder::Id id, GdkEvent* event);
    // Remembers a key handed to the web view, so that it is known when the page leaves it.
    void keepHanded(GdkEvent* event);
    void tell(InputOrder::Kind kind, InputOrder::Sequence sequence);
    void releaseNext();
    void armHoldLimit();
    void holdLimitReached();
    std::optional<InputOrder::Id> resumingId(GdkEvent* event) const;
    bool cameBack(GdkEvent* event) const;
    void letGo();

    PageChannel& channel_;
    std::function<void(bool, bool)> modifiersChanged_;
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    GtkEventController* windowKeys_ = nullptr;
    InputOrder order_;
    InputOrder::Id lastId_ = 0;
    // The held keys' events, referenced, by id.
    std::map<InputOrder::Id, GdkEvent*> held_;
    // The keys this part pressed on the web view, as the window's key controller counts them: their
    // releases are this part's to hand over too.
    std::set<guint> pressed_;
    // The last keys handed to the web view, referenced: one that comes back is one the page left.
    std::deque<GdkEvent*> handed_;
    platform::MainLoopTimer holdLimit_;
    sigc::connection settled_;
    platform::WeakSelf<KeyForwarding> self_{this};
};

}  // namespace tamsel::canvas
