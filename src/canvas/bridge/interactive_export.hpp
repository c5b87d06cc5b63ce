#pragma once

// The interactive side of exporting items: the choosers of a document picker, set up for exporting
// one file or several into a folder, and the folder chooser's accessory with its timeline check box.
// The export itself (reading, naming, writing, the timeline) lives in workspace/item_export.hpp.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/document_picker.hpp"
#include "workspace/item_export.hpp"

namespace tamsel::canvas {

// The folder chooser's accessory: one check box, unchecked when made. The chooser shows it as a
// choice; the picker hands back the user's setting when the chooser is confirmed.
class ExportAccessoryView : public platform::ui::PickerAccessory {
public:
    static constexpr const char* kIncludeTimelineChoiceId = "includeTimeline";

    ExportAccessoryView();

    bool includesTimeline() const { return includeTimelineCheckbox.selected == "true"; }

    std::vector<platform::ui::PickerChoice> choices() const override { return {includeTimelineCheckbox}; }
    void choicesConfirmed(const std::map<std::string, std::string>& values) override;

    platform::ui::PickerChoice includeTimelineCheckbox;
};

// The save chooser for one item, proposing `name`.
platform::ui::SavePickerOptions exportSavePickerOptions(std::string name);
// The folder chooser for several items, with `accessory` below it.
platform::ui::OpenPickerOptions exportFolderPickerOptions(std::shared_ptr<ExportAccessoryView> accessory);

// The export's choosers on a document picker. The picker's refusals (busy, window gone) come back as
// documentPicker errors with the picker's own description.
class DocumentPickerExportPanels : public workspace::ExportPanels {
public:
    explicit DocumentPickerExportPanels(std::shared_ptr<platform::ui::DocumentPicker> picker)
        : picker_(std::move(picker)) {}

    [[nodiscard]] std::expected<void, workspace::ExportError> presentSavePanel(const std::string& name,
                                                                               FileAnswer answer) override;
    // A new accessory every time, so the check box starts unchecked at every export.
    [[nodiscard]] std::expected<void, workspace::ExportError> presentFolderPanel(FolderAnswer answer) override;

private:
    std::shared_ptr<platform::ui::DocumentPicker> picker_;
};

workspace::ExportDestination interactiveExportDestination(std::shared_ptr<platform::ui::DocumentPicker> picker);

}  // namespace tamsel::canvas
