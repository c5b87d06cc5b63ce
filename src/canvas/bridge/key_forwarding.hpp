#pragma once

// Keys the web view keeps from the page and hands to the editor itself: the four arrow keys. They go
// to the page as key events through its key function, which the editor takes as its own input.
// Every other key takes the web view's own path, the space bar too: whether it types a blank or pans
// the canvas is known only to the page, when the key reaches it (a report of the page's editing
// state arrives here later than the keys typed right after it). For that decision the page is told
// of each press of the primary pointer button the moment it happens. The states of Control and Alt
// (the Option key of other platforms) are reported as they change, for the provenance view.
//
// The controllers are attached to each web view in the capture phase, so that they see a key or a
// press before the web view does. Main thread only.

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

    // Puts the key and press controllers on the view; they live as long as the view and call this
    // part only while it exists.
    void attach(WebKitWebView* view);

    // What the controller does with a key; true when the key was sent to the page and must not
    // reach the web view. A press of a key already held is an automatic repeat.
    bool keyPressed(guint keyval, GdkModifierType state);
    bool keyReleased(guint keyval, GdkModifierType state);
    void modifiersChanged(GdkModifierType state);
    // Tells the page of a press of the primary button; other buttons are not told.
    void buttonPressed(guint button);

private:
    bool route(guint keyval, GdkModifierType state, bool repeat, const char* type);

    PageChannel& channel_;
    std::function<void(bool, bool)> modifiersChanged_;
    std::set<guint> held_;
    std::shared_ptr<KeyForwarding*> self_ = std::make_shared<KeyForwarding*>(this);
};

}  // namespace tamsel::canvas
