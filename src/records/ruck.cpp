#include "records/ruck.hpp"

#include "platform/dates.hpp"

namespace tamsel::records {

using platform::JsonError;
using platform::JsonValue;

std::expected<Ruck, JsonError> Ruck::fromJson(const JsonValue& value) {
    Ruck ruck;
    return JsonFields(value)
        .required("id", ruck.id)
        .optional("interactionId", ruck.interactionId)
        .required("mode", ruck.mode)
        .required("provider", ruck.provider)
        .required("outputKind", ruck.outputKind)
        .required("inputTolmIDs", ruck.inputTolmIDs)
        .required("outputTolmIDs", ruck.outputTolmIDs)
        .required("parametersJSON", ruck.parametersJSON)
        .required("state", ruck.state)
        .optional("startedAt", ruck.startedAt)
        .optional("finishedAt", ruck.finishedAt)
        .optional("selectionGeometry", ruck.selectionGeometry)
        .result(std::move(ruck));
}

nlohmann::ordered_json Ruck::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = id.text();
    if (interactionId) {
        json["interactionId"] = interactionId->text();
    }
    json["mode"] = rawValue(mode);
    json["provider"] = rawValue(provider);
    json["outputKind"] = rawValue(outputKind);
    json["inputTolmIDs"] = uuidListJson(inputTolmIDs);
    json["outputTolmIDs"] = uuidListJson(outputTolmIDs);
    json["parametersJSON"] = parametersJSON;
    json["state"] = rawValue(state);
    if (startedAt) {
        json["startedAt"] = platform::formatIso8601(*startedAt);
    }
    if (finishedAt) {
        json["finishedAt"] = platform::formatIso8601(*finishedAt);
    }
    if (selectionGeometry) {
        json["selectionGeometry"] = selectionGeometry->toJson();
    }
    return json;
}

}  // namespace tamsel::records
