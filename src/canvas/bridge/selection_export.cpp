#include "canvas/bridge/selection_export.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <vector>

#include "canvas/bridge/interactive_export.hpp"
#include "canvas/model/shape_tolm.hpp"
#include "platform/logger.hpp"
#include "platform/ui/window_tracking.hpp"
#include "workspace/item_export.hpp"

namespace tamsel::canvas {
namespace {

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "CanvasWebView.Coordinator"};
    return instance;
}

}  // namespace

SelectionExport::SelectionExport(PageMessages& messages, CanvasStateModel& state, std::function<WebKitWebView*()> view)
    : state_(state), view_(std::move(view)) {
    requested_ = messages.exportRequested.connect([this] { exportSelectedTolms(); });
}

SelectionExport::~SelectionExport() {
    requested_.disconnect();
}

void SelectionExport::exportSelectedTolms() {
    std::vector<records::Tolm> tolms = makeTolms(state_.selectedShapesForExport());
    // One picker at a time: a second request while a chooser is open is refused by that picker.
    if (!picker_ || !picker_->inProgress()) {
        picker_ = platform::ui::DocumentPicker::create(platform::ui::windowOf(view_ ? GTK_WIDGET(view_()) : nullptr),
                                                       chooser);
    }
    if (tolms.empty()) {
        logger().error("Failed to export tolms: document picker not available");
        return;
    }
    workspace::exportTolms(
        std::move(tolms), interactiveExportDestination(picker_),
        [weak = self_.weak()](std::expected<workspace::ExportResult, workspace::ExportError> result) {
            if (!result) {
                if (result.error().kind() == workspace::ExportError::Kind::cancelled) return;
                logger().error("Export failed: " + result.error().message());
                return;
            }
            if (!result->failed.empty()) logger().error("Export incomplete: " + result->failureSummary());
            // The failures above are logged even when the export's part is gone.
            SelectionExport* self = weak.get();
            if (self != nullptr && self->tolmExported) self->tolmExported(result->written.size(), "menu");
        });
}

}  // namespace tamsel::canvas
