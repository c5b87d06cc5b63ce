/*
 * Lays out the window's title bar and keeps its buttons in step with the canvas. The media and
 * export buttons sit in slots and are replaced when their content changes, driven by the canvas
 * state's signals. Those slots belong to a custom container that folds them into a "More" menu,
 * last one first, when the width runs short. The folded count is set during layout and read when
 * the menu opens, at which point a factory makes fresh buttons for the folded items.
 */
#include "ui/toolbar/navigation_toolbar.hpp"

#include <algorithm>
#include <utility>

#include "platform/ui/app_icon_view.hpp"
#include "platform/ui/app_style.hpp"

namespace tamsel::ui {

namespace {

namespace AppStyle = platform::ui::AppStyle;
using platform::ui::AppIcon;
using platform::ui::FixedFont;
using platform::ui::FixedFontViewModifier;
using platform::ui::IconAccessibility;

// Measured for no particular height (-1). Layout and measuring both use this width, so a row that
// was found to fit is placed with the same numbers.
int naturalWidth(const Gtk::Widget& widget) {
    int minimum = 0, natural = 0, ignored = 0;
    widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    return natural;
}

}  // namespace

// Button contents

MediaButtonContent mediaButtonContent(canvas::MediaPlaybackMode mode) {
    const auto pause = [](const char* label) {
        return AppIcon{AppIcon::Case::pause_all_videos, IconAccessibility::label(label)};
    };
    const auto play = [](const char* label) {
        return AppIcon{AppIcon::Case::play_all_videos, IconAccessibility::label(label)};
    };
    switch (mode) {
        case canvas::MediaPlaybackMode::pauseAll:
            return {"Pause All", pause("Pause all media")};
        case canvas::MediaPlaybackMode::playAll:
            return {"Play All", play("Play all media")};
        case canvas::MediaPlaybackMode::pauseSelected:
            return {"Pause Selected", pause("Pause selected media")};
        // Handled after the switch, so the function returns a value on every path.
        case canvas::MediaPlaybackMode::playSelected:
            break;
    }
    return {"Play Selected", play("Play selected media")};
}

// Counts the selection if there is one, otherwise the whole canvas: 3 selected of 12 gives "Export
// (3)", none selected gives "Export (12)".
std::string exportButtonText(int selectedCount, int totalShapeCount) {
    return "Export (" + std::to_string(selectedCount >= 1 ? selectedCount : totalShapeCount) + ")";
}

// Zoom controls

PrincipalNavigationToolbarContent::PrincipalNavigationToolbarContent(ToolbarActionHandler& handler)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 4),
      zoomOut_(ToolbarAction::zoomOut(), std::nullopt, handler),
      zoom_(handler),
      zoomIn_(ToolbarAction::zoomIn(), std::nullopt, handler),
      zoomToFit_(ToolbarAction::zoomToFit(), std::nullopt, handler) {
    set_name("toolbar.principal");
    set_valign(Gtk::Align::CENTER);
    append(zoomOut_);
    append(zoom_);
    append(zoomIn_);
    append(zoomToFit_);
}

void PrincipalNavigationToolbarContent::refresh() {
    zoomOut_.refresh();
    zoomIn_.refresh();
    zoomToFit_.refresh();
}

// Trailing items

NavigationTrailingItems::NavigationTrailingItems(std::vector<Gtk::Widget*> foldable, Gtk::Widget& last,
                                                 MenuItemFactory menuItem)
    : Glib::ObjectBase("TamselNavigationTrailingItems"),  // a type of its own, so its layout is ours
      foldable_(std::move(foldable)),
      last_(last),
      menuItem_(std::move(menuItem)) {
    set_name("toolbar.trailing");
    set_valign(Gtk::Align::CENTER);
    auto* icon =
        Gtk::make_managed<platform::ui::AppIconView>(AppIcon{AppIcon::Case::more, IconAccessibility::label("More")});
    auto* iconRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    iconRow->append(*icon);
    iconRow->set_margin(4);
    more_.set_child(*iconRow);
    more_.set_always_show_arrow(false);
    // A GTK menu button draws itself through an inner toggle button, its first child, so the look
    // has to be applied there.
    applyNavigationToolbarButtonLook(*more_.get_first_child());
    setControlIdentity(more_, "toolbar.moreItems", "More", "More toolbar items");
    menuItems_.set_margin(4);
    menu_.set_child(menuItems_);
    menu_.set_has_arrow(false);
    more_.set_popover(menu_);
    // Filled as it opens: which items are folded changes with every layout.
    more_.set_create_popup_func([this] { fillMenu(); });
    // The children are attached directly, without a layout manager, so this class must measure,
    // place and later unparent them itself. The foldable ones are plain pointers and have to
    // outlive this container.
    for (Gtk::Widget* item : foldable_) item->set_parent(*this);
    more_.set_parent(*this);
    last_.set_parent(*this);
    // Hidden until a layout folds something. Child visibility leaves should_layout alone, so the
    // button can still be measured while it is hidden.
    more_.set_child_visible(false);
}

