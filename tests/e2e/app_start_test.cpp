// The application as a person starts it: the window opens, the canvas page loads from the
// application's own resources, the editor reports ready and stays usable, and nothing is
// fetched from the network.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/process_activity.hpp"
#include "records/asset_paths.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::testing {
namespace {

using namespace std::chrono_literals;
namespace functions = canvas::page::functions;
const std::string kGetCanvasState(functions::KivoGetCanvasState::kName);
const std::string kLoadSnapshot(functions::KivoLoadSnapshot::kName);

// Stands in as the web view's network proxy and records the first line of every request that
// reaches it (a plain request or a CONNECT for https), then drops the connection.
class ConnectionRecorder {
public:
    ConnectionRecorder() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(socket_, 16) != 0 ||
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "recorder could not listen";
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~ConnectionRecorder() {
        stop_ = true;
        thread_.join();
        close(socket_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void run() {
        while (!stop_) {
            pollfd fd{socket_, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0) continue;
            const int client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string head;
            char chunk[1024];
            pollfd in{client, POLLIN, 0};
            while (head.find("\r\n") == std::string::npos && poll(&in, 1, 1000) > 0) {
                const ssize_t n = read(client, chunk, sizeof chunk);
                if (n <= 0) break;
                head.append(chunk, static_cast<size_t>(n));
            }
            close(client);
            std::lock_guard lock(mutex_);
            requests_.push_back(head.substr(0, head.find("\r\n")));
        }
    }

    int socket_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// The port the application's loopback asset server took, as its log names it.
std::optional<std::string> assetServerPort(const std::filesystem::path& stderrLog) {
    std::ifstream in(stderrLog);
    const std::regex started(R"(Started server on (preferred|OS-assigned) port: (\d+))");
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, match, started)) return match[2].str();
    }
    return std::nullopt;
}

// What the page fetched from elsewhere than its own resources: everything but the workspace's
// media on the application's own asset server.
std::vector<std::string> foreignRequests(const std::vector<std::string>& requests,
                                         const std::optional<std::string>& assetPort) {
    std::vector<std::string> foreign;
    for (const std::string& request : requests) {
        const std::string origin = assetPort ? "GET http://localhost:" + *assetPort + "/" : "";
        const bool ownMedia = assetPort && request.starts_with(origin) &&
                              records::loopbackAssetPath(request.substr(std::string_view("GET ").size())) &&
                              request.find("/..") == std::string::npos;
        if (!ownMedia) foreign.push_back(request);
    }
    return foreign;
}

TEST(AppStart, ShowsTheCanvasFromItsOwnResourcesAndKeepsItShown) {
    TempDir home;
    ConnectionRecorder network;
    AppDriver app({home.path(), {{"TAMSEL_AUTOMATION_PROXY", network.url()}}});

    const auto status = app.waitForMessage("editorStatus", 90s);
    ASSERT_TRUE(status) << "the page never reported the editor ready (its stderr follows)";
    const auto readyAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(nlohmann::json::parse(*status).is_string());

    // The canvas state is the editor's store snapshot {schema, store} as JSON text.
    std::string error;
    const auto answer = app.call(kGetCanvasState, "[]", kPageAnswerLimit, &error);
    ASSERT_TRUE(answer) << error;
    const auto text = nlohmann::json::parse(*answer);
    ASSERT_TRUE(text.is_string());
    const auto snapshot = nlohmann::json::parse(text.get<std::string>());
    ASSERT_TRUE(snapshot.contains("schema") && snapshot.contains("store"));
    EXPECT_TRUE(snapshot["store"].contains("document:document"));
    bool hasPage = false;
    for (const auto& [id, record] : snapshot["store"].items()) {
        hasPage = hasPage || record.value("typeName", "") == "page";
        EXPECT_NE(record.value("typeName", ""), "camera") << "session records must stay out of the file";
    }
    EXPECT_TRUE(hasPage);

    // The window shows the editor with its icons: a blank or failed page is one flat colour.
    const auto first = home.path() / "first.png";
    ASSERT_TRUE(app.snapshot(first, 20s));
    const auto drawn = analysePng(first);
    ASSERT_TRUE(drawn);
    EXPECT_GT(drawn->width, 600);
    EXPECT_GT(drawn->nonBackgroundFraction, 0.002);
    EXPECT_GT(drawn->distinctColours, 16);

    // Some editor releases hide themselves a few seconds after start when they think they run as
    // an unlicensed production deployment: the editor must still be there 10 s later.
    std::this_thread::sleep_until(readyAt + 10s);
    const auto shown = app.evaluate(
        "(() => { const c = document.querySelector('.tl-canvas');"
        " if (!c) return false; const r = c.getBoundingClientRect();"
        " return getComputedStyle(c).visibility !== 'hidden' && r.width > 0 && r.height > 0; })()",
        kPageAnswerLimit, &error);
    ASSERT_TRUE(shown) << error;
    EXPECT_EQ(*shown, "true");
    const auto later = home.path() / "later.png";
    ASSERT_TRUE(app.snapshot(later, 20s));
    const auto stillDrawn = analysePng(later);
    ASSERT_TRUE(stillDrawn);
    EXPECT_GT(stillDrawn->nonBackgroundFraction, 0.002);

    EXPECT_EQ(app.quit(20s), 0);
    const auto foreign = foreignRequests(network.requests(), assetServerPort(app.stderrPath()));
    EXPECT_TRUE(foreign.empty()) << "the page reached out to the network: " << foreign.front();
}

TEST(AppStart, LoadsASnapshotAndAnswersWithTheCanvasState) {
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor (its stderr follows)";
    // The application's own load of the active collection comes first.
    ASSERT_TRUE(app.waitForEvent("canvasLoaded", kPageAnswerLimit));

    std::string error;
    const auto saved = app.call(kGetCanvasState, "[]", kPageAnswerLimit, &error);
    ASSERT_TRUE(saved) << error;
    auto snapshot = nlohmann::json::parse(nlohmann::json::parse(*saved).get<std::string>());
    // A second page, as a collection file written earlier would hold it.
    snapshot["store"]["page:second"] = {{"id", "page:second"},
                                        {"typeName", "page"},
                                        {"name", "Second"},
                                        {"index", "a2"},
                                        {"meta", nlohmann::json::object()}};
    const auto state =
        app.call(kLoadSnapshot, nlohmann::json::array({snapshot.dump()}).dump(), kPageAnswerLimit, &error);
    ASSERT_TRUE(state) << error;
    const auto answer = nlohmann::json::parse(*state);
    ASSERT_TRUE(answer.is_object()) << *state;
    EXPECT_EQ(answer["success"], true);
    EXPECT_TRUE(answer["zoom"].is_number_integer());
    EXPECT_EQ(answer["pages"]["totalPages"], 2);
    EXPECT_EQ(answer["pages"]["pages"][1]["name"], "Second");

    // A snapshot the editor cannot take is answered with an error text, and the canvas keeps
    // what it had.
    EXPECT_FALSE(app.call(kLoadSnapshot, R"(["{\"store\":{}}"])", kPageAnswerLimit, &error));
    EXPECT_TRUE(error.starts_with("JavaScript Error: Error:")) << error;
    const auto after = app.call(kGetCanvasState, "[]", kPageAnswerLimit, &error);
    ASSERT_TRUE(after) << error;
    EXPECT_TRUE(
        nlohmann::json::parse(nlohmann::json::parse(*after).get<std::string>())["store"].contains("page:second"));
}

TEST(AppStart, ReloadsThePageWhenItsWebProcessDies) {
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor (its stderr follows)";

    const auto webProcesses = platform::descendantsNamed(app.pid(), "WebKitWebProces");
    ASSERT_FALSE(webProcesses.empty());
    for (pid_t pid : webProcesses) kill(pid, SIGKILL);

    // The reloaded page starts over and reports its editor ready again.
    ASSERT_TRUE(app.waitForMessage("editorStatus", 90s)) << "no editor (its stderr follows)";
    std::string error;
    const auto state = app.call(kGetCanvasState, "[]", kPageAnswerLimit, &error);
    ASSERT_TRUE(state) << error;
    EXPECT_TRUE(nlohmann::json::parse(nlohmann::json::parse(*state).get<std::string>()).contains("store"));
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing

namespace tamsel::testing {
namespace {

TEST(AppStart, StartsWithHiFiOffWhateverTheLastSessionLeft) {
    using namespace std::chrono_literals;
    TempDir home;
    const auto settings = home.writeFile("config/tamsel/settings.json", R"({"highFidelityModeEnabled": true})");
    AppDriver app({home.path(), {}});
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool off = false;
    while (!off && std::chrono::steady_clock::now() < deadline) {
        const auto stored = nlohmann::json::parse(home.readFile(settings), nullptr, false);
        off = stored.is_object() && stored.value("highFidelityModeEnabled", true) == false;
        if (!off) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(off) << home.readFile(settings);
}

// Settings that cannot be read start the application afresh, as a first start, and the person is
// told why: an alert over the window says the settings were reset and where the old file is kept,
// with whatever it held.
TEST(AppStart, UnreadableSettingsAreSetAsideAndThePersonIsToldWhere) {
    using namespace std::chrono_literals;
    struct Unreadable {
        std::string name;
        std::function<void(const TempDir&)> make;
        std::string kept;  // what the set-aside file (or a file in the set-aside folder) holds
    };
    const std::vector<Unreadable> cases{
        {"not-json", [](const TempDir& home) { home.writeFile("config/tamsel/settings.json", "{\"cut\": "); },
         "{\"cut\": "},
        {"not-utf8", [](const TempDir& home) { home.writeFile("config/tamsel/settings.json", "{\"a\": \"\xff\"}"); },
         "{\"a\": \"\xff\"}"},
        {"folder", [](const TempDir& home) { home.writeFile("config/tamsel/settings.json/mine.txt", "mine"); }, "mine"},
    };
    for (const Unreadable& unreadable : cases) {
        SCOPED_TRACE(unreadable.name);
        TempDir home;
        unreadable.make(home);
        const std::filesystem::path aside = home / "config/tamsel/settings.json.unreadable";
        AppDriver app({home.path(), {}, true});
        const std::optional<nlohmann::json> alert = waitForWidget(app, "settingsResetAlert", shown, 90s);
        ASSERT_TRUE(shown(alert)) << "no word of the reset";
        const std::string text = alert->value("text", "");
        EXPECT_NE(text.find("Your settings were reset."), std::string::npos) << text;
        EXPECT_NE(text.find("The old file is kept at " + aside.string() + "."), std::string::npos) << text;
        EXPECT_EQ(home.readFile(unreadable.name == "folder" ? aside / "mine.txt" : aside), unreadable.kept);
        std::string error;
        EXPECT_TRUE(app.windowOfWidgetSnapshot(
            "settingsResetAlert", screenshotPath(home.path(), "settings-reset-" + unreadable.name), 10s, &error))
            << error;
        ASSERT_TRUE(app.click("settingsResetAlert.ok", 10s, &error)) << error;
        // The first start's screens follow, since nothing of the old settings is known.
        EXPECT_TRUE(shown(waitForWidget(app, "onboarding.legalCheckbox", shown)))
            << "the legal agreement is not asked again";
        EXPECT_FALSE(isShown(app, "settingsResetAlert")) << "the alert stays after OK";
        EXPECT_EQ(app.quit(30s), 0);
    }
}

}  // namespace
}  // namespace tamsel::testing
