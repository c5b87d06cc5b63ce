#pragma once

// A person's clicks and key presses, sent through the X server's test extension to the running
// application: GTK sees them as real input, hit-tested, focused and routed through the shortcuts as
// any other. Include it last: Xlib defines macros (None, Bool, Status) that other headers use as
// names.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <poll.h>

#include "e2e/app_session.hpp"

#include <X11/Xatom.h>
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

// Holds the X clipboard as another program that copied would: it offers the given types (a MIME
// type and its bytes) to whoever pastes, until it is destroyed. Small contents only (no incremental
// transfer).
class XClipboardOwner {
public:
    explicit XClipboardOwner(std::map<std::string, std::string> types)
        : types_(std::move(types)), display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        // A value longer than one request would need the incremental transfer, which this owner lacks.
        const std::size_t limit = static_cast<std::size_t>(XMaxRequestSize(display_)) * 4 - 64;
        for (const auto& [type, bytes] : types_) {
            if (bytes.size() > limit) return;
        }
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        XSync(display_, False);
        owns_ = XGetSelectionOwner(display_, clipboard_) == window_;
        thread_ = std::thread([this] { serve(); });
    }
    XClipboardOwner(const XClipboardOwner&) = delete;
    XClipboardOwner& operator=(const XClipboardOwner&) = delete;
    ~XClipboardOwner() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    bool owns() const { return owns_; }

private:
    void serve() {
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        while (!stop_) {
            if (XPending(display_) == 0) {
                (void)::poll(&connection, 1, 50);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == SelectionRequest) answer(event.xselectionrequest);
        }
    }

    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = 0;
        const Atom property = request.property != 0 ? request.property : request.target;
        if (request.target == targets_) {
            std::vector<Atom> offered{targets_};
            for (const auto& [type, bytes] : types_) offered.push_back(XInternAtom(display_, type.c_str(), False));
            XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
            reply.property = property;
        } else {
            char* name = XGetAtomName(display_, request.target);
            const auto found = name != nullptr ? types_.find(name) : types_.end();
            if (name != nullptr) XFree(name);
            if (found != types_.end()) {
                XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(found->second.data()),
                                static_cast<int>(found->second.size()));
                reply.property = property;
            }
        }
        XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(display_);
    }

    std::map<std::string, std::string> types_;
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = 0;
    Atom targets_ = 0;
    bool owns_ = false;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

}  // namespace tamsel::testing
