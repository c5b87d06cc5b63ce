#pragma once

// What the main window does for its toolbar, menus and popovers: every handler requirement of the
// toolbar, over the root view's own objects. Canvas actions mirror the choice into the canvas state
// and call the page; page edits go through the coordinator's page commands; collection actions
// save the open canvas before it is left and reset the canvas state before the next one shows;
// generations wait behind the AI-features consent until it is given.
//
//   accounts::AccountCredentials credentials{services.accounts};
//   generation::GenerateEnableRule enableRule{credentials, services.userDefaults};
//   ContentViewActions actions{{
//       .coordinator = coordinator,
//       .collectionManager = collections,
//       .preferencesStore = preferences,
//       .mediaDimensionSettings = services.mediaSettings,
//       .toggles = services.toggles,
//       .generationRule = enableRule,
//       .credentials = credentials,
//       .consent = appState.aiFeatureConsentState,
//       .showSidebar = showSidebar,
//       .windowInteractionManager = interactions,
//       .generations = ContentViewActions::Generations::of(launcher),
//       .settings = &settingsController,
//       .openWorkspaceAction = [&] { ... },
//   }};
//   toolbar.setHandler(actions);
//
// Main thread. Everything given must outlive the actions. Collection requirements that are still
// running when the actions are destroyed never call their `done`.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/model/generation_rule.hpp"
#include "generation/toggle_settings.hpp"
#include "platform/logger.hpp"
#include "platform/observable.hpp"
#include "platform/weak_self.hpp"
#include "records/credential_query.hpp"
#include "tolms/models/model.hpp"
#include "ui/settings/ai_consent.hpp"
#include "ui/settings/settings_controller.hpp"
#include "ui/toolbar/toolbar_handlers.hpp"
#include "workspace/collections.hpp"

namespace tamsel::app {

// What the toolbar shows of the provider library's models, in their order.
ui::ModelCatalogue toolbarCatalogue(const std::vector<std::shared_ptr<const tolms::Model>>& models);

// The one generation held back until the AI-features consent is given.
struct PendingGeneration {
    struct Ruck {
        records::RuckOperation operation;
        records::APIService service;
        std::optional<std::string> modelId;
        friend bool operator==(const Ruck&, const Ruck&) = default;
    };
    std::variant<Ruck, ui::TolmsModelReference> request;
    friend bool operator==(const PendingGeneration&, const PendingGeneration&) = default;
};

// How storing the collection that failed to load went.
struct StoreUnloadableResult {
    enum class Kind {
        stored,
        notListed,       // no listed collection has the active slug: nothing was moved
        noLongerExists,  // its file is gone from the disk
        failed,
    };
    Kind kind = Kind::stored;
    // For `failed`: "Failed to store unloadable collection: " and the file system's error.
    std::string message;
    friend bool operator==(const StoreUnloadableResult&, const StoreUnloadableResult&) = default;
};

class ContentViewActions final : public ui::ToolbarActionHandler {
public:
    // Where started generations go; each answers why nothing started, when nothing did.
    struct Generations {
        std::function<std::expected<void, std::string>(records::RuckOperation, records::APIService,
                                                       std::optional<std::string>)>
            ruck;
        std::function<std::expected<void, std::string>(std::shared_ptr<const tolms::Model>)> tolms;

        // Through the application's launcher, which must outlive the actions.
        template <class Launcher>
        static Generations of(Launcher& launcher) {
            return {
                [&launcher](records::RuckOperation operation, records::APIService service,
                            std::optional<std::string> model) {
                    return launcher.generate(std::move(operation), service, std::move(model));
                },
                [&launcher](std::shared_ptr<const tolms::Model> model) { return launcher.generate(std::move(model)); }};
        }
    };

    struct Fields {
        // The canvas: its state, its page and its save session.
        canvas::CanvasWebView::Coordinator& coordinator;
        workspace::CollectionManager& collectionManager;
        workspace::WorkspacePreferencesStore& preferencesStore;
        clients::MediaDimensionSettings& mediaDimensionSettings;
        generation::ToggleSettings& toggles;
        // Whether an operation of a service may start on the selection.
        const canvas::GenerationRule& generationRule;
        // Whose WaveSpeed key library models run with.
        const records::CredentialQuery& credentials;
        ui::AIFeaturesConsentState& consent;
        platform::Observable<bool>& showSidebar;
        platform::ui::WindowInteractionManager& windowInteractionManager;
        Generations generations;
        // Through which the settings window opens; without one, nothing opens.
        ui::SettingsController* settings;
        // Lets the user choose another workspace folder.
        std::function<void()> openWorkspaceAction;
    };

    explicit ContentViewActions(Fields fields);
    ContentViewActions(const ContentViewActions&) = delete;
    ContentViewActions& operator=(const ContentViewActions&) = delete;

    // The generation waiting for the consent; the consent alert shows while one is held.
    platform::Observable<std::optional<PendingGeneration>> pendingGeneration{std::nullopt};
    // Runs a held generation again through its requirement (the consent alert's hand-over).
    void perform(const PendingGeneration& generation);
    using ui::ToolbarActionHandler::perform;

