#pragma once

// What the benches of the real canvas page share: the page (the build's "web" folder, served under
// the application's scheme) in a real web view in a shown window, either behind the application's
// coordinator over a workspace of its own, as the application wires it, or bare; calls of scripts
// in the page; a probe of how long the main thread is kept from its loop; and the 10,000-shape
// document as the live editor writes it. Run them inside scripts/with-session.sh.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/own_coordinator.hpp"
#include "canvas/bridge/web_app_scheme_handler.hpp"
#include "canvas_document.hpp"
#include "platform/atomic_file.hpp"
#include "platform/main_thread.hpp"
#include "platform/resources.hpp"
#include "platform/uuid.hpp"
#include "records/in_progress_rucks.hpp"
#include "records/pending_results.hpp"
#include "support/temp_dir.hpp"
#include "workspace/preferences.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::bench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

inline void startGtk() {
    static const bool started = [] {
        gtk_init();
        platform::MainThread::initialize();
        return true;
    }();
    (void)started;
}

inline bool pageIsBuilt() {
    return std::filesystem::exists(platform::resourceRoot() / "web" / "index.html");
}

// Starts GTK and the benchmark library (which takes its flags from the command line) for a bench
// of the page; false, said on standard error, when the page is not built.
inline bool startPageBench(int& argc, char** argv) {
    startGtk();
    if (!pageIsBuilt()) {
        std::fprintf(stderr, "the page is not built\n");
        return false;
    }
    benchmark::Initialize(&argc, argv);
    return true;
}

inline bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    return platform::MainThread::runUntil(predicate, timeout);
}

// Runs `body` as an async function in the view's page, with `text` (when given) as its variable
// `text`, and waits for its answer: the value as JSON text ("null" for none), or the failure.
inline std::expected<std::string, std::string> runInPage(WebKitWebView* view, std::string_view body,
                                                         const std::string* text = nullptr,
                                                         std::chrono::milliseconds timeout = 300s) {
    struct Call {
        std::optional<std::expected<std::string, std::string>> answer;
    };
    auto call = std::make_shared<Call>();
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    if (text != nullptr) {
        g_variant_builder_add(&builder, "{sv}", "text",
                              g_variant_new_take_string(g_strndup(text->data(), text->size())));
    }
    GVariant* variables = g_variant_ref_sink(g_variant_builder_end(&builder));
    webkit_web_view_call_async_javascript_function(
        view, body.data(), static_cast<gssize>(body.size()), variables, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Call>> call(static_cast<std::shared_ptr<Call>*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value == nullptr) {
                (*call)->answer = std::unexpected(std::string(error != nullptr ? error->message : "no answer"));
                g_clear_error(&error);
                return;
            }
            std::string json = canvas::jsonTextOf(value).value_or("null");
            g_object_unref(value);
            (*call)->answer = std::move(json);
        },
        new std::shared_ptr<Call>(call));
    g_variant_unref(variables);
    if (!waitUntil([&] { return call->answer.has_value(); }, timeout)) {
        return std::unexpected(std::string("no answer in time"));
    }
    return *call->answer;
}

// Waits until the page shows a shape and has drawn the frame after it: the editor shows the
// document.
inline bool waitUntilShapesAreDrawn(WebKitWebView* view) {
    constexpr std::string_view kDrawn = R"(
        await new Promise((resolve) => {
          const check = () => document.querySelector('.tl-shape') ? requestAnimationFrame(resolve)
                                                                  : requestAnimationFrame(check);
          requestAnimationFrame(check);
        });
        return true;)";
    return runInPage(view, kDrawn).has_value();
}

// A shown window of the size the application opens with, holding `view`.
class PageWindow {
public:
    explicit PageWindow(WebKitWebView* view) : window_(GTK_WINDOW(gtk_window_new())) {
        gtk_window_set_default_size(window_, 1280, 800);
        gtk_window_set_child(window_, GTK_WIDGET(view));
        gtk_window_present(window_);
    }
    ~PageWindow() {
        gtk_window_set_child(window_, nullptr);
        gtk_window_destroy(window_);
    }
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

private:
    GtkWindow* window_;
};

// The longest time the main thread went without coming back to its loop while the probe ran, and
// the sum of all such times above a frame's worth of slack: a high-priority 1 ms timer notes the
// gaps between its calls.
class MainThreadStalls {
public:
    static constexpr auto kSlack = 4ms;

    MainThreadStalls() = default;
    ~MainThreadStalls() { stop(); }
    MainThreadStalls(const MainThreadStalls&) = delete;
    MainThreadStalls& operator=(const MainThreadStalls&) = delete;

