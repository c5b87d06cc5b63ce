/*
 * Tests the canvas page menu in three layers: the plain functions that build its label and items,
 * the model that turns a chosen item into handler calls, and the widget with its popover and
 * rename sheet. Pages and the current page id come from the handler, and a choice goes back to it
 * as a call that the recording handler notes as text. Rename and delete take two steps: choosing
 * the item only marks a page as pending, and the handler is called once the person saves or
 * confirms.
 */
#include "ui/toolbar/canvas_page_menu.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/toolbar/menu_test_support.hpp"
#include "ui/toolbar/recording_handler.hpp"

namespace tamsel::ui {
namespace {

using canvas::Page;
using testing::RecordingHandler;
using Kind = CanvasPageMenuItem::Kind;

// The list position equals the index, and the tests place these pages in that order, so kFirst is
// the top page and the last one listed is the bottom page.
const Page kFirst{.id = "page:1", .name = "Sketch", .index = 0, .indexKey = "a1"};
const Page kSecond{.id = "page:2", .name = "Moodboard", .index = 1, .indexKey = "a2"};
const Page kThird{.id = "page:3", .name = "Final", .index = 2, .indexKey = "a3"};

// Each item as "title" with "+" for enabled, "-" for disabled and "*" for the checkmark.
std::vector<std::string> describe(const std::vector<CanvasPageMenuItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) {
        if (item.kind == Kind::divider) {
            result.emplace_back("---");
            continue;
        }
        // The marks are added in a fixed order, so the current page reads "Sketch+*" and a
        // disabled command "Move Up-".
        result.push_back(item.title + (item.enabled ? "+" : "-") + (item.checked ? "*" : ""));
    }
    return result;
}

TEST(CanvasPageMenuItemsTest, ItemsAndTheirEnablingFollowThePagesAndTheCurrentOne) {
    struct Row {
        std::string name;
        std::vector<Page> pages;
        std::optional<std::string> current;
        bool canCreate;
        std::string label;
        std::vector<std::string> items;
    };
    // Without a current page, or with an id that names none, the label is "------" and the items
    // that act on a page are left out. Otherwise delete needs a second page, Move Up is off for
    // the first page and Move Down for the last, so a single page has all three disabled. At the
    // page limit only New Canvas is off; Duplicate Canvas stays enabled.
    const std::vector<Row> rows{
        {"no current page",
         {kFirst, kSecond},
         std::nullopt,
         true,
         "------",
         {"Sketch+", "Moodboard+", "---", "New Canvas+"}},
        {"current id names no page", {kFirst}, "page:9", true, "------", {"Sketch+", "---", "New Canvas+"}},
        {"single page",
         {kFirst},
         "page:1",
         true,
         "Sketch",
         {"Sketch+*", "---", "New Canvas+", "Duplicate Canvas+", "Delete Canvas-", "Rename Canvas\u2026+", "---",
          "Move Up-", "Move Down-"}},
        {"first of three",
         {kFirst, kSecond, kThird},
         "page:1",
         true,
         "Sketch",
         {"Sketch+*", "Moodboard+", "Final+", "---", "New Canvas+", "Duplicate Canvas+", "Delete Canvas+",
          "Rename Canvas\u2026+", "---", "Move Up-", "Move Down+"}},
        {"last of three at the page limit",
         {kFirst, kSecond, kThird},
         "page:3",
         false,
         "Final",
         {"Sketch+", "Moodboard+", "Final+*", "---", "New Canvas-", "Duplicate Canvas+", "Delete Canvas+",
          "Rename Canvas\u2026+", "---", "Move Up+", "Move Down-"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(canvasPageMenuLabel(row.pages, row.current), row.label) << row.name;
        EXPECT_EQ(describe(canvasPageMenuItems(row.pages, row.current, row.canCreate)), row.items) << row.name;
    }
}

TEST(CanvasPageMenuModelTest, EachItemCallsItsRequirementWithThePageTakenWhenChosen) {
    RecordingHandler handler;
    handler.canvas().canvasPages.set({kFirst, kSecond});
    handler.canvas().currentCanvasPageId.set("page:2");
    CanvasPageMenuModel menu(handler);

    // "Move Down" of the last page is disabled and does nothing.
    for (const auto& item : menu.items()) {
        // Delete and rename wait for a second step and are tried further down. Of the other eight
        // entries, the divider after the pages, the one before the moves and the disabled Move
        // Down make no call, which leaves the five listed below.
        if (item.kind != Kind::deleteCanvas && item.kind != Kind::renameCanvas) {
            menu.choose(item);
        }
    }
    EXPECT_EQ(handler.calls,
              (std::vector<std::string>{"selectCanvasPage(page:1)", "selectCanvasPage(page:2)", "createCanvasPage()",
                                        "duplicateCanvasPage(page:2)", "moveCanvasPageUp(page:2)"}));

    // Rename: a blank name is refused, a padded one is saved trimmed, for the page chosen even after
    // the canvas switched pages.
    handler.calls.clear();
    // Asks the menu for its items anew each time, so the item found belongs to the page that is
    // current at that moment. It is returned as a copy, because the list it came from may not
    // outlive the loop.
    const auto find = [&](Kind kind) {
        for (const auto& item : menu.items()) {
            if (item.kind == kind) {
                return item;
            }
        }
        return CanvasPageMenuItem{};
    };
    menu.choose(find(Kind::renameCanvas));
    // Switches pages between choosing and saving: the name must still go to page:2, which was
    // current when rename was chosen.
    handler.canvas().currentCanvasPageId.set("page:1");
    menu.saveRename(" \n\t ");
    // A refused name leaves the page pending, so a better name can be saved without choosing
    // rename again.
    EXPECT_EQ(menu.pendingRenamePage(), kSecond);
    menu.saveRename("  Board two \n");
    EXPECT_EQ(menu.pendingRenamePage(), std::nullopt);

    // Delete asks first; "Cancel" deletes nothing, "Delete" deletes exactly that page.
    menu.choose(find(Kind::deleteCanvas));
    // The current page is page:1 by now, so delete is pending for "Sketch" and not for the page
    // just renamed. The pending page is empty until delete is chosen, so it may be read only after
    // that.
    EXPECT_EQ(canvasPageDeleteMessage(*menu.pendingDeletePage()),
              "Delete \u201cSketch\u201d? This action cannot be undone.");
    menu.cancelDelete();
    menu.choose(find(Kind::deleteCanvas));
    menu.confirmDelete();
    // The calls were cleared before the rename, so this is the full list since then: neither the
    // blank name nor the cancelled delete left an entry.
    EXPECT_EQ(handler.calls,
              (std::vector<std::string>{"renameCanvasPage(page:2,Board two)", "deleteCanvasPage(page:1)"}));
}

TEST(CanvasPageMenuWidgetTest, ChoosingAPageAndRenamingItCallsTheHandlerWithTheTrimmedName) {
    platform::ui::testing::startGtk();
    RecordingHandler handler;
    handler.canvas().canvasPages.set({kFirst, kSecond});
    handler.canvas().currentCanvasPageId.set("page:1");
    Gtk::Window window;
    window.set_default_size(360, 300);
    Gtk::Box box(Gtk::Orientation::VERTICAL);
    CanvasPageToolbarMenu menu(handler);
    menu.set_halign(Gtk::Align::START);
    menu.set_valign(Gtk::Align::START);
    box.append(menu);
    platform::ui::testing::show(window, box);

    auto* button = dynamic_cast<Gtk::MenuButton*>(testing::findByName(window, "toolbar.canvasPageMenu"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->get_tooltip_text(), "Switch canvases");
    EXPECT_EQ(menu.labelText(), "Sketch");
    button->popup();
    platform::ui::testing::settle();
    testing::snapshotIfAsked(*button->get_popover(), "canvas-page-menu.png");
    // Only the current page carries the checkmark; the empty list for "Moodboard" says that its
    // row has no symbol.
    testing::expectRowSymbols(*button->get_popover(), {{"Sketch", {"checkmark"}},
                                                       {"Moodboard", {}},
                                                       {"New Canvas", {"plus"}},
                                                       {"Duplicate Canvas", {"square.on.square"}},
                                                       {"Delete Canvas", {"trash"}},
                                                       {"Rename Canvas\u2026", {"pencil"}},
                                                       {"Move Up", {"arrow.up"}},
                                                       {"Move Down", {"arrow.down"}}});

    Gtk::Button* row = testing::findButton(*button->get_popover(), "Moodboard");
    ASSERT_NE(row, nullptr);
    testing::click(*row);
    platform::ui::testing::settle();
    // The test moves the current page itself, as the canvas would after the selection, and the
    // label has to follow this id.
    handler.canvas().currentCanvasPageId.set("page:2");
    platform::ui::testing::settle();
    EXPECT_EQ(menu.labelText(), "Moodboard");

    button->popup();
    platform::ui::testing::settle();
    Gtk::Button* rename = testing::findButton(*button->get_popover(), "Rename Canvas\u2026");
    ASSERT_NE(rename, nullptr);
    testing::click(*rename);
    platform::ui::testing::settle();
    ASSERT_NE(menu.renameSheet(), nullptr);
    CanvasPageRenameSheet& sheet = *menu.renameSheet();
    // The current page is now page:2, so the sheet opens with that page's name already filled in.
    EXPECT_EQ(sheet.nameField().get_text(), "Moodboard");
    sheet.nameField().set_text("   ");
    // Checked without running the main loop, so the button has to be disabled as part of the text
    // change itself.
    EXPECT_FALSE(sheet.primaryButton().get_sensitive());
    sheet.nameField().set_text("  Board two ");
    platform::ui::testing::settle();
    testing::snapshotIfAsked(sheet, "canvas-rename-sheet.png");
    // Saving closes the sheet, so the reference taken above must not be used after this click.
    testing::click(sheet.primaryButton());
    platform::ui::testing::settle();

    // Covers both openings of the menu: one selection and one rename, the latter with the spaces
    // around the name removed.
    EXPECT_EQ(handler.calls,
              (std::vector<std::string>{"selectCanvasPage(page:2)", "renameCanvasPage(page:2,Board two)"}));
    EXPECT_EQ(menu.renameSheet(), nullptr);
}

}  // namespace
}  // namespace tamsel::ui
