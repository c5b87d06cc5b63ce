#pragma once

// Export of the media items selected on the canvas into files the user places. The page's request
// and the shell's export command both come here; the items go to the workspace's export with the
// choosers of a document picker, one file through a save chooser and several into a chosen folder.
// Failures never reach the user from here: a cancelled export is silent, anything else is logged,
// and items that failed in an export that wrote others are logged by name. Main thread only.

#include <sigc++/connection.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "canvas/bridge/page_messages.hpp"
#include "canvas/model/canvas_state_model.hpp"
#include "platform/ui/document_picker.hpp"
#include "platform/weak_self.hpp"

namespace tamsel::canvas {

class SelectionExport {
public:
    SelectionExport(PageMessages& messages, CanvasStateModel& state, std::function<WebKitWebView*()> view);
    ~SelectionExport();
    SelectionExport(const SelectionExport&) = delete;
    SelectionExport& operator=(const SelectionExport&) = delete;

    // Exports the exportable selected shapes, in selection order. Returns at once; the export runs
    // while its chooser is open and its files are written.
    void exportSelectedTolms();

    // Told of each export that wrote files, with the number of entries it wrote; the product
    // analytics event "tolmExport" (method "menu") goes here.
    std::function<void(std::size_t count, const std::string& method)> tolmExported;

    // Shows the choosers. Tests put a stand-in here.
    platform::ui::ChooserRunner chooser = platform::ui::runNativeChooser;

private:
    CanvasStateModel& state_;
    std::function<WebKitWebView*()> view_;
    std::shared_ptr<platform::ui::DocumentPicker> picker_;
    sigc::connection requested_;
    platform::WeakSelf<SelectionExport> self_{this};
};

}  // namespace tamsel::canvas
