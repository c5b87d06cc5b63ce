// The settings window opens from the gear and closes again as often as the person likes, by each
// way a person closes a window: the window manager's close button, Escape and Ctrl+W. The keys and
// the close request come through the X server, as a person's do.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "support/temp_dir.hpp"

// Xlib last: it defines macros (None, Bool, Status) that other headers use as names.
#include "e2e/x_input.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tamsel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Other tests' windows on the shared display come and go while this one lists the windows: a
// window gone between the listing and a look at it is an error answer to that look, which Xlib's
// own handler would make the end of the test process.
int ignoreVanishedWindows(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    std::fprintf(stderr, "X error %d (request %d)\n", error->error_code, error->request_code);
    return 0;
}

// The display the application shows its windows on, seen from the test.
class Desktop {
public:
    Desktop() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(ignoreVanishedWindows); }
    ~Desktop() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool open() const { return display_ != nullptr; }

    // The shown top-level window of that process with that title.
    std::optional<::Window> shownWindow(pid_t pid, const std::string& title) const {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) return {};
        std::optional<::Window> found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            if (pidOf(children[i]) != pid) continue;
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
                if (title == name) found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    // What a window manager's close button sends.
    void requestClose(::Window window) const { xRequestClose(display_, window); }

    // The key pressed and released in that window, with Control held when asked.
    void press(::Window window, KeySym key, bool control) const {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
        const KeyCode controlKey = XKeysymToKeycode(display_, XK_Control_L);
        if (control) XTestFakeKeyEvent(display_, controlKey, True, CurrentTime);
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, CurrentTime);
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), False, CurrentTime);
        if (control) XTestFakeKeyEvent(display_, controlKey, False, CurrentTime);
        XFlush(display_);
    }

private:
    pid_t pidOf(::Window window) const {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = -1;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                               &type, &format, &items, &after, &data) == Success &&
            data != nullptr) {
            if (type == XA_CARDINAL && format == 32 && items == 1)
                pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
            XFree(data);
        }
        return pid;
    }

    Display* display_;
};

// Whether the settings window is open, once the application says it is `open`; the last answer.
bool settingsOpenOnceItIs(AppDriver& app, bool open) {
    const auto now = [open](const json& state) { return state.value("open", !open); };
    return now(settingsOnceItIs(
        app, [&](const json& state) { return now(state) == open; }, 30s));
}

// The settings window on screen, once it is shown.
std::optional<::Window> shownSettings(const Desktop& desktop, pid_t pid) {
    for (const auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        if (const auto window = desktop.shownWindow(pid, "Settings")) return window;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

struct Closing {
    std::string name;
    // Closes the settings window as a person does.
    void (*close)(const Desktop&, ::Window);
};

TEST(SettingsWindow, OpensFromTheGearAndClosesEveryWayAgainAndAgain) {
    const Desktop desktop;
    ASSERT_TRUE(desktop.open()) << "no X display";
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_NO_FATAL_FAILURE(startAndLoad(app));
    ASSERT_TRUE(app.waitForEvent("credentialsLoaded", kPageAnswerLimit)) << "the keys were not read";
    // Without any key the launch opens the settings on its own; that window closes like the others.
    ASSERT_TRUE(settingsOpenOnceItIs(app, true));
    auto shown = shownSettings(desktop, app.pid());
    ASSERT_TRUE(shown) << "the settings window is not on screen";
    desktop.requestClose(*shown);
    ASSERT_FALSE(settingsOpenOnceItIs(app, false)) << "the first close did not close it";

    const std::vector<Closing> ways{
        {"CloseButton", [](const Desktop& d, ::Window w) { d.requestClose(w); }},
        {"Escape", [](const Desktop& d, ::Window w) { d.press(w, XK_Escape, false); }},
        {"CtrlW", [](const Desktop& d, ::Window w) { d.press(w, XK_w, true); }},
    };
    for (const Closing& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(clickWhenReady(app, "toolbar.settings"));
        ASSERT_TRUE(settingsOpenOnceItIs(app, true)) << "the gear did not open it";
        shown = shownSettings(desktop, app.pid());
        ASSERT_TRUE(shown) << "the settings window is not on screen";
        std::string error;
        EXPECT_TRUE(app.settingsSnapshot(screenshotPath(home.path(), "settings-window-" + way.name), 10s, &error))
            << error;
        way.close(desktop, *shown);
        EXPECT_FALSE(settingsOpenOnceItIs(app, false)) << "it did not close";
        // Gone from the screen, not only from the application's books.
        bool gone = false;
        for (const auto until = std::chrono::steady_clock::now() + 30s;
             !gone && std::chrono::steady_clock::now() < until;) {
            gone = !desktop.shownWindow(app.pid(), "Settings");
            if (!gone) std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(gone) << "the window is still on screen";
    }
    EXPECT_EQ(app.quit(30s), 0);
}

}  // namespace
}  // namespace tamsel::testing
