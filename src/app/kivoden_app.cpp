#include "app/kivoden_app.hpp"

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>

#include "accounts/api_authenticator.hpp"
#include "app/application_analytics.hpp"
#include "app/automation.hpp"
#include "app/generation_launcher.hpp"
#include "app/menu_commands.hpp"
#include "build_config.hpp"
#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/web_app_scheme_handler.hpp"
#include "canvas/model/canvas_state_model.hpp"
#include "generation/application_services.hpp"
#include "generation/preprocessing/transfigure_preprocessor.hpp"
#include "jobs/executor_inputs.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/resources.hpp"
#include "platform/settings_store.hpp"
#include "records/pending_results.hpp"
#include "workspace/collections.hpp"
#include "workspace/local_asset_server.hpp"
#include "workspace/preferences.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::app {
namespace {

constexpr int kWindowWidth = 1200;
constexpr int kWindowHeight = 900;
// How long closing and quitting wait for the last save of the canvas.
constexpr unsigned kLastSaveLimitMs = 5000;

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "KivodenApp"};
    return instance;
}

// Saves the canvas as at a lifecycle event, then runs `next` once: when the save ended, or after
// the limit when it does not.
void saveThen(canvas::CanvasSaveSession& session, std::function<void()> next) {
    auto once = std::make_shared<std::function<void()>>(std::move(next));
    auto run = [once] {
        if (!*once) return;
        auto callback = std::move(*once);
        *once = nullptr;
        callback();
    };
    Glib::signal_timeout().connect_once(run, kLastSaveLimitMs);
    // Never at once: the caller (a close request) must return before the window may go.
    session.saveCanvasSnapshot(true, [run](bool) { platform::MainThread::post(run); });
}

// The main window: the canvas fills it. Closing it saves the canvas first.
class MainWindow : public Gtk::ApplicationWindow {
public:
    MainWindow(WebKitWebContext* context, canvas::CanvasWebView::Coordinator& coordinator)
        : canvasView_(context, coordinator), coordinator_(coordinator) {
        set_title("Tamsel");
        set_default_size(kWindowWidth, kWindowHeight);
        webView_ = canvasView_.makeView();
        set_child(*Glib::wrap(GTK_WIDGET(webView_)));
        canvasView_.updateView(webView_);
        signal_close_request().connect(
            [this] {
                if (closing_) return false;
                closing_ = true;
                saveThen(coordinator_.saveSession(), [this] { close(); });
                return true;
            },
            false);
    }
    ~MainWindow() override { canvasView_.dismantleView(webView_); }

private:
    canvas::CanvasWebView canvasView_;
    canvas::CanvasWebView::Coordinator& coordinator_;
    WebKitWebView* webView_ = nullptr;
    bool closing_ = false;
};

// A load that failed leaves the canvas unsaved until a load succeeds; the user is told and may try
// again, which reloads the page.
void showLoadFailure(GtkWindow* parent, canvas::CanvasSaveSession& session) {
    GtkWidget* alert = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL), GTK_MESSAGE_ERROR,
                                              GTK_BUTTONS_NONE, "%s", "The canvas could not be loaded.");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s",
                                             "Its file is left as it is, and nothing is saved over it until it loads.");
    gtk_dialog_add_button(GTK_DIALOG(alert), "Close", GTK_RESPONSE_CLOSE);
    gtk_dialog_add_button(GTK_DIALOG(alert), "Retry", GTK_RESPONSE_ACCEPT);
    g_signal_connect(alert, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
                         if (response == GTK_RESPONSE_ACCEPT)
                             static_cast<canvas::CanvasSaveSession*>(data)->retryLoad();
                         gtk_window_destroy(GTK_WINDOW(dialog));
                     }),
                     &session);
    gtk_window_present(GTK_WINDOW(alert));
}

}  // namespace

struct KivodenApp::State {
    generation::ApplicationServices* services = nullptr;
    std::unique_ptr<canvas::WebAppSchemeHandler> schemeHandler;
    std::unique_ptr<canvas::CanvasWebView::Coordinator> coordinator;
    std::optional<workspace::Workspace> workspace;
    std::unique_ptr<workspace::WorkspacePreferencesStore> preferences;
    std::unique_ptr<workspace::CollectionManager> collections;
    // After the coordinator and the workspace: its jobs use both until they have ended.
    std::unique_ptr<GenerationLauncher> launcher;
    std::unique_ptr<Automation> automation;
    MainWindow* window = nullptr;
};

KivodenApp::KivodenApp()
    : Gtk::Application(build::kAppId, Automation::enabled()
                                          // Tests run several instances side by side; each must be its own.
                                          ? Gio::Application::Flags::HANDLES_OPEN | Gio::Application::Flags::NON_UNIQUE
                                          : Gio::Application::Flags::HANDLES_OPEN),
      state_(std::make_unique<State>()) {}

