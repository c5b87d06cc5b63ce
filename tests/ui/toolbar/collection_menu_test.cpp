/*
 * Exercises the collection menu at three levels: the plain functions that build its label, items
 * and file name preview, the presentation state behind create, rename, archive and open, and the
 * GTK widgets on top. DeferredHandler records a collection call and holds its completion until
 * finish runs it, so a test can look at the state while the call is in flight. A commit travels
 * from the state to the handler, and the completion returns to the state, which ends the pending
 * step and raises an alert on failure. In the widget test the menu and the presenter share one
 * state, which is how a click in the menu opens the presenter's sheet.
 */
#include "ui/toolbar/collection_menu.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "ui/toolbar/menu_test_support.hpp"
#include "ui/toolbar/recording_handler.hpp"

namespace tamsel::ui {
namespace {

using testing::RecordingHandler;
using Kind = CollectionMenuItem::Kind;

// No display name is set, so titles such as "Main" for the slug "main" must come from the code
// under test. The slug "ideas" gives the file name canvas-ideas.tldr.json.
CollectionInfo collection(const std::string& slug) {
    return CollectionInfo{.slug = slug,
                          .url = "/workspace/canvas-" + slug + ".tldr.json",
                          .filename = "canvas-" + slug + ".tldr.json",
                          .isRecognizedCollection = true};
}

// A handler whose collection calls wait until the test finishes them.
class DeferredHandler : public RecordingHandler {
public:
    // Completions not yet run, oldest first; finish takes them from the front.
    std::vector<CollectionActionDone> pending;

    void selectCollection(const CollectionInfo& info, CollectionActionDone done) override {
        calls.push_back("selectCollection(" + info.slug + ")");
        pending.push_back(std::move(done));
    }
    void createCollection(const std::string& name, CollectionActionDone done) override {
        calls.push_back("createCollection(" + name + ")");
        pending.push_back(std::move(done));
    }
    void renameCollection(const CollectionInfo& info, const std::string& name, CollectionActionDone done) override {
        calls.push_back("renameCollection(" + info.slug + "," + name + ")");
        pending.push_back(std::move(done));
    }
    void deleteCollection(const CollectionInfo& info, CollectionActionDone done) override {
        calls.push_back("deleteCollection(" + info.slug + ")");
        pending.push_back(std::move(done));
    }

