#pragma once

// JSON records of the Runway API that the adapter reads: the organization (credits and limits).

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "platform/json.hpp"

namespace tolms {

struct RunwayModelLimits {
    std::optional<std::int64_t> maxConcurrentGenerations;
    std::optional<std::int64_t> maxDailyGenerations;

    [[nodiscard]] static std::expected<RunwayModelLimits, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct RunwayTier {
    std::optional<double> maxMonthlyCreditSpend;
    std::optional<std::map<std::string, RunwayModelLimits>> models;

    [[nodiscard]] static std::expected<RunwayTier, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct RunwayModelUsage {
    std::optional<std::int64_t> dailyGenerations;

    [[nodiscard]] static std::expected<RunwayModelUsage, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct RunwayUsage {
    std::optional<std::map<std::string, RunwayModelUsage>> models;

    [[nodiscard]] static std::expected<RunwayUsage, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct RunwayOrganizationResponse {
    RunwayTier tier;
    double creditBalance = 0;
    std::optional<RunwayUsage> usage;

    [[nodiscard]] static std::expected<RunwayOrganizationResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

}  // namespace tolms
