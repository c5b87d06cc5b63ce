#include "platform/ui/document_picker.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/ui/fake_chooser.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::platform::ui {
namespace {

namespace fs = std::filesystem;

TEST(DocumentPickerSettingsTest, OpenOptionsMapToTheChooser) {
    OpenPickerOptions media;
    media.allowedContentTypes = {UniformType::image, UniformType::movie};
    media.title = "Insert Media";
    media.message = "Pick images or videos";
    media.prompt = "Insert";
    media.allowsMultipleSelection = true;
    media.accessoryChoices = {{"keep", "Keep original size", {}, "true"}};
    ChooserSettings settings = chooserSettings(media);
    EXPECT_EQ(settings.action, GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_EQ(settings.title, "Insert Media");
    EXPECT_EQ(settings.acceptLabel, "Insert");
    EXPECT_TRUE(settings.selectMultiple);
    EXPECT_TRUE(settings.createFolders);
    EXPECT_EQ(settings.filters, (std::vector<ChooserFilter>{{"Supported Files", {"image/*", "video/*"}, {}}}));
    ASSERT_EQ(settings.choices.size(), 1u);
    EXPECT_EQ(settings.choices[0].id, "keep");

    media.allowsOtherFileTypes = true;
    EXPECT_EQ(chooserSettings(media).filters.back(), (ChooserFilter{"All Files", {}, {"*"}}));

    OpenPickerOptions anything;
    anything.allowsOtherFileTypes = true;
    anything.canCreateDirectories = false;
    settings = chooserSettings(anything);
    EXPECT_TRUE(settings.filters.empty());
    EXPECT_FALSE(settings.createFolders);
    EXPECT_EQ(settings.title, std::nullopt);
    EXPECT_EQ(settings.acceptLabel, std::nullopt);
}

TEST(DocumentPickerSettingsTest, FolderAndSaveOptionsMapToTheChooser) {
    struct Case {
        bool files, folders;
        GtkFileChooserAction expected;
    };
    for (const Case& c :
         {Case{true, false, GTK_FILE_CHOOSER_ACTION_OPEN}, Case{true, true, GTK_FILE_CHOOSER_ACTION_OPEN},
          Case{false, true, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER}}) {
        OpenPickerOptions options;
        options.canChooseFiles = c.files;
        options.canChooseDirectories = c.folders;
        EXPECT_EQ(chooserSettings(options).action, c.expected) << c.files << c.folders;
    }

    PickerOptions common;
    common.allowedContentTypes = {UniformType::png};
    common.prompt = "Export";
    OpenPickerOptions folder = ExportPickerOptions(common);
    folder.allowsMultipleSelection = true;  // the export options fix it again when made from these
    folder = ExportPickerOptions(folder);
    ChooserSettings settings = chooserSettings(folder);
    EXPECT_EQ(settings.action, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_FALSE(settings.selectMultiple);
    EXPECT_TRUE(settings.filters.empty());  // a folder chooser filters no files
    EXPECT_EQ(settings.acceptLabel, "Export");

    SavePickerOptions save;
    save.allowedContentTypes = {UniformType::png};
    save.nameFieldStringValue = "Image 1.png";
    save.nameFieldLabel = "Export As:";
    settings = chooserSettings(save);
    EXPECT_EQ(settings.action, GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_EQ(settings.currentName, "Image 1.png");
    EXPECT_EQ(settings.filters, (std::vector<ChooserFilter>{{"Supported Files", {"image/png"}, {}}}));
}

TEST(DocumentPickerErrorTest, Descriptions) {
    EXPECT_EQ((DocumentPickerError{DocumentPickerError::Kind::writeFailed, "Permission denied"}).message(),
              "Failed to write file: Permission denied");
    EXPECT_EQ((DocumentPickerError{DocumentPickerError::Kind::operationInProgress, {}}).message(),
              "Another file operation is already in progress.");
    EXPECT_EQ((DocumentPickerError{DocumentPickerError::Kind::missingPresenter, {}}).message(),
              "The document picker could not be presented.");
}

class DocumentPickerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        MainThread::initialize();
    }
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    static std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

    FakeChooser chooser;
    tamsel::testing::TempDir dir;
};

TEST_F(DocumentPickerTest, ABusyPickerRefusesASecondRequestAndKeepsTheFirstCompletion) {
    auto picker = DocumentPicker::create(nullptr, chooser.runner());
    std::vector<std::optional<std::vector<fs::path>>> opened;
    ASSERT_TRUE(picker->presentOpenPanel({}, [&](auto urls) { opened.push_back(urls); }));
    EXPECT_TRUE(picker->inProgress());

    bool secondCalled = false;
    auto second = picker->presentSavePanel({bytes("x"), "x"}, {}, [&](auto) { secondCalled = true; });
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, DocumentPickerError::Kind::operationInProgress);
    EXPECT_EQ(chooser.shown.size(), 1u);

    chooser.answer(ChooserAnswer{{"/a.png", "/b.png"}});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (std::vector<fs::path>{"/a.png", "/b.png"}));
    EXPECT_FALSE(secondCalled);
    EXPECT_FALSE(picker->inProgress());

