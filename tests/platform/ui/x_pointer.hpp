#pragma once

// Clicks through the X server, as a person's: GTK sees them as real pointer events, hit-tested and
// routed as any other. Include it last: Xlib defines macros (None, Bool, Status) that other headers
// use as names.

#include <gtkmm.h>

#include <gdk/x11/gdkx.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

#include <chrono>

#include "platform/ui/ui_test_support.hpp"

namespace tamsel::platform::ui::testing {

inline Display* xDisplay(Gtk::Window& window) {
    return gdk_x11_display_get_xdisplay(gdk_surface_get_display(gtk_native_get_surface(GTK_NATIVE(window.gobj()))));
}

// A left click at the centre of `widget`, through the X server.
inline void xClick(Gtk::Window& window, Gtk::Widget& widget) {
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window.gobj()), &bounds));
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    Display* display = xDisplay(window);
    int rootX = 0, rootY = 0;
    Window childWindow = 0;
    XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display),
                          static_cast<int>(bounds.origin.x + bounds.size.width / 2),
                          static_cast<int>(bounds.origin.y + bounds.size.height / 2), &rootX, &rootY, &childWindow);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    settle(std::chrono::milliseconds(200));
}

}  // namespace tamsel::platform::ui::testing
