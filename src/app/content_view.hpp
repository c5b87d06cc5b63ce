#pragma once

// The main window's content: the canvas web view filling it, the bottom toolbar over its bottom
// edge, the side toolbar over its leading edge, and the content of the window's title bar. The
// toolbars are placed into the named containers by whoever builds them. While the model says the
// layout takes no input, the canvas and both toolbars are insensitive.
//
// A new canvas session (another collection became active) replaces the web view with a fresh one,
// which loads the active collection.

#include <gtkmm.h>
#include <webkit/webkit.h>

#include <memory>
#include <vector>

#include <sigc++/connection.h>

#include "app/content_view_model.hpp"
#include "canvas/bridge/canvas_web_view.hpp"
#include "workspace/preferences.hpp"

namespace tamsel::app {

class ContentView : public Gtk::Overlay {
public:
    static constexpr const char* kBottomToolbarName = "contentView.bottomToolbar";
    static constexpr const char* kSideToolbarName = "contentView.sideToolbar";
    static constexpr const char* kTitleBarName = "contentView.titleBar";
    static constexpr int kToolbarMargin = 16;
    static constexpr int kMinimumCanvasWidth = 600;
    static constexpr int kMinimumCanvasHeight = 400;

    // All must outlive the view.
    ContentView(WebKitWebContext* context, canvas::CanvasWebView::Coordinator& coordinator, ContentViewModel& model);
    ~ContentView() override;

    Gtk::Box& bottomToolbarSlot() { return bottomToolbar_; }
    Gtk::Box& sideToolbarSlot() { return sideToolbar_; }
    // Not in the view: the window puts it into its title bar.
    Gtk::Box& titleBarSlot() { return titleBar_; }

    WebKitWebView* webView() const { return webView_; }

    // From now on each new canvas session replaces the web view. Called once the canvas has its
    // first collection: the session that the first listing of the collections settles on is the
    // one the first web view loads. `preferences` must outlive the view.
    void followCanvasSessions(workspace::WorkspacePreferencesStore& preferences);

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void showNewWebView();
    void updateSensitivity(bool enabled);

    canvas::CanvasWebView canvasView_;
    canvas::CanvasWebView::Coordinator& coordinator_;
    ContentViewModel& model_;
    WebKitWebView* webView_ = nullptr;
    Gtk::Box canvasHolder_;
    Gtk::Box bottomToolbar_;
    Gtk::Box sideToolbar_;
    Gtk::Box titleBar_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tamsel::app