NavigationTrailingItems::~NavigationTrailingItems() {
    // The menu's parts are taken apart first, then every child attached in the constructor is
    // unparented; GTK requires a widget to release its children before it is finalized.
    menu_.unset_child();
    more_.unset_popover();
    for (Gtk::Widget* item : foldable_) item->unparent();
    more_.unparent();
    last_.unparent();
}

void NavigationTrailingItems::fillMenu() {
    while (Gtk::Widget* item = menuItems_.get_first_child()) menuItems_.remove(*item);
    // Folding takes items from the end. With two items and one folded the loop starts at 2 - 1 = 1
    // and adds only the second; with both folded it starts at 0.
    for (std::size_t i = foldable_.size() - folded_; i < foldable_.size(); ++i) {
        Gtk::Widget* item = menuItem_(i);
        // The factory may decline an item by returning null, which leaves it out of the menu.
        if (item == nullptr) continue;
        // A chosen item closes the menu, as a menu's row does.
        if (auto* button = dynamic_cast<Gtk::Button*>(item))
            button->signal_clicked().connect([this] { more_.popdown(); });
        menuItems_.append(*item);
    }
}

// The width of the row with that many items folded. Take items of 80 and 90, a "More" button of
// 30, a last item of 30 and, say, a spacing of 4: nothing folded needs 80 + 90 + 30 + 8 = 208, one
// folded 80 + 30 + 30 + 8 = 148, both folded 30 + 30 + 4 = 64.
int NavigationTrailingItems::rowWidth(std::size_t folded) const {
    int width = 0;
    int shown = 0;
    const auto add = [&](const Gtk::Widget& item) {
        // Items their owner has made invisible add neither width nor a gap.
        if (!item.should_layout()) return;
        width += naturalWidth(item);
        ++shown;
    };
    for (std::size_t i = 0; i + folded < foldable_.size(); ++i) add(*foldable_[i]);
    if (folded > 0) add(more_);
    add(last_);
    // There is one gap fewer than items shown; the lower bound keeps an empty row from getting a
    // negative width.
    return width + kSpacing * std::max(shown - 1, 0);
}

Gtk::SizeRequestMode NavigationTrailingItems::get_request_mode_vfunc() const {
    // Neither dimension depends on the other, which is why the size given for the other
    // orientation is ignored when measuring.
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void NavigationTrailingItems::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                            int& minimumBaseline, int& naturalBaseline) const {
    // GTK's value for having no baseline.
    minimumBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // At the least everything folded, at best nothing.
        minimum = rowWidth(foldable_.size());
        natural = rowWidth(0);
        return;
    }
    minimum = natural = 0;
    // The height covers all children, including folded ones and the "More" button, so folding does
    // not change the height of the bar.
    for (const Gtk::Widget* item = get_first_child(); item != nullptr; item = item->get_next_sibling()) {
        if (!item->should_layout()) continue;
        int itemMinimum = 0, itemNatural = 0, ignored = 0;
        item->measure(orientation, -1, itemMinimum, itemNatural, ignored, ignored);
        minimum = std::max(minimum, itemMinimum);
        natural = std::max(natural, itemNatural);
    }
}

void NavigationTrailingItems::size_allocate_vfunc(int width, int height, int) {
    std::size_t folded = 0;
    while (folded < foldable_.size() && rowWidth(folded) > width) ++folded;
    // Kept for fillMenu, which runs later and must list exactly the items this layout left out. If
    // even the fully folded row is too wide, the count stops at the number of items.
    folded_ = folded;
    // Any width beyond the row's lies before it, towards the centre of the title bar.
    int x = std::max(width - rowWidth(folded), 0);
    const auto place = [&](Gtk::Widget& item, bool shown) {
        // Hiding a child from its container's layout is allowed while laying out; its visibility is
        // not, and stays the owner's.
        item.set_child_visible(shown);
        // Returning before x moves on means a skipped item leaves no hole in the row.
        if (!shown || !item.should_layout()) return;
        const int itemWidth = naturalWidth(item);
        item.size_allocate(Gtk::Allocation(x, 0, itemWidth, height), -1);
        x += itemWidth + kSpacing;
    };
    for (std::size_t i = 0; i < foldable_.size(); ++i) place(*foldable_[i], i + folded < foldable_.size());
    place(more_, folded > 0);
    place(last_, true);
}

// The whole title bar

