#pragma once

// JSON records of the Wavespeed API that the adapter reads: the "data" envelope of its replies,
// the balance and the model list.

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

template <JsonDecodable T>
struct WavespeedResponse {
    T data;

    [[nodiscard]] static std::expected<WavespeedResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value) {
        auto object = value.object();
        if (!object) {
            return std::unexpected(std::move(object.error()));
        }
        WavespeedResponse record;
        return JsonFields(*object).required("data", record.data).result(std::move(record));
    }
};

struct WavespeedBalanceData {
    // A JSON number; a balance sent as text does not decode.
    double balance = 0;

    [[nodiscard]] static std::expected<WavespeedBalanceData, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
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
