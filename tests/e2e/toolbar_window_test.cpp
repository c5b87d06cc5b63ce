// The title bar's controls in the real window, used with the display server's pointer and keyboard
// as a person uses them: the zoom field, the collection and page menus and the rename sheet.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include "e2e/x_input.hpp"

namespace tamsel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view kZoomField = "toolbar.zoomPercentage";

std::string textOf(const std::optional<json>& read) {
    return read ? read->value("text", "") : std::string();
}

std::function<bool(const std::optional<json>&)> reads(std::string text) {
    return [text = std::move(text)](const std::optional<json>& read) { return textOf(read) == text; };
}

bool focused(const std::optional<json>& read) {
    return read && read->value("focused", false);
}

// Clicks the field and waits until it has the keyboard.
void clickIntoField(AppDriver& app, std::string_view name) {
    ASSERT_TRUE(xClick(app, name));
    ASSERT_TRUE(focused(waitForWidget(app, name, focused)));
}

TEST(ToolbarWindow, TheZoomFieldKeepsItsEditingKeysAfterARefusedEntryAndShowsTheZoomTheCanvasKept) {
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_NO_FATAL_FAILURE(startWithoutKeys(app));
    const auto shown = waitForWidget(app, kZoomField, [](const auto& read) { return !textOf(read).empty(); });
    const std::string before = textOf(shown);
    ASSERT_FALSE(before.empty());

    // Letters are no percentage: Return puts the zoom back.
    ASSERT_NO_FATAL_FAILURE(clickIntoField(app, kZoomField));
    xPress({XK_Control_L, XK_a});
    xType("abc");
    xPress({XK_Return});
    EXPECT_EQ(textOf(waitForWidget(app, kZoomField, reads(before))), before);

    // The field's own keys still edit it: select all, and the typing replaces the text.
    ASSERT_NO_FATAL_FAILURE(clickIntoField(app, kZoomField));
    xPress({XK_Control_L, XK_a});
    xType("33");
    EXPECT_EQ(textOf(waitForWidget(app, kZoomField, reads("33"), 10s)), "33");
    xPress({XK_Return});
    EXPECT_EQ(textOf(waitForWidget(app, kZoomField, [](const auto& read) { return !focused(read); })), "33");

    // A zoom past the canvas's largest (800 %) shows the zoom the canvas kept, not the typed one.
    for (const char* typed : {"100000", "2147483647"}) {
        SCOPED_TRACE(typed);
        ASSERT_NO_FATAL_FAILURE(clickIntoField(app, kZoomField));
        xPress({XK_Control_L, XK_a});
        xType(typed);
        EXPECT_EQ(textOf(waitForWidget(app, kZoomField, reads(typed), 10s)), typed);
        xPress({XK_Return});
        EXPECT_EQ(textOf(waitForWidget(app, kZoomField, reads("800"))), "800");
    }
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "toolbar-zoom-kept"), kPageAnswerLimit));
    EXPECT_EQ(app.quit(30s), 0);
}

TEST(ToolbarWindow, TheCollectionAndPageMenusDrawEveryIcon) {
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_NO_FATAL_FAILURE(startWithoutKeys(app));
    struct Menu {
        std::string button;
        std::vector<std::string> icons;  // each at least once
    };
    const Menu menus[] = {
        {"toolbar.collectionMenu",
         {"object-select-symbolic", "list-add-symbolic", "document-edit-symbolic", "user-trash-symbolic"}},
        {"toolbar.canvasPageMenu",
         {"object-select-symbolic", "list-add-symbolic", "edit-copy-symbolic", "user-trash-symbolic",
          "document-edit-symbolic", "arrow.up-symbolic", "arrow.down-symbolic"}},
    };
    for (const Menu& menu : menus) {
        SCOPED_TRACE(menu.button);
        ASSERT_TRUE(clickWhenReady(app, menu.button));
        const std::string items = menu.button + ".items";
        const auto list = waitForWidget(app, items, shown);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->at("missingIcons"), json::array()) << list->dump();
        for (const std::string& icon : menu.icons) {
            EXPECT_NE(std::ranges::find(list->at("icons"), json(icon)), list->at("icons").end()) << icon;
        }
        std::string error;
        EXPECT_TRUE(app.windowOfWidgetSnapshot(items, screenshotPath(home.path(), menu.button + "-open"),
                                               kPageAnswerLimit, &error))
            << error;
        ASSERT_TRUE(clickWhenReady(app, menu.button));
    }
    EXPECT_EQ(app.quit(30s), 0);
}

