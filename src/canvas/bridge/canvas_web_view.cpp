#include "canvas/bridge/canvas_web_view.hpp"

#include <gio/gio.h>

#include <gtk/gtk.h>
#include <webkit/webkit.h>
#include <filesystem>
#include <utility>

#include "platform/background.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/notification_center.hpp"
#include "platform/ui/close_request.hpp"
#include "platform/ui/window_tracking.hpp"

namespace tamsel::canvas {
namespace {

const platform::Logger& viewLogger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "CanvasWebView"};
    return instance;
}
const platform::Logger& coordinatorLogger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "CanvasWebView.Coordinator"};
    return instance;
}

constexpr const char* kBindingKey = "tamsel-canvas-binding";

// What each web view's callbacks carry: the coordinator (weakly) and the view itself. Downloads are
// announced by the network session, which outlives the view, so the binding holds the session and
// leaves it again when the binding goes.
struct ViewBinding {
    platform::WeakRef<CanvasWebView::Coordinator> coordinator;
    WebKitWebView* view;
    WebKitNetworkSession* session = nullptr;

    ViewBinding(platform::WeakRef<CanvasWebView::Coordinator> coordinator, WebKitWebView* view)
        : coordinator(std::move(coordinator)), view(view) {}
    ~ViewBinding() {
        if (session == nullptr) return;
        g_signal_handlers_disconnect_by_data(session, this);
        g_object_unref(session);
    }
    ViewBinding(const ViewBinding&) = delete;
    ViewBinding& operator=(const ViewBinding&) = delete;

    CanvasWebView::Coordinator* target() const { return coordinator.get(); }
};

bool hasPrefix(const char* text, std::string_view prefix) {
    return text != nullptr && std::string_view(text).starts_with(prefix);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) coordinatorLogger().info("WebView didFinish navigation");
    // A new document will not settle what the old one was handed. (The save session watches the
    // page from where its load is asked for: a web process held back never gets this far.)
    if (event == WEBKIT_LOAD_STARTED) {
        if (auto* coordinator = static_cast<ViewBinding*>(data)->target()) coordinator->keyForwarding().pageGone();
    }
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer) {
    const std::string message = error != nullptr ? error->message : "unknown error";
    if (event == WEBKIT_LOAD_STARTED) {
        coordinatorLogger().error("WebView didFailProvisionalNavigation with error: " + message +
                                  " for URL: " + (uri != nullptr ? uri : "no URL"));
    } else {
        coordinatorLogger().error("WebView didFail navigation with error: " + message);
    }
    return FALSE;
}

void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* binding = static_cast<ViewBinding*>(data);
    if (auto* coordinator = binding->target()) coordinator->webContentProcessDidTerminate(view);
}

bool isWebLink(const char* uri) {
    return hasPrefix(uri, "https://") || hasPrefix(uri, "http://");
}

// The canvas stays on its own page: links to the web open in the user's browser, and anything
// else that would replace the page is refused.
gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool own = hasPrefix(uri, "app-bundle:") || hasPrefix(uri, "about:blank") || hasPrefix(uri, "about:srcdoc") ||
                     hasPrefix(uri, "blob:") || hasPrefix(uri, "data:");
    if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Only a link the user follows leaves for the browser. A frame of the document (an embedded
    // video, say) loads its page by itself as the canvas draws it, often while a call from native
    // code, which counts as a gesture, is under way: it stays empty instead of opening a browser
    // page for every such frame of every document loaded.
    const bool followsLink =
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (isWebLink(uri) && followsLink && webkit_navigation_action_is_user_gesture(action)) {
        if (auto* coordinator = static_cast<ViewBinding*>(data)->target()) coordinator->openLink(view, uri);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// window.open asks for a new web view. The canvas never makes one: a web address goes to the
// browser like a link, anything else is dropped.
GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (isWebLink(uri) && webkit_navigation_action_is_user_gesture(action)) {
        if (auto* coordinator = static_cast<ViewBinding*>(data)->target()) coordinator->openLink(view, uri);
    } else {
        coordinatorLogger().error(std::string("Refused to open a window for: ") + (uri != nullptr ? uri : "no URL"));
    }
    return nullptr;
}

void launchInDefaultBrowser(const std::string& uri, std::function<void(std::optional<std::string>)> done) {
    using Done = std::function<void(std::optional<std::string>)>;
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GError* error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &error)) {
                (*done)(std::nullopt);
                return;
            }
            const std::string message = error != nullptr ? error->message : "unknown error";
            g_clear_error(&error);
            (*done)(message);
        },
        new Done(std::move(done)));
}

