// Every way the desktop asks the application to end keeps what was drawn: the quit waits for the
// canvas's save, so an edit made a moment before is in the collection file once the process is
// gone. A save that fails keeps the window open instead of dropping the edit.
#include <gtest/gtest.h>
#include <signal.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "platform/uuid.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

// Xlib last: it defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gio/gio.h>

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
namespace page = canvas::page;
namespace functions = canvas::page::functions;

constexpr const char* kPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

std::string placeImage(AppDriver& app, double x) {
    const functions::KivoCreateTldrawImageShape::Arguments arguments{
        .source = {.type = page::AssetSourceType::dataUrl,
                   .src = std::string("data:image/png;base64,") + kPixel,
                   .mimeType = "image/png"},
        .name = "kept.png",
        .x = x,
        .y = 80,
        .width = 320,
        .height = 200,
        .interactionId = platform::Uuid::random(),
        .isPlaceholder = false,
        .placeholderSized = false,
        .parentId = std::nullopt,
        .pageId = std::nullopt};
    std::string error;
    const auto answer = app.call(std::string(functions::KivoCreateTldrawImageShape::kName),
                                 platform::jsonValueOf(arguments).dump(), kPageAnswerLimit, &error);
    EXPECT_TRUE(answer) << error;
    return answer ? json::parse(*answer).get<std::string>() : std::string();
}

// The collection file that holds the shape, read as a whole JSON document.
std::optional<fs::path> fileHolding(const TempDir& home, const std::string& shapeId) {
    const auto file = collectionFileHolding(home.path(), shapeId);
    if (file) {
        EXPECT_FALSE(json::parse(platform::readFile(*file).value_or(""), nullptr, false).is_discarded())
            << "incomplete file " << *file;
    }
    return file;
}

enum class QuitRequest { quitAction, sigterm, sigint, sighup };

class QuitWithEdits : public ::testing::TestWithParam<QuitRequest> {};

TEST_P(QuitWithEdits, TheEditMadeJustBeforeIsInTheFileWhenTheProcessIsGone) {
    TempDir home;
    AppDriver app({home.path(), {}});
    startAndLoad(app);
    const std::string shapeId = placeImage(app, 120);
    ASSERT_FALSE(shapeId.empty());
    // At once, well inside the pause after an edit before its own save starts.
    switch (GetParam()) {
        case QuitRequest::quitAction: {
            std::string error;
            ASSERT_TRUE(app.activateAction("app.quit", 10s, &error)) << error;
            break;
        }
        case QuitRequest::sigterm:
            ASSERT_EQ(kill(app.pid(), SIGTERM), 0);
            break;
        case QuitRequest::sigint:
            ASSERT_EQ(kill(app.pid(), SIGINT), 0);
            break;
        case QuitRequest::sighup:
            ASSERT_EQ(kill(app.pid(), SIGHUP), 0);
            break;
    }
    EXPECT_EQ(app.waitForExit(10s), 0);
    EXPECT_TRUE(fileHolding(home, shapeId)) << "the edit is not in the collection file";
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, QuitWithEdits,
                         ::testing::Values(QuitRequest::quitAction, QuitRequest::sigterm, QuitRequest::sigint,
                                           QuitRequest::sighup),
                         [](const auto& info) {
                             switch (info.param) {
                                 case QuitRequest::quitAction:
                                     return "CtrlQ";
                                 case QuitRequest::sigterm:
                                     return "Sigterm";
                                 case QuitRequest::sigint:
                                     return "Sigint";
                                 case QuitRequest::sighup:
                                     return "Sighup";
                             }
                             return "";
                         });

