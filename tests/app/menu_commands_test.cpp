// The edit shortcuts pressed on the real keyboard of the test display: GTK sees an application
// shortcut before the focused widget, so the commands must hand a focused text field its own text
// editing and reach the canvas only when the canvas has the focus; a key on the canvas goes to its
// page first.

#include "app/menu_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>

#include "canvas/bridge/web_view_test_support.hpp"
#include "platform/main_thread.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <gdk/x11/gdkx.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tamsel::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::MainThread;

constexpr std::string_view kClipboardText = "from the clipboard";

class MenuCommandsFocusTest : public testing::RecordingPageCanvasTest {
protected:
    void SetUp() override {
        // The page also records the paste that reaches it as a browser paste.
        ASSERT_NO_FATAL_FAILURE(
            showPage(testing::recordingPage("document.addEventListener('paste', (e) => calls.push(['paste', "
                                            "e.clipboardData.getData('text/plain')]));")));
        // An id of its own per test: an application stays exported on the bus for the process.
        static int made = 0;
        application = Gtk::Application::create("com.lintrove.kivoden.tests.menu" + std::to_string(++made),
                                               Gio::Application::Flags::NON_UNIQUE);
        ASSERT_TRUE(application->register_application());
        MenuCommands::install(*application, coordinator);

        window = std::make_unique<Gtk::ApplicationWindow>(application);
        window->set_default_size(600, 400);
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        entry = std::make_unique<Gtk::Entry>();
        box->append(*entry);
        button = std::make_unique<Gtk::Button>("A control");
        box->append(*button);
        Gtk::Widget* web = Glib::wrap(GTK_WIDGET(view));
        web->set_vexpand(true);
        web->set_focusable(true);
        box->append(*web);
        window->set_child(*box);
        window->present();
        ASSERT_TRUE(MainThread::runUntil([&] { return web->get_mapped() && web->get_width() > 0; }, 10s));
        // No window manager runs on the test display: the window takes the keyboard itself.
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        XSetInputFocus(display, gdk_x11_surface_get_xid(window->get_surface()->gobj()), RevertToParent, CurrentTime);
        XSync(display, False);
        ASSERT_TRUE(MainThread::runUntil([&] { return window->is_active(); }, 10s));

        gdk_clipboard_set_text(gdk_display_get_clipboard(gdk_display_get_default()), kClipboardText.data());
        pageCalls();
    }

    void TearDown() override {
        if (window) {
            window->unset_child();
            window.reset();
        }
        RecordingPageCanvasTest::TearDown();
    }

    // Presses the keys together, as a person does, and lets the application handle them.
    void press(std::initializer_list<KeySym> keys) {
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        for (KeySym key : keys) XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, 0);
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, 0);
        }
        XSync(display, False);
        MainThread::runUntil([] { return false; }, 300ms);
    }

    void focusCanvas() {
        gtk_widget_grab_focus(GTK_WIDGET(view));
        ASSERT_TRUE(MainThread::runUntil([&] { return gtk_widget_has_focus(GTK_WIDGET(view)); }, 5s));
    }

    // Gives the entry the keyboard: the text widget inside it holds the focus.
    void focusEntry() {
        entry->grab_focus();
        ASSERT_TRUE(MainThread::runUntil(
            [&] {
                GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window->gobj()));
                return focus != nullptr && gtk_widget_is_ancestor(focus, GTK_WIDGET(entry->gobj()));
            },
            5s));
    }

    // The calls of the page but those of the modifier keys, which the web view sees for itself, and
    // those that keep the keys in order.
    static json withoutModifiers(const json& calls) {
        json kept = json::array();
        for (const json& call : calls) {
            if (call[0] != "kivoSetProvenanceMode" && call[0] != "kivoInputForwarded") kept.push_back(call);
        }
        return kept;
    }

    Glib::RefPtr<Gtk::Application> application;
    std::unique_ptr<Gtk::ApplicationWindow> window;
    // Made once gtkmm is up.
    std::unique_ptr<Gtk::Entry> entry;
    std::unique_ptr<Gtk::Button> button;
};

TEST_F(MenuCommandsFocusTest, AFocusedTextFieldEditsItsOwnText) {
    ASSERT_NO_FATAL_FAILURE(focusEntry());

    press({XK_Control_L, XK_v});
    EXPECT_EQ(std::string(entry->get_text()), kClipboardText);
    press({XK_Control_L, XK_a});
    int start = -1;
    int end = -1;
    EXPECT_TRUE(entry->get_selection_bounds(start, end));
    EXPECT_EQ(end - start, static_cast<int>(kClipboardText.size()));
    press({XK_Control_L, XK_z});
    EXPECT_EQ(std::string(entry->get_text()), "") << "the entry's own undo took the paste back";
    press({XK_Control_L, XK_Shift_L, XK_z});
    EXPECT_EQ(std::string(entry->get_text()), kClipboardText);

    EXPECT_EQ(withoutModifiers(callsWithin(300ms)), json::array()) << "nothing reached the canvas";
}

TEST_F(MenuCommandsFocusTest, AFieldWhoseTextTheProgramReplacedStillTakesItsShortcuts) {
    ASSERT_NO_FATAL_FAILURE(focusEntry());
    press({XK_a});
    press({XK_b});
    // What a field does when it refuses the typing: it shows its own value again.
    entry->set_text("40");
    press({XK_Control_L, XK_a});
    press({XK_3});
    press({XK_3});
    EXPECT_EQ(std::string(entry->get_text()), "33") << "Select All did not reach the field";
    press({XK_Control_L, XK_z});
    EXPECT_EQ(withoutModifiers(callsWithin(300ms)), json::array()) << "nothing reached the canvas";
}

// Keys on the canvas reach its page first; those the page leaves (this stub page handles none)
// come back to the window's shortcuts. The real page decides undo, redo and select all itself.
TEST_F(MenuCommandsFocusTest, TheFocusedCanvasGetsTheCommands) {
    ASSERT_NO_FATAL_FAILURE(focusCanvas());
    press({XK_Control_L, XK_z});
    press({XK_Control_L, XK_Shift_L, XK_z});
    EXPECT_EQ(withoutModifiers(callsUntil("tldrawRedo")), json::parse(R"([["tldrawUndo"], ["tldrawRedo"]])"));

    // Text is not the canvas's own content: the web view pastes it into the page.
    press({XK_Control_L, XK_v});
    EXPECT_EQ(withoutModifiers(callsUntil("paste")), json::array({json::array({"paste", kClipboardText})}));
    EXPECT_EQ(std::string(entry->get_text()), "");
}

// A control of the canvas's window holds the keyboard, as after a menu closed or while the canvas
// is made anew for another collection: Paste goes onto the canvas, as Undo does.
TEST_F(MenuCommandsFocusTest, PasteWithAControlOfTheCanvasWindowFocusedGoesOntoTheCanvas) {
    coordinator.canvasState().isLoadingSnapshot.set(false);
    button->grab_focus();
    ASSERT_TRUE(MainThread::runUntil([&] { return button->has_focus(); }, 5s));
    press({XK_Control_L, XK_v});
    EXPECT_EQ(withoutModifiers(callsUntil("paste")), json::array({json::array({"paste", kClipboardText})}));
}

}  // namespace
}  // namespace tamsel::app
