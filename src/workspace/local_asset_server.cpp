#include "workspace/local_asset_server.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <httplib.h>

#include "platform/ascii_text.hpp"
#include "platform/media_types.hpp"
#include "workspace/url_text.hpp"

namespace tamsel::workspace {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAssetsPrefix = records::kAssetsPath;
constexpr std::uintmax_t kLargestServedFile = 4294967295u;
constexpr std::size_t kLongestAssetPath = 4096;
constexpr std::size_t kReadChunk = 256 * 1024;
// More ranges than this in one request are ignored and the whole file is sent, as HTTP allows; it
// keeps a hostile request from making the server write thousands of multipart headers.
constexpr std::size_t kMostRanges = 16;

// Line feed, carriage return, vertical tab, form feed, next line, line and paragraph separators.
bool containsLineBreak(std::string_view text) {
    if (text.find_first_of("\n\r\v\f") != std::string_view::npos) {
        return true;
    }
    return text.find("\xC2\x85") != std::string_view::npos || text.find("\xE2\x80\xA8") != std::string_view::npos ||
           text.find("\xE2\x80\xA9") != std::string_view::npos;
}

// True when `path` names something inside `folder` (both already canonical).
bool isInside(const fs::path& path, const fs::path& folder) {
    auto [folderEnd, pathIt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end() && pathIt != path.end();
}

// Resolves a relative asset path under the assets folder, following symbolic links, and refuses
// anything that ends up outside it. An absolute `relative` would replace the base when joined.
std::optional<fs::path> resolveInside(const fs::path& assetsFolder, std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::error_code error;
    const auto base = fs::canonical(assetsFolder, error);
    if (error) {
        return std::nullopt;
    }
    const auto resolved = fs::weakly_canonical(base / fs::path(relative), error);
    if (error || !isInside(resolved, base)) {
        return std::nullopt;
    }
    return resolved;
}

class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Streams [offset, offset + length) a chunk at a time; httplib calls again until it is done.
    bool writeChunk(std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        const auto wanted = std::min(length, buffer_.size());
        ssize_t got;
        do {
            got = ::pread(fd_, buffer_.data(), wanted, static_cast<off_t>(offset));
        } while (got < 0 && errno == EINTR);
        // A file cut short while it is sent ends the response early rather than padding it.
        if (got <= 0) {
            return false;
        }
        return sink.write(buffer_.data(), static_cast<std::size_t>(got));
    }

private:
    int fd_;
    std::vector<char> buffer_ = std::vector<char>(kReadChunk);
};

// httplib applies the parsed ranges itself but neither checks them against the content length nor
// clips an end beyond it; an unchecked range would make it announce bytes it cannot send (or throw
// while cutting a body). The ranges are made absolute and clipped here, before httplib sees them.
// Returns false when no range can be satisfied.
bool normaliseRanges(const httplib::Request& request, std::size_t size) {
    // The request object is httplib's own, non-const local; the handler sees it through const.
    auto& ranges = const_cast<httplib::Request&>(request).ranges;
    if (ranges.empty()) {
        return true;
    }
    if (ranges.size() > kMostRanges) {
        ranges.clear();
        return true;
    }
    httplib::Ranges satisfiable;
    for (const auto& [first, second] : ranges) {
        if (first < 0 && second < 0) {
            continue;
        }
        if (size == 0) {
            continue;
        }
        const auto last = static_cast<ssize_t>(size) - 1;
        if (first < 0) {
            if (second == 0) {
                continue;
            }
            satisfiable.emplace_back(std::max<ssize_t>(0, static_cast<ssize_t>(size) - second), last);
            continue;
        }
        if (first > last || (second >= 0 && second < first)) {
            continue;
        }
        satisfiable.emplace_back(first, second < 0 ? last : std::min(second, last));
    }
    ranges = std::move(satisfiable);
    return !ranges.empty();
}

void allowPageOrigin(const httplib::Request& request, httplib::Response& response) {
    response.set_header("Vary", "Origin");
    if (request.get_header_value("Origin") == LocalAssetServer::kPageOrigin) {
        response.set_header("Access-Control-Allow-Origin", std::string(LocalAssetServer::kPageOrigin));
    }
}

std::string contentTypeFor(const fs::path& file) {
    auto extension = file.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    return std::string(platform::mimeTypeForExtension(extension).value_or("application/octet-stream"));
}

// `path` is the request's path after the key.
void serveAssetFile(const httplib::Request& request, std::string_view path, httplib::Response& response,
                    const fs::path& assetsFolder) {
    const auto relative = path.substr(kAssetsPrefix.size());
    if (relative.empty() || relative.size() >= kLongestAssetPath || containsLineBreak(relative)) {
        response.status = 400;
        return;
    }
    const auto decodedAgain = percentDecode(relative);
    if (!decodedAgain || decodedAgain->find("..") != std::string::npos) {
        response.status = 400;
        return;
    }
    const auto file = resolveInside(assetsFolder, relative);
    if (!file) {
        response.status = 404;
        return;
    }
    std::error_code error;
    if (!fs::is_regular_file(*file, error)) {
        response.status = 404;
        return;
    }
    const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        response.status = 404;
        return;
    }
    auto openFile = std::make_shared<OpenFile>(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        response.status = 404;
        return;
    }
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    if (size > kLargestServedFile) {
        response.status = 413;
        return;
    }
    if (!normaliseRanges(request, static_cast<std::size_t>(size))) {
        response.status = 416;
        response.set_header("Content-Range", fmt::format("bytes */{}", size));
        return;
    }
    allowPageOrigin(request, response);
    response.set_header("Accept-Ranges", "bytes");
    const auto contentType = contentTypeFor(*file);
    if (size == 0) {
        response.status = 200;
        response.set_content("", contentType);
        return;
    }
    response.set_content_provider(static_cast<std::size_t>(size), contentType,
                                  [openFile](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      return openFile->writeChunk(offset, length, sink);
                                  });
}

