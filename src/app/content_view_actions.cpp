/*
 * Turns toolbar and menu requests into work on the canvas: reads are bindings over the
 * coordinator's canvas state, simple commands go over its channel to the page, and page edits go
 * to its page commands. Setting a tool, shape, colour or zoom writes the state first and then
 * tells the page, so whatever reads the state sees the choice at once. Creating or selecting a
 * page also moves the keyboard to the web view. Settings, sidebar and workspace requests use the
 * other objects in the fields.
 */
#include "app/content_view_actions.hpp"

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/unicode.hpp"
#include "tolms/models/model_registry.hpp"

namespace tamsel::app {

namespace functions = canvas::page::functions;

ContentViewActions::ContentViewActions(Fields fields)
    : fields_(std::move(fields)), logger_(platform::Logger::defaultSubsystem("com.example.Kivoden"), "ContentView") {}

// Canvas

ui::ReadOnlyBinding<std::optional<canvas::CanvasTool>> ContentViewActions::currentTool() const {
    return ui::ReadOnlyBinding<std::optional<canvas::CanvasTool>>(state().currentTool);
}

ui::ReadOnlyBinding<std::optional<canvas::GeoShapeType>> ContentViewActions::currentGeoShape() const {
    return ui::ReadOnlyBinding<std::optional<canvas::GeoShapeType>>(state().currentGeoShape);
}

ui::ReadOnlyBinding<std::optional<canvas::CanvasColor>> ContentViewActions::currentColor() const {
    return ui::ReadOnlyBinding<std::optional<canvas::CanvasColor>>(state().currentColor);
}

ui::ReadOnlyBinding<std::optional<int>> ContentViewActions::zoomPercentage() const {
    return ui::ReadOnlyBinding<std::optional<int>>(state().zoomPercentage);
}

void ContentViewActions::setCanvasTool(canvas::CanvasTool tool) {
    state().currentTool.set(tool);
    fields_.coordinator.channel().call<functions::TldrawSetTool>({.tool = std::string(canvas::rawValue(tool))});
}

// Records the shape alone: the state's current tool stays as it was, since choosing a tool is
// setCanvasTool's work.
void ContentViewActions::setShapeType(canvas::GeoShapeType shape) {
    state().currentGeoShape.set(shape);
    fields_.coordinator.channel().call<functions::TldrawSetGeoShape>({.geo = std::string(canvas::rawValue(shape))});
}

void ContentViewActions::setColor(canvas::CanvasColor color) {
    state().currentColor.set(color);
    // Also when the colour is current already: the selected shapes take it.
    fields_.coordinator.channel().call<functions::TldrawSetColor>({.color = std::string(canvas::rawValue(color))});
}

void ContentViewActions::insertMedia() {
    fields_.coordinator.mediaInsertion().insertMedia();
}

ui::ReadOnlyBinding<std::vector<canvas::Page>> ContentViewActions::canvasPages() const {
    return ui::ReadOnlyBinding<std::vector<canvas::Page>>(state().canvasPages);
}

ui::ReadOnlyBinding<std::optional<std::string>> ContentViewActions::currentCanvasPageId() const {
    return ui::ReadOnlyBinding<std::optional<std::string>>(state().currentCanvasPageId);
}

ui::ReadOnlyBinding<bool> ContentViewActions::canCreateAdditionalCanvasPages() const {
    return ui::ReadOnlyBinding<bool>(state().canCreateAdditionalCanvasPages);
}

void ContentViewActions::createCanvasPage() {
    fields_.coordinator.pageCommands().createCanvasPage(std::nullopt);
    focusCanvas();
}

void ContentViewActions::selectCanvasPage(const canvas::Page& page) {
    fields_.coordinator.pageCommands().selectCanvasPage(page.id);
    focusCanvas();
}

void ContentViewActions::focusCanvas() const {
    // The page menu's button keeps the keyboard after its popover closed, and Paste goes to the
    // canvas only while the canvas has it: what comes next is for the page just shown.
    if (WebKitWebView* view = fields_.coordinator.webView()) gtk_widget_grab_focus(GTK_WIDGET(view));
}

void ContentViewActions::duplicateCanvasPage(const canvas::Page& page) {
    fields_.coordinator.pageCommands().duplicateCanvasPage(page.id);
}

void ContentViewActions::deleteCanvasPage(const canvas::Page& page) {
    fields_.coordinator.pageCommands().deleteCanvasPage(page.id);
}

// The page commands get the trimmed name: "  Plan " is sent as "Plan".
void ContentViewActions::renameCanvasPage(const canvas::Page& page, const std::string& name) {
    const std::string trimmed(platform::trimmedWhitespace(name));
    if (trimmed.empty()) return;
    fields_.coordinator.pageCommands().renameCanvasPage(page.id, trimmed);
}

void ContentViewActions::moveCanvasPageUp(const canvas::Page& page) {
    moveCanvasPage(page, -1);
}

void ContentViewActions::moveCanvasPageDown(const canvas::Page& page) {
    moveCanvasPage(page, +1);
}

void ContentViewActions::moveCanvasPage(const canvas::Page& page, int offset) {
    // The size is made signed before the subtraction: an empty list gives -1, where unsigned
    // arithmetic would wrap to a huge number.
    const auto last = static_cast<std::int64_t>(state().canvasPages.get().size()) - 1;
    // With three pages last is 2. Moving the page at index 2 down gives min(2, 3) = 2, its own
    // place, so nothing is sent; moving it up gives min(2, 1) = 1.
    std::int64_t target = std::min(last, page.index + offset);
    // A negative target comes from moving the first page up (0 - 1 = -1), which ends here, or from
    // an empty list, where last is -1 and a page with another index is sent to position 0.
    if (target < 0) {
        if (page.index == 0) return;
        target = 0;
    } else if (target == page.index) {
        return;
    }
    // The page takes that position among the pages.
    fields_.coordinator.pageCommands().moveCanvasPage(page.id, target);
}

void ContentViewActions::undo() {
    fields_.coordinator.channel().call<functions::TldrawUndo>({});
}

void ContentViewActions::redo() {
    fields_.coordinator.channel().call<functions::TldrawRedo>({});
}

// Unlike setZoom, the stepwise and fitting zooms write no percentage into the state here, since
// the page works out the result.
void ContentViewActions::zoomIn() {
    fields_.coordinator.channel().call<functions::TldrawZoomIn>({});
}

void ContentViewActions::zoomOut() {
    fields_.coordinator.channel().call<functions::TldrawZoomOut>({});
}

void ContentViewActions::zoomToFit() {
    // The choice rests on the selection mirrored in the state, the same one canExport reads; the
    // page is not asked.
    if (state().selectedShapes().empty()) {
        fields_.coordinator.channel().call<functions::TldrawZoomToFit>({});
    } else {
        fields_.coordinator.channel().call<functions::TldrawZoomToSelection>({});
    }
}

// A request for 3000000000 is held as 2147483647, the largest 32-bit int; a bare cast would make
// it negative.
void ContentViewActions::setZoom(unsigned percentage) {
    // The page clamps to its zoom range; a percentage beyond what the state holds is clamped here
    // first, never wrapped.
    const int percent = static_cast<int>(std::min<unsigned>(percentage, static_cast<unsigned>(INT_MAX)));
    state().zoomPercentage.set(percent);
    fields_.coordinator.pageCommands().setZoom(percent);
}

void ContentViewActions::pauseAllVideos() {
    fields_.coordinator.channel().call<functions::KivoPauseAllVideos>({});
}

void ContentViewActions::setCalloutHaloForMedia(bool enabled) {
    fields_.coordinator.channel().call<functions::KivoSetCalloutHaloForMedia>({.enabled = enabled});
}

// Static, so it works on the state it is given and needs no actions object. Emptying the selection
// also makes canExport answer false and zoomToFit choose every shape.
// canCreateAdditionalCanvasPages is not touched and keeps its last value.
void ContentViewActions::resetCanvasState(canvas::CanvasStateModel& state) {
    state.isEditorReady.set(false);
    state.isCanvasDirty.set(false);
    state.setSelectedShapes({});
    state.selectionBounds.set(std::nullopt);
    state.placeholderOffsetIndex.set(0);
    state.currentTool.set(std::nullopt);
    state.currentGeoShape.set(std::nullopt);
    state.zoomPercentage.set(std::nullopt);
    state.canvasPages.set({});
    state.currentCanvasPageId.set(std::nullopt);
}

// Export

bool ContentViewActions::canExport() const {
    return !state().selectedShapes().empty();
}

void ContentViewActions::exportSelection() {
    fields_.coordinator.selectionExport().exportSelectedTolms();
}

// Settings

records::MediaChoices& ContentViewActions::mediaChoices() const {
    return fields_.mediaDimensionSettings;
}

void ContentViewActions::openSettings(std::optional<ui::SettingsTab> tab) {
    if (fields_.settings == nullptr) return;
    // Without a tab the window shows whatever page it shows.
    if (tab) fields_.settings->link().set(ui::SettingsState{.tab = *tab, .coupon = std::nullopt});
    // Presented after the link is set, so the requested tab is already in place when the window is
    // asked to show.
    fields_.settings->presentSettings();
}

void ContentViewActions::toggleSidebar() {
    fields_.showSidebar.set(!fields_.showSidebar.get());
}

// Workspace

std::string ContentViewActions::workspaceName() const {
    // For "/data/Work/" filename() is empty, so the parent path "/data/Work" is taken and gives
    // "Work"; "/data/Work" gives it directly. A bare "/" yields an empty name.
    const auto& folder = fields_.preferencesStore.workspace().get().folderURL;
    // A folder written with a trailing separator still has its own name.
    return (folder.has_filename() ? folder.filename() : folder.parent_path().filename()).string();
}

void ContentViewActions::openWorkspacePicker() {
    // Calling an empty std::function throws, so an action that was not given is passed over.
    if (fields_.openWorkspaceAction) fields_.openWorkspaceAction();
}

ui::WindowInteractions& ContentViewActions::windowInteractionDetected() {
    return fields_.windowInteractionManager.interactionDetected;
}

}  // namespace tamsel::app