    void start() {
        stop();
        longest_ = {};
        blocked_ = {};
        last_ = Clock::now();
        source_ = g_timeout_add_full(G_PRIORITY_HIGH, 1, &MainThreadStalls::tick, this, nullptr);
    }
    void stop() {
        if (source_ != 0) {
            tick(this);
            g_source_remove(source_);
            source_ = 0;
        }
    }
    double longestMilliseconds() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
    double blockedMilliseconds() const { return std::chrono::duration<double, std::milli>(blocked_).count(); }

private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<MainThreadStalls*>(data);
        const auto now = Clock::now();
        const auto gap = now - self->last_;
        self->longest_ = std::max(self->longest_, gap);
        if (gap > kSlack) self->blocked_ += gap;
        self->last_ = now;
        return G_SOURCE_CONTINUE;
    }

    guint source_ = 0;
    Clock::time_point last_;
    Clock::duration longest_{};
    Clock::duration blocked_{};
};

// Notes when a file named `name` is renamed into `folder` (an atomic write's last step), on a thread
// of its own, so the moment is the file system's and not the main loop's.
class RenameWatch {
public:
    RenameWatch(const std::filesystem::path& folder, std::string name) : name_(std::move(name)) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0) {
            std::fprintf(stderr, "cannot watch %s\n", folder.c_str());
            std::exit(2);
        }
        thread_ = std::jthread([this](std::stop_token stop) { watch(stop); });
    }
    ~RenameWatch() {
        thread_.request_stop();
        thread_.join();
        close(fd_);
    }
    RenameWatch(const RenameWatch&) = delete;
    RenameWatch& operator=(const RenameWatch&) = delete;

    // The last rename at or after `since`.
    std::optional<Clock::time_point> renamedSince(Clock::time_point since) const {
        std::lock_guard lock(mutex_);
        if (!last_ || *last_ < since) return std::nullopt;
        return last_;
    }

private:
    void watch(const std::stop_token& stop) {
        alignas(inotify_event) char buffer[4096];
        while (!stop.stop_requested()) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) continue;
            const auto now = Clock::now();
            const ssize_t length = read(fd_, buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len > 0 && name_ == event->name) {
                    std::lock_guard lock(mutex_);
                    last_ = now;
                }
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    std::string name_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> last_;
    std::jthread thread_;
};

// The editor as tldraw's React tree holds it: the value of the context provider above the canvas.
inline constexpr std::string_view kFindEditor = R"(
    const canvas = document.querySelector('.tl-canvas');
    const key = canvas && Object.keys(canvas).find((name) => name.startsWith('__reactFiber$'));
    for (let fiber = key ? canvas[key] : null; fiber; fiber = fiber.return) {
      const value = fiber.memoizedProps?.value;
      if (value && typeof value.loadSnapshot === 'function' && value.store) {
        window.bareEditor = value;
        return true;
      }
    }
    return false;)";

inline constexpr std::string_view kLoad = R"(
    window.bareEditor.loadSnapshot(JSON.parse(text));
    return window.bareEditor.getCurrentPageShapeIds().size;)";

// A bare page with its editor found, or nothing.
struct BarePage {
    canvas::WebAppSchemeHandler handler{platform::resourceRoot(), "web"};
    WebKitWebContext* context = webkit_web_context_new();
    WebKitWebView* view = nullptr;
    std::unique_ptr<PageWindow> window;

    BarePage() {
        handler.install(context);
        view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr)));
        window = std::make_unique<PageWindow>(view);
        webkit_web_view_load_uri(view, std::string(canvas::kCanvasPageUrl).c_str());
    }
    ~BarePage() {
        window.reset();
        g_object_unref(view);
        g_object_unref(context);
    }
    BarePage(const BarePage&) = delete;
    BarePage& operator=(const BarePage&) = delete;

    bool waitForEditor() {
        return waitUntil(
            [&] {
                if (webkit_web_view_is_loading(view)) return false;
                auto found = runInPage(view, kFindEditor);
                return found && *found == "true";
            },
            120s);
    }

    // Hands `text` to tldraw's loadSnapshot once the editor is there and waits until the shapes
    // are drawn: the number of shapes on the page, or what went wrong.
    std::expected<std::string, std::string> loadAndDraw(const std::string& text) {
        if (!waitForEditor()) return std::unexpected(std::string("no editor"));
        auto loaded = runInPage(view, kLoad, &text);
        if (loaded && !waitUntilShapesAreDrawn(view)) return std::unexpected(std::string("nothing drawn"));
        return loaded;
    }
};