void showLinkFailure(WebKitWebView* view, const std::string& uri, const std::string& message) {
    GtkWidget* alert = gtk_message_dialog_new(
        platform::ui::windowOf(GTK_WIDGET(view)),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_ERROR,
        GTK_BUTTONS_CLOSE, "%s", "The link could not be opened in your browser.");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s\n\n%s", uri.c_str(), message.c_str());
    platform::ui::answerCloseRequest(GTK_WINDOW(alert),
                                     [alert] { gtk_dialog_response(GTK_DIALOG(alert), GTK_RESPONSE_CLOSE); });
    g_signal_connect(alert, "response",
                     G_CALLBACK(+[](GtkDialog* dialog, int, gpointer) { gtk_window_destroy(GTK_WINDOW(dialog)); }),
                     nullptr);
    gtk_window_present(GTK_WINDOW(alert));
}

void onDownloadFailed(WebKitDownload*, GError* error, gpointer) {
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
    coordinatorLogger().error(std::string("Download failed: ") + (error != nullptr ? error->message : "unknown error"));
}

// What a download's decision needs; the download may outlive the view that started it.
struct DownloadClosure {
    platform::WeakRef<CanvasWebView::Coordinator> coordinator;
    GWeakRef view;

    DownloadClosure(platform::WeakRef<CanvasWebView::Coordinator> coordinator, WebKitWebView* webView)
        : coordinator(std::move(coordinator)) {
        g_weak_ref_init(&view, webView);
    }
    ~DownloadClosure() { g_weak_ref_clear(&view); }
    DownloadClosure(const DownloadClosure&) = delete;
    DownloadClosure& operator=(const DownloadClosure&) = delete;
};

gboolean onDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer data) {
    auto* closure = static_cast<DownloadClosure*>(data);
    CanvasWebView::Coordinator* coordinator = closure->coordinator.get();
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&closure->view));
    if (coordinator != nullptr && view != nullptr) {
        coordinator->saveDownload(view, download, suggestedName != nullptr ? suggestedName : "");
    } else {
        webkit_download_cancel(download);
    }
    if (view != nullptr) g_object_unref(view);
    // Handled either way: WebKit's own choice would be a file in the user's folders.
    return TRUE;
}

void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
    auto* binding = static_cast<ViewBinding*>(data);
    if (webkit_download_get_web_view(download) != binding->view) return;
    g_signal_connect_data(
        download, "decide-destination", G_CALLBACK(onDecideDestination),
        new DownloadClosure(binding->coordinator, binding->view),
        [](gpointer closure, GClosure*) { delete static_cast<DownloadClosure*>(closure); }, GConnectFlags{});
    g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), nullptr);
}

}  // namespace

CanvasWebView::Coordinator::Coordinator(workspace::LocalAssetServer& assets, records::InProgressRuckTracker& inProgress,
                                        CanvasAnalytics& analytics, platform::NotificationCenter& notifications)
    : openInBrowser(launchInDefaultBrowser),
      assets_(assets),
      inProgress_(inProgress),
      analytics_(analytics),
      notifications_(notifications),
      generation_(
          channel_, assets_, inProgress_, [this] { return workspace_; },
          [this](const std::string& shapeId, const records::Tolm& tolm, const records::GenerationContext& context) {
              recordProvenance(shapeId, tolm, context);
          }),
      self_(this) {
    // The page sees a loaded document only after its provenance is known.
    saveSession_.beforeSend = [this](std::string text, std::function<void()> then) {
        rebuildProvenance(std::move(text), std::move(then));
    };
    saveSession_.pageAddress = std::string(kCanvasPageUrl);
    saveSession_.endHungPage = [this](WebKitWebView* view) {
        endedOnPurpose_ = view;
        webkit_web_view_terminate_web_process(view);
    };
    pasteRequests_ = channel_.subscribe<page::messages::PasteRequested>([this](const auto&) { pasteOntoCanvas(); });
    const auto pasteWhenSettled = [this](bool busy) {
        if (busy || !pasteWaiting_ || isBetweenCollections()) return;
        pasteWaiting_ = false;
        // A collection that did not open says so in its own alert; the paste had nowhere to go.
        if (canvasState_.loadSnapshotFailed.get()) {
            coordinatorLogger().error("📋 The paste asked for during the load is dropped: the collection did not open");
            return;
        }
        pasteOntoCanvas();
    };
    loadEnds_ = canvasState_.isLoadingSnapshot.changed().connect(pasteWhenSettled);
    leaveEnds_ = canvasState_.isLeavingCollection.changed().connect(pasteWhenSettled);
    coordinatorLogger().info("Coordinator: Initialized and observing commands.");
}

