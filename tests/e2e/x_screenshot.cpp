/*
 * Reads back what the display shows in a window's place and saves it as a PNG. The pixels come
 * from the root window, over the on-screen part of the raised window's rectangle, so anything
 * drawn on top of it there would be in the picture too. Each call opens its own connection and
 * swaps in an error handler. Failures are therefore kept as text until both are undone, and only
 * then returned.
 */
#include "e2e/x_screenshot.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"
#include "support/test_image.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tamsel::testing {
namespace {

// Xlib ends the process on a protocol error unless a handler takes it; a window that goes away
// between the question and the picture is an answer here, not a crash.
thread_local int lastXError = 0;
// Xlib ignores the returned value, so the code reaches the caller through the variable. The
// handler runs on the thread that reads the error from the connection.
int rememberXError(Display*, XErrorEvent* event) {
    lastXError = event->error_code;
    return 0;
}

// Counts the zero bits below a colour mask: 0xFF00 gives 8. An empty mask gives 0, where the loop
// would otherwise never end.
int shiftOf(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Gives rows from the top down, four bytes a pixel, always opaque. Channel values are shifted but
// not scaled, so the masks are taken to be eight bits wide.
std::optional<std::vector<std::uint8_t>> pixelsOf(Display* display, Window window, int left, int top, int width,
                                                  int height) {
    XImage* image = XGetImage(display, window, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    XSync(display, False);
    if (image == nullptr) return std::nullopt;
    const int red = shiftOf(image->red_mask);
    const int green = shiftOf(image->green_mask);
    const int blue = shiftOf(image->blue_mask);
    std::vector<std::uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // With a red mask of 0xFF0000 the shift is 16, and pixel 0x336699 gives red 0x33.
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>((pixel & image->red_mask) >> red),
                                     static_cast<std::uint8_t>((pixel & image->green_mask) >> green),
                                     static_cast<std::uint8_t>((pixel & image->blue_mask) >> blue), 255});
        }
    }
    XDestroyImage(image);
    return rgba;
}

}  // namespace

std::optional<std::string> saveXWindowPicture(std::uint64_t xWindow, const std::filesystem::path& png,
                                              std::chrono::milliseconds settle) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return "no display";
    // The handler belongs to the whole process, not to this connection, so the previous one is
    // kept to be put back.
    const auto previousHandler = XSetErrorHandler(rememberXError);
    lastXError = 0;
    const auto window = static_cast<Window>(xWindow);
    std::optional<std::string> failure;
    std::optional<std::vector<std::uint8_t>> last;
    XWindowAttributes attributes{};
    // The window's part on the screen, in the screen's coordinates.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    XRaiseWindow(display, window);
    // Requests are buffered; the sync makes an error from the raise arrive before lastXError is
    // looked at.
    XSync(display, False);
    if (XGetWindowAttributes(display, window, &attributes) == 0 || lastXError != 0) {
        failure = "the window is gone";
    } else if (attributes.map_state != IsViewable) {
        failure = "the window is not shown";
    } else {
        // Only the part on the screen can be read: a window reaching past an edge is cut there.
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top, &child);
        const int screenWidth = DisplayWidth(display, DefaultScreen(display));
        const int screenHeight = DisplayHeight(display, DefaultScreen(display));
        // The far edges must be taken before left and top are clamped. A 300 wide window at -20
        // ends at 280, and then clamps to 0 with a width of 280; clamping first would give 300.
        const int right = std::min(left + attributes.width, screenWidth);
        const int bottom = std::min(top + attributes.height, screenHeight);
        left = std::max(left, 0);
        top = std::max(top, 0);
        width = right - left;
        height = bottom - top;
    }
    // A window wholly outside ends up negative: at 1300 on a 1280 wide screen, the width is 1280 -
    // 1300 = -20.
    if (!failure && (width <= 0 || height <= 0)) failure = "the window is off the screen";
    if (!failure) {
        const auto until = std::chrono::steady_clock::now() + settle;
        for (;;) {
            // Sleeping first gives the raised window time to draw, and spaces the pictures that
            // are compared.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            auto pixels = pixelsOf(display, DefaultRootWindow(display), left, top, width, height);
            if (!pixels) {
                failure = "the display gave no picture of the window";
                break;
            }
            const bool settled = last && *last == *pixels;
            last = std::move(pixels);
            // Running out of time is no failure: the latest picture is used as it is. Even a zero
            // settle time takes one.
            if (settled || std::chrono::steady_clock::now() >= until) break;
        }
    }
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    if (failure) return failure;
    // Without a failure the loop ends only after storing a picture, so last holds one here.
    if (!platform::writeFileAtomically(png, pngBytesOfPixels(width, height, *last)))
        return "the picture could not be written to " + png.string();
    return std::nullopt;
}

}  // namespace tamsel::testing
