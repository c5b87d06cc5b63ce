// A canvas of pictures, as a person's canvas mostly holds them: 300 image shapes whose pictures are
// workspace files (200 JPEGs of about 20 KiB, 90 of about 300 KiB, 10 of about 4 MiB), all in view.
// The application (the real executable, started fresh with its own XDG folders, its pictures served
// by its loopback asset server) against a bare WebKitGTK window that loads the same page and the
// same document, its pictures served by nginx on the loopback interface from the same files.
//
//   scripts/with-session.sh taskset -c 6,7 build/bin/pictures_bench [benchmark flags]
//
// Pinned like that, the application with its web processes, the bare window with its own, and
// nginx (one worker per core the bench may use) all run on the same two cores. nginx is no
// dependency of the project: scripts/install-packages.sh nginx-light brings it.
//
// Each round starts both windows, one after the other, each first in turn. From the start of the
// process, and from the collection loaded (the application's "canvasLoaded", the bare window's
// return from loadSnapshot) until every picture is decoded: an <img> of each picture complete with
// its natural size. A window that does not decode them all within two minutes fails the bench.
//
// Aim, on the medians: from loaded to all decoded within 1.05 times the bare window's time. The
// last lines give the figures with the machine's load, and the program fails when the aim is missed.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../camera_jpeg.hpp"
#include "../measuring.hpp"
#include "app/bare_window.hpp"
#include "app/running_app.hpp"
#include "canvas_document.hpp"
#include "platform/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamsel::bench;

constexpr double kAimRatio = 1.05;
constexpr auto kDecodeLimit = 120s;

// The pictures: how many of each kind and the size of each, which a camera-like JPEG of about
// 1.3 bytes a pixel reaches.
struct PictureKind {
    int count;
    int width;
    int height;
};
const PictureKind kPictureKinds[] = {{tamsel::bench::sized(200, 8), 128, 96},
                                     {tamsel::bench::sized(90, 3), 560, 420},
                                     {tamsel::bench::sized(10, 1), 2048, 1536}};
const int kPictureCount = kPictureKinds[0].count + kPictureKinds[1].count + kPictureKinds[2].count;

// The document's shapes lie on a grid that fits the view of either window; the probe zooms to fit
// all the same, so that none is culled.
constexpr int kColumns = 20;
constexpr double kCellWidth = 48;
constexpr double kCellHeight = 36;

// What the probe does in the page: finds the editor, zooms to fit every shape, then notes how long
// until each picture has an <img> complete with its natural size. `expected` is the count.
std::string probeBody(int expected) {
    std::string findEditor(kFindEditor);
    // Found or not, the probe goes on: it says itself when there is no editor.
    findEditor.erase(findEditor.rfind("return false;"));
    constexpr std::string_view kFound = "return true;";
    findEditor.replace(findEditor.find(kFound), kFound.size(), "break;");
    return findEditor + fmt::format(R"(
    if (!window.bareEditor) return -1;
    window.bareEditor.zoomToFit({{ animation: {{ duration: 0 }} }});
    const start = performance.now();
    return await new Promise((resolve) => {{
      const check = () => {{
        const decoded = new Set();
        for (const img of document.querySelectorAll('img.tl-image'))
          if (img.complete && img.naturalWidth > 0) decoded.add(img.getAttribute('src'));
        if (decoded.size >= {}) resolve(performance.now() - start);
        else if (performance.now() - start > {}) resolve(-2);
        else setTimeout(check, 5);
      }};
      check();
    }});)",
                                    expected, std::chrono::milliseconds(kDecodeLimit).count());
}

// The same probe as one expression for the application's automation, which evaluates scripts
// without waiting for promises, on one line: it leaves its answer in window.picturesDecoded.
std::string probeExpression(int expected) {
    std::string expression =
        "(async () => { window.picturesDecoded = null; window.picturesDecoded = await (async () => {" +
        probeBody(expected) + "})(); })(), true";
    std::ranges::replace(expression, '\n', ' ');
    return expression;
}

struct Pictures {
    tamsel::testing::TempDir root{"tamsel-pictures-"};
    std::vector<std::string> names;
    std::uintmax_t bytes = 0;

