#pragma once

// JSON records of the Wavespeed API that the adapter reads: the "data" envelope of its replies,
// an accepted submission, the state of a prediction, a stored upload, the balance and the model
// list. Keys beside those declared are ignored; a missing or null optional is absent.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "tolms/core/json_fields.hpp"
#include "tolms/core/provider_configuration.hpp"

namespace tolms {

// An accepted submission.
struct WavespeedTaskData {
    // The prediction every later status request names.
    std::string id;
};

constexpr auto jsonFields(std::type_identity<WavespeedTaskData>) {
    using tamsel::platform::field;
    return std::tuple{field("id", &WavespeedTaskData::id)};
}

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
};

constexpr auto jsonFields(std::type_identity<WavespeedStatusData>) {
    using tamsel::platform::field;
    return std::tuple{field("status", &WavespeedStatusData::status), field("outputs", &WavespeedStatusData::outputs),
                      field("error", &WavespeedStatusData::error)};
}

// A stored upload.
struct WavespeedUploadData {
    // Where the service serves the file; the request bodies refer to the upload by it.
    std::string downloadUrl;
};

constexpr auto jsonFields(std::type_identity<WavespeedUploadData>) {
    using tamsel::platform::field;
    return std::tuple{field("download_url", &WavespeedUploadData::downloadUrl)};
}

struct WavespeedBalanceData {
    // A JSON number; a balance sent as text does not decode.
    double balance = 0;
};

constexpr auto jsonFields(std::type_identity<WavespeedBalanceData>) {
    using tamsel::platform::field;
    return std::tuple{field("balance", &WavespeedBalanceData::balance)};
}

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
};

template <JsonDecodable T>
constexpr auto jsonFields(std::type_identity<WavespeedResponse<T>>) {
    return std::tuple{tamsel::platform::field("data", &WavespeedResponse<T>::data)};
}

struct WavespeedModelData {
    std::string modelId;
    std::string name;
    std::optional<double> basePrice;
    std::optional<std::string> description;
    std::optional<std::string> type;

    // The type, when known, is the one supported method.
    ModelInfo modelInfo() const;
};

constexpr auto jsonFields(std::type_identity<WavespeedModelData>) {
    using tamsel::platform::field;
    return std::tuple{field("model_id", &WavespeedModelData::modelId), field("name", &WavespeedModelData::name),
                      field("base_price", &WavespeedModelData::basePrice),
                      field("description", &WavespeedModelData::description), field("type", &WavespeedModelData::type)};
}

// Not wrapped in the envelope.
struct WavespeedModelsResponse {
    std::optional<std::int64_t> code;
    std::optional<std::string> message;
    std::optional<std::vector<WavespeedModelData>> data;
};

constexpr auto jsonFields(std::type_identity<WavespeedModelsResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("code", &WavespeedModelsResponse::code),
                      field("message", &WavespeedModelsResponse::message),
                      field("data", &WavespeedModelsResponse::data)};
}

}  // namespace tolms
