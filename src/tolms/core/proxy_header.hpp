#pragma once

// The header names both halves of the metered proxy's protocol share, spelt as they go on the
// wire: the client's transport and the run's identification set them, the proxy reads and strips
// them.

#include <string_view>

namespace tolms {

struct ProxyHeader {
    static constexpr std::string_view originalURL = "X-Tolms-Original-URL";
    static constexpr std::string_view originalHost = "X-Tolms-Original-Host";
    static constexpr std::string_view authToken = "X-Tolms-Proxy-Token";
    static constexpr std::string_view provider = "X-Tolms-Provider";
    static constexpr std::string_view model = "X-Tolms-Model";
};

}  // namespace tolms
