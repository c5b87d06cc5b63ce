#pragma once

// The Freepik API's answers: the task a submission created, and the status of that task as the
// polling loop reads it. Keys these records do not declare are ignored.

#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json.hpp"
#include "platform/json_record.hpp"

namespace tolms {

struct FreepikTaskData {
    std::string taskId;
    std::optional<std::string> status;
};

constexpr auto jsonFields(std::type_identity<FreepikTaskData>) {
    using tamsel::platform::field;
    return std::tuple{field("task_id", &FreepikTaskData::taskId), field("status", &FreepikTaskData::status)};
}

// The answer to a submission.
struct FreepikTaskResponse {
    FreepikTaskData data;
};

constexpr auto jsonFields(std::type_identity<FreepikTaskResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("data", &FreepikTaskResponse::data)};
}

struct FreepikStatusData {
    std::string taskId;
    std::string status;
    // The URLs of the generated files.
    std::optional<std::vector<std::string>> generated;
    std::optional<std::string> error;
    std::optional<std::string> detail;
    std::optional<std::string> message;
};

constexpr auto jsonFields(std::type_identity<FreepikStatusData>) {
    using tamsel::platform::field;
    return std::tuple{field("task_id", &FreepikStatusData::taskId),      field("status", &FreepikStatusData::status),
                      field("generated", &FreepikStatusData::generated), field("error", &FreepikStatusData::error),
                      field("detail", &FreepikStatusData::detail),       field("message", &FreepikStatusData::message)};
}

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
};

constexpr auto jsonFields(std::type_identity<FreepikStatusResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("data", &FreepikStatusResponse::data)};
}

}  // namespace tolms
