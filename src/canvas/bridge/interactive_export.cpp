/*
 * Sets up the save chooser and the folder chooser for an export and presents them on a document
 * picker. A refusal to present comes back at once as the return value, while the user's choice
 * arrives later through the answer callback. For folders, one accessory object is shared by the
 * chooser's options and the callback, which is how the check box setting travels from the
 * confirmed chooser into the answer.
 */
#include "canvas/bridge/interactive_export.hpp"

#include "platform/try.hpp"

namespace tamsel::canvas {

using platform::ui::DocumentPickerError;
using workspace::ExportError;

namespace {

// Each picker error becomes the same kind, so only the message still tells one refusal from
// another.
ExportError pickerError(const DocumentPickerError& error) {
    return ExportError(ExportError::Kind::documentPicker, error.message());
}

// What both export choosers share: the button's name, new folders allowed, packages and hidden
// files kept out of sight.
platform::ui::PickerOptions exportCommonOptions() {
    platform::ui::PickerOptions common;
    common.prompt = "Export";
    common.canCreateDirectories = true;
    common.treatsFilePackagesAsDirectories = false;
    common.showsHiddenFiles = false;
    return common;
}

}  // namespace

ExportAccessoryView::ExportAccessoryView()
    : includeTimelineCheckbox{kIncludeTimelineChoiceId, "Include FCP 7 XML Timeline", {}, "false"} {}

void ExportAccessoryView::choicesConfirmed(const std::map<std::string, std::string>& values) {
    // When the values lack this id, the earlier setting stays, which is "false" on a new
    // accessory. The text is stored as it comes, and includesTimeline() counts nothing but exactly
    // "true" as checked.
    if (const auto it = values.find(includeTimelineCheckbox.id); it != values.end())
        includeTimelineCheckbox.selected = it->second;
}

platform::ui::SavePickerOptions exportSavePickerOptions(std::string name) {
    platform::ui::SavePickerOptions options;
    // Assigning through the base reference replaces just the shared part of the options; the save
    // chooser's own fields keep their defaults until they are set below.
    static_cast<platform::ui::PickerOptions&>(options) = exportCommonOptions();
    options.nameFieldStringValue = std::move(name);
    options.isExtensionHidden = true;
    options.canSelectHiddenExtension = false;
    options.showsTagField = true;
    options.showsContentTypes = false;
    return options;
}

platform::ui::OpenPickerOptions exportFolderPickerOptions(std::shared_ptr<ExportAccessoryView> accessory) {
    platform::ui::PickerOptions common = exportCommonOptions();
    common.accessoryView = std::move(accessory);
    platform::ui::OpenPickerOptions options = platform::ui::ExportPickerOptions(std::move(common));
    options.allowsOtherFileTypes = true;
    options.resolvesAliases = true;
    options.canResolveUbiquitousConflicts = false;
    options.canDownloadUbiquitousContents = false;
    options.isAccessoryViewDisclosed = true;
    return options;
}

std::expected<void, ExportError> DocumentPickerExportPanels::presentSavePanel(const std::string& name,
                                                                              FileAnswer answer) {
    TAMSEL_TRY_OR(picker_->presentSaveLocationPanel(exportSavePickerOptions(name), std::move(answer)), pickerError);
    return {};
}

std::expected<void, ExportError> DocumentPickerExportPanels::presentFolderPanel(FolderAnswer answer) {
    auto accessory = std::make_shared<ExportAccessoryView>();
    // The closure keeps its own reference to the accessory, so the setting can still be read after
    // this method has returned.
    auto chosen = [accessory, answer = std::move(answer)](std::optional<std::vector<std::filesystem::path>> urls) {
        // No list and an empty list both answer with nothing, so front() below always has an
        // element. If several folders come back, the first one is used.
        if (!urls || urls->empty()) return answer(std::nullopt);
        // Read once, now that the chooser has closed.
        answer(FolderChoice{urls->front(), accessory->includesTimeline()});
    };
    TAMSEL_TRY_OR(picker_->presentOpenPanel(exportFolderPickerOptions(accessory), std::move(chosen)), pickerError);
    return {};
}

workspace::ExportDestination interactiveExportDestination(std::shared_ptr<platform::ui::DocumentPicker> picker) {
    return workspace::ExportDestination::interactive(std::make_shared<DocumentPickerExportPanels>(std::move(picker)));
}

}  // namespace tamsel::canvas
