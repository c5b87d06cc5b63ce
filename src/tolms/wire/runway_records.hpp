#pragma once

// JSON records of the Runway API that the adapter reads: the upload slot, the submitted task and its
// polled status, and the organization (credits and limits).

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace tolms {

// The reply to POST uploads: where the file goes, the form fields to send before it, and how later
// task bodies refer to it.
struct RunwayUploadResponse {
    std::string uploadUrl;
    std::map<std::string, std::string> fields;
    std::string runwayUri;

    [[nodiscard]] static std::expected<RunwayUploadResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// The reply to a task submission.
struct RunwayTaskResponse {
    std::string id;

    [[nodiscard]] static std::expected<RunwayTaskResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// The reply to GET tasks/<id>. A task waits while PENDING, THROTTLED or RUNNING (or under any other
// text) and ends as SUCCEEDED, FAILED or CANCELLED (also spelt CANCELED), compared exactly.
struct RunwayTaskStatus {
    std::string id;
    std::string status;
    // "progress" as the service sent it.
    std::optional<double> reportedProgress;
    std::optional<std::string> failure;
    std::optional<std::string> failureCode;
    std::optional<std::string> error;
    std::optional<std::vector<std::string>> output;

    bool isComplete() const { return isSuccess() || isFailure(); }
    bool isSuccess() const { return status == "SUCCEEDED"; }
    bool isFailure() const { return status == "FAILED" || status == "CANCELLED" || status == "CANCELED"; }
    // The failure text, else the error text, else the failure code.
    std::optional<std::string> errorMessage() const;
    // The service reports a fraction; a value above 1 is taken for a percentage. Kept within 0…1.
    std::optional<double> progress() const;

    [[nodiscard]] static std::expected<RunwayTaskStatus, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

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
