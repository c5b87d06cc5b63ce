#include "records/ruck.hpp"

#include "platform/dates.hpp"

namespace tamsel::records {

using platform::JsonError;
using platform::JsonValue;

std::expected<Ruck, JsonError> Ruck::fromJson(const JsonValue& value) {
    FieldReader reader(value);
    Ruck ruck;
    ruck.id = reader.required<Uuid>("id");
    ruck.interactionId = reader.optional<Uuid>("interactionId");
    ruck.mode = reader.required<Mode>("mode");
    ruck.provider = reader.required<Provider>("provider");
    ruck.outputKind = reader.required<OutputKind>("outputKind");
    ruck.inputTolmIDs = reader.required<std::vector<Uuid>>("inputTolmIDs");
    ruck.outputTolmIDs = reader.required<std::vector<Uuid>>("outputTolmIDs");
    ruck.parametersJSON = reader.required<std::string>("parametersJSON");
    ruck.state = reader.required<State>("state");
    ruck.startedAt = reader.optional<Timestamp>("startedAt");
    ruck.finishedAt = reader.optional<Timestamp>("finishedAt");
    ruck.selectionGeometry = reader.optional<canvas::SelectionGeometry>("selectionGeometry");
    return reader.finish(std::move(ruck));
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
