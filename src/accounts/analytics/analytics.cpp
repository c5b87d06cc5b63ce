#include "accounts/analytics/analytics.hpp"

#include <array>
#include <utility>

#include "platform/enum_text.hpp"

namespace tamsel::accounts {
namespace {

constexpr std::array kKeyTypes{
    std::pair{Analytics::KeyType::coupon, std::string_view("coupon")},
    std::pair{Analytics::KeyType::google, std::string_view("google")},
    std::pair{Analytics::KeyType::openai, std::string_view("openai")},
    std::pair{Analytics::KeyType::runway, std::string_view("runway")},
    std::pair{Analytics::KeyType::wavespeed, std::string_view("wavespeed")},
};

AnalyticsProperties ruckProperties(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind) {
    return {{"provider", std::string(Analytics::providerText(provider))},
            {"outputKind", std::string(platform::rawValue(outputKind))}};
}

}  // namespace

std::string_view Analytics::rawValue(KeyType type) {
    for (const auto& [value, text] : kKeyTypes) {
        if (value == type) return text;
    }
    return {};
}

std::optional<Analytics::KeyType> Analytics::keyType(std::string_view rawValue) {
    for (const auto& [value, text] : kKeyTypes) {
        if (text == rawValue) return value;
    }
    return std::nullopt;
}

std::string_view Analytics::providerText(records::Ruck::Provider provider) {
    using Provider = records::Ruck::Provider;
    switch (provider) {
        case Provider::openAI:
            return "OpenAI";
        case Provider::runway:
            return "Runway";
        case Provider::gemini:
            return "Gemini";
        case Provider::waveSpeed:
            return "WaveSpeed";
        case Provider::compose:
            return "Compose";
        case Provider::screenshot:
            return "Screenshot";
    }
    return {};
}

void Analytics::ruckStarted(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind,
                            AnalyticsClient& client) {
    client.capture("ruckStarted", ruckProperties(provider, outputKind));
}

void Analytics::ruckSucceeded(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind,
                              AnalyticsClient& client) {
    client.capture("ruckSucceeded", ruckProperties(provider, outputKind));
}

void Analytics::ruckFailed(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind,
                           const std::string& error, AnalyticsClient& client) {
    auto properties = ruckProperties(provider, outputKind);
    properties.emplace("error", error);
    client.capture("ruckFailed", properties);
}

void Analytics::tolmExport(std::int64_t count, const std::string& method, AnalyticsClient& client) {
    client.capture("tolmExport", {{"count", std::to_string(count)}, {"method", method}});
}

void Analytics::snapshotLoadSuccess(std::int64_t pages, std::int64_t shapes, std::int64_t assets,
                                    AnalyticsClient& client) {
    client.capture("snapshotLoadSuccess", {{"pages", pages}, {"shapes", shapes}, {"assets", assets}});
}

}  // namespace tamsel::accounts
