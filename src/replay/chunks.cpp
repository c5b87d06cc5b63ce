/*
 * Converts the camera and shape-motion chunks, their anchors and the recorders' tunables to and
 * from JSON. Each fromJson fills a default-made record through one JsonFields chain, and result()
 * at its end yields the record or a JsonError. Each toJson builds an ordered_json, which keeps
 * members in the order they are first assigned, so the order of the statements is the order in the
 * text. Both chunk kinds go through readAnchors and writeAnchors, which keeps their handling of
 * the optional list the same. No state is held between calls.
 */
#include "replay/chunks.hpp"

#include <utility>

#include "platform/json_fields.hpp"
#include "replay/json_numbers.hpp"

namespace tamsel::replay {

using platform::JsonError;
using platform::JsonFields;
using platform::JsonValue;

namespace {

// Fixes the list type, so that both chunk readers can hand the same plain function to optional().
std::expected<std::vector<ChunkAnchor>, JsonError> readAnchors(const JsonValue& value) {
    return platform::readJson<std::vector<ChunkAnchor>>(value);
}

// Leaves the member out only when the optional itself is empty. A list that is present but has no
// entries is written as [], and the records' operator== tells the two cases apart as well.
void writeAnchors(nlohmann::ordered_json& object, const std::optional<std::vector<ChunkAnchor>>& anchors) {
    if (!anchors) {
        return;
    }
    // Made an array explicitly because a default-made ordered_json is null: without this, a list
    // with no entries would be written as null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ChunkAnchor& anchor : *anchors) {
        list.push_back(anchor.toJson());
    }
    object["anchors"] = std::move(list);
}

}  // namespace

std::expected<CanvasReplayCamera, JsonError> CanvasReplayCamera::fromJson(const JsonValue& value) {
    CanvasReplayCamera camera;
    // result() sees the filled camera, not the default one: since C++17 the object a method is
    // called on is evaluated before the call's arguments, so the required() calls have run by the
    // time camera is passed.
    return JsonFields(value).required("x", camera.x).required("y", camera.y).required("z", camera.z).result(camera);
}

nlohmann::ordered_json CanvasReplayCamera::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["x"] = x;
    object["y"] = y;
    object["z"] = z;
    return object;
}

std::expected<ChunkAnchor, JsonError> ChunkAnchor::fromJson(const JsonValue& value) {
    ChunkAnchor anchor;
    // i is a 32-bit member and names readInt32, while the 64-bit atSeq relies on the default
    // reader. The JSON name at_seq differs from the member's name and has to match the one toJson
    // writes.
    return JsonFields(value).required("i", anchor.i, readInt32).required("at_seq", anchor.atSeq).result(anchor);
}

nlohmann::ordered_json ChunkAnchor::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["i"] = i;
    object["at_seq"] = atSeq;
    return object;
}

// Stores type and v as they are read, without comparing them with kCameraChunkType or
// kChunkVersion, so choosing this reader for a given chunk is up to the caller. Of all the
// members, only anchors may be absent.
std::expected<CameraChunkV1, JsonError> CameraChunkV1::fromJson(const JsonValue& value) {
    CameraChunkV1 chunk;
    return JsonFields(value)
        .required("type", chunk.type)
        .required("v", chunk.v)
        .required("sid", chunk.sid)
        .required("origin", chunk.origin, readOrigin)
        .required("t0", chunk.t0)
        .required("z0q", chunk.z0q, readInt32)
        .required("x0q", chunk.x0q, readInt32)
        .required("y0q", chunk.y0q, readInt32)
        .required("dt", chunk.dt, readInt32List)
        .required("dx", chunk.dx, readInt32List)
        .required("dy", chunk.dy, readInt32List)
        .required("dz", chunk.dz, readInt32List)
        .optional("anchors", chunk.anchors, readAnchors)
        .result(std::move(chunk));
}

// A chunk with a single sample has empty delta lists. They are still written, as [], because
// fromJson requires all four.
nlohmann::ordered_json CameraChunkV1::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["type"] = type;
    object["v"] = v;
    object["sid"] = sid;
    // The enum goes out as its raw value, so readOrigin has to understand whatever rawValue
    // yields.
    object["origin"] = platform::rawValue(origin);
    object["t0"] = t0;
    object["z0q"] = z0q;
    object["x0q"] = x0q;
    object["y0q"] = y0q;
    object["dt"] = dt;
    object["dx"] = dx;
    object["dy"] = dy;
    object["dz"] = dz;
    writeAnchors(object, anchors);
    return object;
}

// All five members are read with required(), so the defaults in CameraTunables are no fallback for
// a stored set that lacks one.
std::expected<CameraTunables, JsonError> CameraTunables::fromJson(const JsonValue& value) {
    CameraTunables tunables;
    return JsonFields(value)
        .required("minDtMs", tunables.minDtMs)
        .required("panThresholdPx", tunables.panThresholdPx, readInt32)
        .required("dzThreshold", tunables.dzThreshold, readInt32)
        .required("maxChunkMs", tunables.maxChunkMs)
        .required("maxSamples", tunables.maxSamples)
        .result(tunables);
}

