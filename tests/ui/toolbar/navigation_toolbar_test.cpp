// The title bar's content: its buttons act through the handler, the export button counts what it
// would export, the media button names what it would do, and a menu's long name is cut short.

#include "ui/toolbar/navigation_toolbar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/ui_test_support.hpp"
#include "support/temp_dir.hpp"
#include "ui/toolbar/recording_handler.hpp"

namespace tamsel::ui {
namespace {

using platform::MainThread;

using testing::RecordingHandler;

// The texts of the widget's labels, in order.
std::string textOf(Gtk::Widget& widget) {
    // Walks depth first, putting a label's own text before that of its children. Hidden widgets
    // are included, since visibility is not looked at.
    std::string text;
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) text = label->get_text();
    for (Gtk::Widget* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
        const std::string inner = textOf(*child);
        // Widgets without text are skipped, so the parts are joined by exactly one space.
        if (!inner.empty()) text += (text.empty() ? "" : " ") + inner;
    }
    return text;
}

// The first shown widget of that kind at or under `root` with that widget name.
template <class Kind = Gtk::Widget>
Kind* findShown(Gtk::Widget& root, std::string_view name) {
    // An unmapped widget ends the search of its whole subtree, because children are not mapped
    // under an unmapped parent. This is what makes an item folded out of the title bar count as
    // not found.
    if (!root.get_mapped()) return nullptr;
    // A widget with the right name but another type is passed over and its children are still
    // searched. That matters for the menus, where the menu button and the label inside it can
    // carry the same name.
    if (auto* found = dynamic_cast<Kind*>(&root);
        found != nullptr && root.get_name() == Glib::ustring(std::string(name)))
        return found;
    for (Gtk::Widget* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
        if (Kind* found = findShown<Kind>(*child, name)) return found;
    }
    return nullptr;
}

// As a click ends: the button's "clicked".
void press(Gtk::Button& button) {
    // Emits the signal directly, so the handlers have run by the time this returns. The emission
    // does not consult the button's sensitivity, so a test that cares must check that separately.
    g_signal_emit_by_name(button.gobj(), "clicked");
}

// Makes shapes with distinct ids, "shape:0" upwards, so a selection of them counts as many as were
// asked for. A count of zero gives an empty selection.
std::vector<canvas::TldrawShape> shapes(int count) {
    std::vector<canvas::TldrawShape> result;
    for (int i = 0; i < count; ++i) result.push_back({.id = "shape:" + std::to_string(i), .type = "geo"});
    return result;
}

class NavigationToolbarTest : public ::testing::Test {
protected:
    // Runs after the fixture's members are constructed. Widgets are therefore created in the test
    // bodies and not as members, which would be built before GTK starts.
    void SetUp() override { platform::ui::testing::startGtk(); }

    RecordingHandler handler;
    tamsel::testing::TempDir folder;
    // Uses the folder's path, so it must stay declared after the folder.
    workspace::WorkspacePreferencesStore preferences{workspace::Workspace{folder.path()}, "test-machine"};
    CollectionMenuPresentationState presentation;
    // The handler's own canvas, so a value set here is seen both by the content and by the
    // handler. It must stay below the handler it refers to.
    canvas::CanvasStateModel& canvas = handler.canvas();
};

TEST_F(NavigationToolbarTest, TheExportButtonCountsTheSelectionElseThePage) {
    NavigationToolbarContent content(handler, presentation, preferences, canvas);
    struct Case {
        int selected;
        int total;
        const char* text;
    };
    // A selection wins over the page: 3 of 12 shows 3, and 0 of 12 falls back to 12. The last
    // case, 1 of 0, shows that the selected count is not limited by the total.
    for (const Case& c :
         {Case{0, 12, "Export (12)"}, Case{3, 12, "Export (3)"}, Case{0, 0, "Export (0)"}, Case{1, 0, "Export (1)"}}) {
        // There is no refresh in this loop; the button has to follow the two canvas values by
        // itself.
        canvas.totalShapeCount.set(c.total);
        canvas.setSelectedShapes(shapes(c.selected));
        EXPECT_EQ(textOf(content.exportButton()), c.text) << c.selected << " of " << c.total;
    }
    // It is enabled as the handler answers, and exports through it.
    handler.exportable = false;
    // Unlike the counts above, a changed answer from the handler is picked up through an explicit
    // refresh.
    content.refresh();
    EXPECT_FALSE(content.exportButton().get_sensitive());
    handler.exportable = true;
    content.refresh();
    // Checked before pressing, because press would emit the signal on a disabled button as well.
    ASSERT_TRUE(content.exportButton().get_sensitive());
    press(content.exportButton());
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"exportSelection()"}));
}