NavigationToolbarContent::NavigationToolbarContent(ToolbarActionHandler& handler,
                                                   CollectionMenuPresentationState& presentationState,
                                                   workspace::WorkspacePreferencesStore& preferencesStore,
                                                   canvas::CanvasStateModel& canvasState)
    : handler_(handler),
      canvasState_(canvasState),
      collectionMenu_(handler, presentationState, preferencesStore),
      canvasPageMenu_(handler),
      principal_(handler),
      settings_(ToolbarAction::settings(), std::nullopt, handler),
      trailing_({&mediaSlot_, &exportSlot_}, settings_, [this](std::size_t item) -> Gtk::Widget* {
          std::unique_ptr<NavigationToolbarButton> button =
              item == 0 ? makeMediaButton(mediaButtonContent(canvasState_.mediaPlaybackMode.get()))
                        : std::make_unique<NavigationToolbarButton>(ToolbarAction::export_(), exportText(), handler_);
          // Ownership passes to the menu's box, so the button is freed when fillMenu removes it
          // the next time.
          return Gtk::manage(button.release());
      }) {
    leading_.set_name("toolbar.navigation");
    leading_.set_valign(Gtk::Align::CENTER);
    leading_.append(collectionMenu_);
    // Between the collection and its page, as a path reads.
    auto* separator = Gtk::make_managed<platform::ui::AppIconView>(
        AppIcon{AppIcon::Case::chevron_right, IconAccessibility::decorative()});
    Gtk::Box& framedSeparator = separator->framed(6, 16);
    framedSeparator.set_size_request(6, 16);
    framedSeparator.set_margin_start(16);
    framedSeparator.set_margin_end(16);
    FixedFontViewModifier{FixedFont{AppStyle::fonts().body}}.apply(framedSeparator);
    AppStyle::setWidgetStyleSheet(*separator, "tamsel-navigation-separator", "* { color: #808080; }");
    leading_.append(framedSeparator);
    leading_.append(canvasPageMenu_);

    // The first buttons are built directly, because the signals connected below report only later
    // changes.
    rebuildMedia();
    rebuildExport();
    modeConnection_ = canvasState_.mediaPlaybackMode.changed().connect([this](auto) { rebuildMedia(); });
    totalConnection_ = canvasState_.totalShapeCount.changed().connect([this](int) { rebuildExport(); });
    selectionConnection_ = canvasState_.selectedShapesChanged().connect([this](const auto&) { rebuildExport(); });
}

NavigationToolbarContent::~NavigationToolbarContent() {
    // The buttons belong to this object, not to the slots. Taking them out first means the order
    // in which the members are destroyed does not matter.
    if (media_) mediaSlot_.remove(*media_);
    if (export_) exportSlot_.remove(*export_);
}

void NavigationToolbarContent::rebuildMedia() {
    MediaButtonContent content = mediaButtonContent(canvasState_.mediaPlaybackMode.get());
    // An unchanged button is kept, so the widget under the pointer is not replaced without need.
    if (shownMedia_ && shownMedia_->text == content.text && shownMedia_->icon == content.icon) return;
    // The old button has to leave the slot before the assignment below destroys it.
    if (media_) mediaSlot_.remove(*media_);
    media_ = makeMediaButton(content);
    mediaSlot_.append(*media_);
    shownMedia_ = std::move(content);
}

std::unique_ptr<NavigationToolbarButton> NavigationToolbarContent::makeMediaButton(const MediaButtonContent& content) {
    // The same action serves all four playback modes; only the text and the icon follow the mode.
    auto button = std::make_unique<NavigationToolbarButton>(ToolbarAction::pauseAllVideos(), content.text, handler_,
                                                            content.icon);
    // While the pointer is over the button, the media it acts on are called out on the canvas.
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { handler_.setCalloutHaloForMedia(true); });
    motion->signal_leave().connect([this] { handler_.setCalloutHaloForMedia(false); });
    button->add_controller(motion);
    return button;
}

std::string NavigationToolbarContent::exportText() const {
    return exportButtonText(static_cast<int>(canvasState_.selectedShapes().size()), canvasState_.totalShapeCount.get());
}

// Runs when the total or the selection changes. The text decides between a new button and a
// refresh of the present one.
void NavigationToolbarContent::rebuildExport() {
    const std::string text = exportText();
    if (export_) {
        if (text == shownExport_) {
            // The selection can change while its count does not, for instance from one shape to
            // another. The text still reads "Export (1)", but the button's state is brought up to
            // date.
            export_->refresh();
            return;
        }
        exportSlot_.remove(*export_);
    }
    export_ = std::make_unique<NavigationToolbarButton>(ToolbarAction::export_(), text, handler_);
    exportSlot_.append(*export_);
    shownExport_ = text;
}

// Covers the buttons in the bar and also the copies last put into the "More" menu, which may be
// open. The collection menu is not included, as it follows the preferences store by itself.
void NavigationToolbarContent::refresh() {
    principal_.refresh();
    if (media_) media_->refresh();
    if (export_) export_->refresh();
    settings_.refresh();
    for (Gtk::Widget* item = trailing_.menuItems().get_first_child(); item != nullptr; item = item->get_next_sibling())
        if (auto* button = dynamic_cast<NavigationToolbarButton*>(item)) button->refresh();
}

void NavigationToolbarContent::setSensitive(bool sensitive) {
    leading_.set_sensitive(sensitive);
    principal_.set_sensitive(sensitive);
    trailing_.set_sensitive(sensitive);
}

}  // namespace tamsel::ui
