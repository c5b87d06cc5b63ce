// The naming and confirmation sheets as shown: a name of any length wraps inside the sheet, on a few
// lines, instead of taking the sheet past the screen, and Undo in a prefilled name field takes back
// only what was typed.

#include "ui/toolbar/toolbar_sheet.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ui_test_support.hpp"
#include "ui/toolbar/canvas_page_menu.hpp"
#include "ui/toolbar/collection_menu.hpp"
#include "ui/toolbar/menu_test_support.hpp"

namespace tamsel::ui {
namespace {

namespace gui = platform::ui::testing;

// Far wider on one line than any screen.
const std::string kLongName(1000, 'n');

canvas::Page page(std::string name) {
    return canvas::Page{.id = "page:1", .name = std::move(name), .index = 0};
}

// The inner text widget of a field, which holds the field's own editing actions.
GtkWidget* textOf(Gtk::Entry& field) {
    return gtk_widget_get_first_child(GTK_WIDGET(field.gobj()));
}

TEST(ToolbarSheetTest, ALongNameWrapsInsideTheSheetsWidth) {
    gui::startGtk();
    struct Case {
        const char* what;
        int minimumWidth;
        std::function<std::unique_ptr<ToolbarSheet>()> make;
    };
    const Case cases[] = {
        {"the collection name sheet, whose preview names the file", 320,
         [] { return std::make_unique<CollectionNameSheet>(nullptr, "Rename Collection", "Save", kLongName); }},
        {"the archive confirmation, whose title names the collection", 320,
         [] { return std::make_unique<ArchiveConfirmationSheet>(nullptr, kLongName); }},
        {"the canvas rename sheet", 280,
         [] { return std::make_unique<CanvasPageRenameSheet>(nullptr, page(kLongName)); }},
        {"a sheet with a long message", 280,
         [] {
             auto sheet = std::make_unique<ToolbarSheet>(nullptr, "Delete " + kLongName, "Delete", 280);
             auto* message = Gtk::make_managed<Gtk::Label>(kLongName);
             wrapInSheet(*message);
             sheet->content().append(*message);
             return sheet;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<ToolbarSheet> sheet = c.make();
        sheet->present();
        ASSERT_TRUE(platform::MainThread::runUntil([&] { return sheet->get_width() > 0; }, std::chrono::seconds(10)));
        gui::settle();
        EXPECT_LE(sheet->get_width(), c.minimumWidth + 2 * 20);
        EXPECT_LE(sheet->get_height(), 600) << "taller than a small screen";
        EXPECT_TRUE(sheet->primaryButton().get_mapped());
        graphene_rect_t bounds;
        ASSERT_TRUE(
            gtk_widget_compute_bounds(GTK_WIDGET(sheet->primaryButton().gobj()), GTK_WIDGET(sheet->gobj()), &bounds));
        EXPECT_LE(bounds.origin.x + bounds.size.width, static_cast<float>(sheet->get_width())) << "off the sheet";
        gui::savePicture(*sheet, std::string("sheet-long-name-") + std::to_string(&c - cases));
        sheet->set_visible(false);
    }
}

TEST(ToolbarSheetTest, UndoInAPrefilledNameTakesBackOnlyWhatWasTyped) {
    gui::startGtk();
    CanvasPageRenameSheet canvasSheet(nullptr, page("Sketch"));
    CollectionNameSheet collectionSheet(nullptr, "Rename Collection", "Save", "Main");
    const std::pair<Gtk::Entry*, std::string> fields[] = {{&canvasSheet.nameField(), "Sketch"},
                                                          {&collectionSheet.nameField(), "Main"}};
    for (const auto& [field, prefilled] : fields) {
        SCOPED_TRACE(prefilled);
        EXPECT_EQ(field->get_text().raw(), prefilled);
        int end = field->get_text_length();
        field->insert_text(" two", -1, end);
        ASSERT_EQ(field->get_text().raw(), prefilled + " two");
        EXPECT_TRUE(gtk_widget_activate_action(textOf(*field), "text.undo", nullptr));
        EXPECT_EQ(field->get_text().raw(), prefilled);
        // Nothing earlier to undo: the name stays.
        gtk_widget_activate_action(textOf(*field), "text.undo", nullptr);
        EXPECT_EQ(field->get_text().raw(), prefilled);
    }
}

}  // namespace
}  // namespace tamsel::ui
