#include "replay/change_entries.hpp"

#include "platform/json_fields.hpp"
#include "replay/json_numbers.hpp"

namespace tamsel::replay {

using platform::JsonError;
using platform::JsonFields;
using platform::JsonValue;

std::expected<CanvasEventOrigin, JsonError> readOrigin(const JsonValue& value) {
    return platform::readEnum<CanvasEventOrigin>(value, [&](const std::string& text) {
        return value.invalid("data corrupted: unknown origin \"" + text + "\"");
    });
}

namespace {

void readHeader(JsonFields& fields, ChangeEntryHeader& header) {
    fields.required("seq", header.seq)
        .required("id", header.id)
        .required("lamport", header.lamport, readUInt64)
        .required("tMonoMs", header.tMonoMs)
        .required("tWallMs", header.tWallMs)
        .required("clientId", header.clientId)
        .required("sessionId", header.sessionId)
        .required("collectionSlug", header.collectionSlug)
        .required("origin", header.origin, readOrigin);
}

nlohmann::ordered_json headerJson(const ChangeEntryHeader& header) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["seq"] = header.seq;
    object["id"] = header.id.text();
    object["lamport"] = header.lamport;
    object["tMonoMs"] = header.tMonoMs;
    object["tWallMs"] = header.tWallMs;
    object["clientId"] = header.clientId;
    object["sessionId"] = header.sessionId.text();
    object["collectionSlug"] = header.collectionSlug;
    object["origin"] = platform::rawValue(header.origin);
    return object;
}

}  // namespace

std::expected<CanvasChangeEntry, JsonError> CanvasChangeEntry::fromJson(const JsonValue& value) {
    CanvasChangeEntry entry;
    JsonFields fields(value);
    readHeader(fields, entry.header);
    return fields.optional("recordIds", entry.recordIds).required("diff", entry.diff).result(std::move(entry));
}

std::expected<nlohmann::ordered_json, JsonError> CanvasChangeEntry::toJson() const {
    auto diffJson = diff.toJson();
    if (!diffJson) {
        diffJson.error().path = "diff." + diffJson.error().path;
        return diffJson;
    }
    nlohmann::ordered_json object = headerJson(header);
    platform::setOptional(object, "recordIds", recordIds);
    object["diff"] = std::move(*diffJson);
    return object;
}

std::expected<PageChangeEntry, JsonError> PageChangeEntry::fromJson(const JsonValue& value) {
    PageChangeEntry entry;
    JsonFields fields(value);
    readHeader(fields, entry.header);
    return fields.required("pageId", entry.pageId).result(std::move(entry));
}

std::expected<nlohmann::ordered_json, JsonError> PageChangeEntry::toJson() const {
    nlohmann::ordered_json object = headerJson(header);
    object["pageId"] = pageId;
    return object;
}

std::expected<SelectionChangeEntry, JsonError> SelectionChangeEntry::fromJson(const JsonValue& value) {
    SelectionChangeEntry entry;
    JsonFields fields(value);
    readHeader(fields, entry.header);
    return fields.required("selectedShapeIds", entry.selectedShapeIds).result(std::move(entry));
}

std::expected<nlohmann::ordered_json, JsonError> SelectionChangeEntry::toJson() const {
    nlohmann::ordered_json object = headerJson(header);
    object["selectedShapeIds"] = selectedShapeIds;
    return object;
}

}  // namespace tamsel::replay
