#pragma once

// What a provider reports about the user's account: plan, credit balance with its limit and unit,
// and further facts. A plain value.

#include <map>
#include <optional>
#include <string>

namespace tolms {

struct AccountInfo {
    std::optional<std::string> tier;
    std::optional<double> creditBalance;
    std::optional<double> creditLimit;
    // Absent means credits.
    std::optional<std::string> creditUnit;
    std::map<std::string, std::string> metadata;

    // "Tier: pro, Balance: 12.5/100.0 USD, region: eu", or "AccountInfo()" when nothing is known.
    std::string description() const;

    // Numbers compare numerically (a NaN balance equals nothing); metadata regardless of order.
    friend bool operator==(const AccountInfo&, const AccountInfo&) = default;
};

}  // namespace tolms