TEST_F(NavigationToolbarTest, TheMediaButtonNamesItsModeAndAlwaysPausesOrPlaysThroughOneAction) {
    NavigationToolbarContent content(handler, presentation, preferences, canvas);
    using Mode = canvas::MediaPlaybackMode;
    struct Case {
        Mode mode;
        const char* text;
        platform::ui::AppIcon::Case icon;
        const char* iconLabel;
    };
    using Icon = platform::ui::AppIcon::Case;
    for (const Case& c : {Case{Mode::playSelected, "Play Selected", Icon::play_all_videos, "Play selected media"},
                          Case{Mode::pauseSelected, "Pause Selected", Icon::pause_all_videos, "Pause selected media"},
                          Case{Mode::playAll, "Play All", Icon::play_all_videos, "Play all media"},
                          Case{Mode::pauseAll, "Pause All", Icon::pause_all_videos, "Pause all media"}}) {
        canvas.mediaPlaybackMode.set(c.mode);
        EXPECT_EQ(textOf(content.mediaButton()), c.text);
        // The button's text is read from its labels, which say nothing of the icon, so the icon
        // and its spoken label are checked on the content built for the same mode.
        const MediaButtonContent shown = mediaButtonContent(c.mode);
        EXPECT_EQ(shown.icon.kind, c.icon) << c.text;
        EXPECT_EQ(shown.icon.accessibility.text, c.iconLabel);
        press(content.mediaButton());
    }
    // Four presses in four modes give four equal calls: the mode changes what the button shows,
    // not what it sends.
    EXPECT_EQ(handler.calls, std::vector<std::string>(4, "pauseAllVideos()"));
}

TEST_F(NavigationToolbarTest, EveryTitleBarButtonActsThroughTheHandler) {
    NavigationToolbarContent content(handler, presentation, preferences, canvas);
    Gtk::Window window;
    Gtk::Box row(Gtk::Orientation::HORIZONTAL, 0);
    row.append(content.leading());
    row.append(content.principal());
    row.append(content.trailing());
    platform::ui::testing::show(window, row);
    for (const char* name : {"toolbar.zoomOut", "toolbar.zoomIn", "toolbar.zoomToFit", "toolbar.settings"}) {
        auto* button = dynamic_cast<Gtk::Button*>(platform::ui::testing::findByName(row, name));
        ASSERT_NE(button, nullptr) << name;
        press(*button);
    }
    // The calls follow the order of the names in the loop above, one call for each press.
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"zoomOut()", "zoomIn()", "zoomToFit()", "openSettings(-)"}));
    EXPECT_NE(platform::ui::testing::findByName(row, "toolbar.collectionMenu"), nullptr);
    EXPECT_NE(platform::ui::testing::findByName(row, "toolbar.canvasPageMenu"), nullptr);
    EXPECT_NE(platform::ui::testing::findByName(row, "toolbar.zoomPercentage"), nullptr);

    // While the layout takes no input, nothing in the title bar does.
    content.setSensitive(false);
    // is_sensitive also takes the parents into account, so this holds whether the content disables
    // the button itself or a container around it.
    EXPECT_FALSE(platform::ui::testing::findByName(row, "toolbar.settings")->is_sensitive());
    EXPECT_FALSE(platform::ui::testing::findByName(row, "toolbar.collectionMenu")->is_sensitive());
}

