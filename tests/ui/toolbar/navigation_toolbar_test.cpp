// The title bar's content: its buttons act through the handler, the export button counts what it
// would export, the media button names what it would do, and a menu's long name is cut short.

#include "ui/toolbar/navigation_toolbar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui_test_support.hpp"
#include "support/temp_dir.hpp"
#include "ui/toolbar/recording_handler.hpp"

namespace tamsel::ui {
namespace {

using testing::RecordingHandler;

// The texts of the widget's labels, in order.
std::string textOf(Gtk::Widget& widget) {
    std::string text;
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) text = label->get_text();
    for (Gtk::Widget* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
        const std::string inner = textOf(*child);
        if (!inner.empty()) text += (text.empty() ? "" : " ") + inner;
    }
    return text;
}

// As a click ends: the button's "clicked".
void press(Gtk::Button& button) {
    g_signal_emit_by_name(button.gobj(), "clicked");
}

std::vector<canvas::TldrawShape> shapes(int count) {
    std::vector<canvas::TldrawShape> result;
    for (int i = 0; i < count; ++i) result.push_back({.id = "shape:" + std::to_string(i), .type = "geo"});
    return result;
}

class NavigationToolbarTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ui::testing::startGtk(); }

    RecordingHandler handler;
    tamsel::testing::TempDir folder;
    workspace::WorkspacePreferencesStore preferences{workspace::Workspace{folder.path()}, "test-machine"};
    CollectionMenuPresentationState presentation;
    canvas::CanvasStateModel& canvas = handler.canvas();
};

TEST_F(NavigationToolbarTest, TheExportButtonCountsTheSelectionElseThePage) {
    NavigationToolbarContent content(handler, presentation, preferences, canvas);
    struct Case {
        int selected;
        int total;
        const char* text;
    };
    for (const Case& c :
         {Case{0, 12, "Export (12)"}, Case{3, 12, "Export (3)"}, Case{0, 0, "Export (0)"}, Case{1, 0, "Export (1)"}}) {
        canvas.totalShapeCount.set(c.total);
        canvas.setSelectedShapes(shapes(c.selected));
        EXPECT_EQ(textOf(content.exportButton()), c.text) << c.selected << " of " << c.total;
    }
    // It is enabled as the handler answers, and exports through it.
    handler.exportable = false;
    content.refresh();
    EXPECT_FALSE(content.exportButton().get_sensitive());
    handler.exportable = true;
    content.refresh();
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
        const MediaButtonContent shown = mediaButtonContent(c.mode);
        EXPECT_EQ(shown.icon.kind, c.icon) << c.text;
        EXPECT_EQ(shown.icon.accessibility.text, c.iconLabel);
        press(content.mediaButton());
    }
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
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"zoomOut()", "zoomIn()", "zoomToFit()", "openSettings(-)"}));
    EXPECT_NE(platform::ui::testing::findByName(row, "toolbar.collectionMenu"), nullptr);
    EXPECT_NE(platform::ui::testing::findByName(row, "toolbar.canvasPageMenu"), nullptr);
    EXPECT_NE(platform::ui::testing::findByName(row, "toolbar.zoomPercentage"), nullptr);

    // While the layout takes no input, nothing in the title bar does.
    content.setSensitive(false);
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
    EXPECT_LE(longLabel.get_width(), NavigationToolbarMenuLabel::kMaximumWidth);
    EXPECT_LT(shortLabel.get_width(), longLabel.get_width());
    auto* text = dynamic_cast<Gtk::Label*>(platform::ui::testing::findByName(longLabel, "toolbar.collectionMenu"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(pango_layout_is_ellipsized(text->get_layout()->gobj()));
    EXPECT_EQ(longLabel.text(), "A collection whose name goes on far longer than any title bar should show");
}

}  // namespace
}  // namespace tamsel::ui
