#pragma once

// JSON records of the Runway API that the adapter reads: the upload slot, the submitted task and its
// polled status, and the organization (credits and limits).

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json.hpp"
#include "platform/json_record.hpp"

namespace tolms {

// The reply to POST uploads: where the file goes, the form fields to send before it, and how later
// task bodies refer to it.
struct RunwayUploadResponse {
    std::string uploadUrl;
    std::map<std::string, std::string> fields;
    std::string runwayUri;
};

constexpr auto jsonFields(std::type_identity<RunwayUploadResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("uploadUrl", &RunwayUploadResponse::uploadUrl),
                      field("fields", &RunwayUploadResponse::fields),
                      field("runwayUri", &RunwayUploadResponse::runwayUri)};
}

// The reply to a task submission.
struct RunwayTaskResponse {
    std::string id;
};

constexpr auto jsonFields(std::type_identity<RunwayTaskResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("id", &RunwayTaskResponse::id)};
}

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
};

constexpr auto jsonFields(std::type_identity<RunwayTaskStatus>) {
    using tamsel::platform::field;
    return std::tuple{field("id", &RunwayTaskStatus::id),
                      field("status", &RunwayTaskStatus::status),
                      field("progress", &RunwayTaskStatus::reportedProgress),
                      field("failure", &RunwayTaskStatus::failure),
                      field("failureCode", &RunwayTaskStatus::failureCode),
                      field("error", &RunwayTaskStatus::error),
                      field("output", &RunwayTaskStatus::output)};
}

struct RunwayModelLimits {
    std::optional<std::int64_t> maxConcurrentGenerations;
    std::optional<std::int64_t> maxDailyGenerations;
};

constexpr auto jsonFields(std::type_identity<RunwayModelLimits>) {
    using tamsel::platform::field;
    return std::tuple{field("maxConcurrentGenerations", &RunwayModelLimits::maxConcurrentGenerations),
                      field("maxDailyGenerations", &RunwayModelLimits::maxDailyGenerations)};
}

struct RunwayTier {
    std::optional<double> maxMonthlyCreditSpend;
    std::optional<std::map<std::string, RunwayModelLimits>> models;
};

constexpr auto jsonFields(std::type_identity<RunwayTier>) {
    using tamsel::platform::field;
    return std::tuple{field("maxMonthlyCreditSpend", &RunwayTier::maxMonthlyCreditSpend),
                      field("models", &RunwayTier::models)};
}

struct RunwayModelUsage {
    std::optional<std::int64_t> dailyGenerations;
};

constexpr auto jsonFields(std::type_identity<RunwayModelUsage>) {
    using tamsel::platform::field;
    return std::tuple{field("dailyGenerations", &RunwayModelUsage::dailyGenerations)};
}

struct RunwayUsage {
    std::optional<std::map<std::string, RunwayModelUsage>> models;
};

constexpr auto jsonFields(std::type_identity<RunwayUsage>) {
    using tamsel::platform::field;
    return std::tuple{field("models", &RunwayUsage::models)};
}

struct RunwayOrganizationResponse {
    RunwayTier tier;
    double creditBalance = 0;
    std::optional<RunwayUsage> usage;
};

constexpr auto jsonFields(std::type_identity<RunwayOrganizationResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("tier", &RunwayOrganizationResponse::tier),
                      field("creditBalance", &RunwayOrganizationResponse::creditBalance),
                      field("usage", &RunwayOrganizationResponse::usage)};
}

}  // namespace tolms
