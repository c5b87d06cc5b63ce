#include "canvas/bridge/canvas_web_view.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <deque>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "canvas/bridge/own_coordinator.hpp"
#include "canvas/bridge/web_app_scheme_handler.hpp"
#include "canvas/bridge/web_view_test_support.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/ui/fake_chooser.hpp"
#include "platform/uuid.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::canvas {
namespace {

using platform::LogCapture;
using platform::LogLevel;
using platform::MainThread;
using namespace std::chrono_literals;

TEST(CanvasCoordinator, PassesOnThePagesMessagesAndRefusesOthers) {
    LogCapture logs;
    tamsel::testing::OwnCoordinator coordinator;
    std::vector<std::pair<std::string, std::string>> received;
    coordinator.channel().messageReceived.connect(
        [&](const std::string& name, const std::string& body) { received.emplace_back(name, body); });

    for (std::string_view name : page::kMessageNames) coordinator.channel().receive(name, "\"x\"");
    coordinator.channel().receive("EditorStatus", "null");
    coordinator.channel().receive("somethingElse", "null");

    // Two are registered but have no handler; other names are not the page's.
    ASSERT_EQ(received.size(), page::kMessageNames.size() - 2);
    // This also pins that the first registered name is a handled one and that the body arrives as
    // raw JSON, quotes included.
    EXPECT_EQ(received.front(), std::make_pair(std::string(page::kMessageNames.front()), std::string("\"x\"")));
    // The first two names are registered without a handler and the last two are not registered at
    // all; both kinds must end in the same error.
    for (const std::string_view name : {page::messages::Snapshot::kName, page::messages::KivoRerun::kName,
                                        std::string_view("EditorStatus"), std::string_view("somethingElse")}) {
        EXPECT_TRUE(logs.contains(LogLevel::error, "Received unexpected JS message name '" + std::string(name) + "'"))
            << name;
    }
}

// A real web view on a private context whose "web" folder holds a tiny page.
class CanvasWebViewTest : public ::testing::Test {
protected:
    // Googletest calls this once per suite, so it runs again for the derived ShownCanvasTest in
    // the same process. Whatever is added here must tolerate that, as a repeated gtk_init does.
    static void SetUpTestSuite() {
        gtk_init();
        MainThread::initialize();
    }

    void SetUp() override {
        resources.writeFile("web/index.html", "<html><body>canvas</body></html>");
        // A new context per test keeps what install() sets up off WebKit's default context. The
        // fixture owns this reference until TearDown.
        context = webkit_web_context_new();
        handler.install(context);
    }
    void TearDown() override { g_object_unref(context); }

    // Counts loads the view starts and waits until it is idle again.
    struct LoadWatcher {
        explicit LoadWatcher(WebKitWebView* view) : view(view) {
            // The lambda captures nothing so that it can become a plain C callback; the watcher
            // travels as user data instead and must stay at one address while connected.
            id = g_signal_connect(view, "load-changed",
                                  G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                      auto* self = static_cast<LoadWatcher*>(data);
                                      // WebKit reports a finished load after an error too, so this
                                      // count says that a load ended, not that it succeeded. Tests
                                      // check the address for that.
                                      if (event == WEBKIT_LOAD_STARTED) ++self->started;
                                      if (event == WEBKIT_LOAD_FINISHED) ++self->finished;
                                  }),
                                  this);
        }
        ~LoadWatcher() { g_signal_handler_disconnect(view, id); }
        WebKitWebView* view;
        gulong id = 0;
        int started = 0;
        int finished = 0;
    };

    testing::TempDir resources;
    // Must stay declared after resources, whose path it takes during construction.
    WebAppSchemeHandler handler{resources.path(), "web"};
    WebKitWebContext* context = nullptr;
};

