#pragma once

// Open and save choosers. The options records hold every setting a caller may give; the
// chooserSettings() functions turn them into what a GTK file chooser can express, so that the mapping
// is testable without a dialog. DocumentPicker shows one chooser at a time, attached to a presenter
// window when it was made with one, and writes exported bytes itself.
//
// What a GTK chooser cannot express is carried but not applied: a message line, hidden-file display
// (the user toggles it), packages (Linux has none), alias resolution (GIO follows links itself),
// cloud-sync flags, name-field label, extension hiding, the tag field and content-type display.
// Custom accessory views cannot live in a native chooser either; callers give choices instead,
// which the chooser shows as check boxes (no options) or drop-downs. An accessory that must know what
// the user set gives its choices as a PickerAccessory, which hears the settings back when the chooser
// is confirmed.

#include <gtk/gtk.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/logger.hpp"
#include "platform/ui/uniform_type.hpp"

namespace tamsel::platform::ui {

struct PickerChoice {
    std::string id;
    std::string label;
    // Empty for a check box; otherwise pairs of option id and label.
    std::vector<std::pair<std::string, std::string>> options;
    // For a check box "true" or "false"; otherwise an option id.
    std::string selected;
};

// A chooser accessory that reads back what the user set: the chooser shows its choices and, when the
// user confirms, the picker hands it the choices' values before the completion runs. A cancelled
// chooser leaves it untouched.
class PickerAccessory {
public:
    virtual ~PickerAccessory() = default;
    virtual std::vector<PickerChoice> choices() const = 0;
    // Choice id to value, as PickerChoice::selected spells values.
    virtual void choicesConfirmed(const std::map<std::string, std::string>& values) = 0;
};

struct PickerOptions {
    std::vector<UniformType> allowedContentTypes;
    std::optional<std::filesystem::path> directoryURL;
    std::optional<std::string> title;
    std::optional<std::string> message;
    std::optional<std::string> prompt;
    bool canCreateDirectories = true;
    bool treatsFilePackagesAsDirectories = false;
    bool showsHiddenFiles = false;
    std::vector<PickerChoice> accessoryChoices;
    // Shown after accessoryChoices.
    std::shared_ptr<PickerAccessory> accessoryView;
};

struct OpenPickerOptions : PickerOptions {
    Logger logger{Logger::defaultSubsystem(), "OpenPickerOptions"};
    bool allowsMultipleSelection = false;
    bool canChooseDirectories = false;
    bool canChooseFiles = true;
    bool allowsOtherFileTypes = false;
    bool resolvesAliases = true;
    bool canResolveUbiquitousConflicts = false;
    bool canDownloadUbiquitousContents = false;
    bool isAccessoryViewDisclosed = false;
};

// Open options for choosing one destination folder: folders only, one of them.
struct ExportPickerOptions : OpenPickerOptions {
    explicit ExportPickerOptions(PickerOptions common = {});
};

struct SavePickerOptions : PickerOptions {
    bool canSelectHiddenExtension = false;
    bool isExtensionHidden = false;
    std::optional<std::string> nameFieldLabel;
    std::optional<std::string> nameFieldStringValue;
    bool showsTagField = false;
    bool showsContentTypes = false;
};

struct ChooserFilter {
    std::string name;
    std::vector<std::string> mimeTypes;
    std::vector<std::string> patterns;
    bool operator==(const ChooserFilter&) const = default;
};

struct ChooserSettings {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    std::optional<std::string> title;
    std::optional<std::string> acceptLabel;
    bool selectMultiple = false;
    bool createFolders = false;
    std::optional<std::filesystem::path> currentFolder;
    std::optional<std::string> currentName;
    // The first filter is the one selected at start; none means every file.
    std::vector<ChooserFilter> filters;
    std::vector<PickerChoice> choices;
};

ChooserSettings chooserSettings(const OpenPickerOptions& options);
ChooserSettings chooserSettings(const SavePickerOptions& options);

struct DocumentPickerExport {
    std::vector<std::uint8_t> data;
    std::string filename;
};

// The same pair, fixed once made.
struct DocumentPickerExportData {
    const std::vector<std::uint8_t> data;
    const std::string filename;
};

struct DocumentPickerError {
    enum class Kind { writeFailed, operationInProgress, missingPresenter };
    Kind kind;
    std::string underlying;  // the wrapped error's description, for writeFailed
    std::string message() const;
};

// The chooser's answer: the chosen files, or nothing when cancelled.
struct ChooserAnswer {
    std::vector<std::filesystem::path> files;
    // The values the user left the choices at, by choice id.
    std::map<std::string, std::string> choices;
};
using ChooserRunner = std::function<void(const ChooserSettings&, GtkWindow* parent,
                                         std::function<void(std::optional<ChooserAnswer>)> respond)>;

// Shows a GtkFileChooserNative: modal to `parent` when there is one, otherwise to the application.
void runNativeChooser(const ChooserSettings& settings, GtkWindow* parent,
                      std::function<void(std::optional<ChooserAnswer>)> respond);

class DocumentPicker : public std::enable_shared_from_this<DocumentPicker> {
public:
    using OpenCompletion = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;
    using SaveCompletion = std::function<void(std::optional<std::filesystem::path>)>;
    using ExportOutcome = std::expected<std::filesystem::path, std::string>;
    using ExportCompletion = std::function<void(std::optional<std::vector<ExportOutcome>>)>;

