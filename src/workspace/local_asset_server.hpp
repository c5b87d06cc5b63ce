#pragma once

// The web canvas shows the media of the workspace's "assets" folder through a small HTTP server on
// the loopback interface. Shapes on the page refer to their media by absolute URLs on that server,
// while collection files keep only "/assets/" + file name, so that a saved file does not depend on
// the port or key of one run; the two rewrites live here because only the server knows its address.
//
// The server is reachable by every local process, whoever runs it, and by any web page the user
// opens. So it serves only under a key made anew for each run (records/asset_paths.hpp), which
// only the application's own addresses carry: another user of the machine, who cannot read the
// workspace on the disk, cannot read it through the server either, nor list it. It answers only
// requests addressed to its own loopback name and port (a page on another host name that resolves
// to 127.0.0.1 is refused), lets only the application's own page read across origins, and never
// serves anything outside the assets folder.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/logger.hpp"
#include "records/asset_paths.hpp"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace tamsel::workspace {

class AssetHttpServer;

struct AssetServerError {
    std::string description;
    std::string message() const { return description; }
    friend bool operator==(const AssetServerError&, const AssetServerError&) = default;
};

class LocalAssetServer {
public:
    static constexpr std::string_view kHost = "http://localhost";
    // Where the canvas page itself comes from; the only origin allowed to read assets by script.
    static constexpr std::string_view kPageOrigin = "app-bundle://app";
    static const std::vector<std::uint16_t>& defaultPreferredPorts();

    explicit LocalAssetServer(std::vector<std::uint16_t> preferredPorts = defaultPreferredPorts());
    ~LocalAssetServer();
    LocalAssetServer(const LocalAssetServer&) = delete;
    LocalAssetServer& operator=(const LocalAssetServer&) = delete;

    // Serves `workspaceFolder`/assets. Does nothing when the server already runs. Fails when the
    // assets folder cannot be created or no port can be bound; a failed start leaves nothing behind,
    // so the next call tries again.
    [[nodiscard]] std::expected<void, AssetServerError> start(const std::filesystem::path& workspaceFolder);

    bool isRunning() const;
    const std::string& host() const { return host_; }
    // 0 until the first successful start.
    std::uint16_t port() const { return port_.load(std::memory_order_acquire); }
    std::filesystem::path assetsFolder() const;

    // The addresses of this run: host, port and key. Its port is 0 until the first successful start.
    records::ServedAssetAddresses addresses() const { return {host_, port(), key_}; }
    // host + ":" + port + "/" + key + "/assets/" + the file name, percent-encoded so that any stored
    // name (spaces, "#", "?", non-ASCII) survives as one path segment.
    std::string assetURL(std::string_view fileName) const { return addresses().ofFile(fileName); }

    // Before a snapshot is written: every "src" (or "resolvedSrc") value that is an address of the
    // run `own` under "/assets/" loses scheme, host, port and key. Nothing else changes: a loopback
    // address of another run or in another spelling is the snapshot processor's to convert, which
    // also tells the page this run's address for it.
    static std::string makeAssetURLsRelative(std::string_view json, const records::ServedAssetAddresses& own);

    // After a snapshot is read: every "src" value that starts with "/assets/" (after at most two
    // white-space characters between the colon and the value) becomes absolute at `addresses`; the
    // white space is dropped. So does every other loopback asset address (records::loopbackAssetPath),
    // without its query and fragment.
    static std::string makeAssetURLsAbsolute(std::string_view json, const records::ServedAssetAddresses& addresses);
    std::string makeAssetURLsAbsolute(std::string_view json) const { return makeAssetURLsAbsolute(json, addresses()); }

private:
    void handle(const httplib::Request& request, httplib::Response& response,
                const std::filesystem::path& assetsFolder) const;
    // The request's path after "/" + key; nothing when it does not begin with the key.
    std::optional<std::string_view> pathAfterKey(std::string_view path) const;

    std::vector<std::uint16_t> preferredPorts_;
    platform::Logger logger_;
    const std::string host_{kHost};
    const std::string key_;
    std::atomic<std::uint16_t> port_{0};

    mutable std::mutex mutex_;
    std::unique_ptr<AssetHttpServer> webServer_;
    std::thread listener_;
    std::filesystem::path assetsFolder_;
};

}  // namespace tamsel::workspace