TEST_F(CanvasWebViewTest, LoadsThePageOnceAndReplacesAnyOtherAddress) {
    tamsel::testing::OwnCoordinator coordinator;
    CanvasWebView canvas(context, coordinator);
    WebKitWebView* view = canvas.makeView();
    // Gives the test its own reference, so the view can still be used after the canvas has
    // dismantled it.
    g_object_ref_sink(view);
    EXPECT_EQ(coordinator.webView(), view);
    // Connected before the first updateView() so that the start of that load is counted.
    LoadWatcher loads(view);

    canvas.updateView(view);
    ASSERT_TRUE(MainThread::runUntil([&] { return loads.finished == 1; }, 30s));
    EXPECT_STREQ(webkit_web_view_get_uri(view), "app-bundle://app/index.html");

    canvas.updateView(view);  // already on the page: nothing happens
    // The false condition makes this wait the full 300 ms, time enough for an unwanted load to
    // announce itself and raise started to 2.
    MainThread::runUntil([] { return false; }, 300ms);
    EXPECT_EQ(loads.started, 1);

    // The page with a fragment is another address and gets a fresh load of the page.
    const auto showsExactly = [view](const char* uri) {
        // Waits on the address and on idleness, not on the counters, so it does not matter how
        // many load events a fragment change produces. g_strcmp0 also accepts the null address of
        // a view that has loaded nothing.
        return g_strcmp0(webkit_web_view_get_uri(view), uri) == 0 && !webkit_web_view_is_loading(view);
    };
    webkit_web_view_load_uri(view, "app-bundle://app/index.html#elsewhere");
    ASSERT_TRUE(MainThread::runUntil([&] { return showsExactly("app-bundle://app/index.html#elsewhere"); }, 30s));
    canvas.updateView(view);
    ASSERT_TRUE(MainThread::runUntil([&] { return showsExactly("app-bundle://app/index.html"); }, 30s));

    canvas.dismantleView(view);
    EXPECT_EQ(coordinator.webView(), nullptr);
    g_object_unref(view);
}

// The coordinator follows the newest view. Dismantling must therefore compare before it clears: if
// dismantling the first view cleared the pointer regardless, the coordinator would lose the second
// view, which is still in use.
TEST_F(CanvasWebViewTest, DismantlingAnOlderViewLeavesTheCurrentOne) {
    tamsel::testing::OwnCoordinator coordinator;
    CanvasWebView canvas(context, coordinator);
    WebKitWebView* first = g_object_ref_sink(canvas.makeView());
    WebKitWebView* second = g_object_ref_sink(canvas.makeView());
    EXPECT_EQ(coordinator.webView(), second);

    canvas.dismantleView(first);
    EXPECT_EQ(coordinator.webView(), second);
    canvas.dismantleView(second);
    EXPECT_EQ(coordinator.webView(), nullptr);
    g_object_unref(first);
    g_object_unref(second);
}

TEST_F(CanvasWebViewTest, RefusesToNavigateAwayFromThePage) {
    tamsel::testing::OwnCoordinator coordinator;
    CanvasWebView canvas(context, coordinator);
    WebKitWebView* view = g_object_ref_sink(canvas.makeView());
    LoadWatcher loads(view);
    canvas.updateView(view);
    ASSERT_TRUE(MainThread::runUntil([&] { return loads.finished == 1; }, 30s));

    // This request comes from the host side and not from the page, so the refusal has to cover
    // loads of either origin.
    webkit_web_view_load_uri(view, "file:///etc/hostname");
    // A refusal gives no event to wait for, so the loop simply runs for half a second before the
    // address is checked.
    MainThread::runUntil([] { return false; }, 500ms);
    EXPECT_STREQ(webkit_web_view_get_uri(view), "app-bundle://app/index.html");
    canvas.dismantleView(view);
    g_object_unref(view);
}

// The canvas page shown in a window, as the application shows it.
class ShownCanvasTest : public CanvasWebViewTest {
protected:
    void SetUp() override {
        CanvasWebViewTest::SetUp();
        // Possible only after the base SetUp() has created the context, which is why canvas is an
        // optional and not a plain member.
        canvas.emplace(context, coordinator);
        view = canvas->makeView();
        window = GTK_WINDOW(gtk_window_new());
        // The window takes over the new view's reference. The fixture keeps a bare pointer, valid
        // until the window is destroyed.
        gtk_window_set_child(window, GTK_WIDGET(view));
        gtk_window_present(window);
        LoadWatcher loads(view);
        canvas->updateView(view);
        // If this fails, googletest skips the test body but still runs TearDown(), which uses
        // canvas, view and window; all three are set by now.
        ASSERT_TRUE(MainThread::runUntil([&] { return loads.finished == 1; }, 30s));
    }
    void TearDown() override {
        // Teardown runs against the order of setup: the view is detached while it still exists,
        // then the window goes with its child, and the context comes last.
        canvas->dismantleView(view);
        gtk_window_destroy(window);
        CanvasWebViewTest::TearDown();
    }

    // Runs a script in the page, as if the user had just clicked, and waits until it has run.
    void run(const std::string& script) { testing::runScript(view, script); }

    // Declared before canvas, which is built on it, so that canvas is destroyed first.
    tamsel::testing::OwnCoordinator coordinator;
    std::optional<CanvasWebView> canvas;
    WebKitWebView* view = nullptr;
    GtkWindow* window = nullptr;
};

