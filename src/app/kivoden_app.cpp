#include "app/kivoden_app.hpp"

#include <glib-unix.h>
#include <webkit/webkit.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "accounts/api_authenticator.hpp"
#include "accounts/coupon_service.hpp"
#include "accounts/device_id_service.hpp"
#include "accounts/request_helpers.hpp"
#include "app/app_delegate.hpp"
#include "app/app_state.hpp"
#include "app/application_analytics.hpp"
#include "app/application_owners.hpp"
#include "app/automation.hpp"
#include "app/content_view.hpp"
#include "app/content_view_actions.hpp"
#include "app/content_view_alert_dialogs.hpp"
#include "app/content_view_alerts.hpp"
#include "app/content_view_model.hpp"
#include "app/deep_link_router.hpp"
#include "app/generation_launcher.hpp"
#include "app/menu_commands.hpp"
#include "app/onboarding_host.hpp"
#include "app/workspace_session.hpp"
#include "build_config.hpp"
#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/web_app_scheme_handler.hpp"
#include "canvas/model/canvas_state_model.hpp"
#include "generation/application_services.hpp"
#include "generation/generate_enable_rule.hpp"
#include "generation/preprocessing/transfigure_preprocessor.hpp"
#include "jobs/executor_inputs.hpp"
#include "platform/ascii_text.hpp"
#include "platform/background.hpp"
#include "platform/enum_text.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/notification_center.hpp"
#include "platform/resources.hpp"
#include "platform/settings_store.hpp"
#include "platform/ui/close_request.hpp"
#include "platform/ui/control_identity.hpp"
#include "platform/ui/window_tracking.hpp"
#include "ui/feature_discovery/feature_discovery_state.hpp"
#include "ui/settings/ai_consent.hpp"
#include "ui/settings/settings_controller.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/toolbar/collection_menu.hpp"
#include "workspace/collections.hpp"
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

// GTK registers every widget on the accessibility bus under the application's D-Bus object path.
// Without a session bus the application has no such path, yet GTK can still find an accessibility
// bus through the X display (another program's, announced on the root window); it then registers
// under no path and crashes when a window goes away. Such a run keeps GTK's accessibility off,
// unless GTK_A11Y chooses for it. Must run before GTK makes its first widget.
void keepAccessibilityOffWithoutSessionBus() {
    if (g_getenv("GTK_A11Y") != nullptr) return;
    GError* error = nullptr;
    // The bus is a process-wide connection the application takes over when it registers: the
    // reference stays.
    if (g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error) != nullptr) return;
    logger().info(std::string("No session bus (") + (error != nullptr ? error->message : "unknown") +
                  "): accessibility stays off for this run");
    g_clear_error(&error);
    g_setenv("GTK_A11Y", "none", FALSE);
}

