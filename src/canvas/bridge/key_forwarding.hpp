#pragma once

// Keys the web view keeps from the page and hands to the editor itself: the four arrow keys always,
// and the space bar while no text is being edited (in a text the space is typed). They go to the
// page as key events through its key function, which the editor takes as its own input; every other
// key takes the web view's own path. The states of Control and Alt (the Option key of other
// platforms) are reported as they change, for the provenance view.
//
// The controller is attached to each web view in the capture phase, so that it sees a key before
// the web view does. Main thread only.

#include <gdk/gdk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "canvas/bridge/page_channel.hpp"

namespace tamsel::canvas {

// A key as a browser's keyboard event names it.
struct DomKey {
    std::string key;
    std::string code;
    std::int64_t keyCode = 0;
    friend bool operator==(const DomKey&, const DomKey&) = default;
};

// The DOM description of an arrow key; none for any other key.
std::optional<DomKey> arrowDomKey(guint keyval);

class KeyForwarding {
public:
    // `modifiersChanged` hears Control and Alt after every change of the modifier keys.
    KeyForwarding(PageChannel& channel, std::function<void(bool control, bool option)> modifiersChanged);
    KeyForwarding(const KeyForwarding&) = delete;
    KeyForwarding& operator=(const KeyForwarding&) = delete;

    // Puts the key controller on the view; it lives as long as the view and calls this part only
    // while it exists.
    void attach(WebKitWebView* view);

    // What the controller does with a key of `view`; true when the key was sent to the page and
    // must not reach the web view. A press of a key already held is an automatic repeat.
    bool keyPressed(WebKitWebView* view, guint keyval, GdkModifierType state);
    bool keyReleased(WebKitWebView* view, guint keyval, GdkModifierType state);
    void modifiersChanged(GdkModifierType state);

private:
    bool route(WebKitWebView* view, guint keyval, GdkModifierType state, bool repeat, const char* type);

    PageChannel& channel_;
    std::function<void(bool, bool)> modifiersChanged_;
    std::set<guint> held_;
    std::shared_ptr<KeyForwarding*> self_ = std::make_shared<KeyForwarding*>(this);
};

}  // namespace tamsel::canvas
