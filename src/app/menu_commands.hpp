#pragma once

// The menu bar and its keyboard shortcuts: the update check and Quit in the application's menu,
// Undo, Redo, Cut, Copy, Paste, Select All and Export Selection in the Edit menu, and the
// walkthrough in the Help menu.
//
// GTK handles application shortcuts in the window's capture phase, before the focused widget sees
// the key. So the edit commands go where the key would have gone, trying each of these in turn:
//   - a focused text field (GtkText, GtkTextView) edits its own text, whatever the canvas holds;
//   - the canvas web view, when it has the focus, takes Cut, Copy and Paste; Paste first offers the
//     clipboard to the canvas's own paste and gives the web view the rest; while the page edits a
//     text, the web view does all of them itself;
//   - otherwise Undo, Redo and Select All go to the canvas's editor while the canvas window is the
//     active window, and Cut, Copy and Paste go nowhere.
// Cut and Copy are disabled while the canvas window is active and nothing is selected on the
// canvas (then the key reaches a focused text field unhandled, which copies by itself); Export
// Selection is disabled without a selection.
//
// Main thread only.

#include <gtkmm.h>

#include <memory>
#include <string_view>
#include <vector>

#include <sigc++/connection.h>

#include "accounts/update_wrapper/updater_wrapper.hpp"
#include "canvas/bridge/canvas_web_view.hpp"

namespace tamsel::app {

// The walkthrough document on the maker's web site, opened in the user's browser.
inline constexpr std::string_view kWalkthroughUrl = "https://tamselplevik.com/walkthrough/Tamsel-Walkthrough.pdf";

enum class EditCommand { undo, redo, cut, copy, paste, selectAll };

class MenuCommands {
public:
    // `updater`: nothing leaves "Check for Updates..." disabled.
    MenuCommands(Gtk::Application& application, canvas::CanvasWebView::Coordinator& coordinator,
                 accounts::UpdaterWrapper* updater);
    ~MenuCommands();
    MenuCommands(const MenuCommands&) = delete;
    MenuCommands& operator=(const MenuCommands&) = delete;

    // Adds the actions, their shortcuts and the menu bar to the application; they live as long as
    // it does. The quit item names the application's "app.quit", which the shell provides.
    static void install(Gtk::Application& application, canvas::CanvasWebView::Coordinator& coordinator,
                        accounts::UpdaterWrapper* updater = nullptr);

    // What the command's menu item or shortcut does now.
    void perform(EditCommand command);
    Glib::RefPtr<Gio::Menu> menuBar() const { return menuBar_; }

private:
    void addActions();
    void buildMenu();
    void updateEnabled();
    bool canvasWindowActive() const;
    bool hasSelection() const;

    Gtk::Application& application_;
    canvas::CanvasWebView::Coordinator& coordinator_;
    accounts::UpdaterWrapper* updater_;
    Glib::RefPtr<Gio::Menu> menuBar_;
    Glib::RefPtr<Gio::SimpleAction> cut_;
    Glib::RefPtr<Gio::SimpleAction> copy_;
    Glib::RefPtr<Gio::SimpleAction> exportSelection_;
    Glib::RefPtr<Gio::SimpleAction> checkForUpdates_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tamsel::app