    // Ends the oldest waiting call, with a failure if a text is given and with success otherwise.
    // At least one call must be pending, because front() on an empty vector is undefined. The
    // completion is taken out of the list before it runs, so one that starts another call can add
    // to the list freely.
    void finish(std::optional<std::string> error = std::nullopt) {
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        if (error) {
            done(std::unexpected(records::ErrorValue{.description = *error}));
        } else {
            done({});
        }
    }
};

// Flattens the items to text so a whole menu compares in one step: a divider becomes "---" and a
// checked item gains a star, as in "Ideas*".
std::vector<std::string> describe(const std::vector<CollectionMenuItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) {
        result.push_back(item.kind == Kind::divider ? "---" : item.title + (item.checked ? "*" : ""));
    }
    return result;
}

TEST(CollectionMenuItemsTest, TheListTheOpenCollectionAndItsItems) {
    struct Row {
        std::string name;
        std::vector<CollectionInfo> collections;
        std::string activeSlug;
        std::string label;
        std::vector<std::string> items;
    };
    // Rename and Archive appear just when the active slug is in the list. With "gone" active,
    // nothing is checked, both are absent and the label falls back to "Collection".
    const std::vector<Row> rows{
        {"no collections", {}, "main", "Collection", {"No collections available", "---", "New Collection"}},
        {"active slug not listed",
         {collection("main"), collection("ideas")},
         "gone",
         "Collection",
         {"Main", "Ideas", "---", "New Collection"}},
        {"the open one is checked",
         {collection("main"), collection("ideas")},
         "ideas",
         "Ideas",
         {"Main", "Ideas*", "---", "New Collection", "Rename Collection\u2026", "Archive Collection"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(collectionMenuLabel(row.collections, row.activeSlug), row.label) << row.name;
        EXPECT_EQ(describe(collectionMenuItems(row.collections, row.activeSlug)), row.items) << row.name;
    }
}

TEST(CollectionMenuItemsTest, TheFileNamePreviewUsesTheTrimmedNamesSlug) {
    // Blank input keeps the <slug> placeholder, whereas "!!!" is a name with nothing usable in it
    // and falls back to "canvas". The space, slash and space in the last row collapse into one
    // hyphen, and the accented letter is kept.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"  My Project ", "canvas-My-Project.tldr.json"},
        {"   ", "canvas-<slug>.tldr.json"},
        {"", "canvas-<slug>.tldr.json"},
        {"!!!", "canvas-canvas.tldr.json"},
        {"Caf\u00e9 / 2", "canvas-Caf\u00e9-2.tldr.json"},
    };
    for (const auto& [typed, preview] : rows) {
        EXPECT_EQ(collectionFileNamePreview(typed), preview) << typed;
    }
    EXPECT_EQ(archiveConfirmationTitle("Ideas"), "Archive \"Ideas\"?");
}

TEST(CollectionMenuPresentationStateTest, ACommitSendsOnceWhileItRunsAndAFailureEndsInOneAlert) {
    DeferredHandler handler;
    CollectionMenuPresentationState state;

    // Create: blank names are not sent; the trimmed name is sent once however often it is pressed.
    state.beginCreate();
    state.setCreateCollectionName("   ");
    state.commitCreate(handler);
    EXPECT_TRUE(handler.calls.empty());
    state.setCreateCollectionName("  My Project ");
    state.commitCreate(handler);
    // Pressed again while the first call is still waiting; the state has to drop it, as the final
    // call list shows.
    state.commitCreate(handler);
    EXPECT_TRUE(state.isCommitting());
    EXPECT_TRUE(state.isPresentingCreateCollectionSheet());
    // A failure closes the sheet and clears the typed name just as an end without error would;
    // what remains is the alert.
    handler.finish("A collection with that name already exists.");
    EXPECT_FALSE(state.isCommitting());
    EXPECT_FALSE(state.isPresentingCreateCollectionSheet());
    EXPECT_EQ(state.createCollectionName(), "");
    ASSERT_TRUE(state.errorAlertInfo());
    EXPECT_EQ(state.errorAlertInfo()->title, "Unable to Create Collection");
    EXPECT_EQ(state.errorAlertInfo()->message, "A collection with that name already exists.");
    // Kept so that later alerts can be told apart from this one by id rather than by text.
    const auto firstAlert = state.errorAlertInfo()->id;
    state.dismissAlert();

    // Rename opens with the display name; the same failure twice is two alerts.
    const CollectionInfo main = collection("main");
    for (int attempt = 0; attempt < 2; ++attempt) {
        state.beginRename(main);
        EXPECT_EQ(state.renameCollectionName(), "Main");
        state.setRenameCollectionName(" Home ");
        state.commitRename(main, handler);
        state.commitRename(main, handler);
        handler.finish("Invalid name.");
        // The pending collection is cleared although the rename failed, so the next attempt has to
        // begin again with beginRename.
        EXPECT_EQ(state.pendingRenameCollection(), std::nullopt);
        ASSERT_TRUE(state.errorAlertInfo());
        EXPECT_EQ(state.errorAlertInfo()->title, "Unable to Rename Collection");
        EXPECT_NE(state.errorAlertInfo()->id, firstAlert);
    }
    state.dismissAlert();

    // Archive: nothing without a pending collection; one call however often it is pressed.
    state.commitArchive(handler);
    state.beginArchive(main);
    state.commitArchive(handler);
    state.commitArchive(handler);
    // One finish is enough, since the repeated press left no second completion waiting.
    handler.finish();
    EXPECT_EQ(state.pendingDeleteCollection(), std::nullopt);
    EXPECT_EQ(state.errorAlertInfo(), std::nullopt);

    // Opening a collection, the open one too, always asks; its failure names the operation.
    state.select(main, handler);
    handler.finish("The file could not be read.");
    ASSERT_TRUE(state.errorAlertInfo());
    EXPECT_EQ(state.errorAlertInfo()->title, "Unable to Open Collection");

    // Eleven commits and selections were made above, yet five calls arrive: the blank name, the
    // archive with nothing pending and the four repeated presses are missing.
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"createCollection(My Project)", "renameCollection(main,Home)",
                                                       "renameCollection(main,Home)", "deleteCollection(main)",
                                                       "selectCollection(main)"}));
}

TEST(CollectionMenuPresentationStateTest, ACallThatEndsAfterTheStateIsGoneChangesNothing) {
    DeferredHandler handler;
    {
        CollectionMenuPresentationState state;
        state.beginCreate();
        state.setCreateCollectionName("Late");
        // The state is destroyed at the closing brace while its completion still waits in the
        // handler, which outlives it.
        state.commitCreate(handler);
    }
    // Runs the stored completion after its state is gone, so the completion itself must notice
    // that and leave the state's memory alone.
    handler.finish("gone");
    EXPECT_EQ(handler.calls, std::vector<std::string>{"createCollection(Late)"});
}