TEST_F(NavigationToolbarTest, AMenuLabelKeepsToItsWidthAndCutsALongNameShort) {
    using platform::ui::AppIcon;
    Gtk::Window window;
    Gtk::Box box(Gtk::Orientation::HORIZONTAL, 0);
    NavigationToolbarMenuLabel shortLabel(
        AppIcon{AppIcon::Case::canvas, platform::ui::IconAccessibility::label("Canvas")}, "Page 1",
        "toolbar.canvasPageMenu");
    NavigationToolbarMenuLabel longLabel(
        AppIcon{AppIcon::Case::collection, platform::ui::IconAccessibility::label("Collection")},
        "A collection whose name goes on far longer than any title bar should show", "toolbar.collectionMenu");
    box.append(shortLabel);
    box.append(longLabel);
    platform::ui::testing::show(window, box);
    // Widths mean something just after the window is shown, when the layout has been given out.
    EXPECT_LE(longLabel.get_width(), NavigationToolbarMenuLabel::kMaximumWidth);
    EXPECT_LT(shortLabel.get_width(), longLabel.get_width());
    auto* text = dynamic_cast<Gtk::Label*>(platform::ui::testing::findByName(longLabel, "toolbar.collectionMenu"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(pango_layout_is_ellipsized(text->get_layout()->gobj()));
    // The cut is a matter of drawing: the label still holds the full name.
    EXPECT_EQ(longLabel.text(), "A collection whose name goes on far longer than any title bar should show");
}

// The title bar as the main window holds it: the menus at the start, the zoom in the middle, the
// trailing items and the main menu at the end, with the window's own buttons.
class TitleBarWindow {
public:
    // Items packed at the end are placed from the edge inwards, so the main menu, packed first,
    // sits outermost and the trailing items come before it.
    TitleBarWindow(NavigationToolbarContent& content, int width) : content_(content) {
        header_.pack_start(content.leading());
        header_.set_title_widget(content.principal());
        primaryMenu_.set_icon_name("open-menu-symbolic");
        header_.pack_end(primaryMenu_);
        header_.pack_end(content.trailing());
        window_.set_titlebar(header_);
        window_.set_default_size(width, 600);
        // The body asks for 800 pixels, so the window cannot become narrower than that whatever
        // the title bar needs.
        body_.set_size_request(800, 600);
        platform::ui::testing::show(window_, body_);
        // Waits for the header's first width, then leaves some time for the layout that follows
        // from it.
        MainThread::runUntil([&] { return header_.get_width() > 0; }, std::chrono::milliseconds(10000));
        platform::ui::testing::settle(std::chrono::milliseconds(200));
    }
    // The content's widgets belong to the caller's object, which outlives this one, so they are
    // taken out of the header before it is destroyed. Passing null empties the title slot.
    ~TitleBarWindow() {
        header_.remove(content_.leading());
        gtk_header_bar_set_title_widget(header_.gobj(), nullptr);
        header_.remove(content_.trailing());
    }
    Gtk::Window& window() { return window_; }
    Gtk::HeaderBar& header() { return header_; }

private:
    // Used again in the destructor, so the content must be declared before this object, as the
    // test below does.
    NavigationToolbarContent& content_;
    Gtk::Window window_;
    Gtk::HeaderBar header_;
    Gtk::MenuButton primaryMenu_;
    Gtk::Box body_;
};

TEST_F(NavigationToolbarTest, TheMenusKeepTheirNamesReadableAtTheNarrowestWindowAndEveryActionStaysReachable) {
    const std::string longName = "A collection whose name goes on far longer than any title bar should show";
    struct Case {
        int width;
        std::string collectionSlug;
        std::string pageName;
        bool namesWhole;
        bool folds;  // some trailing items are behind "More"
    };
    // With short names, 800 pixels keeps the names whole but folds some trailing items, while 1200
    // has room for everything. With long names at 800 the names are cut as well.
    for (const Case& c : {Case{800, "main", "Page 1", true, true}, Case{1200, "main", "Page 1", true, false},
                          Case{800, "walkthrough", "Page 1", true, true},
                          Case{800, "a-collection-whose-name-goes-on-far-longer-than-any-title-bar-should-show",
                               longName, false, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + " " + c.pageName);
        preferences.availableCollections().set(
            {workspace::Workspace::CollectionInfo{.slug = c.collectionSlug,
                                                  .url = "/workspace/canvas-" + c.collectionSlug + ".tldr.json",
                                                  .filename = "canvas-" + c.collectionSlug + ".tldr.json",
                                                  .isRecognizedCollection = true}});
        preferences.setActiveCollectionSlug(c.collectionSlug);
        canvas.canvasPages.set({canvas::Page{.id = "page:1", .name = c.pageName}});
        canvas.currentCanvasPageId.set("page:1");
        // The handler is shared by all rows, so calls left from the previous row would otherwise
        // lead this row's list.
        handler.calls.clear();
        NavigationToolbarContent content(handler, presentation, preferences, canvas);
        // Created after the content, hence destroyed first in each round, which lets it detach the
        // content's widgets while they still exist.
        TitleBarWindow bar(content, c.width);
        Gtk::HeaderBar& header = bar.header();
        // The bar fits the window: a narrow window is not held wider by its title bar.
        EXPECT_LE(bar.window().get_width(), c.width);

        for (const char* name : {"toolbar.collectionMenu", "toolbar.canvasPageMenu"}) {
            // Asking for a Gtk::Label skips a menu button of the same name and reaches the text
            // inside it.
            auto* label = findShown<Gtk::Label>(header, name);
            ASSERT_NE(label, nullptr) << name;
            EXPECT_EQ(pango_layout_is_ellipsized(label->get_layout()->gobj()), !c.namesWhole)
                << name << " is " << label->get_width() << " wide";
            // A name cut short still shows its first letters, not only "…".
            const auto textWidth = [&](const Glib::ustring& text) {
                // Measures the text in a fresh layout with no width limit, so this is its full
                // width even when the label on screen is cut. Pango units are divided by
                // PANGO_SCALE to get pixels.
                return label->create_pango_layout(text)->get_logical_extents().get_width() / PANGO_SCALE;
            };
            // The smaller of the two is the bound: a short name needs just its own width, a long
            // one at least kLeastWidth.
            EXPECT_GE(label->get_width(),
                      std::min(NavigationToolbarMenuText::kLeastWidth, textWidth(label->get_text())))
                << name;
        }
        // The More button is mapped exactly when something has been folded behind it.
        EXPECT_EQ(findShown(header, "toolbar.moreItems") != nullptr, c.folds);

        // Every action is a click away: in the bar, or in the menu of the items that did not fit.
        const std::vector<std::pair<std::string, std::string>> actions{
            {"toolbar.zoomOut", "zoomOut()"},        {"toolbar.zoomIn", "zoomIn()"},
            {"toolbar.zoomToFit", "zoomToFit()"},    {"toolbar.playPause", "pauseAllVideos()"},
            {"toolbar.export", "exportSelection()"}, {"toolbar.settings", "openSettings(-)"}};
        std::vector<std::string> expected;
        for (const auto& [name, call] : actions) {
            auto* button = findShown<Gtk::Button>(header, name);
            // Not shown in the bar, so the item has to be behind More. If that button is not shown
            // either, the action is out of reach and the test stops.
            if (button == nullptr) {
                auto* more = findShown<Gtk::MenuButton>(header, "toolbar.moreItems");
                ASSERT_NE(more, nullptr) << name << " is neither in the bar nor behind More";
                more->popup();
                // The menu's items are mapped once the popover is up, and findShown cannot see
                // them before that.
                MainThread::runUntil([&] { return findShown(*more, name) != nullptr; },
                                     std::chrono::milliseconds(10000));
                button = findShown<Gtk::Button>(*more, name);
                ASSERT_NE(button, nullptr) << name << " is not in the More menu";
                platform::ui::testing::settle(std::chrono::milliseconds(100));
                platform::ui::testing::savePicture(*more->get_popover(), "title-bar-more-" + std::to_string(c.width));
            }
            press(*button);
            // Built up alongside the presses, so the final comparison checks the order of the
            // calls and that no press caused an extra one.
            expected.push_back(call);
            // Lets the effects of this press finish before the next item is looked up.
            platform::ui::testing::settle(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(handler.calls, expected);
        platform::ui::testing::savePicture(bar.window(),
                                           "title-bar-" + std::to_string(c.width) + (c.namesWhole ? "" : "-long"));
    }
}

}  // namespace
}  // namespace tamsel::ui
