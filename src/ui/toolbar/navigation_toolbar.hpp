#pragma once

// The content of the main window's title bar: at the leading end the collection menu and the
// canvas-page menu, in the centre the zoom controls, at the trailing end the media play/pause
// button, the export button with its item count and the settings button. Every control acts through
// the one toolbar handler. The window puts the three parts into its header bar.

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "canvas/model/canvas_state_model.hpp"
#include "platform/ui/app_icon.hpp"
#include "ui/toolbar/canvas_page_menu.hpp"
#include "ui/toolbar/collection_menu.hpp"
#include "ui/toolbar/toolbar_button_group.hpp"
#include "ui/toolbar/toolbar_handlers.hpp"
#include "ui/toolbar/toolbar_sheet.hpp"
#include "ui/toolbar/zoom_percentage_field.hpp"
#include "workspace/preferences.hpp"

namespace tamsel::ui {

// The media button's text and icon for the canvas's playback mode.
struct MediaButtonContent {
    std::string text;
    platform::ui::AppIcon icon;
};
MediaButtonContent mediaButtonContent(canvas::MediaPlaybackMode mode);

// "Export (N)": the selected count when something is selected, else the shapes on the page.
std::string exportButtonText(int selectedCount, int totalShapeCount);

// The zoom controls of the title bar's centre: zoom out, the percentage, zoom in, zoom to fit.
class PrincipalNavigationToolbarContent : public Gtk::Box {
public:
    explicit PrincipalNavigationToolbarContent(ToolbarActionHandler& handler);
    void refresh();

private:
    NavigationToolbarButton zoomOut_;
    ToolbarZoomPercentageField zoom_;
    NavigationToolbarButton zoomIn_;
    NavigationToolbarButton zoomToFit_;
};

class NavigationToolbarContent {
public:
    // The counts and the playback mode are read from `canvasState`; everything given must outlive
    // the content.
    NavigationToolbarContent(ToolbarActionHandler& handler, CollectionMenuPresentationState& presentationState,
                             workspace::WorkspacePreferencesStore& preferencesStore,
                             canvas::CanvasStateModel& canvasState);
    ~NavigationToolbarContent();
    NavigationToolbarContent(const NavigationToolbarContent&) = delete;
    NavigationToolbarContent& operator=(const NavigationToolbarContent&) = delete;

    // The header bar's start, its title and its end.
    Gtk::Box& leading() { return leading_; }
    PrincipalNavigationToolbarContent& principal() { return principal_; }
    Gtk::Box& trailing() { return trailing_; }

    CollectionToolbarMenu& collectionMenu() { return collectionMenu_; }
    CanvasPageToolbarMenu& canvasPageMenu() { return canvasPageMenu_; }
    NavigationToolbarButton& mediaButton() { return *media_; }
    NavigationToolbarButton& exportButton() { return *export_; }

    // Reads the handler again: which buttons are enabled.
    void refresh();
    // Insensitive while the layout takes no input.
    void setSensitive(bool sensitive);

private:
    void rebuildMedia();
    void rebuildExport();

    ToolbarActionHandler& handler_;
    canvas::CanvasStateModel& canvasState_;
    Gtk::Box leading_{Gtk::Orientation::HORIZONTAL, 0};
    CollectionToolbarMenu collectionMenu_;
    CanvasPageToolbarMenu canvasPageMenu_;
    PrincipalNavigationToolbarContent principal_;
    Gtk::Box trailing_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Box mediaSlot_;
    Gtk::Box exportSlot_;
    std::unique_ptr<NavigationToolbarButton> media_;
    std::unique_ptr<NavigationToolbarButton> export_;
    NavigationToolbarButton settings_;
    std::optional<MediaButtonContent> shownMedia_;
    std::string shownExport_;
    ScopedConnection modeConnection_;
    ScopedConnection totalConnection_;
    ScopedConnection selectionConnection_;
};

}  // namespace tamsel::ui
