#pragma once

// What the toolbar may read and do, as seven small handler interfaces and the one that joins them.
// The toolbar never reaches the canvas, the workspace or the generation machinery itself: every
// control ends in a requirement here, and the root view implements all of them.
//
// Everything is called on the main thread. Requirements that start long work start it themselves
// and return at once. The collection requirements are asynchronous: each returns at once and later
// calls its `done` exactly once, on the main thread, with nothing or with an error whose
// description the caller shows.
//
// Canvas state reaches the toolbar as read-only bindings: the toolbar reads them and hears their
// changes, and changes the canvas only through the handler's methods.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "canvas/model/canvas_state_model.hpp"
#include "records/media_choices.hpp"
#include "records/media_choices.hpp"
#include "platform/broadcast.hpp"
#include "platform/read_only_binding.hpp"
#include "platform/ui/window_tracking.hpp"
#include "records/api_service.hpp"
#include "records/error_value.hpp"
#include "records/ruck_operation.hpp"
#include "ui/settings/settings_tab.hpp"
#include "ui/toolbar/toolbar_action.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::ui {

template <class T>
using ReadOnlyBinding = platform::ReadOnlyBinding<T>;

class CanvasActionHandler {
public:
    virtual ~CanvasActionHandler() = default;

    virtual ReadOnlyBinding<std::optional<canvas::CanvasTool>> currentTool() const = 0;
    virtual ReadOnlyBinding<std::optional<canvas::GeoShapeType>> currentGeoShape() const = 0;
    virtual ReadOnlyBinding<std::optional<canvas::CanvasColor>> currentColor() const = 0;
    // In percent, as the canvas reports it.
    virtual ReadOnlyBinding<std::optional<int>> zoomPercentage() const = 0;
    virtual void setCanvasTool(canvas::CanvasTool tool) = 0;
    virtual void setShapeType(canvas::GeoShapeType shape) = 0;
    virtual void setColor(canvas::CanvasColor color) = 0;
    virtual void insertMedia() = 0;
    virtual ReadOnlyBinding<std::vector<canvas::Page>> canvasPages() const = 0;
    virtual ReadOnlyBinding<std::optional<std::string>> currentCanvasPageId() const = 0;
    virtual ReadOnlyBinding<bool> canCreateAdditionalCanvasPages() const = 0;
    virtual void createCanvasPage() = 0;
    virtual void selectCanvasPage(const canvas::Page& page) = 0;
    virtual void duplicateCanvasPage(const canvas::Page& page) = 0;
    virtual void deleteCanvasPage(const canvas::Page& page) = 0;
    virtual void renameCanvasPage(const canvas::Page& page, const std::string& name) = 0;
    virtual void moveCanvasPageUp(const canvas::Page& page) = 0;
    virtual void moveCanvasPageDown(const canvas::Page& page) = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual void zoomIn() = 0;
    virtual void zoomOut() = 0;
    virtual void zoomToFit() = 0;
    virtual void setZoom(unsigned percentage) = 0;
    virtual void pauseAllVideos() = 0;
    virtual void setCalloutHaloForMedia(bool enabled) = 0;
};

using CollectionActionDone = std::function<void(std::expected<void, records::ErrorValue>)>;

class CollectionActionHandler {
public:
    virtual ~CollectionActionHandler() = default;

    // Opens that collection on the canvas.
    virtual void selectCollection(const workspace::Workspace::CollectionInfo& collection,
                                  CollectionActionDone done) = 0;
    // Creates a collection and opens it.
    virtual void createCollection(const std::string& name, CollectionActionDone done) = 0;
    virtual void renameCollection(const workspace::Workspace::CollectionInfo& collection, const std::string& name,
                                  CollectionActionDone done) = 0;
    // Archives the collection.
    virtual void deleteCollection(const workspace::Workspace::CollectionInfo& collection,
                                  CollectionActionDone done) = 0;
};

