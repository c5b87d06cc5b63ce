#include "accounts/request_helpers.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <gio/gio.h>

#include "platform/atomic_file.hpp"
#include "platform/number_text.hpp"
#include "records/asset_paths.hpp"

namespace tamsel::accounts {

using tolms::URLError;
using tolms::URLRequest;

double timeoutScaleFrom(const char* text) {
    if (text == nullptr || *text == '\0') {
        return 1.0;
    }
    const auto scale = platform::parseDouble(text);
    return scale && *scale > 0 ? *scale : 1.0;
}

double timeoutScale() {
    static const double scale = timeoutScaleFrom(std::getenv("TAMSEL_TIMEOUT_SCALE"));
    return scale;
}

tolms::DefaultTransport::Options transportLimits(double scale) {
    return tolms::DefaultTransport::Options{.resourceTimeout = kResourceTimeout, .timeScale = scale};
}

void useTransportLimitsForProviderLibrary(double scale) {
    tolms::HTTP::setTransport(std::make_shared<tolms::DefaultTransport>(transportLimits(scale)));
}

ServiceRequest makeRequest(std::string_view urlString) {
    // The URL parser reads up to a NUL; whatever follows would silently fall away.
    if (urlString.find('\0') != std::string_view::npos) {
        return std::unexpected(ServiceError::invalidUrl());
    }
    auto request = tolms::HTTP::forURL(urlString);
    if (!request) {
        return std::unexpected(ServiceError::invalidUrl());
    }
    return std::move(*request);
}

URLRequest waitingForResult(URLRequest request) {
    request.timeoutInterval = std::chrono::duration<double>(kFurtherDataTimeout).count();
    return request;
}

ServiceRequest waitingForResult(ServiceRequest request) {
    if (request) {
        *request = waitingForResult(std::move(*request));
    }
    return request;
}

URLRequest withHeader(URLRequest request, std::string_view name, std::string value) {
    request.headers.set(name, std::move(value));
    return request;
}

ServiceRequest chain(ServiceRequest request, std::initializer_list<ServiceRequestModifier> modifiers) {
    for (const ServiceRequestModifier& modifier : modifiers) {
        if (!request) {
            break;
        }
        request = modifier(std::move(*request));
    }
    return request;
}

namespace {

class SystemConnectivity final : public Connectivity {
public:
    bool isNetworkAvailable() const override {
        GNetworkMonitor* monitor = g_network_monitor_get_default();
        return monitor == nullptr || g_network_monitor_get_network_available(monitor) != FALSE;
    }
};

// Failures that say the host could not be reached at all, which waiting for the network may cure.
bool isUnreachable(const URLError& error) {
    return error.code == URLError::Code::cannotFindHost || error.code == URLError::Code::cannotConnectToHost;
}

// A server on this machine needs no network.
bool isLoopback(const URLRequest& request) {
    if (!request.url) {
        return false;
    }
    // The host as the URL writes it: an IPv6 address in its brackets, as the one reading takes it.
    return records::isLoopbackHost(request.url->host());
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

std::shared_ptr<const Connectivity> Connectivity::system() {
    static const auto instance = std::make_shared<const SystemConnectivity>();
    return instance;
}

ServiceLoader::ServiceLoader(std::shared_ptr<tolms::HTTPTransport> transport,
                             std::shared_ptr<const Connectivity> connectivity, platform::Clock& clock, Options options)
    : transport_(std::move(transport)), connectivity_(std::move(connectivity)), clock_(clock), options_(options) {}

bool ServiceLoader::waitForNetwork(platform::Clock::Instant deadline, const std::stop_token& stop) const {
    while (!connectivity_->isNetworkAvailable()) {
        const auto now = clock_.now();
        if (now >= deadline) {
            return false;
        }
        if (!clock_.sleepUntil(std::min<platform::Clock::Instant>(now + options_.connectivityRecheck, deadline),
                               stop)) {
            return false;
        }
    }
    return true;
}

template <class Result, class Attempt>
Result ServiceLoader::withConnectivity(const URLRequest& request, const std::stop_token& stop, Attempt attempt) const {
    const auto deadline = clock_.now() + options_.resourceTimeout;
    for (;;) {
        Result result = attempt();
        if (result || !options_.waitsForConnectivity || stop.stop_requested() || !isUnreachable(result.error()) ||
            isLoopback(request) || connectivity_->isNetworkAvailable()) {
            return result;
        }
        if (!waitForNetwork(deadline, stop)) {
            if (stop.stop_requested()) {
                return std::unexpected(URLError{URLError::Code::cancelled, "cancelled"});
            }
            return result;
        }
    }
}

std::expected<tolms::DataResponse, URLError> ServiceLoader::data(const URLRequest& request,
                                                                 std::stop_token stop) const {
    return withConnectivity<std::expected<tolms::DataResponse, URLError>>(
        request, stop, [&] { return transport_->data(request, stop); });
}

std::expected<tolms::DownloadResponse, URLError> ServiceLoader::download(const URLRequest& request,
                                                                         const std::filesystem::path& folder,
                                                                         std::stop_token stop) const {
    return withConnectivity<std::expected<tolms::DownloadResponse, URLError>>(
        request, stop, [&] { return transport_->download(request, folder, stop); });
}

ServiceLoader ServiceLoader::withTimeScale(double scale, std::shared_ptr<const Connectivity> connectivity,
                                           platform::Clock& clock) {
    const tolms::DefaultTransport::Options transport = transportLimits(scale);
    Options options;
    // The wait for the network ends with the transfer's own limit.
    options.resourceTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double, std::milli>(transport.resourceTimeout) * transport.timeScale);
    return ServiceLoader(std::make_shared<tolms::DefaultTransport>(transport), std::move(connectivity), clock, options);
}

const ServiceLoader& serviceLoader() {
    static const ServiceLoader loader =
        ServiceLoader::withTimeScale(timeoutScale(), Connectivity::system(), platform::Clock::real());
    return loader;
}

namespace detail {

std::expected<tolms::Bytes, ServiceError> successBody(std::expected<tolms::DataResponse, URLError> result) {
    if (!result || !result->response.http) {
        return std::unexpected(ServiceError::networkError());
    }
    if (auto error = ServiceError::fromStatus(result->response.http->statusCode)) {
        return std::unexpected(std::move(*error));
    }
    return std::move(result->body);
}

}  // namespace detail

std::expected<std::filesystem::path, ServiceError> fetchData(const URLRequest& request, std::stop_token stop,
                                                             const ServiceLoader& loader) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        return std::unexpected(ServiceError::networkError());
    }
    auto result = loader.download(request, folder, std::move(stop));
    if (!result) {
        return std::unexpected(ServiceError::networkError());
    }
    if (!result->response.http) {
        removeQuietly(result->location);
        return std::unexpected(ServiceError::networkError());
    }
    if (auto failure = ServiceError::fromStatus(result->response.http->statusCode)) {
        removeQuietly(result->location);
        return std::unexpected(std::move(*failure));
    }
    return result->location;
}

std::string refusedDownloadBody(const std::filesystem::path& file) {
    constexpr std::size_t kLimit = 64 * 1024;
    return platform::readFile(file, kLimit).value_or("");
}

}  // namespace tamsel::accounts
