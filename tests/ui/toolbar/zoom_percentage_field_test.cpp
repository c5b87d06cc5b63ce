#include "ui/toolbar/zoom_percentage_field.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/toolbar/menu_test_support.hpp"
#include "ui/toolbar/recording_handler.hpp"

namespace tamsel::ui {
namespace {

using testing::RecordingHandler;
using namespace std::string_literals;

TEST(ZoomPercentageTextTest, OnlyNonNegativeWholeNumbersTheHandlerTakesAreRead) {
    const std::vector<std::pair<std::string, std::optional<unsigned>>> rows{
        {"150", 150u},
        {"0", 0u},
        {"  75\n", 75u},
        {"4294967295", 4294967295u},
        // Beyond the handler's range: refused, never wrapped to a small zoom.
        {"4294967296", std::nullopt},
        {"18446744073709551617", std::nullopt},
        {std::string(5000, '9'), std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"1.5", std::nullopt},
        {"12a", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"15\0"s, std::nullopt},
        {"1\0"s
         "5",
         std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const auto& [text, expected] : rows) {
        EXPECT_EQ(parseZoomPercentage(text), expected) << text.substr(0, 40);
    }
    EXPECT_EQ(parseZoomPercentage(formatZoomPercentage(123456)), 123456u);
}

TEST(ZoomPercentageFieldModelTest, FollowsTheCanvasAndCommitsOnlyANewPercentage) {
    RecordingHandler handler;
    ZoomPercentageFieldModel field(handler);
    EXPECT_EQ(field.percentage(), std::nullopt);
    EXPECT_EQ(field.text(), "");

    handler.canvas().zoomPercentage.set(100);
    EXPECT_EQ(field.percentage(), 100u);

    // The same percentage, letters, or a negative number: nothing is sent.
    for (const char* typed : {"100", "abc", "-20"}) {
        field.setEditing(true);
        field.takeText(typed);
        field.submit();
        EXPECT_EQ(field.percentage(), 100u) << typed;
    }
    EXPECT_TRUE(handler.calls.empty());

    // Return sends 150 once; the root view stores it, and the loss of focus after it sends nothing.
    field.setEditing(true);
    field.takeText("150");
    field.submit();
    handler.canvas().zoomPercentage.set(150);
    field.setEditing(false);
    EXPECT_EQ(handler.calls, std::vector<std::string>{"setZoom(150)"});

    // Leaving the field commits too, and 0 is a percentage like any other.
    handler.calls.clear();
    field.setEditing(true);
    field.takeText("0");
    field.setEditing(false);
    EXPECT_EQ(handler.calls, std::vector<std::string>{"setZoom(0)"});
}

TEST(ZoomPercentageFieldModelTest, AZoomFromElsewhereReplacesTheTypedOneAndNoneOrNegativeAreNotShown) {
    RecordingHandler handler;
    handler.canvas().zoomPercentage.set(100);
    ZoomPercentageFieldModel field(handler);
    EXPECT_EQ(field.percentage(), 100u);

    field.setEditing(true);
    field.takeText("300");
    handler.canvas().zoomPercentage.set(125);
    EXPECT_EQ(field.percentage(), 125u);
    EXPECT_TRUE(field.isEditing());

    // A negative report is ignored rather than shown as a huge unsigned number.
    handler.canvas().zoomPercentage.set(-50);
    EXPECT_EQ(field.percentage(), 125u);

    // Another collection opened: no zoom until the canvas reports one, and no commit without one.
    handler.canvas().zoomPercentage.set(std::nullopt);
    EXPECT_EQ(field.percentage(), std::nullopt);
    field.submit();
    EXPECT_TRUE(handler.calls.empty());
}

TEST(ZoomPercentageFieldWidgetTest, TypingAPercentageAndReturnCallsSetZoom) {
    platform::ui::testing::startGtk();
    RecordingHandler handler;
    Gtk::Window window;
    ToolbarZoomPercentageField field(handler);
    platform::ui::testing::show(window, field);

    // Before the canvas reports a zoom the field is an empty space of its own size.
    EXPECT_FALSE(field.entry().is_drawable());
    EXPECT_GE(field.get_width(), 58);
    EXPECT_GE(field.get_height(), 36);

    handler.canvas().zoomPercentage.set(100);
    platform::ui::testing::settle();
    auto* entry = dynamic_cast<Gtk::Entry*>(testing::findByName(window, "toolbar.zoomPercentage"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->is_drawable());
    EXPECT_EQ(entry->get_text(), "100");
    testing::snapshotIfAsked(window, "zoom-field.png");

    // Return ends the editing: the field gives the keyboard back, also from the text inside it.
    const auto holdsKeyboard = [&] {
        Gtk::Widget* focus = window.get_focus();
        return focus != nullptr && (focus == entry || focus->is_ancestor(*entry));
    };
    entry->grab_focus();
    ASSERT_TRUE(holdsKeyboard());
    entry->set_text("150");
    testing::pressReturn(*entry);
    platform::ui::testing::settle();
    EXPECT_EQ(handler.calls, std::vector<std::string>{"setZoom(150)"});
    EXPECT_FALSE(holdsKeyboard());

    // Text that is no percentage sends nothing and the field shows the percentage again.
    handler.canvas().zoomPercentage.set(150);
    handler.calls.clear();
    entry->set_text("12x");
    testing::pressReturn(*entry);
    platform::ui::testing::settle();
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(entry->get_text(), "150");
}

}  // namespace
}  // namespace tamsel::ui
