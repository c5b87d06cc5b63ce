#pragma once

// JSON records of the Wavespeed API that the adapter reads: the "data" envelope of its replies,
// an accepted submission, the state of a prediction, a stored upload, the balance and the model
// list. Keys beside those declared are ignored; a missing or null optional is absent.

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "tolms/core/json_fields.hpp"
#include "tolms/core/provider_configuration.hpp"

namespace tolms {

// An accepted submission.
struct WavespeedTaskData {
    // The prediction every later status request names.
    std::string id;

    [[nodiscard]] static std::expected<WavespeedTaskData, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// One observation of a prediction.
struct WavespeedStatusData {
    // As the service spells it; compared exactly.
    std::string status;
    // One string per output, in the service's order; every element must be a string.
    std::optional<std::vector<std::string>> outputs;
    std::optional<std::string> error;

    // "completed" is the one success. "failed" and "cancelled" end a prediction without outputs,
    // and so do "timeout" (the service gave up on it) and "deleted" (it is gone); waiting on
    // either would only run into the run's own time-out. Every other text is still running.
    bool isSuccess() const;
    bool isFailure() const;

    [[nodiscard]] static std::expected<WavespeedStatusData, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// A stored upload.
struct WavespeedUploadData {
    // Where the service serves the file; the request bodies refer to the upload by it.
    std::string downloadUrl;

    [[nodiscard]] static std::expected<WavespeedUploadData, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct WavespeedBalanceData {
    // A JSON number; a balance sent as text does not decode.
    double balance = 0;

    [[nodiscard]] static std::expected<WavespeedBalanceData, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// The envelope of the submission, status, balance and upload replies; only "data" is read.
template <JsonDecodable T>
struct WavespeedResponse {
    T data;

    // A polled prediction's answers, read from its data; Wavespeed reports no progress. The error
    // text is passed on whatever the status (an empty text stays empty).
    bool isComplete() const requires std::same_as<T, WavespeedStatusData> {
        return data.isSuccess() || data.isFailure();
    }
    bool isSuccess() const requires std::same_as<T, WavespeedStatusData> { return data.isSuccess(); }
    bool isFailure() const requires std::same_as<T, WavespeedStatusData> { return data.isFailure(); }
    std::optional<std::string> errorMessage() const requires std::same_as<T, WavespeedStatusData> { return data.error; }
    std::optional<double> progress() const requires std::same_as<T, WavespeedStatusData> { return std::nullopt; }

    [[nodiscard]] static std::expected<WavespeedResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value) {
        WavespeedResponse record;
        return JsonFields(value).required("data", record.data).result(std::move(record));
    }
};

struct WavespeedModelData {
    std::string modelId;
    std::string name;
    std::optional<double> basePrice;
    std::optional<std::string> description;
    std::optional<std::string> type;

    // The type, when known, is the one supported method.
    ModelInfo modelInfo() const;

    [[nodiscard]] static std::expected<WavespeedModelData, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// Not wrapped in the envelope.
struct WavespeedModelsResponse {
    std::optional<std::int64_t> code;
    std::optional<std::string> message;
    std::optional<std::vector<WavespeedModelData>> data;

    [[nodiscard]] static std::expected<WavespeedModelsResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

}  // namespace tolms