    fs::path folder() const { return root.path() / "assets"; }
};

Pictures makePictures(const char* program) {
    if (VIPS_INIT(program) != 0) std::abort();
    Pictures pictures;
    fs::create_directories(pictures.folder());
    for (const auto& kind : kPictureKinds) {
        for (int i = 0; i < kind.count; ++i) {
            const std::string name = fmt::format("picture-{:03}.jpg", pictures.names.size());
            const std::string jpeg = cameraLikeJpeg(kind.width, kind.height);
            std::ofstream(pictures.folder() / name, std::ios::binary)
                .write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
            pictures.bytes += jpeg.size();
            pictures.names.push_back(name);
        }
    }
    return pictures;
}

// A collection of one image shape for each picture, its source `prefix` + "/assets/" + its name.
std::string picturesDocument(const std::vector<std::string>& names, const std::string& prefix) {
    using Json = nlohmann::ordered_json;
    Json snapshot = Json::parse(readCanvasFixture());
    Json& store = snapshot["store"];
    Json shapeLike = store["shape:image"];
    Json assetLike = store["asset:cropped"];
    std::vector<std::string> leftOut;
    for (const auto& [id, record] : store.items()) {
        if (record["typeName"] == "shape" || record["typeName"] == "asset") leftOut.push_back(id);
    }
    for (const auto& id : leftOut) store.erase(id);
    shapeLike["meta"] = Json::object();
    int index = 0;
    for (const auto& name : names) {
        const std::string suffix = std::to_string(index);
        Json asset = assetLike;
        asset["id"] = "asset:picture" + suffix;
        asset["props"]["name"] = name;
        asset["props"]["src"] = prefix + "/assets/" + name;
        asset["props"]["w"] = kCellWidth;
        asset["props"]["h"] = kCellHeight;
        Json shape = shapeLike;
        shape["id"] = "shape:picture" + suffix;
        shape["x"] = (index % kColumns) * kCellWidth;
        shape["y"] = (index / kColumns) * kCellHeight;
        // Integer keys of three characters, "b" and two digits of base 62: each a valid key.
        static constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        shape["index"] = std::string("b") + kDigits[static_cast<std::size_t>(index) / kDigits.size()] +
                         kDigits[static_cast<std::size_t>(index) % kDigits.size()];
        shape["props"]["assetId"] = asset["id"];
        shape["props"]["w"] = kCellWidth - 4;
        shape["props"]["h"] = kCellHeight - 4;
        // The keys first: the right side of an assignment is taken before its left.
        const std::string assetId = asset["id"];
        const std::string shapeId = shape["id"];
        store[assetId] = std::move(asset);
        store[shapeId] = std::move(shape);
        ++index;
    }
    return snapshot.dump();
}

// nginx serving `root` on a free loopback port, one worker for each core this process may use,
// as long as the object lives.
class Nginx {
public:
    explicit Nginx(const fs::path& root) {
        const fs::path conf = folder_.path() / "nginx.conf";
        port_ = freePort();
        // Started by root, nginx's workers would run as "nobody", who may not read the bench's
        // temporary folder: they run as the bench does.
        std::ofstream(conf) << (::geteuid() == 0 ? "user root;\n" : "")
                            << fmt::format(R"(worker_processes {workers};
daemon off;
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  types {{ image/jpeg jpg; }}
  client_body_temp_path {dir}/body;
  proxy_temp_path {dir}/proxy;
  fastcgi_temp_path {dir}/fastcgi;
  uwsgi_temp_path {dir}/uwsgi;
  scgi_temp_path {dir}/scgi;
  server {{
    listen 127.0.0.1:{port};
    root {root};
  }}
}}
)",
                                           fmt::arg("workers", allowedCores()),
                                           fmt::arg("dir", folder_.path().string()), fmt::arg("port", port_),
                                           fmt::arg("root", root.string()));
        pid_ = fork();
        if (pid_ == 0) {
            // It ends with the bench, however the bench ends, and holds none of its output: a
            // test runner waits for the last holder of the output it reads.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int nothing = ::open("/dev/null", O_RDWR);
            for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(nothing, stream);
            execlp("nginx", "nginx", "-c", conf.c_str(), "-p", folder_.path().c_str(), nullptr);
            _exit(127);
        }
    }
    ~Nginx() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    int port() const { return port_; }

    // Whether it answers on its port within ten seconds.
    bool waitUntilServing() const {
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) return false;
            const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in address = loopback(port_);
            const bool connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            ::close(socket);
            if (connected) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

