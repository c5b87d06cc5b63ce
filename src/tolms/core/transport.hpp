#pragma once

// All network traffic of the provider library goes through one replaceable transport. The default
// one runs on libcurl; the facade may install another (a metered proxy) in the process-wide slot
// (HTTP::transport). Transports report failures as URLError values and never map them: turning
// them into HTTPError is the HTTP layer's job.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "tolms/core/url_request.hpp"

namespace tolms {

struct URLError {
    enum class Code {
        unknown,
        cancelled,
        timedOut,
        badURL,
        unsupportedURL,
        cannotFindHost,
        cannotConnectToHost,
        networkConnectionLost,
        secureConnectionFailed,
        httpTooManyRedirects,
        badServerResponse,
        cannotCreateFile,
        cannotWriteToFile,
        // A streamed request body could not be read from its file.
        cannotReadFile,
    };

    Code code = Code::unknown;
    // What went wrong, in the words of the layer that noticed (libcurl, the file system).
    std::string description;

    std::string message() const { return description; }
    friend bool operator==(const URLError&, const URLError&) = default;
};

struct DataResponse {
    Bytes body;
    URLResponse response;
};

// What a transport that relays through the metered proxy tells about itself.
struct ProxyIdentity {
    std::optional<std::string> token;
};

struct DownloadResponse {
    // A temporary file holding the body; the caller moves it away or removes it.
    std::filesystem::path location;
    URLResponse response;
};

class HTTPTransport {
public:
    virtual ~HTTPTransport() = default;

    // Both block until the exchange ends. A requested stop ends the transfer at once with
    // URLError::Code::cancelled. Must be safe to call from several threads at the same time.
    [[nodiscard]] virtual std::expected<DataResponse, URLError> data(const URLRequest& request,
                                                                     std::stop_token stop) = 0;

    // The body goes to a new temporary file in `folder` (so that moving it to its destination in
    // that folder is a rename); on any failure no temporary is left behind.
    [[nodiscard]] virtual std::expected<DownloadResponse, URLError> download(const URLRequest& request,
                                                                             const std::filesystem::path& folder,
                                                                             std::stop_token stop) = 0;

    // Present only for the metered proxy's transport, which overrides it; requests then carry
    // the proxy's identification headers (withProxyAuth).
    virtual std::optional<ProxyIdentity> proxyIdentity() const { return std::nullopt; }
};

// libcurl, with the behaviour provider requests rely on: the request's time-out is an idle
// time-out (the exchange ends with URLError::Code::timedOut once no byte has gone out or come in
// for that long, to the millisecond, and connecting may take no longer), bodies are decompressed,
// redirects are followed, and on a redirect to another scheme, host or port only harmless header
// fields travel on, so no credential header reaches a server the request was not meant for.
class DefaultTransport final : public HTTPTransport {
public:
    struct Options {
        // The longest a whole exchange may take, however steadily bytes arrive.
        std::chrono::milliseconds resourceTimeout = std::chrono::hours(24 * 7);
        int maximumRedirects = 16;
        // Every time-out (each request's own and the resource time-out) is multiplied by this, so
        // that tests run the real limits in a fraction of their time. Anything but a finite number
        // above zero counts as 1.
        double timeScale = 1.0;
    };

    DefaultTransport() = default;
    explicit DefaultTransport(Options options) : options_(options) {}

    [[nodiscard]] std::expected<DataResponse, URLError> data(const URLRequest& request, std::stop_token stop) override;
    [[nodiscard]] std::expected<DownloadResponse, URLError> download(const URLRequest& request,
                                                                     const std::filesystem::path& folder,
                                                                     std::stop_token stop) override;

    const Options& options() const { return options_; }

private:
    Options options_;
};

}  // namespace tolms
