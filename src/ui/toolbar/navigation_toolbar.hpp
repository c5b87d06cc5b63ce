#pragma once

// The content of the main window's title bar: at the leading end the collection menu and the
// canvas-page menu, in the centre the zoom controls, at the trailing end the media play/pause
// button, the export button with its item count and the settings button. Every control acts through
// the one toolbar handler. The window puts the three parts into its header bar.

#include <gtkmm.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The title bar's trailing items in a row. Given less width than the row asks for (a narrow
// window), the items that do not fit fold, from the end, into a "More" menu button before the
// last item, whose menu performs the same actions under the same texts: the title bar's menus keep
// their names instead of being squeezed to nothing. At its full width the row is a plain row.
class NavigationTrailingItems : public Gtk::Widget {
public:
    // `menuItem(i)` makes the menu's control (managed) for the folded item i, each time the menu opens.
    using MenuItemFactory = std::function<Gtk::Widget*(std::size_t item)>;
    static constexpr int kSpacing = 8;

    NavigationTrailingItems(std::vector<Gtk::Widget*> foldable, Gtk::Widget& last, MenuItemFactory menuItem);
    ~NavigationTrailingItems() override;
    NavigationTrailingItems(const NavigationTrailingItems&) = delete;
    NavigationTrailingItems& operator=(const NavigationTrailingItems&) = delete;

    // The menu's controls, as it last opened.
    Gtk::Box& menuItems() { return menuItems_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    // The row's width with the last `folded` foldable items in the menu.
    int rowWidth(std::size_t folded) const;
    void fillMenu();

    std::vector<Gtk::Widget*> foldable_;
    Gtk::Widget& last_;
    MenuItemFactory menuItem_;
    Gtk::MenuButton more_;
    Gtk::Popover menu_;
    Gtk::Box menuItems_{Gtk::Orientation::VERTICAL, 2};
    std::size_t folded_ = 0;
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
    NavigationTrailingItems& trailing() { return trailing_; }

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
    std::unique_ptr<NavigationToolbarButton> makeMediaButton(const MediaButtonContent& content);
    std::string exportText() const;

    ToolbarActionHandler& handler_;
    canvas::CanvasStateModel& canvasState_;
    Gtk::Box leading_{Gtk::Orientation::HORIZONTAL, 0};
    CollectionToolbarMenu collectionMenu_;
    CanvasPageToolbarMenu canvasPageMenu_;
    PrincipalNavigationToolbarContent principal_;
    Gtk::Box mediaSlot_;
    Gtk::Box exportSlot_;
    std::unique_ptr<NavigationToolbarButton> media_;
    std::unique_ptr<NavigationToolbarButton> export_;
    NavigationToolbarButton settings_;
    NavigationTrailingItems trailing_;
    std::optional<MediaButtonContent> shownMedia_;
    std::string shownExport_;
    ScopedConnection modeConnection_;
    ScopedConnection totalConnection_;
    ScopedConnection selectionConnection_;
};

}  // namespace tamsel::ui