    // Canvas.
    ui::ReadOnlyBinding<std::optional<canvas::CanvasTool>> currentTool() const override;
    ui::ReadOnlyBinding<std::optional<canvas::GeoShapeType>> currentGeoShape() const override;
    ui::ReadOnlyBinding<std::optional<canvas::CanvasColor>> currentColor() const override;
    ui::ReadOnlyBinding<std::optional<int>> zoomPercentage() const override;
    void setCanvasTool(canvas::CanvasTool tool) override;
    void setShapeType(canvas::GeoShapeType shape) override;
    void setColor(canvas::CanvasColor color) override;
    void insertMedia() override;
    ui::ReadOnlyBinding<std::vector<canvas::Page>> canvasPages() const override;
    ui::ReadOnlyBinding<std::optional<std::string>> currentCanvasPageId() const override;
    ui::ReadOnlyBinding<bool> canCreateAdditionalCanvasPages() const override;
    void createCanvasPage() override;
    void selectCanvasPage(const canvas::Page& page) override;
    void duplicateCanvasPage(const canvas::Page& page) override;
    void deleteCanvasPage(const canvas::Page& page) override;
    // A name of white space only changes nothing.
    void renameCanvasPage(const canvas::Page& page, const std::string& name) override;
    // The first page up and the last down change nothing.
    void moveCanvasPageUp(const canvas::Page& page) override;
    void moveCanvasPageDown(const canvas::Page& page) override;
    void undo() override;
    void redo() override;
    void zoomIn() override;
    void zoomOut() override;
    // To the selection when there is one, else to every shape.
    void zoomToFit() override;
    void setZoom(unsigned percentage) override;
    void pauseAllVideos() override;
    void setCalloutHaloForMedia(bool enabled) override;

    // Collections. Leaving the open collection first saves its canvas; when that save fails the
    // collection stays open and `done` says so. While the canvas is loading, or after its load
    // failed, the page does not hold the collection, and nothing is saved.
    void selectCollection(const workspace::CollectionInfo& collection, ui::CollectionActionDone done) override;
    void createCollection(const std::string& name, ui::CollectionActionDone done) override;
    void renameCollection(const workspace::CollectionInfo& collection, const std::string& name,
                          ui::CollectionActionDone done) override;
    void deleteCollection(const workspace::CollectionInfo& collection, ui::CollectionActionDone done) override;

    // A collection whose canvas failed to load: its file moved into the workspace's "unloadable"
    // folder, so that the person can go on and the file is kept for a later version.
    void storeUnloadableCollection(std::function<void(StoreUnloadableResult)> done);
    // Leaves the failure: the canvas takes input again, the collections are listed again and, when
    // the same collection is still the active one, its canvas loads afresh in a new session.
    void dismissLoadFailure();

    // Export.
    bool canExport() const override;
    void exportSelection() override;

    // Generation.
    bool hasGeoShapes() const override;
    std::unordered_set<records::RuckOperation> supportedOperations(records::APIService service) const override;
    bool canGenerate(const records::RuckOperation& operation, records::APIService service) const override;
    void generate(const records::RuckOperation& operation, records::APIService service,
                  const std::optional<std::string>& modelId) override;
    ui::ReadOnlyBinding<bool> toggleBinding(records::ToggleOption option) const override;
    void setToggleOption(records::ToggleOption option, bool enabled) override;
    const ui::ModelCatalogue& modelCatalogue() const override;
    bool canGenerate(const ui::TolmsModelReference& model) const override;
    void generate(const ui::TolmsModelReference& model) override;

    // Settings.
    records::MediaChoices& mediaChoices() const override;
    void openSettings(std::optional<ui::SettingsTab> tab) override;
    void toggleSidebar() override;

    // Workspace.
    std::string workspaceName() const override;
    void openWorkspacePicker() override;

    ui::WindowInteractions& windowInteractionDetected() override;

    // Empties what the canvas state mirrors of the page, before another collection shows. The
    // colour, the playback mode, the counts and the load flags stay.
    static void resetCanvasState(canvas::CanvasStateModel& state);

    // The text of the error that keeps a collection open when its canvas could not be saved.
    static constexpr std::string_view kSaveBeforeLeavingFailed =
        "The canvas could not be saved, so the collection stays open. Check that the workspace folder can be "
        "written to, then try again.";

private:
    using Result = std::expected<void, records::ErrorValue>;

    canvas::CanvasStateModel& state() const { return fields_.coordinator.canvasState(); }
    void moveCanvasPage(const canvas::Page& page, int offset);
    // Gives the canvas the keyboard, after a page switch chosen from the toolbar.
    void focusCanvas() const;
    // Saves the open canvas as on leaving it; `then` gets whether the collection may be left.
    void saveBeforeLeaving(std::function<void(Result)> then);
    // Marks the open collection as being left until `done` has been told how the action ended (the
    // next collection's load has begun by then, or the collection stays).
    ui::CollectionActionDone leaving(ui::CollectionActionDone done);
    // Makes the collection the active one; a new slug starts the canvas session that loads it.
    void activate(const std::string& slug);
    void startRuck(records::RuckOperation operation, records::APIService service, std::optional<std::string> modelId);
    void startTolms(std::shared_ptr<const tolms::Model> model);

    Fields fields_;
    platform::Logger logger_;
    // What the collections and the save answer later reaches the actions only while they live.
    platform::WeakSelf<ContentViewActions> alive_{this};
};

}  // namespace tamsel::app