KivodenApp::~KivodenApp() = default;

Glib::RefPtr<KivodenApp> KivodenApp::create() {
    return Glib::make_refptr_for_instance(new KivodenApp());
}

void KivodenApp::on_startup() {
    Gtk::Application::on_startup();
    // The application's services are made here, once, before any window or job exists.
    state_->services = &generation::ApplicationServices::shared();
    // Every launch starts with HiFi off, whatever the last session left; the file is rewritten only
    // when it says otherwise.
    platform::SettingsStore& settings = state_->services->userDefaults;
    if (const auto stored = settings.value(jobs::kHighFidelityModeEnabledKey); !stored || *stored != false) {
        if (auto reset = settings.set(jobs::kHighFidelityModeEnabledKey, false); !reset) {
            logger().error("Could not reset the HiFi setting: " + reset.error().message());
        }
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    state_->schemeHandler = std::make_unique<canvas::WebAppSchemeHandler>(platform::resourceRoot(), "web");
    state_->schemeHandler->install(context);
    state_->coordinator = std::make_unique<canvas::CanvasWebView::Coordinator>();
    // Jobs report on the application's notifier; their placeholders follow it.
    state_->coordinator->generation().observe(state_->services->statusNotifier);
    openWorkspace();
    MenuCommands::install(*this, *state_->coordinator);
    // Events leave the machine only when a project key is configured.
    auto& analytics = ApplicationAnalytics::setUp(settings, *state_->coordinator, state_->services->accounts.deviceIds);
    state_->launcher = std::make_unique<GenerationLauncher>(
        *state_->services, *state_->coordinator,
        GenerationLauncher::Stages{.transfigure = generation::transfigureStage(), .analytics = &analytics});
    if (Automation::enabled()) {
        Automation::configureNetwork();
        state_->automation = std::make_unique<Automation>(*state_->coordinator, *state_->launcher, [this] {
            saveThen(state_->coordinator->saveSession(), [this] { quit(); });
        });
    }
    // The keys and the pass, read once; a job started before they are read finds no credential.
    accounts::loadAllServices(state_->services->accounts, [this](bool any) {
        if (state_->automation) state_->automation->credentialsLoaded(any);
    });
}

void KivodenApp::on_shutdown() {
    // Jobs still running are called off and waited for while the canvas they report to exists.
    state_->automation.reset();
    state_->launcher.reset();
    Gtk::Application::on_shutdown();
}

// The workspace the user chose (or the default one), its collections listed (a first launch seeds
// them), and the active collection handed to the canvas, which loads it once its editor is ready.
void KivodenApp::openWorkspace() {
    State& state = *state_;
    state.workspace = workspace::Workspace::resolveCurrent(state.services->userDefaults);
    if (auto created = state.workspace->createSubfolders(); !created) {
        logger().error("Could not create the workspace folder: " + created.error().message());
    }
    // The canvas shows the workspace's images and videos from the loopback asset server; it runs
    // before any collection loads, so that loads give the page addresses on its real port. Without
    // it the canvas still opens, only without its stored media.
    if (auto started = workspace::LocalAssetServer::shared().start(state.workspace->folderURL); !started) {
        logger().error("Could not start the asset server: " + started.error().message());
    }
    state.preferences = std::make_unique<workspace::WorkspacePreferencesStore>(*state.workspace);
    canvas::CanvasStateModel& canvasState = state.coordinator->canvasState();
    state.coordinator->setWorkspace(*state.workspace);
    // Results that find no place wait in the workspace until their collection is open again.
    state.coordinator->generation().setCanvasState(&canvasState);
    state.coordinator->generation().setPreferences(state.preferences.get());
    state.coordinator->generation().setPendingResults(
        std::make_shared<records::PendingResultTracker>(state.workspace->assetsFolder()));
    canvasState.loadSnapshotFailed.changed().connect([this](bool failed) {
        if (failed)
            showLoadFailure(state_->window != nullptr ? state_->window->Gtk::Window::gobj() : nullptr,
                            state_->coordinator->saveSession());
    });
    state.collections = std::make_unique<workspace::CollectionManager>(*state.workspace, *state.preferences,
                                                                       platform::walkthroughResources());
    state.collections->refreshCollections([this] {
        State& state = *state_;
        state.coordinator->saveSession().open(*state.workspace, *state.preferences);
    });
}

void KivodenApp::on_activate() {
    if (state_->window == nullptr) {
        auto* window = new MainWindow(webkit_web_context_get_default(), *state_->coordinator);
        add_window(*window);
        window->signal_hide().connect([this, window] {
            remove_window(*window);
            state_->window = nullptr;
            delete window;
        });
        state_->window = window;
        logger().info("Main window opened");
    }
    state_->window->present();
}

void KivodenApp::on_open(const type_vec_files&, const Glib::ustring&) {
    activate();
}

}  // namespace tamsel::app
