#include "tolms/core/account_info.hpp"

#include <vector>

#include <fmt/format.h>

#include "platform/number_text.hpp"

namespace tolms {

std::string AccountInfo::description() const {
    using tamsel::platform::swiftDouble;
    std::vector<std::string> parts;
    if (tier) {
        parts.push_back(fmt::format("Tier: {}", *tier));
    }
    if (creditBalance) {
        const std::string amount = creditLimit
                                       ? fmt::format("{}/{}", swiftDouble(*creditBalance), swiftDouble(*creditLimit))
                                       : swiftDouble(*creditBalance);
        parts.push_back(fmt::format("Balance: {} {}", amount, creditUnit.value_or("credits")));
    }
    if (!metadata.empty()) {
        std::string part;
        for (const auto& [key, value] : metadata) {
            if (!part.empty()) {
                part += ", ";
            }
            part += key + ": " + value;
        }
        parts.push_back(std::move(part));
    }
    if (parts.empty()) {
        return "AccountInfo()";
    }
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) {
            text += ", ";
        }
        text += part;
    }
    return text;
}

}  // namespace tolms