// The main window: the root view fills it, its title bar holds the root view's title-bar content.
// Closing it is a request to quit, which saves the canvas first.
class MainWindow : public Gtk::ApplicationWindow {
public:
    MainWindow(WebKitWebContext* context, canvas::CanvasWebView::Coordinator& coordinator, ContentViewModel& model,
               ContentView::Toolbars toolbars, const Glib::RefPtr<Gio::MenuModel>& menus,
               platform::NotificationCenter& notifications, std::function<bool()> mayClose)
        : content_(context, coordinator, model, std::move(toolbars)), mayClose_(std::move(mayClose)) {
        set_title("Tamsel");
        set_default_size(kWindowWidth, kWindowHeight);
        // The root view's minimum (the canvas's) plus nothing else keeps the window at least this.
        set_size_request(kMinimumWidth, kMinimumHeight);
        ui::NavigationToolbarContent& navigation = content_.navigationToolbar();
        header_.pack_start(navigation.leading());
        header_.set_title_widget(navigation.principal());
        // The window draws its own title bar, where a GTK 4 application keeps its menus: behind the
        // primary menu button at the end, built from the same model as the menu bar that a desktop
        // shell may show. Their shortcuts belong to the application and work without it.
        set_show_menubar(false);
        if (menus) {
            primaryMenu_.set_menu_model(menus);
            primaryMenu_.set_icon_name("open-menu-symbolic");
            platform::ui::identifyControl(primaryMenu_, kPrimaryMenuName, "Main Menu", {}, "Main Menu");
            header_.pack_end(primaryMenu_);
        }
        header_.pack_end(navigation.trailing());
        // The title bar is always white, whatever the theme.
        auto style = Gtk::CssProvider::create();
        style->load_from_data("headerbar { background: #FFFFFF; color: #000000; }");
        header_.get_style_context()->add_provider(style, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        set_titlebar(header_);
        set_child(content_);
        platform::ui::setWindowIdentifier(Gtk::Window::gobj(), std::string(platform::ui::kCanvasWindowIdentifier),
                                          notifications);
        signal_close_request().connect([this] { return !mayClose_(); }, false);
    }

    ~MainWindow() override {
        // The title bar holds the root view's parts, which go with the view.
        ui::NavigationToolbarContent& navigation = content_.navigationToolbar();
        header_.remove(navigation.leading());
        gtk_header_bar_set_title_widget(header_.gobj(), nullptr);
        header_.remove(navigation.trailing());
        if (primaryMenu_.get_parent() != nullptr) header_.remove(primaryMenu_);
    }

    ContentView& content() { return content_; }

    static constexpr const char* kPrimaryMenuName = "window.primaryMenu";

private:
    static constexpr int kMinimumWidth = 800;
    static constexpr int kMinimumHeight = 600;
    Gtk::HeaderBar header_;
    Gtk::MenuButton primaryMenu_;
    ContentView content_;
    std::function<bool()> mayClose_;
};

// A modal warning over `parent`, its widget name `name` (for tests and assistive technology), as
// yet without buttons; closing it answers `closeResponse`.
GtkWidget* warningAlert(GtkWindow* parent, const char* name, const std::string& title, const std::string& detail,
                        int closeResponse) {
    GtkWidget* alert = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL),
                                              GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s", detail.c_str());
    gtk_widget_set_name(alert, name);
    platform::ui::answerCloseRequest(GTK_WINDOW(alert),
                                     [alert, closeResponse] { gtk_dialog_response(GTK_DIALOG(alert), closeResponse); });
    return alert;
}

// Asks the person, in a warning over `parent`, and answers whether they chose `accept`.
void ask(GtkWindow* parent, const char* name, const std::string& title, const std::string& detail,
         const std::string& decline, const std::string& accept, std::function<void(bool)> answer) {
    GtkWidget* alert = warningAlert(parent, name, title, detail, GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(alert), decline.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(alert), accept.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(alert), GTK_RESPONSE_CANCEL);
    auto* callback = new std::function<void(bool)>(std::move(answer));
    g_signal_connect_data(
        alert, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
            auto* answer = static_cast<std::function<void(bool)>*>(data);
            const bool accepted = response == GTK_RESPONSE_ACCEPT;
            auto run = std::move(*answer);
            *answer = nullptr;
            gtk_window_destroy(GTK_WINDOW(dialog));
            if (run) run(accepted);
        }),
        callback, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_window_present(GTK_WINDOW(alert));
}

// Settings that could not be read were set aside and the application started with none: the
// person is told so, and where the old file is, instead of meeting the first-run screens again
// without a word.
void showSettingsReset(GtkWindow* parent, const std::filesystem::path& kept) {
    // A file name need not be UTF-8; the label's text must be.
    gchar* shown = g_filename_display_name(kept.c_str());
    const std::string detail =
        "Tamsel could not read its settings file, so it started with new settings and asks "
        "again for what it needs. The old file is kept at " +
        std::string(shown) + ".";
    g_free(shown);
    GtkWidget* alert = warningAlert(parent, "settingsResetAlert", "Your settings were reset.", detail, GTK_RESPONSE_OK);
    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(alert), "OK", GTK_RESPONSE_OK);
    gtk_widget_set_name(ok, "settingsResetAlert.ok");
    gtk_dialog_set_default_response(GTK_DIALOG(alert), GTK_RESPONSE_OK);
    g_signal_connect(alert, "response",
                     G_CALLBACK(+[](GtkDialog* dialog, int, gpointer) { gtk_window_destroy(GTK_WINDOW(dialog)); }),
                     nullptr);
    gtk_window_present(GTK_WINDOW(alert));
}

}  // namespace

