/*
 * Converts the session record and its two quantization records to and from JSON by hand-written
 * key lists. Reading fills a default-constructed record through a chain of field reads, whose last
 * call, result, gives either the record or an error. Writing builds an ordered object, so the keys
 * come out in the order of the assignments. Reader, writer and the jsonFields table in the header
 * name the same keys in the same order, and a new member has to be added to each of them.
 */
#include "replay/session_info.hpp"

#include <utility>

#include "platform/json_fields.hpp"

namespace tamsel::replay {

using platform::JsonError;
using platform::JsonFields;
using platform::JsonValue;

using Info = CanvasReplaySessionInfo;

std::expected<Info::CameraQuantization, JsonError> Info::CameraQuantization::fromJson(const JsonValue& value) {
    CameraQuantization quantization;
    // Each call in the chain is given the member it fills. The record is passed to result last,
    // after the reads before it have run, so it already holds their values.
    return JsonFields(value).required("k", quantization.k).required("zk", quantization.zk).result(quantization);
}

nlohmann::ordered_json Info::CameraQuantization::toJson() const {
    // Created as an object outright, since a default-constructed json is null.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["k"] = k;
    object["zk"] = zk;
    return object;
}

std::expected<Info::ShapeMotionQuantization, JsonError> Info::ShapeMotionQuantization::fromJson(
    const JsonValue& value) {
    ShapeMotionQuantization quantization;
    // Both scales are required; neither falls back to the 0 the struct starts with.
    return JsonFields(value)
        .required("positionScale", quantization.positionScale)
        .required("rotationScale", quantization.rotationScale)
        .result(quantization);
}

nlohmann::ordered_json Info::ShapeMotionQuantization::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["positionScale"] = positionScale;
    object["rotationScale"] = rotationScale;
    return object;
}

std::expected<Info, JsonError> Info::fromJson(const JsonValue& value) {
    Info info;
    // The canvas and camera streams are required with file name and compression, while page
    // changes, shape motion, selection changes, the snapshot and the plain copies are optional. A
    // recording without shape motion therefore still reads, with those members absent. Moving info
    // in the last call is fine because the earlier calls in the chain are evaluated before it.
    return JsonFields(value)
        .required("formatVersion", info.formatVersion)
        .required("collectionSlug", info.collectionSlug)
        .required("clientId", info.clientId)
        .required("sessionId", info.sessionId)
        .required("startedAt", info.startedAt)
        .required("canvasEventsFile", info.canvasEventsFile)
        .required("cameraChunksFile", info.cameraChunksFile)
        .optional("pageChangesFile", info.pageChangesFile)
        .required("canvasCompression", info.canvasCompression)
        .required("cameraCompression", info.cameraCompression)
        .optional("pageChangesCompression", info.pageChangesCompression)
        .optional("canvasEventsPlainFile", info.canvasEventsPlainFile)
        .optional("cameraChunksPlainFile", info.cameraChunksPlainFile)
        .optional("pageChangesPlainFile", info.pageChangesPlainFile)
        .optional("snapshotFile", info.snapshotFile)
        .required("cameraQuantization", info.cameraQuantization)
        .required("cameraTunables", info.cameraTunables)
        .optional("shapeMotionFile", info.shapeMotionFile)
        .optional("shapeMotionCompression", info.shapeMotionCompression)
        .optional("shapeMotionPlainFile", info.shapeMotionPlainFile)
        .optional("shapeMotionTunables", info.shapeMotionTunables)
        .optional("shapeMotionQuantization", info.shapeMotionQuantization)
        .optional("selectionChangesFile", info.selectionChangesFile)
        .optional("selectionChangesCompression", info.selectionChangesCompression)
        .optional("selectionChangesPlainFile", info.selectionChangesPlainFile)
        .result(std::move(info));
}

nlohmann::ordered_json Info::toJson() const {
    using platform::setOptional;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["formatVersion"] = formatVersion;
    object["collectionSlug"] = collectionSlug;
    object["clientId"] = clientId;
    // The id is written in its text form, as a JSON string.
    object["sessionId"] = sessionId.text();
    object["startedAt"] = startedAt;
    object["canvasEventsFile"] = canvasEventsFile;
    object["cameraChunksFile"] = cameraChunksFile;
    // An absent optional adds no key at all, so the output never shows null for it. The keys that
    // are present keep their relative order.
    setOptional(object, "pageChangesFile", pageChangesFile);
    object["canvasCompression"] = canvasCompression;
    object["cameraCompression"] = cameraCompression;
    setOptional(object, "pageChangesCompression", pageChangesCompression);
    setOptional(object, "canvasEventsPlainFile", canvasEventsPlainFile);
    setOptional(object, "cameraChunksPlainFile", cameraChunksPlainFile);
    setOptional(object, "pageChangesPlainFile", pageChangesPlainFile);
    setOptional(object, "snapshotFile", snapshotFile);
    // Nested records become objects of their own through their toJson. These two are always
    // written, matching the reader, which requires them.
    object["cameraQuantization"] = cameraQuantization.toJson();
    object["cameraTunables"] = cameraTunables.toJson();
    setOptional(object, "shapeMotionFile", shapeMotionFile);
    setOptional(object, "shapeMotionCompression", shapeMotionCompression);
    setOptional(object, "shapeMotionPlainFile", shapeMotionPlainFile);
    // Tested by hand rather than with setOptional because the value has to go through its own
    // toJson first. When absent the key is left out, as with the other optionals.
    if (shapeMotionTunables) {
        object["shapeMotionTunables"] = shapeMotionTunables->toJson();
    }
    if (shapeMotionQuantization) {
        object["shapeMotionQuantization"] = shapeMotionQuantization->toJson();
    }
    // The selection members come last, in the same place as in the reader and in the header's
    // table.
    setOptional(object, "selectionChangesFile", selectionChangesFile);
    setOptional(object, "selectionChangesCompression", selectionChangesCompression);
    setOptional(object, "selectionChangesPlainFile", selectionChangesPlainFile);
    return object;
}

}  // namespace tamsel::replay
