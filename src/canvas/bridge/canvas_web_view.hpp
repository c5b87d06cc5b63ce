#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "canvas/bridge/canvas_analytics.hpp"
#include "canvas/bridge/canvas_paste.hpp"
#include "canvas/bridge/canvas_save_session.hpp"
#include "canvas/bridge/file_drop.hpp"
#include "canvas/bridge/generation_presenter.hpp"
#include "canvas/bridge/key_forwarding.hpp"
#include "canvas/bridge/media_insertion.hpp"
#include "canvas/bridge/page_assets.hpp"
#include "canvas/bridge/page_channel.hpp"
#include "canvas/bridge/page_commands.hpp"
#include "canvas/bridge/page_messages.hpp"
#include "canvas/bridge/placeholder_reconciliation.hpp"
#include "canvas/bridge/selection_export.hpp"
#include "canvas/bridge/selection_screenshot.hpp"
#include "canvas/model/canvas_state_model.hpp"
#include "canvas/model/provenance.hpp"
#include "jobs/ruck_ui_coordinator.hpp"
#include "platform/notification_center.hpp"
#include "platform/ui/document_picker.hpp"
#include "platform/weak_self.hpp"
#include "records/generation_context.hpp"
#include "records/in_progress_rucks.hpp"
#include "records/tolm.hpp"
#include "workspace/local_asset_server.hpp"
#include "workspace/workspace.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitDownload WebKitDownload;

namespace tamsel::canvas {

inline constexpr std::string_view kCanvasPageUrl = "app-bundle://app/index.html";

// The view that shows the canvas. Each canvas session builds a fresh web view; the coordinator
// behind it lives as long as the application.
class CanvasWebView {
public:
    // The single long-lived native object behind the canvas. It owns the page channel, through which
    // every message from the page arrives and every call of the page goes; each feature of the
    // canvas is a part of its own that the coordinator composes and that subscribes to messages and
    // makes calls through the channel.
    class Coordinator : public jobs::ScreenshotCapable {
    public:
        // Over what the canvas shares with the rest of its workspace's session: the loopback server
        // that serves the workspace's files to the page, the table of jobs in progress, where its
        // analytics events go and the notification center it posts on. All must outlive the
        // coordinator.
        Coordinator(workspace::LocalAssetServer& assets, records::InProgressRuckTracker& inProgress,
                    CanvasAnalytics& analytics, platform::NotificationCenter& notifications);
        ~Coordinator() override;
        Coordinator(const Coordinator&) = delete;
        Coordinator& operator=(const Coordinator&) = delete;

        WebKitWebView* webView() const { return channel_.webView(); }
        // Setting a web view makes the coordinator its delegate and the page channel's target;
        // setting none leaves the old one alone.
        void setWebView(WebKitWebView* webView);

        // Detaches a web view: stops loading, removes the message handlers and this coordinator's
        // callbacks, and forgets it if it is the current one.
        void tearDown(WebKitWebView* webView);

        // Messages from the page and calls of its functions. Main thread only.
        PageChannel& channel() { return channel_; }
        // What the page reports of its editor; made with the coordinator, once per run.
        CanvasStateModel& canvasState() { return canvasState_; }
        // The page's reports, and the hooks through which saving, loading, assets and export hear them.
        PageMessages& pageMessages() { return pageMessages_; }
        // The editor's pages and zoom.
        PageCommands& pageCommands() { return pageCommands_; }

        // Loads the active collection's canvas when the editor is ready and saves it after edits.
        CanvasSaveSession& saveSession() { return saveSession_; }

        // Media chosen in the open chooser, dropped or pasted, imported into the assets and placed.
        MediaInsertion& mediaInsertion() { return mediaInsertion_; }
        // The Paste command's road onto the canvas; it declines what the web view pastes itself.
        CanvasPaste& canvasPaste() { return canvasPaste_; }
        // Paste onto the canvas, outside any text: what the clipboard holds that the canvas pastes
        // itself, else the web view's own paste. The page asks for it when Paste is pressed there.
        // While a collection is left or loads, the paste waits and goes onto the one shown next.
        void pasteOntoCanvas();
        // Export of the selected items into files the user places.
        SelectionExport& selectionExport() { return selectionExport_; }
        // The keyboard's road into the page, in order with the pointer, and the modifier keys of the
        // provenance view.
        KeyForwarding& keyForwarding() { return keyForwarding_; }
        // Files dropped on the web view.
        FileDrop& fileDrop() { return fileDrop_; }
        // The modifier keys now: stored, and the provenance mode sent when either changed.
        void modifierKeysChanged(bool controlDown, bool optionDown);

        // Called by the web view's callbacks.
        void webContentProcessDidTerminate(WebKitWebView* webView);
        // The view starts loading the canvas page.
        void pageLoadStarted(WebKitWebView* webView);

        // Web links the page opens, as links or as new windows, go to the user's browser; a launch
        // that fails is logged and shown in an alert on the view's window.
        void openLink(WebKitWebView* webView, const std::string& uri);
        // Asks where a download the page started goes; a cancelled or failed chooser cancels it, so
        // nothing is written that the user did not place.
        void saveDownload(WebKitWebView* webView, WebKitDownload* download, const std::string& suggestedName);

        // Opens `uri` in the user's browser and calls back on the main thread with the failure, or
        // nothing once it opened. Tests put a stand-in here.
        using LinkOpener =
            std::function<void(const std::string& uri, std::function<void(std::optional<std::string> failure)> done)>;
        LinkOpener openInBrowser;
        // Shows the save chooser for downloads. Tests put a stand-in here.
        platform::ui::ChooserRunner downloadChooser = platform::ui::runNativeChooser;