struct KivodenApp::State {
    std::optional<ApplicationOwners> owners;
    std::unique_ptr<platform::ui::WindowFocusTracker> windowFocusTracker;
    KivodenAppDelegate delegate;
    ui::SettingsController settings;
    std::unique_ptr<platform::ui::WindowInteractionManager> windowInteractionManager;
    std::unique_ptr<DeepLinkRouter> router;
    std::unique_ptr<OnboardingCouponAdapter> onboardingCoupon;
    std::unique_ptr<OnboardingHost> onboarding;
    std::unique_ptr<ContentViewModel> contentModel;
    std::unique_ptr<canvas::WebAppSchemeHandler> schemeHandler;
    // The open workspace with its canvas and its jobs.
    std::unique_ptr<WorkspaceSession> session;
    // What the toolbar, the menus and the popovers act through, and what they read.
    std::unique_ptr<accounts::AccountCredentials> credentials;
    std::unique_ptr<generation::GenerateEnableRule> enableRule;
    platform::Observable<bool> showSidebar{false};
    std::unique_ptr<ContentViewActions> actions;
    std::unique_ptr<ConsentAlertModel> consentAlert;
    ui::CollectionMenuPresentationState collectionMenuState;
    std::unique_ptr<ui::CollectionMenuPresenter> collectionMenuPresenter;
    // The open collection as the toolbar hints key it.
    std::unique_ptr<ui::CurrentCollectionId> currentCollectionId;
    sigc::connection consentPresenter;
    sigc::connection loadFailurePresenter;
    std::unique_ptr<Automation> automation;
    MainWindow* window = nullptr;
    ui::SettingsWindow* settingsWindow = nullptr;
    std::unique_ptr<platform::ui::WindowInteractionLifecycleModifier> interactionLifecycle;
    bool routesRegistered = false;
    bool settingsResetTold = false;
    bool mayCloseWindows = false;  // the quit went ahead
    std::vector<guint> signalSources;
    guint sessionInhibit = 0;
    std::optional<platform::ui::ScenePhase> phase;
    bool connected = true;
    std::vector<sigc::connection> connections;
    // The first listing of the collections opens the canvas's collection; whoever asks for a
    // listing before it ended waits for it rather than starting a second one beside it.
    bool initialRefreshDone = false;
    std::vector<std::function<void()>> afterInitialRefresh;
};

namespace {

// Tests run several instances side by side; each is its own, unless a test names the instance
// that a second start should reach.
std::string applicationId() {
    const char* id = std::getenv("TAMSEL_AUTOMATION_APP_ID");
    if (Automation::enabled() && id != nullptr && g_application_id_is_valid(id)) return id;
    return build::kAppId;
}

Gio::Application::Flags applicationFlags() {
    if (Automation::enabled() && applicationId() == build::kAppId)
        return Gio::Application::Flags::HANDLES_OPEN | Gio::Application::Flags::NON_UNIQUE;
    return Gio::Application::Flags::HANDLES_OPEN;
}

}  // namespace

KivodenApp::KivodenApp() : Gtk::Application(applicationId(), applicationFlags()), state_(std::make_unique<State>()) {
    // The session's end reaches the application as a question it may hold back while it saves.
    g_object_set(gobj(), "register-session", TRUE, nullptr);
}

KivodenApp::~KivodenApp() = default;