    // The presenter is held weakly. A picker made without one runs its choosers application-modal.
    static std::shared_ptr<DocumentPicker> create(GtkWindow* presenter, ChooserRunner runner = runNativeChooser);
    ~DocumentPicker();
    DocumentPicker(const DocumentPicker&) = delete;
    DocumentPicker& operator=(const DocumentPicker&) = delete;

    bool isPresenterRequired() const { return isPresenterRequired_; }
    bool inProgress() const { return inProgress_; }
    void setPresenter(GtkWindow* presenter);
    std::optional<std::filesystem::path> tempFileURL;

    // Errors come at once, before any chooser shows, and no completion follows them; otherwise the
    // completion is called once, on the main thread, when the chooser answers.
    [[nodiscard]] std::expected<void, DocumentPickerError> presentOpenPanel(const OpenPickerOptions& options,
                                                                            OpenCompletion completion);
    // The proposed name comes from the options' nameFieldStringValue.
    [[nodiscard]] std::expected<void, DocumentPickerError> presentSavePanel(DocumentPickerExport item,
                                                                            const SavePickerOptions& options,
                                                                            SaveCompletion completion);
    // Asks where to save and writes nothing, for callers that write the file themselves (off the main
    // thread, reporting their own errors). The completion receives the chosen file, or nothing when
    // the user cancelled.
    [[nodiscard]] std::expected<void, DocumentPickerError> presentSaveLocationPanel(const SavePickerOptions& options,
                                                                                    SaveCompletion completion);
    // Writes each item into the chosen folder; one outcome per item, in item order.
    [[nodiscard]] std::expected<void, DocumentPickerError> exportFiles(std::vector<DocumentPickerExport> items,
                                                                       const OpenPickerOptions& options,
                                                                       ExportCompletion completion);

private:
    DocumentPicker(GtkWindow* presenter, ChooserRunner runner);
    [[nodiscard]] std::expected<void, DocumentPickerError> start(
        const ChooserSettings& settings, std::function<void(std::optional<ChooserAnswer>)> handle);
    void finish(std::optional<std::vector<std::filesystem::path>> urls);
    [[nodiscard]] std::expected<void, DocumentPickerError> presentSave(
        const SavePickerOptions& options, SaveCompletion completion,
        std::shared_ptr<const std::vector<std::uint8_t>> data);

    Logger logger_;
    GWeakRef presenter_;
    bool isPresenterRequired_;
    bool inProgress_ = false;
    OpenCompletion openCompletionHandler_;
    SaveCompletion saveCompletionHandler_;
    ChooserRunner runner_;
};

}  // namespace tamsel::platform::ui
