#pragma once

// The product-analytics events that several parts of the application send, built in one place so
// that their names, property keys and value forms stay the same wherever they come from:
//
//   "ruckStarted", "ruckSucceeded"   "provider" (display text), "outputKind" (raw value)
//   "ruckFailed"                     the same and "error" (the error's text)
//   "tolmExport"                     "count" (decimal text, not a number), "method"
//   "snapshotLoadSuccess"            "pages", "shapes", "assets" (integers)
//
// "snapshotLoadFailure", "keyInput" and "canvasSelected" are captured by their senders directly,
// with the same client. Every send is fire and forget.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/analytics/analytics_client.hpp"
#include "records/ruck.hpp"

namespace tamsel::accounts {

class Analytics {
public:
    Analytics() = delete;

    // The kinds of credential a person enters; the raw value is the case's name.
    enum class KeyType { coupon, google, openai, runway, wavespeed };
    static std::string_view rawValue(KeyType type);
    // Exactly the five raw values, in their letter case.
    static std::optional<KeyType> keyType(std::string_view rawValue);

    // "OpenAI", "Runway", "Gemini", "WaveSpeed", "Compose", "Screenshot".
    static std::string_view providerText(records::Ruck::Provider provider);

    static void ruckStarted(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind,
                            AnalyticsClient& client);
    static void ruckSucceeded(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind,
                              AnalyticsClient& client);
    static void ruckFailed(records::Ruck::Provider provider, records::Ruck::OutputKind outputKind,
                           const std::string& error, AnalyticsClient& client);
    static void tolmExport(std::int64_t count, const std::string& method, AnalyticsClient& client);
    static void snapshotLoadSuccess(std::int64_t pages, std::int64_t shapes, std::int64_t assets,
                                    AnalyticsClient& client);
};

}  // namespace tamsel::accounts