TEST(ToolbarWindow, TheRenameSheetUndoesOnlyTheTypingAndStaysNarrowForALongName) {
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_NO_FATAL_FAILURE(startWithoutKeys(app));
    constexpr std::string_view kName = "toolbar.collectionMenu.nameInput";
    ASSERT_TRUE(clickWhenReady(app, "toolbar.collectionMenu"));
    ASSERT_TRUE(clickWhenReady(app, "toolbar.collectionMenu.rename"));
    const auto opened = waitForWidget(app, kName, shown);
    const std::string prefilled = textOf(opened);
    ASSERT_FALSE(prefilled.empty());

    ASSERT_NO_FATAL_FAILURE(clickIntoField(app, kName));
    xPress({XK_End});
    xType("xyz");
    EXPECT_EQ(textOf(waitForWidget(app, kName, reads(prefilled + "xyz"), 10s)), prefilled + "xyz");
    xPress({XK_Control_L, XK_z});
    EXPECT_EQ(textOf(waitForWidget(app, kName, reads(prefilled), 10s)), prefilled) << "Undo took the name away";

    // A name far wider than the screen wraps in the file-name preview, on a few lines: the sheet
    // keeps its width, and its buttons stay on the screen.
    const std::string longName(10000, 'n');
    std::string error;
    ASSERT_TRUE(app.type(std::string(kName), longName, 10s, &error)) << error;
    const auto typed = waitForWidget(app, kName, reads(longName));
    ASSERT_TRUE(typed && typed->contains("windowWidth"));
    EXPECT_LE(typed->at("windowWidth").get<int>(), 320 + 2 * 20);
    EXPECT_LE(typed->at("windowHeight").get<int>(), 600) << "the buttons are off the screen";
    EXPECT_TRUE(app.windowOfWidgetSnapshot(std::string(kName), screenshotPath(home.path(), "toolbar-rename-long-name"),
                                           kPageAnswerLimit, &error))
        << error;
    xPress({XK_Escape});
    EXPECT_TRUE(waitForWidget(app, kName, [](const auto& read) { return !shown(read); }));
    EXPECT_EQ(app.quit(30s), 0);
}

// Resizes the main window as a window manager would (the test display has none); the window's
// reading once it has taken the width.
std::optional<json> resizeMainWindow(AppDriver& app, int width, int height) {
    constexpr std::string_view kProbe = "toolbar.collectionMenu";
    const auto before = widgetState(app, kProbe);
    if (!before || !before->contains("xWindow")) {
        ADD_FAILURE() << "the main window is not shown";
        return std::nullopt;
    }
    Display* display = testDisplay();
    const auto window = static_cast<Window>(before->at("xWindow").get<std::uint64_t>());
    // The X window holds the window's frame around it.
    XWindowAttributes frame{};
    XGetWindowAttributes(display, window, &frame);
    const int frameWidth = frame.width - before->value("windowWidth", frame.width);
    const int frameHeight = frame.height - before->value("windowHeight", frame.height);
    XResizeWindow(display, window, static_cast<unsigned>(width + frameWidth),
                  static_cast<unsigned>(height + frameHeight));
    XFlush(display);
    return waitForWidget(app, kProbe, [&](const std::optional<json>& read) {
        return shown(read) && read->value("windowWidth", 0) == width;
    });
}

bool ellipsized(const std::optional<json>& read) {
    return read && read->value("ellipsized", false);
}

