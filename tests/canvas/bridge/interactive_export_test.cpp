/*
 * Checks how an export asks where to write, from the bare chooser settings up to files on disk.
 * The first tests compare the settings made from the picker options. The next ones present panels
 * over a fake chooser, answer it, and look at what the callback received. The last one drives
 * GTK's own dialogs: an export is started, its dialog found and steered, and the main loop run
 * until the outcome arrives. Both fixtures initialize GTK and the main thread before any picker is
 * made.
 */
#include "canvas/bridge/interactive_export.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/main_thread.hpp"
#include "platform/ui/fake_chooser.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::canvas {
namespace {

namespace fs = std::filesystem;
using platform::MainThread;
using platform::ui::ChooserAnswer;
using platform::ui::ChooserSettings;
using platform::ui::DocumentPicker;
using platform::ui::FakeChooser;
using records::Tolm;
using workspace::ExportError;
using workspace::ExportPanels;
using workspace::ExportResult;
using Outcome = std::expected<ExportResult, ExportError>;

// The text itself stands in dataRef and becomes the content of the exported file: "two" ends up in
// 2_export.txt. No name is given, and such an item is proposed as export.txt.
Tolm textItem(std::string text) {
    Tolm tolm;
    tolm.kind = Tolm::Kind::text;
    tolm.dataRef = std::move(text);
    return tolm;
}

// A directory iterator gives its entries in no fixed order, so the names are sorted before they
// are compared with a literal list. Subfolders are listed too, which is how the export's own
// folder is found.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

TEST(InteractiveExportOptions, TheSaveChooserProposesTheItemsName) {
    const ChooserSettings settings = platform::ui::chooserSettings(exportSavePickerOptions("clip.mov"));
    EXPECT_EQ(settings.action, GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_EQ(settings.acceptLabel, "Export");
    EXPECT_EQ(settings.currentName, "clip.mov");
    EXPECT_TRUE(settings.createFolders);
    EXPECT_EQ(settings.title, std::nullopt);
    EXPECT_EQ(settings.currentFolder, std::nullopt);  // nothing is remembered between exports
    EXPECT_TRUE(settings.filters.empty());            // any name is accepted
    EXPECT_TRUE(settings.choices.empty());
}

// The check box travels as a choice with no options, whose state is the string "true" or "false".
TEST(InteractiveExportOptions, TheFolderChooserShowsTheTimelineCheckBoxUnchecked) {
    auto accessory = std::make_shared<ExportAccessoryView>();
    const ChooserSettings settings = platform::ui::chooserSettings(exportFolderPickerOptions(accessory));
    EXPECT_EQ(settings.action, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_EQ(settings.acceptLabel, "Export");
    EXPECT_FALSE(settings.selectMultiple);
    EXPECT_TRUE(settings.createFolders);
    EXPECT_EQ(settings.currentFolder, std::nullopt);
    EXPECT_TRUE(settings.filters.empty());
    ASSERT_EQ(settings.choices.size(), 1u);
    EXPECT_EQ(settings.choices[0].id, "includeTimeline");
    EXPECT_EQ(settings.choices[0].label, "Include FCP 7 XML Timeline");
    EXPECT_TRUE(settings.choices[0].options.empty());  // a check box
    EXPECT_EQ(settings.choices[0].selected, "false");
    EXPECT_FALSE(accessory->includesTimeline());

    // What the chooser hands back on confirmation, as choice ids with their values, and whether
    // that asks for the timeline. A missing id counts as unchecked, and so does a "true" under
    // another id.
    struct Case {
        std::map<std::string, std::string> values;
        bool includes;
    };
    for (const Case& c : {Case{{{"includeTimeline", "true"}}, true}, Case{{{"includeTimeline", "false"}}, false},
                          Case{{{"other", "true"}}, false}, Case{{}, false}}) {
        // A new view for each case, so that the "true" of the first cannot carry over into the
        // later ones.
        ExportAccessoryView view;
        view.choicesConfirmed(c.values);
        EXPECT_EQ(view.includesTimeline(), c.includes);
    }
}

struct InteractiveExportPanels : ::testing::Test {
    static void SetUpTestSuite() {
        gtk_init();
        MainThread::initialize();
    }
    // The order of these members matters: the picker is built from the chooser's runner and the
    // panels from the picker, and they are destroyed in reverse.
    FakeChooser chooser;
    std::shared_ptr<DocumentPicker> picker = DocumentPicker::create(nullptr, chooser.runner());
    DocumentPickerExportPanels panels{picker};
    tamsel::testing::TempDir dir;
};

TEST_F(InteractiveExportPanels, TheFolderChooserAnswersTheFolderAndTheCheckBoxAsLeft) {
    std::vector<std::optional<ExportPanels::FolderChoice>> answers;
    // Passed by name and not moved, so the same recorder serves all four presentations.
    auto record = [&](std::optional<ExportPanels::FolderChoice> choice) { answers.push_back(std::move(choice)); };

    ASSERT_TRUE(panels.presentFolderPanel(record));
    chooser.answer(ChooserAnswer{{"/exports"}, {{"includeTimeline", "true"}}});
    // Every export starts unchecked, whatever the last one chose.
    ASSERT_TRUE(panels.presentFolderPanel(record));
    EXPECT_EQ(chooser.shown.back().choices.at(0).selected, "false");
    chooser.answer(ChooserAnswer{{"/other"}, {{"includeTimeline", "false"}}});
    ASSERT_TRUE(panels.presentFolderPanel(record));
    // The user dismissed the chooser.
    chooser.answer(std::nullopt);
    ASSERT_TRUE(panels.presentFolderPanel(record));
    // Accepted, but without a folder: this counts as cancelled too, although the box is ticked.
    chooser.answer(ChooserAnswer{{}, {{"includeTimeline", "true"}}});

    // Four presentations give four answers, the cancelled ones included. The count is asserted
    // first because the lines below index into the list.
    ASSERT_EQ(answers.size(), 4u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->folder, "/exports");
    EXPECT_TRUE(answers[0]->includeTimeline);
    ASSERT_TRUE(answers[1]);
    EXPECT_FALSE(answers[1]->includeTimeline);
    EXPECT_EQ(answers[2], std::nullopt);
    EXPECT_EQ(answers[3], std::nullopt);
}

TEST_F(InteractiveExportPanels, TheSaveChooserOnlyAnswersThePlace) {
    // The outer optional tells whether the callback ran at all, the inner one whether a place was
    // chosen.
    std::optional<std::optional<fs::path>> answer;
    // Left unanswered for now, which keeps the picker busy for the refusal below.
    ASSERT_TRUE(panels.presentSavePanel("notes.txt", [&](std::optional<fs::path> file) { answer = file; }));
    EXPECT_EQ(chooser.shown.back().currentName, "notes.txt");

    // A busy picker refuses with its own description.
    auto refused = panels.presentFolderPanel([](auto) { FAIL() << "a refused chooser answers nothing"; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ExportError::Kind::documentPicker);
    EXPECT_EQ(refused.error().message(), "Another file operation is already in progress.");

    // The refused request has not disturbed the first one, whose answer still reaches its own
    // callback.
    chooser.answer(ChooserAnswer{{dir / "notes.txt"}, {}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, dir / "notes.txt");
    EXPECT_FALSE(fs::exists(dir / "notes.txt"));  // the export writes, off the main thread
}

// The real GtkFileChooserNative. Without a desktop portal GTK falls back to its own dialog, which
// the test finds among the top-level windows and answers in place of a user.
struct InteractiveExportChooser : ::testing::Test {
    static void SetUpTestSuite() {
        gtk_init();
        MainThread::initialize();
    }
    // A chooser starts near the working folder: keep that inside a scratch folder, so that a chooser
    // answered too early writes nothing outside the test's folders.
    void SetUp() override {
        previousFolder = fs::current_path();
        fs::create_directories(scratch / "cwd");
        fs::current_path(scratch / "cwd");
    }
    // Runs before the members are destroyed, so the process has left the scratch folder by the
    // time its TempDir goes.
    void TearDown() override { fs::current_path(previousFolder); }

    // Returns null when no chooser showed up in time. The pointer is borrowed: the reference taken
    // from the list is dropped at once, and the open dialog is kept alive by GTK, so use it only
    // until the dialog closes.
    static GtkFileChooser* openChooser() {
        GtkFileChooser* found = nullptr;
        MainThread::runUntil([&] {
            GListModel* windows = gtk_window_get_toplevels();
            for (guint i = 0; i < g_list_model_get_n_items(windows) && !found; ++i) {
                auto* window = static_cast<GtkWidget*>(g_list_model_get_item(windows, i));
                // Hidden dialogs are passed over, so one left from an earlier export is not taken
                // for the new one.
                if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(window))
                    found = GTK_FILE_CHOOSER(window);
                g_object_unref(window);
            }
            return found != nullptr;
        });
        return found;
    }

    // Points the chooser at `folder` and waits until it would answer `expected` (GTK changes folders
    // in the background, and a save chooser's name field follows later still).
    static bool goTo(GtkFileChooser* chooser, const fs::path& folder, const fs::path& expected) {
        // A new chooser goes to its starting place once it is shown, which would undo an earlier change.
        MainThread::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(chooser)); });
        // Lets the pending work of the new dialog run first. The limit of 1000 rounds keeps a
        // source that is always ready from hanging the test.
        for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
        GFile* target = g_file_new_for_path(folder.c_str());
        const bool accepted = gtk_file_chooser_set_current_folder(chooser, target, nullptr);
        g_object_unref(target);
        return accepted && MainThread::runUntil([&] {
                   GListModel* files = gtk_file_chooser_get_files(chooser);
                   bool there = false;
                   // A folder chooser answers the folder itself, a save chooser the folder joined
                   // with the name, so callers pass what they expect: dir twice for the first, dir
                   // and dir/export.txt for the second.
                   if (g_list_model_get_n_items(files) == 1) {
                       auto* file = static_cast<GFile*>(g_list_model_get_item(files, 0));
                       char* path = g_file_get_path(file);
                       // The path is null for a file without a local path, so it is checked before
                       // the comparison. g_free accepts null.
                       there = path && expected == path;
                       g_free(path);
                       g_object_unref(file);
                   }
                   g_object_unref(files);
                   return there;
               });
    }

    void start(std::vector<Tolm> tolms) {
        // Cleared before the export starts, or finish() would return at once with the result of
        // the export before. The callback holds `this`, so a test has to call finish() before it
        // ends.
        outcome.reset();
        workspace::exportTolms(std::move(tolms), interactiveExportDestination(picker),
                               [this](Outcome result) { outcome.emplace(std::move(result)); });
    }
    Outcome finish() {
        EXPECT_TRUE(MainThread::runUntil([&] { return outcome.has_value(); }));
        // When nothing arrived, the expectation above has already failed. The error returned here
        // lets the caller's own assertion fail too, instead of an empty optional being read.
        return outcome.value_or(std::unexpected(ExportError(ExportError::Kind::network, "no answer")));
    }

    // Made without a runner, unlike in the fixture above, so it opens real dialogs.
    std::shared_ptr<DocumentPicker> picker = DocumentPicker::create(nullptr);
    std::optional<Outcome> outcome;
    tamsel::testing::TempDir dir;
    tamsel::testing::TempDir scratch;
    fs::path previousFolder;
};

// The three exports share one picker, so each has to be finished before the next starts; a busy
// picker would refuse it.
TEST_F(InteractiveExportChooser, ExportsThroughTheRealChoosers) {
    // Several items: the folder chooser with the check box, which the user ticks.
    start({textItem("one"), textItem("two")});
    GtkFileChooser* chooser = openChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    ASSERT_NE(gtk_file_chooser_get_choice(chooser, "includeTimeline"), nullptr);
    EXPECT_STREQ(gtk_file_chooser_get_choice(chooser, "includeTimeline"), "false");
    gtk_file_chooser_set_choice(chooser, "includeTimeline", "true");
    ASSERT_TRUE(goTo(chooser, dir.path(), dir.path()));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    auto result = finish();
    ASSERT_TRUE(result.has_value()) << result.error().message();
    // The export makes its own subfolder in the chosen folder, so that is the single entry here.
    const auto subfolders = filesIn(dir.path());
    ASSERT_EQ(subfolders.size(), 1u);
    EXPECT_THAT(subfolders[0], ::testing::StartsWith("Kivoden Export "));
    // Items are numbered from 1, and timeline.xml is there because the box was ticked.
    EXPECT_EQ(filesIn(dir / subfolders[0]), (std::vector<std::string>{"1_export.txt", "2_export.txt", "timeline.xml"}));
    EXPECT_EQ(dir.readFile(fs::path(subfolders[0]) / "2_export.txt"), "two");

    // One item: the save chooser proposing the item's name.
    start({textItem("alone")});
    chooser = openChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    // The name is a new string that the caller has to free.
    char* proposed = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(proposed, "export.txt");
    g_free(proposed);
    ASSERT_TRUE(goTo(chooser, dir.path(), dir / "export.txt"));
    gtk_widget_activate(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT));
    result = finish();
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->written, std::vector{dir / "export.txt"});
    EXPECT_EQ(dir.readFile("export.txt"), "alone");

    // Closing the chooser without choosing cancels.
    start({textItem("a"), textItem("b")});
    chooser = openChooser();
    ASSERT_NE(chooser, nullptr);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    result = finish();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ExportError::Kind::cancelled);
    // A cancelled chooser has to release the picker as well, or later exports would be refused.
    EXPECT_FALSE(picker->inProgress());
}

}  // namespace
}  // namespace tamsel::canvas