Glib::RefPtr<KivodenApp> KivodenApp::create() {
    keepAccessibilityOffWithoutSessionBus();
    return Glib::make_refptr_for_instance(new KivodenApp());
}

void KivodenApp::on_startup() {
    Gtk::Application::on_startup();
    accounts::useTransportLimitsForProviderLibrary();
    // The application's services are made here, once, before any window or job exists.
    State& state = *state_;
    state.owners.emplace(ApplicationOwners::make());
    platform::SettingsStore& userDefaults = state.owners->services.userDefaults;
    state.windowFocusTracker = std::make_unique<platform::ui::WindowFocusTracker>(state.owners->notifications);
    state.windowInteractionManager = std::make_unique<platform::ui::WindowInteractionManager>();
    state.router = std::make_unique<DeepLinkRouter>([this] {
        if (state_->window != nullptr) state_->window->present();
    });
    resetHighFidelityMode(userDefaults);
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    removeRunwayDebugLogs(documents != nullptr ? std::optional<std::filesystem::path>(documents) : std::nullopt);
    WebKitWebContext* context = webkit_web_context_get_default();
    state.schemeHandler = std::make_unique<canvas::WebAppSchemeHandler>(platform::resourceRoot(), "web");
    state.schemeHandler->install(context);
    openWorkspace();
    MenuCommands::install(*this, state.session->coordinator, &state.owners->updater);
    // Events leave the machine only when a project key is configured.
    ApplicationAnalytics& analytics = state.owners->analyticsEvents;
    analytics.setUp(userDefaults, state.session->coordinator, state.owners->services.accounts.deviceIds);
    state.session->startLauncher(
        GenerationLauncher::Stages{.transfigure = generation::transfigureStage(), .analytics = &analytics});
    makeActions();
    (void)temporaryCollectionId(userDefaults);
    installQuitPaths();
    if (Automation::enabled()) {
        Automation::configureNetwork();
        state.automation = std::make_unique<Automation>(state.session->coordinator, *state.session->launcher, [this] {
            state_->delegate.requestQuit(G_APPLICATION(gobj()), KivodenAppDelegate::QuitOrigin::system);
        });
        state.automation->setSettingsReport([this] {
            const ui::SettingsWindow* window = state_->settingsWindow;
            nlohmann::json report{{"open", window != nullptr}};
            if (window != nullptr) {
                report["tab"] = platform::rawValue(window->tab());
                report["coupon"] = window->coupon();
            }
            return report.dump();
        });
        state.automation->setActionActivator([this](const std::string& name) {
            const std::string bare = name.starts_with("app.") ? name.substr(4) : name;
            if (!has_action(bare)) return false;
            activate_action(bare);
            return true;
        });
        state.automation->setLinkOpener([this](const std::string& uri) {
            std::vector<Glib::RefPtr<Gio::File>> files{Gio::File::create_for_uri(uri)};
            open(files);
        });
    }
    state.delegate.applicationDidFinishLaunching();
}

void KivodenApp::on_shutdown() {
    for (const guint source : state_->signalSources) g_source_remove(source);
    state_->signalSources.clear();
    for (auto& connection : state_->connections) connection.disconnect();
    state_->consentPresenter.disconnect();
    state_->loadFailurePresenter.disconnect();
    // Jobs still running are called off and waited for while the canvas they report to exists.
    state_->automation.reset();
    if (state_->session) state_->session->launcher.reset();
    Gtk::Application::on_shutdown();
}