std::string htmlEscaped(std::string_view text) {
    return markupEscaped(text, "&#39;");
}

// `path` is the request's path after the key.
void serveFolderListing(const httplib::Request& request, std::string_view path, httplib::Response& response,
                        const fs::path& assetsFolder) {
    const auto relative = path.substr(kAssetsPrefix.size());
    std::optional<fs::path> folder;
    if (relative.empty()) {
        std::error_code error;
        folder = fs::canonical(assetsFolder, error);
        if (error) {
            folder.reset();
        }
    } else if (!containsLineBreak(relative) && relative.find("..") == std::string_view::npos) {
        folder = resolveInside(assetsFolder, relative.substr(0, relative.size() - 1));
    }
    std::error_code error;
    if (!folder || !fs::is_directory(*folder, error)) {
        response.status = 404;
        return;
    }
    std::vector<std::pair<std::string, bool>> entries;
    for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.starts_with('.')) {
            continue;
        }
        std::error_code typeError;
        entries.emplace_back(name, it->is_directory(typeError));
    }
    std::ranges::sort(entries);
    std::string body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscaped(path) +
                       "</title></head><body><h1>" + htmlEscaped(path) + "</h1><ul>\n";
    for (const auto& [name, isFolder] : entries) {
        const auto shown = name + (isFolder ? "/" : "");
        body += "<li><a href=\"" + htmlEscaped(percentEncodeSegment(name)) + (isFolder ? "/" : "") + "\">" +
                htmlEscaped(shown) + "</a></li>\n";
    }
    body += "</ul></body></html>\n";
    if (!normaliseRanges(request, body.size())) {
        response.status = 416;
        response.set_header("Content-Range", fmt::format("bytes */{}", body.size()));
        return;
    }
    response.set_header("Cache-Control", "max-age=3600");
    response.set_header("Accept-Ranges", "bytes");
    response.set_content(body, "text/html; charset=utf-8");
}

// Only the loopback name the page uses, or the address itself, with this server's port: a request
// that names any other host came through a name that merely resolves to 127.0.0.1 (DNS rebinding).
bool isOwnHost(std::string_view hostHeader, std::uint16_t port) {
    const auto colon = hostHeader.rfind(':');
    if (colon == std::string_view::npos || hostHeader.substr(colon + 1) != std::to_string(port)) {
        return false;
    }
    const auto name = hostHeader.substr(0, colon);
    return platform::equalsIgnoringAsciiCase(name, "localhost") || name == "127.0.0.1";
}

// The default socket options of httplib include SO_REUSEPORT, which would let a second process
// bind the same port and take a share of the page's requests. Plain SO_REUSEADDR only.
void loopbackSocketOptions(int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

constexpr std::size_t kServerThreads = 64;

// 128 bits from the kernel's generator: a key that another user could guess would let them read
// the workspace.
std::string newKey() {
    std::array<unsigned char, records::kServedAssetKeyLength / 2> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Without the kernel's generator no key can be trusted; serving with a guessable one
            // would be worse than not running.
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string key;
    for (const unsigned char byte : bytes) key += fmt::format("{:02x}", byte);
    return key;
}

// Compares every character whatever the first difference, so that the time of a refusal does not
// tell how much of a guessed key was right.
bool sameKey(std::string_view given, std::string_view key) {
    if (given.size() != key.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ key[i]);
    }
    return difference == 0;
}

}  // namespace

