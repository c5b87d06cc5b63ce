#include "platform/ui/app_icon_view.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/symbol_catalogue.hpp"
#include "ui_test_support.hpp"

namespace tamsel::platform::ui {
namespace {

using Case = AppIcon::Case;

class AppIconViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::startGtk(); }
};

struct Size {
    int width, height;
    bool operator==(const Size&) const = default;
};

Size naturalSize(Gtk::Widget& widget) {
    int minimum = 0, ignored = 0;
    Size size{};
    widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, size.width, ignored, ignored);
    widget.measure(Gtk::Orientation::VERTICAL, -1, minimum, size.height, ignored, ignored);
    return size;
}

Size minimumSize(Gtk::Widget& widget) {
    int natural = 0, ignored = 0;
    Size size{};
    widget.measure(Gtk::Orientation::HORIZONTAL, -1, size.width, natural, ignored, ignored);
    widget.measure(Gtk::Orientation::VERTICAL, -1, size.height, natural, ignored, ignored);
    return size;
}

bool hasLabel(Gtk::Widget& widget) {
    return gtk_test_accessible_has_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL);
}

std::string labelMismatch(Gtk::Widget& widget, const char* expected) {
    char* error =
        gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, expected);
    std::string text = error ? error : "";
    g_free(error);
    return text;
}

bool isHidden(Gtk::Widget& widget) {
    if (!gtk_test_accessible_has_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN)) return false;
    char* error = gtk_test_accessible_check_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE);
    const bool hidden = error == nullptr;
    g_free(error);
    return hidden;
}

TEST_F(AppIconViewTest, AccessibilityFollowsTheIconsLabel) {
    struct Expected {
        IconAccessibility accessibility;
        bool labelled, hidden;
    };
    const Expected forms[] = {
        {IconAccessibility::label("Undo"), true, false},
        {IconAccessibility::label(""), false, false},
        {IconAccessibility::decorative(), false, true},
    };
    for (Case kind : {Case::undo, Case::openAI}) {
        for (const Expected& form : forms) {
            SCOPED_TRACE(std::string(AppIcon::caseName(kind)) + " \"" + form.accessibility.text + "\"");
            AppIconView view(AppIcon{kind, form.accessibility});
            EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(view.gobj())), GTK_ACCESSIBLE_ROLE_IMG);
            EXPECT_EQ(hasLabel(view), form.labelled);
            if (form.labelled) {
                EXPECT_EQ(labelMismatch(view, "Undo"), "");
            }
            EXPECT_EQ(isHidden(view), form.hidden);
            // Hiding and showing the view again keeps a decorative icon out of sight.
            view.set_visible(false);
            view.set_visible(true);
            testing::settle(std::chrono::milliseconds(20));
            EXPECT_EQ(isHidden(view), form.hidden);
        }
    }
}

TEST_F(AppIconViewTest, SymbolsDrawThroughTheIconThemeAtTheirNaturalSize) {
    AppIconView view(AppIcon{Case::workspace, IconAccessibility::decorative()});
    auto* image = dynamic_cast<Gtk::Image*>(view.get_first_child());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->get_icon_name(), "folder-symbolic");
    const Size natural = naturalSize(view);
    EXPECT_GT(natural.width, 0);
    EXPECT_EQ(natural.width, natural.height);

    // A frame leaves a symbol as it is; the row around it still honours the minimum size.
    Gtk::Box& row = view.framed(40, 30, 48.0);
    EXPECT_EQ(naturalSize(view), natural);
    EXPECT_EQ(minimumSize(row), (Size{48, 48}));
    EXPECT_EQ(view.get_parent(), &row);
    row.remove(view);
    delete &row;  // never placed, so nothing owns it
}

TEST_F(AppIconViewTest, AssetsFillTheirFrameExactlyAndKeepTheirAspect) {
    auto* view = Gtk::make_managed<AppIconView>(AppIcon{Case::canvas, IconAccessibility::label("Canvas")});
    EXPECT_EQ(naturalSize(*view), (Size{24, 24}));
    Gtk::Box& row = view->framed(48, 24);
    EXPECT_EQ(minimumSize(*view), (Size{48, 24}));
    EXPECT_EQ(naturalSize(*view), (Size{48, 24}));

    // In a wider row the icon sits centred; the square picture is fitted into the middle of its
    // wide frame, leaving both sides clear.
    row.set_size_request(80, 30);
    Gtk::Window window;
    testing::show(window, row);
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(view->gobj()), GTK_WIDGET(row.gobj()), &bounds));
    EXPECT_FLOAT_EQ(bounds.origin.x, 16.f);
    EXPECT_FLOAT_EQ(bounds.origin.y, 3.f);
    EXPECT_FLOAT_EQ(bounds.size.width, 48.f);
    EXPECT_FLOAT_EQ(bounds.size.height, 24.f);

    const testing::Pixels pixels = testing::render(*view);
    ASSERT_EQ(pixels.width, 48);
    auto inkInColumns = [&](int from, int to) {
        int ink = 0;
        for (int x = from; x < to; ++x)
            for (int y = 0; y < pixels.height; ++y) ink += pixels.alpha(x, y) > 0;
        return ink;
    };
    EXPECT_EQ(inkInColumns(0, 11), 0);
    EXPECT_EQ(inkInColumns(37, 48), 0);
    EXPECT_GT(inkInColumns(12, 16), 20);  // the canvas picture's left border
    EXPECT_GT(inkInColumns(32, 36), 20);  // and its right one
}

}  // namespace
}  // namespace tamsel::platform::ui