// The workspace the user chose (or the default one), its collections listed (a first launch seeds
// them), and the active collection handed to the canvas, which loads it once its editor is ready.
void KivodenApp::openWorkspace() {
    State& state = *state_;
    ApplicationOwners& owners = *state.owners;
    state.session = std::make_unique<WorkspaceSession>(owners);
    canvas::CanvasStateModel& canvasState = state.session->coordinator.canvasState();
    state.session->collections.refreshCollections([this] {
        State& state = *state_;
        state.session->coordinator.saveSession().open(state.session->workspace, state.session->preferences);
        state.initialRefreshDone = true;
        if (state.window != nullptr) state.window->content().followCanvasSessions(state.session->preferences);
        for (auto& waiting : std::exchange(state.afterInitialRefresh, {}))
            if (waiting) waiting();
    });
    state.connections.push_back(state.session->preferences.preferences().changed().connect(
        [this](const workspace::WorkspacePreferences& preferences) {
            state_->owners->appState.openCollection.set(preferences.activeCollectionSlug);
        }));
    owners.appState.openCollection.set(state.session->preferences.preferences().get().activeCollectionSlug);

    accounts::CouponService& coupon = owners.services.accounts.coupon;
    state.onboardingCoupon = std::make_unique<OnboardingCouponAdapter>(coupon, owners.analytics);
    state.onboarding = std::make_unique<OnboardingHost>(
        owners.services.userDefaults, owners.appState.legalAgreementState, *state.onboardingCoupon,
        [this](std::optional<ui::SettingsTab> tab) {
            if (tab) state_->settings.link().set(ui::SettingsState{.tab = *tab, .coupon = std::nullopt});
            state_->settings.presentSettings();
        });
    state.contentModel = std::make_unique<ContentViewModel>(
        canvasState, &state.settings,
        ContentViewModel::Services{
            .refreshCollections =
                [this](std::function<void()> done) {
                    State& state = *state_;
                    if (!state.initialRefreshDone) {
                        state.afterInitialRefresh.push_back(std::move(done));
                        return;
                    }
                    state.session->collections.refreshCollections(std::move(done));
                },
            .couponNeedsValidation = [&coupon] { return coupon.needsValidation().get(); },
            .revalidateCoupon = [&coupon] { coupon.revalidate(); },
            .saveForLifecycleEvent =
                [this] {
                    // While its collection loads, or after its load failed, the canvas is not saved
                    // at all; asking would only report a save that did not happen.
                    if (state_->delegate.canvas && state_->delegate.canvas.isLoadHeld()) return;
                    state_->session->coordinator.saveSession().saveCanvasSnapshot(true);
                },
            .onboardingScreensDue = [this](bool skipWelcome) { return state_->onboarding->screensDue(skipWelcome); },
            .activeCollectionName =
                [this] {
                    const std::string& slug = state_->session->preferences.preferences().get().activeCollectionSlug;
                    return workspace::Workspace::displayTitle(slug, false, slug);
                },
            .retryLoad = [this] { state_->session->coordinator.saveSession().retryLoad(); },
            .waitLonger = [this] { state_->session->coordinator.saveSession().waitLonger(); },
            .storeUnloadableCollection =
                [this](std::function<void(StoreUnloadableResult)> done) {
                    state_->actions->storeUnloadableCollection(std::move(done));
                },
            .dismissLoadFailure = [this] { state_->actions->dismissLoadFailure(); },
            .showError =
                [this](std::string title, std::string message) {
                    state_->collectionMenuState.fail(std::move(title), std::move(message));
                }});
    state.connections.push_back(
        state.session->coordinator.saveSession().loadFailed.connect([this](const canvas::LoadFailure& failure) {
            state_->contentModel->loadFailureCause.set(failure.reason);
            state_->contentModel->loadNotAnswered.set(failure.kind == canvas::LoadFailure::Kind::notAnswered);
        }));
    state.connected = coupon.networkMonitor().isConnected().get();
    state.connections.push_back(coupon.networkMonitor().isConnected().changed().connect([this](bool connected) {
        const bool was = std::exchange(state_->connected, connected);
        state_->contentModel->connectivityChanged(was, connected);
    }));
}

