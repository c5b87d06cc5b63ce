#include "tolms/wire/runway_records.hpp"

#include <algorithm>
#include <utility>

#include "tolms/core/json_fields.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

std::expected<RunwayUploadResponse, JsonError> RunwayUploadResponse::fromJson(const JsonValue& value) {
    RunwayUploadResponse record;
    return JsonFields(value)
        .required("uploadUrl", record.uploadUrl)
        .required("fields", record.fields)
        .required("runwayUri", record.runwayUri)
        .result(std::move(record));
}

std::expected<RunwayTaskResponse, JsonError> RunwayTaskResponse::fromJson(const JsonValue& value) {
    RunwayTaskResponse record;
    return JsonFields(value).required("id", record.id).result(std::move(record));
}

std::optional<std::string> RunwayTaskStatus::errorMessage() const {
    if (failure) {
        return failure;
    }
    return error ? error : failureCode;
}

std::optional<double> RunwayTaskStatus::progress() const {
    if (!reportedProgress) {
        return std::nullopt;
    }
    const double fraction = *reportedProgress > 1 ? *reportedProgress / 100 : *reportedProgress;
    return std::clamp(fraction, 0.0, 1.0);
}

std::expected<RunwayTaskStatus, JsonError> RunwayTaskStatus::fromJson(const JsonValue& value) {
    RunwayTaskStatus record;
    return JsonFields(value)
        .required("id", record.id)
        .required("status", record.status)
        .optional("progress", record.reportedProgress)
        .optional("failure", record.failure)
        .optional("failureCode", record.failureCode)
        .optional("error", record.error)
        .optional("output", record.output)
        .result(std::move(record));
}

std::expected<RunwayModelLimits, JsonError> RunwayModelLimits::fromJson(const JsonValue& value) {
    RunwayModelLimits record;
    return JsonFields(value)
        .optional("maxConcurrentGenerations", record.maxConcurrentGenerations)
        .optional("maxDailyGenerations", record.maxDailyGenerations)
        .result(record);
}

std::expected<RunwayTier, JsonError> RunwayTier::fromJson(const JsonValue& value) {
    RunwayTier record;
    return JsonFields(value)
        .optional("maxMonthlyCreditSpend", record.maxMonthlyCreditSpend)
        .optional("models", record.models)
        .result(std::move(record));
}

std::expected<RunwayModelUsage, JsonError> RunwayModelUsage::fromJson(const JsonValue& value) {
    RunwayModelUsage record;
    return JsonFields(value).optional("dailyGenerations", record.dailyGenerations).result(record);
}

std::expected<RunwayUsage, JsonError> RunwayUsage::fromJson(const JsonValue& value) {
    RunwayUsage record;
    return JsonFields(value).optional("models", record.models).result(std::move(record));
}

std::expected<RunwayOrganizationResponse, JsonError> RunwayOrganizationResponse::fromJson(const JsonValue& value) {
    RunwayOrganizationResponse record;
    return JsonFields(value)
        .required("tier", record.tier)
        .required("creditBalance", record.creditBalance)
        .optional("usage", record.usage)
        .result(std::move(record));
}

}  // namespace tolms