    // Cancelling answers with nothing, and the picker is free again.
    ASSERT_TRUE(picker->presentOpenPanel({}, [&](auto urls) { opened.push_back(urls); }));
    chooser.answer(std::nullopt);
    EXPECT_EQ(opened.at(1), std::nullopt);
    EXPECT_FALSE(picker->inProgress());
}

TEST_F(DocumentPickerTest, AClosedPresenterIsAnErrorAndLeavesThePickerIdle) {
    GtkWidget* window = gtk_window_new();
    g_object_ref_sink(window);
    auto picker = DocumentPicker::create(GTK_WINDOW(window), chooser.runner());
    ASSERT_TRUE(picker->presentOpenPanel({}, [](auto) {}));
    EXPECT_EQ(chooser.parents.back(), GTK_WINDOW(window));
    chooser.answer(std::nullopt);

    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(window);
    const fs::path temp = dir.path() / "temp.bin";
    std::ofstream(temp) << "x";
    picker->tempFileURL = temp;
    bool called = false;
    auto result = picker->presentOpenPanel({}, [&](auto) { called = true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, DocumentPickerError::Kind::missingPresenter);
    EXPECT_FALSE(called);
    EXPECT_FALSE(picker->inProgress());
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(chooser.shown.size(), 1u);
}

TEST_F(DocumentPickerTest, APresenterGivenLaterDoesNotAttachTheChooser) {
    GtkWidget* window = gtk_window_new();
    auto picker = DocumentPicker::create(nullptr, chooser.runner());
    picker->setPresenter(GTK_WINDOW(window));
    EXPECT_FALSE(picker->isPresenterRequired());
    ASSERT_TRUE(picker->presentOpenPanel({}, [](auto) {}));
    EXPECT_EQ(chooser.parents.back(), nullptr);
    chooser.answer(std::nullopt);
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(DocumentPickerTest, SaveWritesTheBytesOrAnswersNothing) {
    auto picker = DocumentPicker::create(nullptr, chooser.runner());
    std::vector<std::optional<fs::path>> saved;
    auto record = [&](std::optional<fs::path> url) { saved.push_back(url); };

    const fs::path target = dir.path() / "out.png";
    ASSERT_TRUE(picker->presentSavePanel({bytes("PNGDATA"), "ignored.png"}, {}, record));
    chooser.answer(ChooserAnswer{{target}});
    EXPECT_EQ(saved.at(0), target);
    EXPECT_EQ(contents(target), "PNGDATA");

    // Cancelled: nothing written.
    const fs::path cancelled = dir.path() / "cancelled.png";
    ASSERT_TRUE(picker->presentSavePanel({bytes("X"), "x"}, {}, record));
    chooser.answer(std::nullopt);
    EXPECT_EQ(saved.at(1), std::nullopt);
    EXPECT_FALSE(fs::exists(cancelled));

    // Unwritable place: logged, answered with nothing, no error.
    LogCapture log;
    ASSERT_TRUE(picker->presentSavePanel({bytes("X"), "x"}, {}, record));
    chooser.answer(ChooserAnswer{{dir.path() / "missing" / "x.png"}});
    EXPECT_EQ(saved.at(2), std::nullopt);
    EXPECT_TRUE(log.contains(LogLevel::error, "❌ Failed to write export: "));
    EXPECT_FALSE(picker->inProgress());
}

TEST_F(DocumentPickerTest, ExportWritesEveryItemAndReportsEachOutcomeInOrder) {
    auto picker = DocumentPicker::create(nullptr, chooser.runner());
    std::optional<std::vector<DocumentPicker::ExportOutcome>> outcomes;
    std::vector<DocumentPickerExport> items = {{bytes("one"), "a.png"},
                                               {bytes("two"), "missing/b.png"},
                                               {bytes("three"), "c.png"},
                                               {bytes("x"), "../escape.png"}};
    fs::create_directories(dir.path() / "out");
    ASSERT_TRUE(picker->exportFiles(items, ExportPickerOptions(), [&](auto result) { outcomes = result; }));
    EXPECT_EQ(chooser.shown.back().action, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    chooser.answer(ChooserAnswer{{dir.path() / "out"}});

    ASSERT_TRUE(outcomes);
    ASSERT_EQ(outcomes->size(), 4u);
    EXPECT_EQ((*outcomes)[0], dir.path() / "out" / "a.png");
    EXPECT_FALSE((*outcomes)[1]);
    EXPECT_EQ((*outcomes)[2], dir.path() / "out" / "c.png");
    EXPECT_FALSE((*outcomes)[3]);
    EXPECT_EQ(contents(dir.path() / "out" / "c.png"), "three");
    EXPECT_FALSE(fs::exists(dir.path() / "escape.png"));

    // No folder chosen: nothing.
    bool answered = false;
    ASSERT_TRUE(picker->exportFiles(items, ExportPickerOptions(), [&](auto result) {
        answered = true;
        EXPECT_EQ(result, std::nullopt);
    }));
    chooser.answer(std::nullopt);
    EXPECT_TRUE(answered);
}

TEST_F(DocumentPickerTest, ADroppedPickerAnswersNothingAndWritesNothing) {
    auto picker = DocumentPicker::create(nullptr, chooser.runner());
    bool called = false;
    ASSERT_TRUE(picker->presentSavePanel({bytes("X"), "x"}, {}, [&](auto) { called = true; }));
    picker.reset();
    chooser.answer(ChooserAnswer{{dir.path() / "late.png"}});
    EXPECT_FALSE(called);
    EXPECT_FALSE(fs::exists(dir.path() / "late.png"));
}

// An accessory that records what the picker handed back.
struct RecordingAccessory : PickerAccessory {
    std::vector<std::map<std::string, std::string>> confirmed;
    std::vector<PickerChoice> choices() const override { return {{"format", "Format", {{"a", "A"}, {"b", "B"}}, "a"}}; }
    void choicesConfirmed(const std::map<std::string, std::string>& values) override { confirmed.push_back(values); }
};

TEST_F(DocumentPickerTest, AnAccessoryHearsTheChoicesOnlyWhenTheChooserIsConfirmed) {
    auto accessory = std::make_shared<RecordingAccessory>();
    OpenPickerOptions options;
    options.accessoryChoices = {{"keep", "Keep", {}, "true"}};
    options.accessoryView = accessory;
    const auto settings = chooserSettings(options);
    ASSERT_EQ(settings.choices.size(), 2u);
    EXPECT_EQ(settings.choices[0].id, "keep");
    EXPECT_EQ(settings.choices[1].id, "format");

    auto picker = DocumentPicker::create(nullptr, chooser.runner());
    std::vector<std::size_t> confirmedWhenAnswered;
    auto record = [&](auto) { confirmedWhenAnswered.push_back(accessory->confirmed.size()); };
    ASSERT_TRUE(picker->presentOpenPanel(options, record));
    chooser.answer(std::nullopt);
    ASSERT_TRUE(picker->presentOpenPanel(options, record));
    chooser.answer(ChooserAnswer{{"/a.png"}, {{"keep", "false"}, {"format", "b"}}});
    SavePickerOptions save;
    save.accessoryView = accessory;
    ASSERT_TRUE(picker->presentSaveLocationPanel(save, record));
    chooser.answer(ChooserAnswer{{dir.path() / "b.png"}, {{"format", "a"}}});

    // Handed over before the completion runs, and never for a cancelled chooser.
    EXPECT_EQ(confirmedWhenAnswered, (std::vector<std::size_t>{0, 1, 2}));
    ASSERT_EQ(accessory->confirmed.size(), 2u);
    EXPECT_EQ(accessory->confirmed[0], (std::map<std::string, std::string>{{"keep", "false"}, {"format", "b"}}));
    EXPECT_EQ(accessory->confirmed[1], (std::map<std::string, std::string>{{"format", "a"}}));
}

TEST_F(DocumentPickerTest, ASaveLocationChooserAnswersThePlaceAndWritesNothing) {
    auto picker = DocumentPicker::create(nullptr, chooser.runner());
    std::vector<std::optional<fs::path>> answers;
    SavePickerOptions options;
    options.nameFieldStringValue = "clip.mp4";
    ASSERT_TRUE(picker->presentSaveLocationPanel(options, [&](auto url) { answers.push_back(url); }));
    EXPECT_EQ(chooser.shown.back().action, GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_EQ(chooser.shown.back().currentName, "clip.mp4");
    auto busy = picker->presentSaveLocationPanel(options, [&](auto url) { answers.push_back(url); });
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().kind, DocumentPickerError::Kind::operationInProgress);
    chooser.answer(ChooserAnswer{{dir.path() / "clip.mp4"}, {}});

    ASSERT_TRUE(picker->presentSaveLocationPanel(options, [&](auto url) { answers.push_back(url); }));
    chooser.answer(std::nullopt);
    EXPECT_EQ(answers, (std::vector<std::optional<fs::path>>{dir.path() / "clip.mp4", std::nullopt}));
    EXPECT_FALSE(fs::exists(dir.path() / "clip.mp4"));
    EXPECT_FALSE(picker->inProgress());
}

}  // namespace
}  // namespace tamsel::platform::ui
