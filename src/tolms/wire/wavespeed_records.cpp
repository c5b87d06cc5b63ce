#include "tolms/wire/wavespeed_records.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

std::expected<WavespeedTaskData, JsonError> WavespeedTaskData::fromJson(const JsonValue& value) {
    WavespeedTaskData record;
    return JsonFields(value).required("id", record.id).result(std::move(record));
}

bool WavespeedStatusData::isSuccess() const {
    return status == "completed";
}

bool WavespeedStatusData::isFailure() const {
    return status == "failed" || status == "cancelled" || status == "timeout" || status == "deleted";
}

std::expected<WavespeedStatusData, JsonError> WavespeedStatusData::fromJson(const JsonValue& value) {
    WavespeedStatusData record;
    return JsonFields(value)
        .required("status", record.status)
        .optional("outputs", record.outputs)
        .optional("error", record.error)
        .result(std::move(record));
}

std::expected<WavespeedUploadData, JsonError> WavespeedUploadData::fromJson(const JsonValue& value) {
    WavespeedUploadData record;
    return JsonFields(value).required("download_url", record.downloadUrl).result(std::move(record));
}

std::expected<WavespeedBalanceData, JsonError> WavespeedBalanceData::fromJson(const JsonValue& value) {
    WavespeedBalanceData record;
    return JsonFields(value).required("balance", record.balance).result(record);
}

ModelInfo WavespeedModelData::modelInfo() const {
    ModelInfo info;
    info.name = modelId;
    info.displayName = name;
    info.description = description;
    if (type) {
        info.supportedMethods.push_back(*type);
    }
    return info;
}

std::expected<WavespeedModelData, JsonError> WavespeedModelData::fromJson(const JsonValue& value) {
    WavespeedModelData record;
    return JsonFields(value)
        .required("model_id", record.modelId)
        .required("name", record.name)
        .optional("base_price", record.basePrice)
        .optional("description", record.description)
        .optional("type", record.type)
        .result(std::move(record));
}

std::expected<WavespeedModelsResponse, JsonError> WavespeedModelsResponse::fromJson(const JsonValue& value) {
    WavespeedModelsResponse record;
    return JsonFields(value)
        .optional("code", record.code)
        .optional("message", record.message)
        .optional("data", record.data)
        .result(std::move(record));
}

}  // namespace tolms