// Ctrl-C in the terminal of an application started in a private session (scripts/run-app.sh
// without a display) reaches every process of the terminal's group at once: the session's display
// and bus stay until the application's own quit has saved.
TEST(QuitInPrivateSession, CtrlCToTheWholeGroupKeepsTheEditMadeJustBefore) {
    TempDir home;
    // setsid: the script leads a group of its own, as a shell makes it the terminal's.
    AppDriver app({home.path(),
                   {},
                   false,
                   {"/usr/bin/setsid", std::string(TAMSEL_SOURCE_DIR) + "/scripts/with-session.sh", "--keep-data"}});
    ASSERT_NO_FATAL_FAILURE(startAndLoad(app));
    const std::string shapeId = placeImage(app, 120);
    ASSERT_FALSE(shapeId.empty());
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(kill(-app.pid(), SIGINT), 0);
    EXPECT_EQ(app.waitForExit(20s), 0);
    EXPECT_TRUE(fileHolding(home, shapeId)) << "the edit is not in the collection file";
}

TEST(QuitFailure, AFailedSaveKeepsTheWindowAndALaterQuitSaves) {
    TempDir home;
    AppDriver app({home.path(), {}});
    startAndLoad(app);
    const std::string first = placeImage(app, 120);
    std::optional<fs::path> file;
    for (int attempt = 0; attempt < 200 && !file; ++attempt) {
        ASSERT_TRUE(app.waitForEvent("canvasSaved", 30s)) << "no save after the edit";
        file = fileHolding(home, first);
    }
    ASSERT_TRUE(file);
    // The collection's file becomes a folder: no save can replace it.
    const std::string saved = platform::readFile(*file).value();
    fs::remove(*file);
    fs::create_directories(*file / "blocker");

    const std::string second = placeImage(app, 520);
    std::string error;
    ASSERT_TRUE(app.activateAction("app.quit", 10s, &error)) << error;
    const auto abandoned = app.waitForEvent("quitAbandoned", 20s);
    ASSERT_TRUE(abandoned) << "the failed save was not reported";
    EXPECT_EQ(json::parse(*abandoned)["reason"], "saveFailed");
    EXPECT_EQ(app.waitForExit(2s), std::nullopt) << "the application ended with the edit unsaved";
    EXPECT_TRUE(app.settingsState(10s, &error)) << error;  // still answering

    fs::remove_all(*file);
    EXPECT_EQ(app.quit(20s), 0);
    const auto holding = fileHolding(home, second);
    ASSERT_TRUE(holding) << "the later quit did not save the edit";
    EXPECT_EQ(*holding, *file);
}

// A request that waits on a server must not hold the application once the person quits: the
// process ends soon after, however long the server would keep it waiting, and nothing of the quit
// depends on an answer. The server here takes an hour.
struct WaitingRequest {
    std::string name;
    std::string variable;  // where the application is told the server's address
    std::string basePath;
    std::string link;  // the settings page that asks the server
    std::string field;
    std::string text;  // typed into the field; nothing when the link brings its own text
};

void PrintTo(const WaitingRequest& request, std::ostream* out) {
    *out << request.name;
}

class QuitWhileWaiting : public ::testing::TestWithParam<WaitingRequest> {};