private:
    static int allowedCores() {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    }
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return address;
    }
    static int freePort() {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        ::close(socket);
        return port;
    }

    tamsel::testing::TempDir folder_{"tamsel-nginx-"};
    int port_ = 0;
    pid_t pid_ = -1;
};

// Run as the bare window: loads the document, says "loaded", then "decoded <ms>" from there, or
// what went wrong.
int runAsBarePictures(const fs::path& document) {
    const auto text = tamsel::platform::readFile(document);
    if (!text) {
        std::fprintf(stderr, "cannot read %s\n", document.c_str());
        return 1;
    }
    startGtk();
    BarePage page;
    if (!page.waitForEditor()) {
        std::fprintf(stderr, "no editor\n");
        return 1;
    }
    if (const auto loaded = runInPage(page.view, kLoad, &*text); !loaded) {
        std::fprintf(stderr, "the document did not load: %s\n", loaded.error().c_str());
        return 1;
    }
    std::printf("loaded\n");
    std::fflush(stdout);
    const auto elapsed = runInPage(page.view, probeBody(kPictureCount));
    if (!elapsed) std::fprintf(stderr, "the probe failed: %s\n", elapsed.error().c_str());
    std::printf("decoded %s\n", elapsed.value_or("-3").c_str());
    std::fflush(stdout);
    return 0;
}

struct Times {
    double fromStart;
    double fromLoaded;
};

std::optional<Pictures> pictures;
std::optional<Nginx> nginx;
fs::path appDocument;
fs::path bareDocument;
std::vector<double> appFromStart, bareFromStart, appFromLoaded, bareFromLoaded;

