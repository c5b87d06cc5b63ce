#pragma once

// A person's clicks and key presses, sent through the X server's test extension to the running
// application: GTK sees them as real input, hit-tested, focused and routed through the shortcuts as
// any other. Include it last: Xlib defines macros (None, Bool, Status) that other headers use as
// names.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

#include "e2e/app_session.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tamsel::testing {

// The test's own connection to the display the application shows on.
inline Display* testDisplay() {
    static Display* const display = XOpenDisplay(nullptr);
    return display;
}

// `clicks` left clicks at a point of the shown widget of that name, given as fractions of its width
// and height, with no pause between them (2: a double click; 0: the pointer only moves there). With
// no window manager on the test display, this also raises the widget's window and gives it the
// keyboard, as a window manager would.
inline ::testing::AssertionResult xClickAt(AppDriver& app, std::string_view widgetName, double across, double down,
                                           int clicks = 1) {
    Display* display = testDisplay();
    if (display == nullptr) return ::testing::AssertionFailure() << "no display";
    const auto state = widgetState(app, widgetName);
    if (!state || !state->contains("bounds") || !state->contains("xWindow"))
        return ::testing::AssertionFailure() << widgetName << " is not shown: " << (state ? state->dump() : "absent");
    const nlohmann::json& bounds = state->at("bounds");
    const auto window = static_cast<Window>(state->at("xWindow").get<std::uint64_t>());
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display),
                          static_cast<int>(bounds.at("x").get<double>() + bounds.at("width").get<double>() * across),
                          static_cast<int>(bounds.at("y").get<double>() + bounds.at("height").get<double>() * down),
                          &rootX, &rootY, &child);
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    for (int click = 0; click < clicks; ++click) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    XSync(display, False);
    return ::testing::AssertionSuccess();
}

// A left click on the shown widget of that name, `across` its width and `down` its height from its
// top-left corner (in the middle unless told).
inline ::testing::AssertionResult xClick(AppDriver& app, std::string_view widgetName, double across = 0.5,
                                         double down = 0.5) {
    return xClickAt(app, widgetName, across, down);
}

// What a window manager sends when the person closes a window (its close button, Alt+F4). The test
// display has none: the test sends it itself.
inline void xRequestClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// The same, to the window that shows the widget of that name.
inline ::testing::AssertionResult xRequestClose(AppDriver& app, std::string_view widgetName) {
    Display* display = testDisplay();
    if (display == nullptr) return ::testing::AssertionFailure() << "no display";
    const auto state = widgetState(app, widgetName);
    if (!state || !state->contains("xWindow"))
        return ::testing::AssertionFailure() << widgetName << " is not shown: " << (state ? state->dump() : "absent");
    xRequestClose(display, static_cast<Window>(state->at("xWindow").get<std::uint64_t>()));
    return ::testing::AssertionSuccess();
}

// Presses the keys together, as a person does ({XK_Control_L, XK_a}), and lets them go.
inline void xPress(std::initializer_list<KeySym> keys) {
    Display* display = testDisplay();
    ASSERT_NE(display, nullptr);
    for (KeySym key : keys) XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, CurrentTime);
    XSync(display, False);
}

// Types lower-case letters, digits and spaces one key at a time.
inline void xType(std::string_view text) {
    for (const char c : text) {
        const std::string name = c == ' ' ? std::string("space") : std::string(1, c);
        xPress({XStringToKeysym(name.c_str())});
    }
}

}  // namespace tamsel::testing
