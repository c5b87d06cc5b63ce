#pragma once

// The Freepik API's answers: the task a submission created, and the status of that task as the
// polling loop reads it. Keys these records do not declare are ignored.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace tolms {

struct FreepikTaskData {
    std::string taskId;
    std::optional<std::string> status;

    [[nodiscard]] static std::expected<FreepikTaskData, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// The answer to a submission.
struct FreepikTaskResponse {
    FreepikTaskData data;

    [[nodiscard]] static std::expected<FreepikTaskResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct FreepikStatusData {
    std::string taskId;
    std::string status;
    // The URLs of the generated files.
    std::optional<std::vector<std::string>> generated;
    std::optional<std::string> error;
    std::optional<std::string> detail;
    std::optional<std::string> message;

    [[nodiscard]] static std::expected<FreepikStatusData, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// The answer to a status request. Only "COMPLETED" and "FAILED", exactly so, end a task; whatever
// else the service reports while a task waits or runs reads as still running.
struct FreepikStatusResponse {
    FreepikStatusData data;

    bool isComplete() const { return isSuccess() || isFailure(); }
    bool isSuccess() const { return data.status == "COMPLETED"; }
    bool isFailure() const { return data.status == "FAILED"; }
    // "error", else "detail", else "message": only an absent text gives way, an empty one does not.
    std::optional<std::string> errorMessage() const;
    // Freepik reports no progress.
    std::optional<double> progress() const { return std::nullopt; }

    [[nodiscard]] static std::expected<FreepikStatusResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

}  // namespace tolms