TEST_P(QuitWhileWaiting, AServerThatNeverAnswersDoesNotHoldTheQuit) {
    const WaitingRequest& request = GetParam();
    FakeHttpServer server;
    server.answer(Route::prefix(std::string(kAnyMethod), "/"),
                  Answer::json(200, json::object()).after(std::chrono::hours(1)));
    TempDir home;
    // The AI-features consent was given on an earlier day, so the pages show their fields at once.
    home.writeFile(
        "config/tamsel/settings.json",
        R"({"com.kivoden.aiFeaturesDidConsent": true, "com.kivoden.aiFeaturesConfirmTimestamp": 1700000000})");
    AppDriver app({home.path(), {{request.variable, server.baseUrl() + request.basePath}}});
    ASSERT_TRUE(app.waitForEvent("credentialsLoaded", kPageAnswerLimit)) << "the keys were not read";
    std::string error;
    ASSERT_TRUE(app.openLink(request.link, 10s, &error)) << error;
    waitForWidget(app, request.field, shown);
    if (!request.text.empty()) {
        ASSERT_TRUE(app.type(request.field, request.text, 10s, &error)) << error;
    }
    ASSERT_TRUE(server.waitForRequests(1, 60s)) << "nothing asked the server";

    ASSERT_TRUE(app.activateAction("app.quit", 10s, &error)) << error;
    const auto quitAt = std::chrono::steady_clock::now();
    // Far below the hour, and below the minutes the request's own time-out would take.
    EXPECT_EQ(app.waitForExit(30s), 0) << "the application still waits for the server";
    std::cout
        << "[ quit took "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - quitAt).count()
        << " ms ]" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(
    EveryWait, QuitWhileWaiting,
    ::testing::Values(WaitingRequest{"KeyCheck", "TAMSEL_GEMINI_BASE_URL", "/v1beta/", "tamsel://settings/google",
                                     "settings.google.keyInput", "AIza" + std::string(36, 'q')},
                      // The page puts a link's code into its field once it has read the stored pass, as
                      // if typed; a code typed before that would be replaced.
                      WaitingRequest{"PassLookUp", "TAMSEL_COUPON_BASE_URL", "/api",
                                     "tamsel://settings/coupon/SPRING-PASS-2025", "settings.coupon.codeInput", ""}),
    [](const auto& info) { return info.param.name; });

// The session's accessibility bus, announced on the display's root window for as long as this
// lives, as a desktop's accessibility service announces it to every program on the display, also
// to one without a session bus. What the root window held before comes back afterwards.
class AnnouncedAccessibilityBus {
public:
    AnnouncedAccessibilityBus() {
        GError* error = nullptr;
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (session == nullptr) {
            problem_ = std::string("no session bus: ") + error->message;
            g_clear_error(&error);
            return;
        }
        GVariant* reply =
            g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        g_object_unref(session);
        if (reply == nullptr) {
            problem_ = std::string("no accessibility bus (at-spi2-core): ") + error->message;
            g_clear_error(&error);
            return;
        }
        const char* address = nullptr;
        g_variant_get(reply, "(&s)", &address);
        const std::string announced = address;
        g_variant_unref(reply);

        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            problem_ = "no X display";
            return;
        }
        atom_ = XInternAtom(display_, "AT_SPI_BUS", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), atom_, 0, 4096, False, XA_STRING, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            if (type == XA_STRING && format == 8) previous_ = std::string(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        set(announced);
    }
    ~AnnouncedAccessibilityBus() {
        if (display_ == nullptr) return;
        if (previous_) {
            set(*previous_);
        } else {
            XDeleteProperty(display_, DefaultRootWindow(display_), atom_);
            XSync(display_, False);
        }
        XCloseDisplay(display_);
    }
    AnnouncedAccessibilityBus(const AnnouncedAccessibilityBus&) = delete;
    AnnouncedAccessibilityBus& operator=(const AnnouncedAccessibilityBus&) = delete;

    // Why nothing was announced; empty once it is.
    const std::string& problem() const { return problem_; }

private:
    void set(const std::string& value) {
        XChangeProperty(display_, DefaultRootWindow(display_), atom_, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
        XSync(display_, False);
    }

    std::string problem_;
    Display* display_ = nullptr;
    Atom atom_ = 0;
    std::optional<std::string> previous_;
};

// Started where there is no session bus (a login over ssh, a session without D-Bus) on a display
// whose accessibility service is running, the window closes and the application ends cleanly.
TEST(QuitWithoutSessionBus, TheWindowClosesCleanlyWhereTheDisplayAnnouncesAnAccessibilityBus) {
    const AnnouncedAccessibilityBus announced;
    ASSERT_EQ(announced.problem(), "");
    TempDir home;
    AppDriver app({home.path(), {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()}}});
    ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor (its stderr follows)";
    EXPECT_EQ(app.quit(30s), 0);
}

}  // namespace
}  // namespace tamsel::testing