TEST_F(ShownCanvasTest, WebAddressesThePageOpensGoToTheBrowserAndNothingElseOpens) {
    std::vector<std::string> opened;
    // Reporting no error through done means the browser took the address; a text there would bring
    // up the alert tested further below.
    coordinator.openInBrowser = [&](const std::string& uri, auto done) {
        opened.push_back(uri);
        done(std::nullopt);
    };
    // Counts the page's requests for a new window that reach the view after the canvas's handler.
    int windowRequests = 0;
    // Emission of "create" stops at the first handler that returns a widget. Reaching this later
    // handler therefore shows that the canvas asked for the window to be refused.
    const gulong counter = g_signal_connect(
        view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer count) -> GtkWidget* {
            ++*static_cast<int*>(count);
            return nullptr;
        }),
        &windowRequests);

    struct Case {
        std::string script;
        // Empty when the address must not reach the browser.
        std::optional<std::string> opens;
    };
    const auto clickLink = [](const char* href, const char* target) {
        // Doubled braces are fmt's escape for single ones. The resulting block keeps the script's
        // const local, so the same script can run twice in one page without a redeclaration error.
        return fmt::format(
            "{{ const a = document.createElement('a'); a.href = '{}'; a.target = '{}'; document.body.append(a); "
            "a.click(); }}",
            href, target);
    };
    // Only http and https addresses go out. The file case, third in the list, takes windowRequests
    // from 2 to 3 and leaves opened empty.
    const std::vector<Case> newWindows = {
        {"window.open('https://example.org/watermark')", "https://example.org/watermark"},
        {"window.open('http://example.org/a?b=c', '_blank', 'noopener')", "http://example.org/a?b=c"},
        {"window.open('file:///etc/hostname')", std::nullopt},
        {"window.open('mailto:someone@example.org')", std::nullopt},
        {"window.open('app-bundle://app/index.html')", std::nullopt},
        {"window.open('about:blank')", std::nullopt},
    };
    for (const Case& c : newWindows) {
        SCOPED_TRACE(c.script);
        const int before = windowRequests;
        opened.clear();
        run(c.script);
        // A new window is asked for while the script runs, so every answer is in by now.
        EXPECT_EQ(windowRequests, before + 1);
        // Comparing the whole list also catches an address that was handed over twice.
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{*c.opens} : std::vector<std::string>{});
    }

    // Links go the same way, in this window or a new one.
    for (const char* target : {"_blank", "_self"}) {
        SCOPED_TRACE(target);
        opened.clear();
        run(clickLink("https://example.org/label", target));
        // A clicked link is a navigation whose decision can come after the script has returned,
        // hence the wait.
        ASSERT_TRUE(MainThread::runUntil([&] { return !opened.empty(); }, 30s));
        EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/label"});
    }
    // A frame of web content in the page (an embedded video) loads by itself: nothing opens.
    opened.clear();
    run("{ const frame = document.createElement('iframe'); frame.src = 'https://example.org/embed'; "
        "document.body.append(frame); }");
    MainThread::runUntil([] { return false; }, 300ms);
    EXPECT_EQ(opened, std::vector<std::string>{});
    // Covers the "_self" click as well: the link went to the browser without replacing the page.
    EXPECT_STREQ(webkit_web_view_get_uri(view), "app-bundle://app/index.html");
    // The view lives on until TearDown(), but the counter it writes to is a local of this test.
    g_signal_handler_disconnect(view, counter);
}

TEST_F(ShownCanvasTest, ALinkThatCannotBeOpenedIsShownOnTheWindow) {
    LogCapture logs;
    coordinator.openInBrowser = [](const std::string&, auto done) { done("No browser is set up"); };

    run("window.open('https://example.org/watermark')");

    GtkWidget* alert = nullptr;
    ASSERT_TRUE(MainThread::runUntil(
        [&] {
            // The list belongs to GTK and is not released here, while each item fetched from it
            // carries a new reference that is dropped at the end of the loop body.
            GListModel* toplevels = gtk_window_get_toplevels();
            for (guint i = 0; i < g_list_model_get_n_items(toplevels) && alert == nullptr; ++i) {
                auto* candidate = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
                // Being transient for the canvas window tells this alert from other toplevels.
                if (GTK_IS_MESSAGE_DIALOG(candidate) && gtk_window_get_transient_for(candidate) == window) {
                    alert = GTK_WIDGET(candidate);
                }
                g_object_unref(candidate);
            }
            return alert != nullptr;
        },
        30s));
    char* secondary = nullptr;
    g_object_get(alert, "secondary-text", &secondary, nullptr);
    // Stops before a null pointer could reach string_view. The text is a copy owned by the test,
    // so it is freed below.
    ASSERT_NE(secondary, nullptr);
    EXPECT_NE(std::string_view(secondary).find("https://example.org/watermark"), std::string_view::npos);
    EXPECT_NE(std::string_view(secondary).find("No browser is set up"), std::string_view::npos);
    g_free(secondary);
    EXPECT_TRUE(logs.contains(LogLevel::error, "Could not open link in the browser: No browser is set up"));
    gtk_window_destroy(GTK_WINDOW(alert));
}