const std::vector<std::uint16_t>& LocalAssetServer::defaultPreferredPorts() {
    static const std::vector<std::uint16_t> ports{52428, 52429, 52430, 5431, 5432, 5433};
    return ports;
}

LocalAssetServer& LocalAssetServer::shared() {
    static LocalAssetServer* server = new LocalAssetServer();  // runs until the process ends
    return *server;
}

LocalAssetServer::LocalAssetServer(std::vector<std::uint16_t> preferredPorts)
    : preferredPorts_(std::move(preferredPorts)),
      logger_(platform::Logger::defaultSubsystem(), "LocalAssetServer"),
      key_(newKey()) {}

LocalAssetServer::~LocalAssetServer() {
    std::unique_ptr<httplib::Server> server;
    {
        std::lock_guard lock(mutex_);
        server = std::move(webServer_);
    }
    if (server) {
        server->stop();
    }
    if (listener_.joinable()) {
        listener_.join();
    }
}

bool LocalAssetServer::isRunning() const {
    std::lock_guard lock(mutex_);
    return webServer_ != nullptr;
}

fs::path LocalAssetServer::assetsFolder() const {
    std::lock_guard lock(mutex_);
    return assetsFolder_;
}

std::expected<void, AssetServerError> LocalAssetServer::start(const fs::path& workspaceFolder) {
    std::lock_guard lock(mutex_);
    if (webServer_) {
        logger_.info("LocalAssetServer is already running.");
        return {};
    }
    auto server = std::make_unique<httplib::Server>();
    const auto folder = workspaceFolder / "assets";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return std::unexpected(AssetServerError{
            fmt::format("Could not create the assets folder {}: {}", folder.string(), error.message())});
    }

    server->set_socket_options(loopbackSocketOptions);
    // httplib writes headers and body separately; with Nagle's algorithm every small response
    // would wait for the client's delayed acknowledgement.
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(1000);
    server->set_payload_max_length(64 * 1024);
    server->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    server->set_pre_routing_handler([this, folder](const httplib::Request& request, httplib::Response& response) {
        handle(request, response, folder);
        return httplib::Server::HandlerResponse::Handled;
    });
    // httplib refuses a Range header it cannot parse ("bytes=5-3", "items=0-1") with 416 before any
    // handler runs. HTTP has such a header ignored, so the request is answered here again, without
    // ranges: the whole file. A 416 of our own (a valid but unsatisfiable range) carries its
    // Content-Range and stays as it is.
    server->set_error_handler(httplib::Server::HandlerWithResponse(
        [this, folder](const httplib::Request& request, httplib::Response& response) {
            if (response.status != 416 || response.has_header("Content-Range")) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            const_cast<httplib::Request&>(request).ranges.clear();
            response.status = -1;
            response.headers.clear();
            response.body.clear();
            handle(request, response, folder);
            if (response.status == -1) {
                response.status = 200;
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    std::uint16_t bound = 0;
    for (const auto candidate : preferredPorts_) {
        if (server->bind_to_port("127.0.0.1", candidate)) {
            bound = candidate;
            logger_.info(fmt::format("Started server on preferred port: {}", candidate));
            break;
        }
        const auto reason = std::system_category().message(errno);
        logger_.error(fmt::format("{} Preferred port {} didn't work. Trying next...",
                                  fmt::format("Could not bind 127.0.0.1:{} ({}).", candidate, reason), candidate));
    }
    if (bound == 0) {
        logger_.info("All preferred ports were busy. Trying OS-assigned port.");
        const int any = server->bind_to_any_port("127.0.0.1");
        if (any <= 0) {
            return std::unexpected(AssetServerError{
                fmt::format("Could not bind any port on 127.0.0.1: {}", std::system_category().message(errno))});
        }
        bound = static_cast<std::uint16_t>(any);
        logger_.info(fmt::format("Started server on OS-assigned port: {}", bound));
    }

    port_.store(bound, std::memory_order_release);
    auto* running = server.get();
    if (listener_.joinable()) {
        listener_.join();
    }
    listener_ = std::thread([running] { running->listen_after_bind(); });
    // stop() is a no-op until the listener runs; waiting here lets a destructor always stop it.
    while (!running->is_running() && running->is_valid()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    webServer_ = std::move(server);
    assetsFolder_ = folder;
    logger_.info(fmt::format("🟢 LocalAssetServer running at {}:{}", host_, bound));
    return {};
}

void LocalAssetServer::handle(const httplib::Request& request, httplib::Response& response,
                              const fs::path& folder) const {
    if (!isOwnHost(request.get_header_value("Host"), port())) {
        response.status = 403;
        return;
    }
    // Before anything else is looked at, so that a request without the key learns nothing, not
    // even which names exist.
    const auto path = pathAfterKey(request.path);
    if (!path) {
        response.status = 403;
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        response.status = 405;
        return;
    }
    if (platform::equalsIgnoringAsciiCase(*path, "/assets")) {
        response.status = 301;
        response.set_header("Location", "/" + key_ + std::string(kAssetsPrefix));
        return;
    }
    if (platform::startsWithIgnoringAsciiCase(*path, kAssetsPrefix) && path->size() > kAssetsPrefix.size() &&
        path->back() != '/') {
        serveAssetFile(request, *path, response, folder);
        return;
    }
    if (path->starts_with(kAssetsPrefix) && path->back() == '/') {
        serveFolderListing(request, *path, response, folder);
        return;
    }
    response.status = 404;
}

std::optional<std::string_view> LocalAssetServer::pathAfterKey(std::string_view path) const {
    if (path.size() < 1 + key_.size() || path.front() != '/' || !sameKey(path.substr(1, key_.size()), key_)) {
        return std::nullopt;
    }
    return path.substr(1 + key_.size());
}

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The offset just past the string that opens at `open` (a quote), or npos when it does not end.
std::size_t stringEnd(std::string_view json, std::size_t open) {
    for (std::size_t at = open + 1; at < json.size(); ++at) {
        if (json[at] == '\\') {
            ++at;
        } else if (json[at] == '"') {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

// Calls `rewrite(keyStart, afterKey, out, copied)` for each string among `keys` (written with
// their quotes, and with the colon where the caller wants it). Strings are followed from quote to
// quote, so text inside another string never counts. The callback either declines (npos) or
// copies up to where it has got and returns the offset of the value string's opening quote.
// Works on the text, so bytes it does not touch stay exactly as they were.
template <class Rewrite>
std::string rewriteValues(std::string_view json, std::initializer_list<std::string_view> keys, Rewrite rewrite) {
    std::string out;
    out.reserve(json.size());
    std::size_t copied = 0;
    for (std::size_t pos = json.find('"'); pos != std::string_view::npos; pos = json.find('"', pos)) {
        for (const auto key : keys) {
            if (json.substr(pos).starts_with(key)) {
                if (const auto value = rewrite(pos, pos + key.size(), out, copied); value != std::string_view::npos) {
                    pos = value;
                }
                break;
            }
        }
        pos = stringEnd(json, pos);
    }
    out.append(json.substr(copied));
    return out;
}

}  // namespace

std::string LocalAssetServer::makeAssetURLsRelative(std::string_view json, std::string_view host) {
    return rewriteValues(
        json, {R"("src")", R"("resolvedSrc")"},
        [&](std::size_t keyStart, std::size_t afterKey, std::string& out, std::size_t& copied) -> std::size_t {
            (void)keyStart;
            auto at = afterKey;
            while (at < json.size() && isSpace(json[at])) ++at;
            if (at >= json.size() || json[at] != ':') return std::string_view::npos;
            ++at;
            while (at < json.size() && isSpace(json[at])) ++at;
            if (at >= json.size() || json[at] != '"') return std::string_view::npos;
            const auto urlStart = at + 1;
            const auto valueEnd = stringEnd(json, at);
            if (valueEnd == std::string_view::npos) return std::string_view::npos;
            const std::string_view url = json.substr(urlStart, valueEnd - 1 - urlStart);
            const auto port = host.size() + 1;
            if (!url.starts_with(host) || url.substr(host.size(), 1) != ":" || url.size() <= port || url[port] < '0' ||
                url[port] > '9') {
                return std::string_view::npos;
            }
            const auto relative = records::loopbackAssetPathStart(url);
            if (!relative) return std::string_view::npos;
            out.append(json.substr(copied, urlStart - copied));
            copied = urlStart + *relative;
            return urlStart - 1;
        });
}

std::string LocalAssetServer::makeAssetURLsAbsolute(std::string_view json,
                                                    const records::ServedAssetAddresses& addresses) {
    const auto replacement = "\"src\":\"" + addresses.ofRelative(kAssetsPrefix);
    return rewriteValues(
        json, {R"("src":)"},
        [&](std::size_t keyStart, std::size_t afterColon, std::string& out, std::size_t& copied) -> std::size_t {
            auto at = afterColon;
            while (at < json.size() && at - afterColon < 2 && isSpace(json[at])) ++at;
            if (!json.substr(at).starts_with("\"/assets/")) return std::string_view::npos;
            out.append(json.substr(copied, keyStart - copied));
            out.append(replacement);
            copied = at + std::string_view("\"/assets/").size();
            return at;
        });
}

}  // namespace tamsel::workspace