// The canvas as the application wires it: a web context of its own serving the page, the
// coordinator over a fresh workspace whose active collection holds `collectionText` (none: a
// collection without a file yet), and, once started, the web view in a shown window. Starting it
// starts the page; the load of the collection follows once the editor is ready.
class LiveCanvas {
public:
    explicit LiveCanvas(const std::string* collectionText = nullptr) {
        if (!space_.createSubfolders()) {
            std::fprintf(stderr, "cannot make the workspace's folders\n");
            std::exit(2);
        }
        if (collectionText != nullptr) {
            std::ofstream(canvasFile(), std::ios::binary) << *collectionText;
        }
        coordinator_.setWorkspace(space_);
        coordinator_.generation().setCanvasState(&coordinator_.canvasState());
        coordinator_.generation().setPreferences(&preferences_);
        coordinator_.generation().setPendingResults(
            std::make_shared<records::PendingResultTracker>(space_.assetsFolder()));
        coordinator_.saveSession().open(space_, preferences_);
        handler_.install(context_);
        canvas_.emplace(context_, coordinator_);
    }
    ~LiveCanvas() {
        if (view_ != nullptr) {
            canvas_->dismantleView(view_);
            window_.reset();
            g_object_unref(view_);
        }
        g_object_unref(context_);
    }
    LiveCanvas(const LiveCanvas&) = delete;
    LiveCanvas& operator=(const LiveCanvas&) = delete;

    void start() {
        view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(canvas_->makeView()));
        window_ = std::make_unique<PageWindow>(view_);
        canvas_->updateView(view_);
    }

    canvas::CanvasWebView::Coordinator& coordinator() { return coordinator_; }
    canvas::CanvasSaveSession& session() { return coordinator_.saveSession(); }
    // The jobs this canvas counts as running: their placeholders stay when the collection loads.
    records::InProgressRuckTracker& jobsInProgress() { return coordinator_.inProgress; }
    WebKitWebView* view() const { return view_; }
    const workspace::Workspace& workspace() const { return space_; }
    std::filesystem::path canvasFile() const { return space_.canvasFilePath(kSlug); }

    // Whether the collection's load ended, and well.
    bool waitUntilLoaded(std::chrono::milliseconds timeout = 600s) {
        const auto& state = coordinator_.canvasState();
        waitUntil(
            [&] {
                return (state.isEditorReady.get() && !state.isLoadingSnapshot.get()) || state.loadSnapshotFailed.get();
            },
            timeout);
        return state.isEditorReady.get() && !state.isLoadingSnapshot.get() && !state.loadSnapshotFailed.get();
    }

    // Saves now, as the application does when it closes; whether the file was written.
    bool save() {
        std::optional<bool> saved;
        session().saveCanvasSnapshot(true, [&](bool written) { saved = written; });
        waitUntil([&] { return saved.has_value(); }, 300s);
        return saved.value_or(false);
    }

private:
    static constexpr std::string_view kSlug = "main";

    testing::TempDir folder_{"tamsel-bench-"};
    workspace::Workspace space_{folder_.path()};
    workspace::WorkspacePreferencesStore preferences_{space_, std::string("bench-machine")};
    canvas::WebAppSchemeHandler handler_{platform::resourceRoot(), "web"};
    WebKitWebContext* context_ = webkit_web_context_new();
    testing::OwnCoordinator coordinator_;
    std::optional<canvas::CanvasWebView> canvas_;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<PageWindow> window_;
};

// A document as the live editor writes it: `generated` (by default the 10,000-shape document) loaded
// as a collection into the live canvas and saved again by it. The placeholders of `runningJobs`
// stay in it, as those of jobs still running when the application last saved it.
inline std::string documentAsTheEditorWritesIt(const std::string& generated = makeCanvasDocument(),
                                               const std::vector<platform::Uuid>& runningJobs = {}) {
    LiveCanvas canvas(&generated);
    for (const platform::Uuid& job : runningJobs) canvas.jobsInProgress().add(job, {});
    canvas.start();
    if (!canvas.waitUntilLoaded() || !canvas.save()) {
        std::fprintf(stderr, "the live canvas did not load and save the document\n");
        std::exit(1);
    }
    auto text = platform::readFile(canvas.canvasFile());
    if (!text) {
        std::fprintf(stderr, "%s\n", text.error().message().c_str());
        std::exit(1);
    }
    return std::move(*text);
}

// The document of the benches, made once: as the live editor writes it, or, with
// TAMSEL_BENCH_GENERATED_DOCUMENT set, as generated (which spares a load of the live canvas).
inline const std::string& benchDocument() {
    static const std::string text = std::getenv("TAMSEL_BENCH_GENERATED_DOCUMENT") != nullptr
                                        ? makeCanvasDocument()
                                        : documentAsTheEditorWritesIt();
    return text;
}

}  // namespace tamsel::bench
