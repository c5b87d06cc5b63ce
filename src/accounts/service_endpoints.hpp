#pragma once

// Where the account services send their requests. The built-in addresses can be replaced for
// tests through environment variables read once, at the first use:
//   TAMSEL_GEMINI_BASE_URL, TAMSEL_OPENAI_BASE_URL, TAMSEL_RUNWAY_BASE_URL,
//   TAMSEL_WAVESPEED_BASE_URL (each an adapter's API base), TAMSEL_COUPON_BASE_URL (the maker's
//   API base, ending in "/api") and TAMSEL_PROXY_BASE_URL (the maker's metered proxy, scheme and
//   host, under which "/proxy/openai/v1/" and "/proxy/gemini/" lie).
// A variable that is empty or not an absolute URL is ignored.

#include <functional>
#include <optional>
#include <string>

#include "tolms/core/url.hpp"

namespace tamsel::accounts {

// The maker's API base.
inline constexpr std::string_view kCouponAPIBase = "https://api.tamselplevik.com/api";
// The maker's metered proxy.
inline constexpr std::string_view kProxyBase = "https://api.tamselplevik.com";

struct ServiceEndpoints {
    // Absent: the adapter's own default base.
    std::optional<tolms::URL> gemini;
    std::optional<tolms::URL> openAI;
    std::optional<tolms::URL> runway;
    std::optional<tolms::URL> waveSpeed;
    std::string couponAPI = std::string(kCouponAPIBase);
    std::string proxy = std::string(kProxyBase);

    static ServiceEndpoints fromEnvironment(const std::function<const char*(const char*)>& variable);
    // The process environment's, read on first use.
    static const ServiceEndpoints& current();
};

}  // namespace tamsel::accounts
