#include "tolms/wire/runway_records.hpp"

#include <utility>

#include "tolms/core/json_fields.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

std::expected<RunwayModelLimits, JsonError> RunwayModelLimits::fromJson(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    RunwayModelLimits record;
    return JsonFields(*object)
        .optional("maxConcurrentGenerations", record.maxConcurrentGenerations)
        .optional("maxDailyGenerations", record.maxDailyGenerations)
        .result(record);
}

std::expected<RunwayTier, JsonError> RunwayTier::fromJson(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    RunwayTier record;
    return JsonFields(*object)
        .optional("maxMonthlyCreditSpend", record.maxMonthlyCreditSpend)
        .optional("models", record.models)
        .result(std::move(record));
}

std::expected<RunwayModelUsage, JsonError> RunwayModelUsage::fromJson(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    RunwayModelUsage record;
    return JsonFields(*object).optional("dailyGenerations", record.dailyGenerations).result(record);
}

std::expected<RunwayUsage, JsonError> RunwayUsage::fromJson(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    RunwayUsage record;
    return JsonFields(*object).optional("models", record.models).result(std::move(record));
}

std::expected<RunwayOrganizationResponse, JsonError> RunwayOrganizationResponse::fromJson(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    RunwayOrganizationResponse record;
    return JsonFields(*object)
        .required("tier", record.tier)
        .required("creditBalance", record.creditBalance)
        .optional("usage", record.usage)
        .result(std::move(record));
}

}  // namespace tolms