// The root view's actions: every toolbar, menu and popover control ends in one of them.
void KivodenApp::makeActions() {
    State& state = *state_;
    generation::ApplicationServices& services = state.owners->services;
    state.credentials = std::make_unique<accounts::AccountCredentials>(services.accounts);
    state.enableRule = std::make_unique<generation::GenerateEnableRule>(*state.credentials, services.userDefaults);
    state.actions = std::make_unique<ContentViewActions>(ContentViewActions::Fields{
        .coordinator = state.session->coordinator,
        .collectionManager = state.session->collections,
        .preferencesStore = state.session->preferences,
        .mediaDimensionSettings = services.mediaSettings,
        .toggles = services.toggles,
        .generationRule = *state.enableRule,
        .credentials = *state.credentials,
        .consent = state.owners->appState.aiFeatureConsentState,
        .showSidebar = state.showSidebar,
        .windowInteractionManager = *state.windowInteractionManager,
        .generations = ContentViewActions::Generations::of(*state.session->launcher),
        .settings = &state.settings,
        .openWorkspaceAction = {},
    });
    // The consent given, the held generation runs as it was asked for.
    state.consentAlert = std::make_unique<ConsentAlertModel>(
        state.owners->appState.aiFeatureConsentState, state.actions->pendingGeneration,
        [this](PendingGeneration generation) { state_->actions->perform(generation); });
}

void KivodenApp::on_activate() {
    showMainWindow();
}

void KivodenApp::showMainWindow() {
    State& state = *state_;
    if (!state.currentCollectionId) {
        state.currentCollectionId = std::make_unique<ui::CurrentCollectionId>(state.owners->appState.openCollection);
    }
    if (state.window == nullptr) {
        auto* window = new MainWindow(
            webkit_web_context_get_default(), state.session->coordinator, *state.contentModel,
            ContentView::Toolbars{.handler = *state.actions,
                                  .collectionMenuState = state.collectionMenuState,
                                  .preferences = state.session->preferences,
                                  .userDefaults = state.owners->services.userDefaults,
                                  .currentCollectionId = state.currentCollectionId->id,
                                  .credentials = ui::CredentialSource::of(*state.credentials)},
            get_menubar(), state.owners->notifications, [this] {
                if (state_->mayCloseWindows) return true;
                state_->delegate.requestQuit(G_APPLICATION(gobj()), KivodenAppDelegate::QuitOrigin::person);
                return false;
            });
        add_window(*window);
        // The held generation asks for the consent over the window; the collection dialogs show there.
        state.consentPresenter = ConsentAlertDialog::presentWhenHeld(*window, *state.consentAlert);
        state.loadFailurePresenter = LoadFailureAlertDialog::presentWhenFailed(*window, *state.contentModel);
        state.collectionMenuPresenter =
            std::make_unique<ui::CollectionMenuPresenter>(*window, state.collectionMenuState, *state.actions);
        window->signal_hide().connect([this, window] {
            state_->consentPresenter.disconnect();
            state_->loadFailurePresenter.disconnect();
            state_->collectionMenuPresenter.reset();
            state_->interactionLifecycle.reset();
            remove_window(*window);
            state_->window = nullptr;
            delete window;
        });
        state.window = window;
        if (state.initialRefreshDone) window->content().followCanvasSessions(state.session->preferences);
        state.interactionLifecycle = std::make_unique<platform::ui::WindowInteractionLifecycleModifier>(
            *state.windowInteractionManager, GTK_WIDGET(window->content().gobj()));
        window->property_is_active().signal_changed().connect([this] {
            if (state_->window == nullptr) return;
            const auto phase = platform::ui::scenePhase(state_->window->Gtk::Window::gobj());
            if (state_->phase == phase) return;
            const bool first = !state_->phase;
            state_->phase = phase;
            state_->interactionLifecycle->scenePhaseChanged(phase);
            if (!first) state_->contentModel->scenePhaseChanged(phase);
        });
        // The settings window opens through the controller from now on.
        state.settings.setOpenSettingsAction([this] { presentSettingsWindow(); });
        logger().info("Main window opened");
        launchTask();
        state.contentModel->launch();
    }
    state.window->present();
    if (!std::exchange(state.settingsResetTold, true)) {
        if (const auto kept = state.owners->services.userDefaults.unreadableFile())
            showSettingsReset(state.window->Gtk::Window::gobj(), *kept);
    }
}

