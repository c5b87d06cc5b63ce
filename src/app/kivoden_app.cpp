#include "app/kivoden_app.hpp"

#include <webkit/webkit.h>

#include "app/automation.hpp"
#include "build_config.hpp"
#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/web_app_scheme_handler.hpp"
#include "generation/application_services.hpp"
#include "jobs/executor_inputs.hpp"
#include "platform/logger.hpp"
#include "platform/resources.hpp"
#include "platform/settings_store.hpp"

namespace tamsel::app {
namespace {

constexpr int kWindowWidth = 1200;
constexpr int kWindowHeight = 900;

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "KivodenApp"};
    return instance;
}

// The main window: the canvas fills it.
class MainWindow : public Gtk::ApplicationWindow {
public:
    MainWindow(WebKitWebContext* context, canvas::CanvasWebView::Coordinator& coordinator)
        : canvasView_(context, coordinator), coordinator_(coordinator) {
        set_title("Tamsel");
        set_default_size(kWindowWidth, kWindowHeight);
        webView_ = canvasView_.makeView();
        set_child(*Glib::wrap(GTK_WIDGET(webView_)));
        canvasView_.updateView(webView_);
    }
    ~MainWindow() override { canvasView_.dismantleView(webView_); }

private:
    canvas::CanvasWebView canvasView_;
    canvas::CanvasWebView::Coordinator& coordinator_;
    WebKitWebView* webView_ = nullptr;
};

}  // namespace

struct KivodenApp::State {
    generation::ApplicationServices* services = nullptr;
    std::unique_ptr<canvas::WebAppSchemeHandler> schemeHandler;
    std::unique_ptr<canvas::CanvasWebView::Coordinator> coordinator;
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
    if (Automation::enabled()) {
        Automation::configureNetwork();
        state_->automation = std::make_unique<Automation>(*state_->coordinator, [this] { quit(); });
    }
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