// A milliseconds figure the probe gave, when it is one.
std::optional<double> elapsedOf(std::string_view text) {
    try {
        const double value = std::stod(std::string(text));
        return value >= 0 ? std::optional(value) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Times> timeApp(benchmark::State& state) {
    const AppHome place(appDocument);
    const fs::path assets = place.file.parent_path() / "assets";
    fs::create_directories(assets);
    for (const auto& name : pictures->names) fs::create_hard_link(pictures->folder() / name, assets / name);
    const auto start = AppClock::now();
    RunningApp app(place.home.path());
    if (!app.waitFor("event canvasLoaded", 120s)) {
        app.reportLog();
        state.SkipWithError("the application did not load the document");
        return std::nullopt;
    }
    const auto loaded = AppClock::now();
    app.send("eval 1 " + probeExpression(kPictureCount));
    if (!app.waitFor("result 1 ", 60s)) {
        app.reportLog();
        state.SkipWithError("the application did not start the probe");
        return std::nullopt;
    }
    const auto probing = AppClock::now();
    std::optional<double> elapsed;
    for (int id = 2; !elapsed && AppClock::now() - probing < kDecodeLimit + 10s; ++id) {
        std::this_thread::sleep_for(50ms);
        const std::string tag = std::to_string(id);
        app.send("eval " + tag + " window.picturesDecoded");
        const auto answer = app.waitFor("result " + tag + " ", 60s);
        if (!answer) break;
        const auto value = answer->substr(("result " + tag + " ").size());
        if (value == "null") continue;
        elapsed = elapsedOf(value);
        if (!elapsed) break;
    }
    if (!elapsed) {
        app.reportLog();
        state.SkipWithError("the application did not decode every picture");
        return std::nullopt;
    }
    app.send("quit");
    app.waitForExit(30s);
    const double toProbe = millisecondsBetween(loaded, probing);
    return Times{millisecondsBetween(start, probing) + *elapsed, toProbe + *elapsed};
}

std::optional<Times> timeBare(benchmark::State& state) {
    tamsel::testing::TempDir home;
    const auto start = AppClock::now();
    RunningApp bare(home.path(), "/proc/self/exe", {"--bare-pictures", bareDocument.string()});
    if (!bare.waitFor("loaded", 120s)) {
        bare.reportLog();
        state.SkipWithError("the bare window did not load the document");
        return std::nullopt;
    }
    const auto loaded = AppClock::now();
    const auto answer = bare.waitFor("decoded ", kDecodeLimit + 30s);
    const auto elapsed = answer ? elapsedOf(answer->substr(8)) : std::nullopt;
    if (!elapsed) {
        bare.reportLog();
        std::fprintf(stderr, "the bare window's answer: %s\n", answer ? answer->c_str() : "none");
        state.SkipWithError("the bare window did not decode every picture");
        return std::nullopt;
    }
    bare.waitForExit(30s);
    return Times{millisecondsBetween(start, loaded) + *elapsed, *elapsed};
}

void PicturesDecoded(benchmark::State& state) {
    bool appFirst = false;
    for (auto _ : state) {
        std::optional<Times> app;
        std::optional<Times> bare;
        if (appFirst) {
            if (!(app = timeApp(state)) || !(bare = timeBare(state))) return;
        } else {
            if (!(bare = timeBare(state)) || !(app = timeApp(state))) return;
        }
        appFirst = !appFirst;
        appFromStart.push_back(app->fromStart);
        bareFromStart.push_back(bare->fromStart);
        appFromLoaded.push_back(app->fromLoaded);
        bareFromLoaded.push_back(bare->fromLoaded);
        state.SetIterationTime(app->fromStart / 1000);
        std::printf(
            "from the start, application / bare window: %.0f / %.0f ms; from loaded: %.0f / %.0f ms (load %s)\n",
            app->fromStart, bare->fromStart, app->fromLoaded, bare->fromLoaded, loadAverages().c_str());
        std::fflush(stdout);
    }
}
BENCHMARK(PicturesDecoded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(tamsel::bench::iterations(5));

void reportAims() {
    std::printf("load averages (1, 5, 15 min): %s\n", loadAverages().c_str());
    if (appFromLoaded.empty() || bareFromLoaded.empty()) return;
    const double start = median(appFromStart) / median(bareFromStart);
    std::printf("from the start to every picture decoded (medians): application %.0f ms, bare window %.0f ms: %.2f\n",
                median(appFromStart), median(bareFromStart), start);
    const double loaded = median(appFromLoaded) / median(bareFromLoaded);
    const bool ok = loaded <= kAimRatio;
    std::printf(
        "from loaded to every picture decoded (medians): application %.0f ms, bare window %.0f ms: %.2f, aim %.2f: "
        "%s\n",
        median(appFromLoaded), median(bareFromLoaded), loaded, kAimRatio, ok ? "met" : "missed");
    if (!ok) missAim(fmt::format("every picture decoded from loaded within {:.2f} times the bare window's", kAimRatio));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && argv[1] == std::string_view("--bare-pictures")) return runAsBarePictures(argv[2]);
    if (const auto done = startAppBench(argc, argv)) return *done;
    if (std::system("command -v nginx >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "nginx is not installed: scripts/install-packages.sh nginx-light brings it\n");
        return kSkipped;
    }
    pictures.emplace(makePictures(argv[0]));
    nginx.emplace(pictures->root.path());
    if (!nginx->waitUntilServing()) {
        std::fprintf(stderr, "nginx did not serve: install it with scripts/install-packages.sh nginx-light\n");
        return 2;
    }
    // The application makes "/assets/..." absolute on its own server; the bare window asks nginx
    // under the same loopback name.
    const DocumentFile app(picturesDocument(pictures->names, ""));
    const DocumentFile bare(picturesDocument(pictures->names, fmt::format("http://localhost:{}", nginx->port())));
    appDocument = app.path();
    bareDocument = bare.path();
    std::printf("%d pictures, %.1f MB, nginx with %s\n", kPictureCount, static_cast<double>(pictures->bytes) / 1e6,
                "one worker a core");
    std::fflush(stdout);
    return runBenchmarks(reportAims);
}