        // The server the page reaches the workspace's files on.
        workspace::LocalAssetServer& assetServer() const { return assets_; }

        // The workspace whose job folders provenance is rebuilt from.
        const std::optional<workspace::Workspace>& workspace() const { return workspace_; }
        void setWorkspace(workspace::Workspace workspace) { workspace_ = std::move(workspace); }

        // Provenance: which item came from which. Main thread only.

        // The record of each generated shape, by shape id, and the graph over item ids.
        const ProvenanceState::Records& tolms() const { return provenance_.tolms(); }
        const Provenance& provenance() const { return provenance_.provenance(); }
        // Follow the modifier keys over the canvas; whoever changes them calls sendProvenanceMode().
        bool controlKeyIsDown = false;
        bool optionKeyIsDown = false;

        // Rebuilds the records and the graph from a collection's snapshot text and the job manifests
        // of the workspace, off the main thread, then replaces both and sends them to the page. A text
        // that is no snapshot is logged and changes nothing. `done` runs on the main thread after the
        // state was set (or left alone), unless the coordinator is gone by then.
        void rebuildProvenance(std::string snapshotText, std::function<void()> done = {});
        // Adds the record of a result placed as shape `shapeId` and its job's edges, and sends the
        // whole state.
        void recordProvenance(const std::string& shapeId, const records::Tolm& tolm,
                              const records::GenerationContext& context);
        // Tells the page which provenance view the modifier keys ask for.
        void sendProvenanceMode();
        // Sends the records and the graph.
        void sendProvenanceData();

        // Running jobs' placeholders and their results. Main thread only.
        GenerationPresenter& generation() { return generation_; }
        // The picture of the selection that screenshot jobs are handed.
        void captureSelectionSnapshot(std::function<void(std::optional<jobs::SelectionSnapshotImage>)> done) override;
        // The picture of the selection that screenshot jobs take.
        SelectionScreenshot& selectionScreenshot() { return selectionScreenshot_; }

        // After each load: its statistics, and the placeholders of jobs that ended meanwhile.
        PlaceholderReconciliation& placeholderReconciliation() { return reconciliation_; }

        // Assets the page holds as data URLs, video hydration and posters, and copies to the clipboard.
        PageAssets& pageAssets() { return pageAssets_; }

    private:
        friend class CanvasWebView;
        workspace::LocalAssetServer& assets_;
        records::InProgressRuckTracker& inProgress_;
        CanvasAnalytics& analytics_;
        platform::NotificationCenter& notifications_;
        PageChannel channel_;
        CanvasStateModel canvasState_;
        PageMessages pageMessages_{channel_, canvasState_};
        PageCommands pageCommands_{channel_, canvasState_};
        CanvasSaveSession saveSession_{channel_, pageMessages_, canvasState_, pageCommands_, assets_, analytics_};
        SelectionScreenshot selectionScreenshot_{channel_, canvasState_};
        MediaInsertion mediaInsertion_{channel_, assets_, [this] { return workspace_; }};
        CanvasPaste canvasPaste_{channel_, mediaInsertion_, assets_, [this] { return workspace_; }};
        SelectionExport selectionExport_{pageMessages_, canvasState_, [this] { return channel_.webView(); }};
        KeyForwarding keyForwarding_{channel_,
                                     [this](bool control, bool option) { modifierKeysChanged(control, option); }};
        FileDrop fileDrop_{mediaInsertion_};
        std::optional<workspace::Workspace> workspace_;
        ProvenanceState provenance_;
        GenerationPresenter generation_;
        PlaceholderReconciliation reconciliation_{
            channel_, saveSession_, generation_,
            [this](const std::string& shapeId, const records::Tolm& tolm, const records::GenerationContext& context) {
                recordProvenance(shapeId, tolm, context);
            },
            analytics_};
        PageAssets pageAssets_{channel_, pageMessages_, canvasState_, assets_, [this] { return workspace_; }};
        // Kept for the whole run: a job's manifest is read once. Shared with rebuilds still running.
        std::shared_ptr<InteractionManifestCache> manifestCache_ = std::make_shared<InteractionManifestCache>();
        sigc::connection pasteRequests_;
        sigc::connection loadEnds_;
        sigc::connection leaveEnds_;
        // A paste asked for while a collection is left or loads; it goes onto the collection shown
        // next.
        bool pasteWaiting_ = false;
        bool isBetweenCollections() const {
            return canvasState_.isLeavingCollection.get() || canvasState_.isLoadingSnapshot.get();
        }
        // The chooser of the download being placed; one at a time.
        std::shared_ptr<platform::ui::DocumentPicker> downloadPicker_;
        // The view whose page the save session ended because its load hung, until its termination
        // is heard.
        WebKitWebView* endedOnPurpose_ = nullptr;
        // Handlers registered on web views hold this token weakly, so messages that arrive after the
        // coordinator is gone are dropped.
        platform::WeakSelf<Coordinator> self_;
    };

    CanvasWebView(WebKitWebContext* context, Coordinator& coordinator);

    // Builds the web view (configuration, message handlers, delegates) and hands it to the coordinator.
    WebKitWebView* makeView();
    // Loads the page unless the web view already shows exactly the page's URL.
    void updateView(WebKitWebView* webView);
    void dismantleView(WebKitWebView* webView);

private:
    WebKitWebContext* context_;
    Coordinator& coordinator_;
};

}  // namespace tamsel::canvas