class ExportActionHandler {
public:
    virtual ~ExportActionHandler() = default;

    // Whether there is something to export.
    virtual bool canExport() const = 0;
    virtual void exportSelection() = 0;
};

class GenerateRuckHandler {
public:
    virtual ~GenerateRuckHandler() = default;

    // Whether the selection holds a geo, arrow, line or draw shape (inside groups too).
    virtual bool hasGeoShapes() const = 0;
    // The operations the service offers in the toolbar.
    virtual std::unordered_set<records::RuckOperation> supportedOperations(records::APIService service) const = 0;
    virtual bool canGenerate(const records::RuckOperation& operation, records::APIService service) const = 0;
    // Starts that generation, or holds it until the AI-features consent is given.
    virtual void generate(const records::RuckOperation& operation, records::APIService service,
                          const std::optional<std::string>& modelId) = 0;
    virtual ReadOnlyBinding<bool> toggleBinding(records::ToggleOption option) const = 0;
    virtual void setToggleOption(records::ToggleOption option, bool enabled) = 0;
};

class SettingsActionHandler {
public:
    virtual ~SettingsActionHandler() = default;

    // The shared aspect-ratio, background-mode and fit settings.
    virtual records::MediaChoices& mediaChoices() const = 0;
    // Opens the settings window, on that tab when one is given.
    virtual void openSettings(std::optional<SettingsTab> tab) = 0;
    virtual void toggleSidebar() = 0;
};

// What the toolbar shows of a provider-library model.
struct CatalogueModel {
    std::string id;
    std::string name;
    bool runsOnWaveSpeed = false;
    // Whether its outputs include a video.
    bool outputsVideo = false;

    friend bool operator==(const CatalogueModel&, const CatalogueModel&) = default;
};

using ModelCatalogue = std::vector<CatalogueModel>;

class TolmsGenerateHandler {
public:
    virtual ~TolmsGenerateHandler() = default;

    // The provider library's catalogue, in its order.
    virtual const ModelCatalogue& modelCatalogue() const = 0;

    virtual bool canGenerate(const TolmsModelReference& model) const = 0;
    // Starts it, or holds it until the AI-features consent is given.
    virtual void generate(const TolmsModelReference& model) = 0;
};

class WorkspaceActionHandler {
public:
    virtual ~WorkspaceActionHandler() = default;

    // The display name of the workspace folder.
    virtual std::string workspaceName() const = 0;
    // Lets the user choose another workspace folder.
    virtual void openWorkspacePicker() = 0;
};

using WindowInteractions = platform::Broadcast<std::optional<platform::ui::WindowPoint>>;

class ToolbarActionHandler : public CanvasActionHandler,
                             public CollectionActionHandler,
                             public ExportActionHandler,
                             public GenerateRuckHandler,
                             public SettingsActionHandler,
                             public TolmsGenerateHandler,
                             public WorkspaceActionHandler {
public:
    using GenerateRuckHandler::canGenerate;
    using GenerateRuckHandler::generate;
    using TolmsGenerateHandler::canGenerate;
    using TolmsGenerateHandler::generate;

    // Clicks anywhere in the main window, and no point when it went inactive: what closes an open
    // popover.
    virtual WindowInteractions& windowInteractionDetected() = 0;

    // Turns the action into its one handler call.
    void perform(const ToolbarAction& action);
    // Whether a control that sends the action is enabled.
    bool canPerform(const ToolbarAction& action) const;
};

// The same as the members, for callers that hold the handler as a reference.
void perform(ToolbarActionHandler& handler, const ToolbarAction& action);
bool canPerform(const ToolbarActionHandler& handler, const ToolbarAction& action);

// The operations each service offers in the toolbar, as the root view answers
// GenerateRuckHandler::supportedOperations.
std::unordered_set<records::RuckOperation> supportedOperations(records::APIService service);

}  // namespace tamsel::ui