void CanvasWebView::Coordinator::pasteOntoCanvas() {
    WebKitWebView* view = webView();
    if (view == nullptr) return;
    // The page's document is about to be another collection's: what was pasted now would go with
    // the old one.
    if (isBetweenCollections()) {
        coordinatorLogger().info("📋 The paste waits until the collection has loaded");
        pasteWaiting_ = true;
        return;
    }
    auto pasteInPage = [kept = std::shared_ptr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view)), g_object_unref)] {
        webkit_web_view_execute_editing_command(kept.get(), WEBKIT_EDITING_COMMAND_PASTE);
    };
    if (!canvasPaste_.paste(pasteInPage)) pasteInPage();
}

CanvasWebView::Coordinator::~Coordinator() {
    self_.end();
    loadEnds_.disconnect();
    leaveEnds_.disconnect();
    coordinatorLogger().info("Coordinator: Deinitialized and subscriptions cancelled.");
}

void CanvasWebView::Coordinator::setWebView(WebKitWebView* webView) {
    channel_.setWebView(webView);
}

void CanvasWebView::Coordinator::tearDown(WebKitWebView* webView) {
    if (webView == nullptr) return;
    webkit_web_view_stop_loading(webView);
    channel_.unregisterMessages(webView);
    if (auto* binding = static_cast<ViewBinding*>(g_object_get_data(G_OBJECT(webView), kBindingKey))) {
        g_signal_handlers_disconnect_by_data(webView, binding);
    }
    g_object_set_data(G_OBJECT(webView), kBindingKey, nullptr);
    if (channel_.webView() == webView) channel_.setWebView(nullptr);
}

void CanvasWebView::Coordinator::webContentProcessDidTerminate(WebKitWebView* webView) {
    // Nothing handed to the ended page will settle: held keys go on to the page that follows.
    keyForwarding_.pageGone();
    // A page ended because its load hung would only hang again: it reloads when the person retries.
    if (std::exchange(endedOnPurpose_, nullptr) == webView) {
        coordinatorLogger().error("WebKit content process ended after its load hung - not reloaded until a retry");
        return;
    }
    coordinatorLogger().error("WebKit content process terminated - reloading to recover from black screen");
    // The reload waits until the termination signal has returned; the view is kept until then.
    std::shared_ptr<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref(webView)), g_object_unref);
    platform::MainThread::post(self_.guard([this, view] {
        // The page reloaded next starts empty and loads the collection again; what it held is
        // saved first, as far as it still answers.
        saveSession_.saveCanvasSnapshot(true, [this, view](bool) {
            saveSession_.pageLoadStarted();
            webkit_web_view_reload(view.get());
            notifications_.post("WebViewProcessRecovered", {{"message", "Canvas recovered from rendering issue"}});
        });
    }));
}

void CanvasWebView::Coordinator::pageLoadStarted(WebKitWebView* webView) {
    // A view on its way out says nothing of the canvas's page.
    if (channel_.webView() != webView) return;
    saveSession_.pageLoadStarted();
}

void CanvasWebView::Coordinator::openLink(WebKitWebView* webView, const std::string& uri) {
    if (!openInBrowser) return;
    // The view is kept until the launch answers, so that a failure has a window to show on.
    std::shared_ptr<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref(webView)), g_object_unref);
    openInBrowser(uri, [view, uri](std::optional<std::string> failure) {
        if (!failure) return;
        coordinatorLogger().error("Could not open link in the browser: " + *failure);
        showLinkFailure(view.get(), uri, *failure);
    });
}

namespace {

// A download waiting for its place. Whatever ends the wait without a place (a cancelled chooser,
// one that could not be shown, a coordinator that is gone) cancels the download.
struct PendingDownload {
    WebKitDownload* download;
    bool placed = false;

    explicit PendingDownload(WebKitDownload* download) : download(WEBKIT_DOWNLOAD(g_object_ref(download))) {}
    ~PendingDownload() {
        if (!placed) webkit_download_cancel(download);
        g_object_unref(download);
    }
    PendingDownload(const PendingDownload&) = delete;
    PendingDownload& operator=(const PendingDownload&) = delete;

    void place(const std::filesystem::path& file) {
        placed = true;
        // The chooser has already asked whether to replace an existing file.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, file.c_str());
    }
};

}  // namespace

void CanvasWebView::Coordinator::saveDownload(WebKitWebView* webView, WebKitDownload* download,
                                              const std::string& suggestedName) {
    auto pending = std::make_shared<PendingDownload>(download);
    if (downloadPicker_ && downloadPicker_->inProgress()) {
        coordinatorLogger().error("Download cancelled: another file chooser is open");
        return;
    }
    platform::ui::SavePickerOptions options;
    const std::string name = std::filesystem::path(suggestedName).filename().string();
    if (!name.empty() && name != "." && name != "..") options.nameFieldStringValue = name;
    downloadPicker_ =
        platform::ui::DocumentPicker::create(platform::ui::windowOf(GTK_WIDGET(webView)), downloadChooser);
    auto started =
        downloadPicker_->presentSaveLocationPanel(options, [pending](std::optional<std::filesystem::path> file) {
            if (file) pending->place(*file);
        });
    if (!started) {
        coordinatorLogger().error("Download cancelled: " + started.error().message());
    }
}