// The first showing of the main window: the settings links are taken from now on, the account
// services load (and with them whether any credential exists) and the pass is checked again without
// anyone waiting for it. The analytics client names its user itself once the device id is known.
void KivodenApp::launchTask() {
    State& state = *state_;
    if (!state.routesRegistered) {
        state.routesRegistered = true;
        state.router->addRoute(settingsRoute(state.settings));
    }
    // The device id comes from the keychain, which blocks: it is read on a worker. The account
    // services do not wait for it: a keyring that asks for its password where no one answers would
    // hold the window disabled for good. Their loads answer within the keychain's time limit.
    accounts::AccountServices& accounts = state.owners->services.accounts;
    platform::runDetached<std::string>(
        [&accounts] {
            auto id = accounts.deviceIds.loadOrCreate();
            return id ? std::string() : id.error().message();
        },
        [](std::string failure) {
            if (!failure.empty()) logger().error("No device id: " + failure);
        });
    accounts::loadAllServices(accounts, [this](bool any) {
        State& state = *state_;
        if (state.window != nullptr)
            state.onboarding->present(state.window->content(), any,
                                      [this] { state_->contentModel->onboardingChanged(); });
        state.contentModel->hasAnyKeys.set(any);
        if (state.automation) state.automation->credentialsLoaded(any);
        state.owners->services.accounts.coupon.revalidate();
    });
}

void KivodenApp::presentSettingsWindow() {
    State& state = *state_;
    if (state.settingsWindow == nullptr) {
        auto* window = new ui::SettingsWindow(
            state.settings, ui::SettingsPageContext{.consent = state.owners->appState.aiFeatureConsentState,
                                                    .updater = state.owners->updater,
                                                    .accounts = state.owners->services.accounts,
                                                    .analytics = state.owners->analytics});
        add_window(*window);
        window->signal_hide().connect([this, window] {
            remove_window(*window);
            state_->settingsWindow = nullptr;
            delete window;
        });
        state.settingsWindow = window;
    }
    state.settingsWindow->present();
}