// Downloads of this view as the network session announces them, and how each ended.
struct DownloadWatcher {
    struct Seen {
        // Also after a failure, which comes first.
        bool finished = false;
        // Set only for WebKit's cancelled-by-user error, which separates a cancelled chooser from
        // a download that broke.
        bool cancelled = false;
        std::string failure;
    };
    explicit DownloadWatcher(WebKitWebView* view) : session(webkit_web_view_get_network_session(view)) {
        id = g_signal_connect(
            session, "download-started",
            G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
                auto* self = static_cast<DownloadWatcher*>(data);
                // The signal handlers keep this pointer. Adding at the end of a deque leaves
                // earlier elements in place, whereas a growing vector would move them.
                auto* seen = &self->downloads.emplace_back();
                g_signal_connect(
                    download, "finished",
                    G_CALLBACK(+[](WebKitDownload*, gpointer s) { static_cast<Seen*>(s)->finished = true; }), seen);
                g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer s) {
                                     auto* seen = static_cast<Seen*>(s);
                                     seen->cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                                                       WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
                                     // Copied because the error belongs to the signal's emitter
                                     // and need not outlast the call.
                                     seen->failure = error->message;
                                 }),
                                 seen);
            }),
            this);
    }
    ~DownloadWatcher() { g_signal_handler_disconnect(session, id); }
    WebKitNetworkSession* session;
    gulong id = 0;
    std::deque<Seen> downloads;
};

TEST_F(ShownCanvasTest, ADownloadIsSavedWhereTheUserPlacesItOrNotAtAll) {
    platform::ui::FakeChooser chooser;
    coordinator.downloadChooser = chooser.runner();
    DownloadWatcher watcher(view);
    testing::TempDir chosen;
    // Clicks a download link to a blob made in the page and returns once the chooser has been
    // asked, leaving the answer to the caller.
    const auto startExport = [&](const std::string& name) {
        run(
            fmt::format("{{ const url = URL.createObjectURL(new Blob(['not really a PNG'], {{type: 'image/png'}})); "
                        "const a = document.createElement('a'); a.href = url; a.download = '{}'; "
                        "document.body.append(a); a.click(); }}",
                        name));
        return MainThread::runUntil([&] { return chooser.respond != nullptr; }, 30s);
    };

    // Where the user says.
    const std::string saved = "Export " + platform::Uuid::random().text() + ".png";
    ASSERT_TRUE(startExport(saved));
    ASSERT_EQ(chooser.shown.size(), 1u);
    EXPECT_EQ(chooser.shown[0].action, GTK_FILE_CHOOSER_ACTION_SAVE);
    // The suggested name differs from the file picked below, so the content check proves that the
    // user's choice decides the path.
    EXPECT_EQ(chooser.shown[0].currentName, saved);
    EXPECT_EQ(chooser.parents[0], window);
    chosen.writeFile("picture.png", "older picture");  // the chooser asked before replacing it
    chooser.answer(platform::ui::ChooserAnswer{{chosen / "picture.png"}, {}});
    // The size is tested first because the download may not have been announced yet, and indexing
    // an empty deque is undefined.
    ASSERT_TRUE(
        MainThread::runUntil([&] { return watcher.downloads.size() == 1 && watcher.downloads[0].finished; }, 30s))
        << (watcher.downloads.empty() ? "no download" : watcher.downloads.front().failure);
    // Needed beside finished, which is also set after a failure.
    EXPECT_EQ(watcher.downloads[0].failure, "");
    EXPECT_EQ(chosen.readFile("picture.png"), "not really a PNG");

    // Nowhere when the user cancels: not where WebKit would put it by itself either.
    const std::string cancelled = "Export " + platform::Uuid::random().text() + ".png";
    ASSERT_TRUE(startExport(cancelled));
    EXPECT_EQ(chooser.shown.back().currentName, cancelled);
    chooser.answer(std::nullopt);
    ASSERT_TRUE(
        MainThread::runUntil([&] { return watcher.downloads.size() == 2 && watcher.downloads[1].cancelled; }, 30s));
    MainThread::runUntil([] { return false; }, 300ms);
    // GLib returns null when no download folder is configured, so that entry may be skipped. The
    // random name ensures that a match could only come from this run.
    for (const char* folder : {g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir()}) {
        if (folder != nullptr) {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / cancelled));
        }
    }
    // Just picture.png from the first export: the cancelled one left neither a file nor a partial
    // one in the chosen folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(chosen.path()), {}), 1);
}

}  // namespace
}  // namespace tamsel::canvas
