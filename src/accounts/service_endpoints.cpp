#include "accounts/service_endpoints.hpp"

#include <cstdlib>

namespace tamsel::accounts {

ServiceEndpoints ServiceEndpoints::fromEnvironment(const std::function<const char*(const char*)>& variable) {
    const auto url = [&](const char* name) -> std::optional<tolms::URL> {
        const char* text = variable(name);
        return text == nullptr ? std::nullopt : tolms::URL::parse(text);
    };
    ServiceEndpoints endpoints;
    endpoints.gemini = url("TAMSEL_GEMINI_BASE_URL");
    endpoints.openAI = url("TAMSEL_OPENAI_BASE_URL");
    endpoints.runway = url("TAMSEL_RUNWAY_BASE_URL");
    endpoints.waveSpeed = url("TAMSEL_WAVESPEED_BASE_URL");
    if (const auto coupon = url("TAMSEL_COUPON_BASE_URL")) {
        endpoints.couponAPI = coupon->absoluteString();
    }
    if (const auto proxy = url("TAMSEL_PROXY_BASE_URL")) {
        endpoints.proxy = proxy->absoluteString();
    }
    return endpoints;
}

const ServiceEndpoints& ServiceEndpoints::current() {
    static const ServiceEndpoints endpoints = fromEnvironment([](const char* name) { return std::getenv(name); });
    return endpoints;
}

}  // namespace tamsel::accounts