// Every way to end the application comes through the delegate: the window's close button,
// the quit action (Ctrl+Q), SIGTERM, SIGINT and SIGHUP, and the end of the session.
void KivodenApp::installQuitPaths() {
    State& state = *state_;
    KivodenAppDelegate& delegate = state.delegate;
    delegate.terminateWith([this](GApplication*) {
        // Not inside the save's answer, which the page's web view is still delivering.
        Glib::signal_idle().connect_once([this] {
            state_->mayCloseWindows = true;
            if (state_->sessionInhibit != 0) {
                uninhibit(state_->sessionInhibit);
                state_->sessionInhibit = 0;
            }
            for (Gtk::Window* window : get_windows()) window->close();
            quit();
        });
    });
    canvas::CanvasWebView::Coordinator& coordinator = state.session->coordinator;
    delegate.canvas = KivodenAppDelegate::Canvas{
        .isLoadHeld =
            [&coordinator] {
                const canvas::CanvasStateModel& canvas = coordinator.canvasState();
                // A collection another process holds is that one's to save.
                return !coordinator.saveSession().isOpen() || coordinator.saveSession().isHeldElsewhere() ||
                       canvas.isLoadingSnapshot.get() || canvas.loadSnapshotFailed.get();
            },
        .save =
            [&coordinator](std::function<void(bool)> done) {
                coordinator.saveSession().saveCanvasSnapshot(true, std::move(done));
            }};
    delegate.runningJobs = [this] {
        return state_->session && state_->session->launcher ? state_->session->launcher->runningJobs() : std::size_t{0};
    };
    const auto parent = [this] { return state_->window != nullptr ? state_->window->Gtk::Window::gobj() : nullptr; };
    delegate.prompts.confirmQuitWithJobs = [parent](std::size_t jobs, std::function<void(bool)> answer) {
        const RunningJobsQuestion question = runningJobsQuestion(jobs);
        ask(parent(), "alert.quitWithRunningJobs", question.title, question.detail, "Keep Running", "Quit",
            std::move(answer));
    };
    delegate.prompts.reportFailedSave = [this, parent](std::function<void(bool)> answer) {
        if (state_->automation) Automation::event("quitAbandoned", "{\"reason\":\"saveFailed\"}");
        ask(parent(), "alert.quitWithFailedSave", "The canvas could not be saved.",
            "Your latest changes are not in the collection's file yet, so Tamsel stays open. Check that the "
            "workspace folder can be written to, then quit again.",
            "Keep Open", "Quit Without Saving", std::move(answer));
    };
    delegate.onQuitAbandoned = [this] {
        if (state_->sessionInhibit != 0) {
            uninhibit(state_->sessionInhibit);
            state_->sessionInhibit = 0;
        }
    };

    add_action("quit",
               [this] { state_->delegate.requestQuit(G_APPLICATION(gobj()), KivodenAppDelegate::QuitOrigin::person); });
    set_accels_for_action("app.quit", {"<Control>q"});

    const auto onSignal = +[](gpointer data) -> gboolean {
        auto* app = static_cast<KivodenApp*>(data);
        app->state_->delegate.requestQuit(G_APPLICATION(app->gobj()), KivodenAppDelegate::QuitOrigin::system);
        return G_SOURCE_CONTINUE;
    };
    state.signalSources.push_back(g_unix_signal_add(SIGTERM, onSignal, this));
    state.signalSources.push_back(g_unix_signal_add(SIGINT, onSignal, this));
    // A closed terminal: the quit saves as for the others, where the default would end the process
    // with the last edits unsaved.
    state.signalSources.push_back(g_unix_signal_add(SIGHUP, onSignal, this));

    g_signal_connect(gobj(), "query-end", G_CALLBACK(+[](GtkApplication*, gpointer data) {
                         auto* app = static_cast<KivodenApp*>(data);
                         State& state = *app->state_;
                         // The session waits while the canvas is saved; a save that fails keeps it
                         // waiting with the reason, until the person decides.
                         if (state.sessionInhibit == 0)
                             state.sessionInhibit = gtk_application_inhibit(
                                 app->gobj(), state.window != nullptr ? state.window->Gtk::Window::gobj() : nullptr,
                                 GTK_APPLICATION_INHIBIT_LOGOUT, "Saving the canvas");
                         state.delegate.requestQuit(G_APPLICATION(app->gobj()), KivodenAppDelegate::QuitOrigin::system);
                     }),
                     this);
}

// A link is text: one that is not UTF-8 is no link of ours, and GIO cannot hand it to a running
// instance at all (its D-Bus call carries only text). It is refused here, in whichever start got
// it, and the rest of the command line goes on.
bool KivodenApp::local_command_line_vfunc(char**& arguments, int& exit_status) {
    if (arguments != nullptr && arguments[0] != nullptr) {
        char** kept = arguments + 1;
        for (char** argument = arguments + 1; *argument != nullptr; ++argument) {
            if (**argument == '-' || g_utf8_validate(*argument, -1, nullptr)) {
                *kept++ = *argument;
                continue;
            }
            gchar* shown = g_strescape(*argument, nullptr);
            logger().error(std::string("Refused a link that is not UTF-8: ") + shown);
            g_free(shown);
            g_free(*argument);
        }
        *kept = nullptr;
    }
    return Gtk::Application::local_command_line_vfunc(arguments, exit_status);
}

void KivodenApp::on_open(const type_vec_files& files, const Glib::ustring&) {
    showMainWindow();
    for (const auto& file : files) state_->router->handle(file->get_uri());
}

}  // namespace tamsel::app