void CanvasWebView::Coordinator::rebuildProvenance(std::string snapshotText, std::function<void()> done) {
    if (!workspace_) {
        coordinatorLogger().error("Cannot rebuild provenance without a workspace");
        if (done) platform::MainThread::post(std::move(done));
        return;
    }
    using Built = std::expected<std::pair<ProvenanceState::Records, Provenance>, platform::JsonError>;
    platform::runDetached<Built>(
        [text = std::move(snapshotText), folder = workspace_->interactionsFolder(), cache = manifestCache_] {
            return ProvenanceState::buildFromSnapshot(text, folder, *cache);
        },
        self_.guard([this, done = std::move(done)](Built built) {
            if (!built) {
                coordinatorLogger().error("Failed to decode snapshot " + built.error().message());
            } else {
                provenance_.replace(std::move(*built));
                sendProvenanceData();
            }
            if (done) done();
        }));
}

void CanvasWebView::Coordinator::recordProvenance(const std::string& shapeId, const records::Tolm& tolm,
                                                  const records::GenerationContext& context) {
    provenance_.recordResult(shapeId, tolm, context);
    sendProvenanceData();
}

void CanvasWebView::Coordinator::captureSelectionSnapshot(
    std::function<void(std::optional<jobs::SelectionSnapshotImage>)> done) {
    selectionScreenshot_.screenshot(done ? std::move(done) : [](std::optional<jobs::SelectionSnapshotImage>) {});
}

void CanvasWebView::Coordinator::modifierKeysChanged(bool controlDown, bool optionDown) {
    if (controlDown == controlKeyIsDown && optionDown == optionKeyIsDown) return;
    controlKeyIsDown = controlDown;
    optionKeyIsDown = optionDown;
    sendProvenanceMode();
}

void CanvasWebView::Coordinator::sendProvenanceMode() {
    channel_.call<page::functions::KivoSetProvenanceMode>({.mode = provenanceMode(controlKeyIsDown, optionKeyIsDown)});
}

void CanvasWebView::Coordinator::sendProvenanceData() {
    channel_.call<page::functions::KivoSetProvenanceData>(
        {.records = provenance_.tolms(), .graph = provenance_.provenance().pageGraph()});
}

CanvasWebView::CanvasWebView(WebKitWebContext* context, Coordinator& coordinator)
    : context_(context), coordinator_(coordinator) {}

WebKitWebView* CanvasWebView::makeView() {
    viewLogger().info("CanvasWebView: makeView called.");

    WebKitSettings* settings = webkit_settings_new();
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    webkit_settings_set_enable_fullscreen(settings, FALSE);

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    auto* webView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                                 "user-content-manager", manager, nullptr));
    g_object_unref(settings);
    g_object_unref(manager);

    auto* binding = new ViewBinding(coordinator_.self_.weak(), webView);
    g_object_set_data_full(G_OBJECT(webView), kBindingKey, binding,
                           [](gpointer data) { delete static_cast<ViewBinding*>(data); });

    coordinator_.channel_.registerMessages(webView);
    coordinator_.keyForwarding_.attach(webView);
    coordinator_.fileDrop_.attach(webView);

    g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), binding);
    g_signal_connect(webView, "load-failed", G_CALLBACK(onLoadFailed), binding);
    g_signal_connect(webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), binding);
    g_signal_connect(webView, "decide-policy", G_CALLBACK(onDecidePolicy), binding);
    g_signal_connect(webView, "create", G_CALLBACK(onCreate), binding);
    binding->session = WEBKIT_NETWORK_SESSION(g_object_ref(webkit_web_view_get_network_session(webView)));
    g_signal_connect(binding->session, "download-started", G_CALLBACK(onDownloadStarted), binding);

    coordinator_.setWebView(webView);
    return webView;
}

void CanvasWebView::updateView(WebKitWebView* webView) {
    const char* current = webkit_web_view_get_uri(webView);
    if (current != nullptr && std::string_view(current) == kCanvasPageUrl) return;
    viewLogger().info("CanvasWebView: updateView called to perform initial load or URL change.");
    viewLogger().info("CanvasWebView: Loading URL: " + std::string(kCanvasPageUrl));
    // Watched from this moment: a web process held back before it starts the load never says so.
    coordinator_.pageLoadStarted(webView);
    webkit_web_view_load_uri(webView, std::string(kCanvasPageUrl).c_str());
}

void CanvasWebView::dismantleView(WebKitWebView* webView) {
    coordinator_.tearDown(webView);
}

}  // namespace tamsel::canvas