TEST(CollectionMenuWidgetTest, CreatingDisablesCreateWhileTheCallRunsAndAFailureShowsTheAlert) {
    // GTK has to be running before the first widget is constructed.
    platform::ui::testing::startGtk();
    DeferredHandler handler;
    tamsel::testing::TempDir folder;
    workspace::WorkspacePreferencesStore preferences(workspace::Workspace{folder.path()}, "test-machine");
    // No active slug is set here; the label and checkmark expected below rely on the store
    // starting with "main".
    preferences.availableCollections().set({collection("main"), collection("ideas")});
    CollectionMenuPresentationState state;

    Gtk::Window window;
    window.set_default_size(360, 300);
    Gtk::Box box(Gtk::Orientation::VERTICAL);
    CollectionToolbarMenu menu(handler, state, preferences);
    menu.set_halign(Gtk::Align::START);
    menu.set_valign(Gtk::Align::START);
    box.append(menu);
    platform::ui::testing::show(window, box);
    // Declared last, so it is destroyed before the window, state and handler it refers to.
    CollectionMenuPresenter presenter(window, state, handler);

    auto* button = dynamic_cast<Gtk::MenuButton*>(testing::findByName(window, "toolbar.collectionMenu"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->get_tooltip_text(), "Select a collection");
    EXPECT_EQ(menu.labelText(), "Main");
    button->popup();
    // Lets the main loop run, so the popover is up before its rows are searched.
    platform::ui::testing::settle();
    testing::snapshotIfAsked(*button->get_popover(), "collection-menu.png");
    testing::expectRowSymbols(*button->get_popover(), {{"Main", {"checkmark"}},
                                                       {"Ideas", {}},
                                                       {"New Collection", {"plus"}},
                                                       {"Rename Collection\u2026", {"square.and.pencil"}},
                                                       {"Archive Collection", {"trash"}}});

    auto* create =
        dynamic_cast<Gtk::Button*>(testing::findByName(*button->get_popover(), "toolbar.collectionMenu.create"));
    ASSERT_NE(create, nullptr);
    testing::click(*create);
    // The sheet may appear some turns of the main loop after the click, so the test waits up to
    // five seconds for it.
    ASSERT_TRUE(
        platform::MainThread::runUntil([&] { return presenter.createSheet() != nullptr; }, std::chrono::seconds(5)));
    // Valid just while the sheet is open. Once the call finishes the presenter has no sheet, so
    // neither this reference nor the field may be used after that.
    CollectionNameSheet& sheet = *presenter.createSheet();
    auto* field = dynamic_cast<Gtk::Entry*>(testing::findByName(sheet, "toolbar.collectionMenu.nameInput"));
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(sheet.primaryButton().get_sensitive());
    field->set_text("  My Project ");
    platform::ui::testing::settle();
    EXPECT_EQ(sheet.preview().get_text(), "Resulting filename: canvas-My-Project.tldr.json");
    testing::snapshotIfAsked(sheet, "collection-create-sheet.png");
    ASSERT_TRUE(sheet.primaryButton().get_sensitive());
    testing::click(sheet.primaryButton());
    platform::ui::testing::settle();
    EXPECT_FALSE(sheet.primaryButton().get_sensitive());
    // A second click and Return in the field are two further ways to commit while the call runs;
    // neither may add a call.
    testing::click(sheet.primaryButton());
    testing::pressReturn(*field);
    platform::ui::testing::settle();
    EXPECT_EQ(handler.calls, std::vector<std::string>{"createCollection(My Project)"});

    handler.finish("A collection named \u201cMy Project\u201d already exists.");
    platform::ui::testing::settle();
    EXPECT_EQ(presenter.createSheet(), nullptr);
    ASSERT_NE(presenter.alert(), nullptr);
    EXPECT_EQ(presenter.alert()->get_title(), "Unable to Create Collection");
    EXPECT_TRUE(presenter.alert()->is_visible());
    testing::snapshotIfAsked(*presenter.alert(), "collection-alert.png");
    EXPECT_TRUE(testing::showsText(*presenter.alert(), "A collection named \u201cMy Project\u201d already exists."));
    // Closing the alert goes back through the state, so the presenter's window and the state's
    // alert info both disappear.
    testing::click(presenter.alert()->primaryButton());
    platform::ui::testing::settle();
    EXPECT_EQ(presenter.alert(), nullptr);
    EXPECT_EQ(state.errorAlertInfo(), std::nullopt);
}

}  // namespace
}  // namespace tamsel::ui
