#pragma once

// The main window's content: the canvas web view filling it, the bottom toolbar over its bottom
// edge, the side toolbar over its leading edge, and the content of the window's title bar, which
// the window puts into its header bar. The view is the window's popover layer: toolbar popovers are
// drawn over the canvas inside the window. Every control acts through the one toolbar handler, and
// reads it again whenever what it answers may have changed. While the model says the layout takes
// no input, the canvas and the toolbars are insensitive.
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
#include "platform/settings_store.hpp"
#include "ui/toolbar/bottom_toolbar.hpp"
#include "ui/toolbar/collection_menu.hpp"
#include "ui/toolbar/navigation_toolbar.hpp"
#include "ui/toolbar/side_toolbar.hpp"
#include "ui/toolbar/toolbar_button.hpp"
#include "workspace/preferences.hpp"

namespace tamsel::app {

class ContentView : public ui::PopoverLayer {
public:
    static constexpr const char* kBottomToolbarName = "contentView.bottomToolbar";
    static constexpr const char* kSideToolbarName = "contentView.sideToolbar";
    static constexpr int kToolbarMargin = 16;
    static constexpr int kMinimumCanvasWidth = 600;
    static constexpr int kMinimumCanvasHeight = 400;

    // What the toolbars act through and read.
    struct Toolbars {
        ui::ToolbarActionHandler& handler;
        ui::CollectionMenuPresentationState& collectionMenuState;
        workspace::WorkspacePreferencesStore& preferences;
        platform::SettingsStore& userDefaults;
        // The open collection, whose hints the toolbars' buttons follow.
        platform::Observable<std::optional<platform::Uuid>>& currentCollectionId;
        // Whether each service has a credential: the same answer the Generate rule reads.
        ui::CredentialSource credentials;
    };

    // All must outlive the view.
    ContentView(WebKitWebContext* context, canvas::CanvasWebView::Coordinator& coordinator, ContentViewModel& model,
                Toolbars toolbars);
    ~ContentView() override;

    ui::BottomToolbar& bottomToolbar() { return bottomToolbar_; }
    ui::SideToolbar& sideToolbar() { return sideToolbar_; }
    // Not in the view: the window puts its parts into its title bar.
    ui::NavigationToolbarContent& navigationToolbar() { return navigation_; }

    // Every control reads the handler again.
    void refreshToolbars();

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
    Gtk::Box bottomHolder_;
    ui::BottomToolbar bottomToolbar_;
    Gtk::Box sideHolder_;
    ui::SideToolbar sideToolbar_;
    ui::NavigationToolbarContent navigation_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tamsel::app
