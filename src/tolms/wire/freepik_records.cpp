#include "tolms/wire/freepik_records.hpp"

#include <utility>

#include "tolms/core/json_fields.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

std::expected<FreepikTaskData, JsonError> FreepikTaskData::fromJson(const JsonValue& value) {
    FreepikTaskData record;
    return JsonFields(value)
        .required("task_id", record.taskId)
        .optional("status", record.status)
        .result(std::move(record));
}

std::expected<FreepikTaskResponse, JsonError> FreepikTaskResponse::fromJson(const JsonValue& value) {
    FreepikTaskResponse record;
    return JsonFields(value).required("data", record.data).result(std::move(record));
}

std::expected<FreepikStatusData, JsonError> FreepikStatusData::fromJson(const JsonValue& value) {
    FreepikStatusData record;
    return JsonFields(value)
        .required("task_id", record.taskId)
        .required("status", record.status)
        .optional("generated", record.generated)
        .optional("error", record.error)
        .optional("detail", record.detail)
        .optional("message", record.message)
        .result(std::move(record));
}

std::expected<FreepikStatusResponse, JsonError> FreepikStatusResponse::fromJson(const JsonValue& value) {
    FreepikStatusResponse record;
    return JsonFields(value).required("data", record.data).result(std::move(record));
}

std::optional<std::string> FreepikStatusResponse::errorMessage() const {
    if (data.error) return data.error;
    if (data.detail) return data.detail;
    return data.message;
}

}  // namespace tolms
