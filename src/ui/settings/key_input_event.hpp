#pragma once

// The "keyInput" event: after each check of an entered provider key or pass code, the product
// analytics learn which kind of code it was and whether the check passed; never the code, any part
// of it, or the error. Removals are not checks and are never reported. The report sits between the
// check and the caller's own handling and hands the result back unchanged:
//
//   auto result = keyInput(KeyType::coupon, std::move(lookup), analytics);
//   service.apply(std::move(result));
//
// Main thread; the capture is fire and forget.

#include <expected>
#include <string_view>
#include <utility>

#include "accounts/analytics/analytics.hpp"
#include "accounts/analytics/analytics_client.hpp"
#include "accounts/service_error.hpp"

namespace tamsel::ui {

using KeyType = accounts::Analytics::KeyType;

inline constexpr std::string_view kKeyInputEvent = "keyInput";

// Captures "keyInput" with "type" (the key type's raw value) and "success". The key pages'
// reporter (keyInputReporter) sends through here with the client it was given.
void captureKeyInput(KeyType type, bool success, accounts::AnalyticsClient& client);

template <class Value>
std::expected<Value, accounts::ServiceError> keyInput(KeyType type, std::expected<Value, accounts::ServiceError> result,
                                                      accounts::AnalyticsClient& client) {
    captureKeyInput(type, result.has_value(), client);
    return result;
}

}  // namespace tamsel::ui
