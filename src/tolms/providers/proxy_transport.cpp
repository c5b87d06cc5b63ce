#include "tolms/providers/proxy_transport.hpp"

#include <utility>

namespace tolms {

ProxyTransport::ProxyTransport(URL proxyURL, std::optional<std::string> token, std::shared_ptr<HTTPTransport> upstream)
    : proxyURL_(std::move(proxyURL)), token_(std::move(token)), upstream_(std::move(upstream)) {
    if (!upstream_) {
        upstream_ = std::make_shared<DefaultTransport>();
    }
}

URLRequest ProxyTransport::rewrite(URLRequest request) const {
    if (request.url) {
        request.headers.set(ProxyHeader::originalURL, request.url->absoluteString());
        if (std::string host = request.url->host(); !host.empty()) {
            request.headers.set(ProxyHeader::originalHost, std::move(host));
        }
    }
    request.url = proxyURL_;
    return request;
}

std::expected<DataResponse, URLError> ProxyTransport::data(const URLRequest& request, std::stop_token stop) {
    if (request.bypassesProxy) {
        return upstream_->data(request, std::move(stop));
    }
    return upstream_->data(rewrite(request), std::move(stop));
}

std::expected<DownloadResponse, URLError> ProxyTransport::download(const URLRequest& request,
                                                                   const std::filesystem::path& folder,
                                                                   std::stop_token stop) {
    if (request.bypassesProxy) {
        return upstream_->download(request, folder, std::move(stop));
    }
    return upstream_->download(rewrite(request), folder, std::move(stop));
}

}  // namespace tolms