TEST(ToolbarWindow, AtTheNarrowestWindowTheMenusShowTheirNamesAndTheTrailingButtonsFoldIntoMore) {
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_NO_FATAL_FAILURE(startWithoutKeys(app));
    // The first start opens the walkthrough, on its first page.
    waitForWidget(app, "toolbar.canvasPageMenu", reads("Page 1"));
    waitForWidget(app, "toolbar.collectionMenu", reads("Walkthrough"));

    const std::string exportText = textOf(waitForWidget(app, "toolbar.export", shown));
    ASSERT_TRUE(exportText.starts_with("Export (")) << exportText;

    ASSERT_TRUE(resizeMainWindow(app, 800, 600));
    // The names whole, not "…".
    for (const char* menu : {"toolbar.collectionMenu", "toolbar.canvasPageMenu"}) {
        const auto read = waitForWidget(
            app, menu, [](const auto& r) { return shown(r) && !ellipsized(r); }, 10s);
        EXPECT_FALSE(ellipsized(read)) << menu << " is cut short: " << (read ? read->dump() : "absent");
    }
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "title-bar-800"), kPageAnswerLimit));
    // The media and export buttons wait behind More, under their own texts.
    EXPECT_FALSE(isShown(app, "toolbar.export"));
    ASSERT_TRUE(xClick(app, "toolbar.moreItems"));
    EXPECT_EQ(textOf(waitForWidget(app, "toolbar.playPause", shown)), "Pause All");
    const auto exportItem = waitForWidget(app, "toolbar.export", shown);
    EXPECT_EQ(textOf(exportItem), exportText);
    EXPECT_FALSE(exportItem && exportItem->value("sensitive", true)) << "nothing is selected to export";
    std::string error;
    EXPECT_TRUE(app.windowOfWidgetSnapshot("toolbar.playPause", screenshotPath(home.path(), "title-bar-800-more"),
                                           kPageAnswerLimit, &error))
        << error;
    // A chosen item closes the menu, as a menu's row does.
    ASSERT_TRUE(xClick(app, "toolbar.playPause"));
    EXPECT_TRUE(waitForWidget(app, "toolbar.export", [](const auto& read) { return !shown(read); }));

    // Wide again, the bar is as it always was: every button in it, no More.
    ASSERT_TRUE(resizeMainWindow(app, 1200, 900));
    EXPECT_TRUE(shown(waitForWidget(app, "toolbar.export", shown)));
    EXPECT_TRUE(shown(waitForWidget(app, "toolbar.playPause", shown)));
    EXPECT_FALSE(isShown(app, "toolbar.moreItems"));
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "title-bar-1200"), kPageAnswerLimit));
    EXPECT_EQ(app.quit(30s), 0);
}

// The id of the page of that name in the page's store.
std::string pageNamed(const json& store, const std::string& name) {
    for (const auto& [id, record] : store.items())
        if (record.value("typeName", "") == "page" && record.value("name", "") == name) return id;
    return "no page named " + name;
}

TEST(ToolbarWindow, AfterAPageIsChosenFromThePageMenuCtrlVPastesOntoThatPage) {
    TempDir home;
    const std::filesystem::path picture = home / "outside" / "green.png";
    std::filesystem::create_directories(picture.parent_path());
    ASSERT_TRUE(platform::writeFileAtomically(picture, pngBytes(200, 120, {40, 180, 60, 255})));
    AppDriver app({home.path(), {}});
    ASSERT_NO_FATAL_FAILURE(startWithoutKeys(app));
    std::string error;
    ASSERT_TRUE(app.insertFiles({picture}, kPageAnswerLimit, &error)) << error;
    ASSERT_TRUE(app.waitForMessage("dropComplete", kPageAnswerLimit));
    ASSERT_TRUE(app.copy(kPageAnswerLimit));
    ASSERT_TRUE(app.waitForMessage("kivoAddClipboardItems", kPageAnswerLimit)) << "nothing was copied";

    // A new page, then the first one again: each chosen with the pointer, each pasted on by key.
    for (const std::string row : {"New Canvas", "Page 1"}) {
        SCOPED_TRACE(row);
        const std::vector<std::string> before = imageIds(app);
        const std::string shownBefore = textOf(waitForWidget(app, "toolbar.canvasPageMenu", shown));
        ASSERT_TRUE(xClick(app, "toolbar.canvasPageMenu"));
        ASSERT_TRUE(shown(waitForWidget(app, "toolbar.canvasPageMenu.items", shown)));
        ASSERT_TRUE(clickWhenReady(app, "toolbar.canvasPageMenu.items/" + row));
        const std::string pageName = textOf(waitForWidget(
            app, "toolbar.canvasPageMenu", [&](const auto& read) { return textOf(read) != shownBefore; }));
        ASSERT_NE(pageName, shownBefore);

        xPress({XK_Control_L, XK_v});
        const auto store = waitForStore(app, 20s, [&](const json& s) { return newImages(s, before).size() == 1; });
        ASSERT_TRUE(store) << "Ctrl+V pasted nothing on " << pageName;
        EXPECT_EQ(newImages(*store, before)[0].value("parentId", ""), pageNamed(*store, pageName));
        EXPECT_TRUE(
            app.snapshot(screenshotPath(home.path(), "pasted-after-page-switch-" + pageName), kPageAnswerLimit));
    }
    EXPECT_EQ(app.quit(30s), 0);
}

}  // namespace
}  // namespace tamsel::testing
