#pragma once

// The client half of the metered proxy: while a ProxyTransport sits in the transport slot, every
// request of the library goes to one proxy URL and names the provider URL it was meant for in
// headers. The proxy forwards it with the request's own header fields, the provider's credential
// included, so only a proxy the host application trusts with its keys may be installed.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "tolms/core/proxy_header.hpp"
#include "tolms/core/transport.hpp"
#include "tolms/core/url.hpp"
#include "tolms/core/url_request.hpp"

namespace tolms {

// Immutable once built, so any number of exchanges may use it at the same time. Code that adds the
// proxy's identification headers learns the token from proxyIdentity() of the installed transport.
class ProxyTransport final : public HTTPTransport {
public:
    ProxyTransport(URL proxyURL, std::optional<std::string> token, std::shared_ptr<HTTPTransport> upstream);

    const URL& proxyURL() const { return proxyURL_; }
    // Never written onto a request here; the identification headers carry it.
    const std::optional<std::string>& token() const { return token_; }
    const std::shared_ptr<HTTPTransport>& upstream() const { return upstream_; }

    std::optional<ProxyIdentity> proxyIdentity() const override { return ProxyIdentity{token_}; }

    // The request sent to the proxy: the same method, header fields, body and time-out; the
    // original URL (and its host, without the port) in the proxy headers, replacing any earlier
    // values; and proxyURL, whole, as the URL.
    URLRequest rewrite(URLRequest request) const;

    // The rewritten request through the upstream transport; its answers and failures come back
    // unchanged. A request that bypasses the proxy goes through the upstream transport as it is.
    [[nodiscard]] std::expected<DataResponse, URLError> data(const URLRequest& request, std::stop_token stop) override;
    [[nodiscard]] std::expected<DownloadResponse, URLError> download(const URLRequest& request,
                                                                     const std::filesystem::path& folder,
                                                                     std::stop_token stop) override;

private:
    URL proxyURL_;
    std::optional<std::string> token_;
    std::shared_ptr<HTTPTransport> upstream_;
};

}  // namespace tolms