nlohmann::ordered_json CameraTunables::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["minDtMs"] = minDtMs;
    object["panThresholdPx"] = panThresholdPx;
    object["dzThreshold"] = dzThreshold;
    object["maxChunkMs"] = maxChunkMs;
    object["maxSamples"] = maxSamples;
    return object;
}

// Each start value pairs with the delta list of the same letter, x0q with dx, r0q with dr and so
// on; a new quantity needs both halves here, in toJson and in jsonFields.
std::expected<ShapeMotionChunkV1::Track, JsonError> ShapeMotionChunkV1::Track::fromJson(const JsonValue& value) {
    Track track;
    return JsonFields(value)
        .required("shapeId", track.shapeId)
        .required("x0q", track.x0q, readInt32)
        .required("y0q", track.y0q, readInt32)
        .required("r0q", track.r0q, readInt32)
        .required("w0q", track.w0q, readInt32)
        .required("h0q", track.h0q, readInt32)
        .required("dx", track.dx, readInt32List)
        .required("dy", track.dy, readInt32List)
        .required("dr", track.dr, readInt32List)
        .required("dw", track.dw, readInt32List)
        .required("dh", track.dh, readInt32List)
        .result(std::move(track));
}

nlohmann::ordered_json ShapeMotionChunkV1::Track::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["shapeId"] = shapeId;
    object["x0q"] = x0q;
    object["y0q"] = y0q;
    object["r0q"] = r0q;
    object["w0q"] = w0q;
    object["h0q"] = h0q;
    object["dx"] = dx;
    object["dy"] = dy;
    object["dr"] = dr;
    object["dw"] = dw;
    object["dh"] = dh;
    return object;
}

std::expected<ShapeMotionChunkV1, JsonError> ShapeMotionChunkV1::fromJson(const JsonValue& value) {
    ShapeMotionChunkV1 chunk;
    // tracks names no reader, so the default one has to know how to read a Track. The final
    // std::move lets the strings and lists be handed on without a copy, and chunk is not used
    // after it.
    return JsonFields(value)
        .required("type", chunk.type)
        .required("v", chunk.v)
        .required("sid", chunk.sid)
        .required("origin", chunk.origin, readOrigin)
        .required("t0", chunk.t0)
        .required("dt", chunk.dt, readInt32List)
        .required("sampleCount", chunk.sampleCount)
        .required("tracks", chunk.tracks)
        .optional("anchors", chunk.anchors, readAnchors)
        .result(std::move(chunk));
}

nlohmann::ordered_json ShapeMotionChunkV1::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["type"] = type;
    object["v"] = v;
    object["sid"] = sid;
    object["origin"] = platform::rawValue(origin);
    object["t0"] = t0;
    object["dt"] = dt;
    object["sampleCount"] = sampleCount;
    // Filled by hand so that each element goes through Track::toJson, and an array from the start
    // so that a chunk without tracks gives [] and not null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Track& track : tracks) {
        list.push_back(track.toJson());
    }
    object["tracks"] = std::move(list);
    writeAnchors(object, anchors);
    return object;
}

// Unlike the camera's thresholds, the thresholds and scales here are doubles, so none of them goes
// through readInt32.
std::expected<ShapeMotionTunables, JsonError> ShapeMotionTunables::fromJson(const JsonValue& value) {
    ShapeMotionTunables tunables;
    return JsonFields(value)
        .required("minDtMs", tunables.minDtMs)
        .required("posThresholdPx", tunables.posThresholdPx)
        .required("rotThresholdRad", tunables.rotThresholdRad)
        .required("sizeThresholdPx", tunables.sizeThresholdPx)
        .required("maxChunkMs", tunables.maxChunkMs)
        .required("maxSamples", tunables.maxSamples)
        .required("gestureEndSilenceMs", tunables.gestureEndSilenceMs)
        .required("quantizationScale", tunables.quantizationScale)
        .required("rotationScale", tunables.rotationScale)
        .result(tunables);
}

nlohmann::ordered_json ShapeMotionTunables::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["minDtMs"] = minDtMs;
    object["posThresholdPx"] = posThresholdPx;
    object["rotThresholdRad"] = rotThresholdRad;
    object["sizeThresholdPx"] = sizeThresholdPx;
    object["maxChunkMs"] = maxChunkMs;
    object["maxSamples"] = maxSamples;
    object["gestureEndSilenceMs"] = gestureEndSilenceMs;
    // A chunk does not carry the scales its values were quantized with. Turning them back into
    // pixels and radians means dividing by these two numbers, so they have to be kept along with
    // the recording.
    object["quantizationScale"] = quantizationScale;
    object["rotationScale"] = rotationScale;
    return object;
}

}  // namespace tamsel::replay
