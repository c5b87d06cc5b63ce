/*
 * Declares the session record as a plain value type, together with constexpr tables that pair each
 * JSON key with the member it belongs to. The tables are overloads of jsonFields chosen by a
 * std::type_identity argument, so generic code can ask for a type's table without having an object
 * of it. The nested records define theirs as friends inside the struct, the session record as a
 * free function after it. Members have no rules between them here; each is stored and compared by
 * itself.
 */
#pragma once

// The record that ties one replay recording's files together: who recorded which collection
// when, the file and compression of every stream (with an optional uncompressed copy), the
// snapshot, and the quantization scales and recorder tunables the chunk streams were made with.
// Optional members are left out when absent and read as absent when missing or null.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "platform/json_record.hpp"
#include "platform/uuid.hpp"
#include "replay/chunks.hpp"

namespace tamsel::replay {

// Members without std::optional are the ones the JSON reader requires. Their starting values of 0
// or an empty string only mark a record that has not been filled in.
struct CanvasReplaySessionInfo {
    // The two scales of the camera stream. They are kept as doubles, and equality is exact, with
    // no tolerance.
    struct CameraQuantization {
        double k = 0;
        double zk = 0;
        friend bool operator==(const CameraQuantization&, const CameraQuantization&) = default;
        // Being a friend defined inside the class, this is found only by argument-dependent
        // lookup, through the class named in type_identity. Calls must therefore be unqualified.
        friend constexpr auto jsonFields(std::type_identity<CameraQuantization>) {
            using platform::field;
            return std::tuple{field("k", &CameraQuantization::k), field("zk", &CameraQuantization::zk)};
        }
    };

    // The scales for shape motion, with separate ones for position and rotation. Unlike the
    // camera's, the whole record is optional in the session.
    struct ShapeMotionQuantization {
        double positionScale = 0;
        double rotationScale = 0;
        friend bool operator==(const ShapeMotionQuantization&, const ShapeMotionQuantization&) = default;
        friend constexpr auto jsonFields(std::type_identity<ShapeMotionQuantization>) {
            using platform::field;
            return std::tuple{field("positionScale", &ShapeMotionQuantization::positionScale),
                              field("rotationScale", &ShapeMotionQuantization::rotationScale)};
        }
    };

    // Stored and compared as a plain number; no version is accepted or refused here.
    std::int64_t formatVersion = 0;
    std::string collectionSlug;
    std::string clientId;
    platform::Uuid sessionId;
    // Kept as text exactly as read, so two spellings of the same moment compare as different.
    std::string startedAt;
    std::string canvasEventsFile;
    std::string cameraChunksFile;
    // Page changes are optional, unlike the canvas and camera streams, so code must test this
    // before opening the file.
    std::optional<std::string> pageChangesFile;
    std::string canvasCompression;
    std::string cameraCompression;
    // Separate from pageChangesFile: the type does not force the two to be present or absent
    // together.
    std::optional<std::string> pageChangesCompression;
    // The uncompressed copies are optional even for the streams whose main file is required.
    std::optional<std::string> canvasEventsPlainFile;
    std::optional<std::string> cameraChunksPlainFile;
    std::optional<std::string> pageChangesPlainFile;
    std::optional<std::string> snapshotFile;
    CameraQuantization cameraQuantization;
    CameraTunables cameraTunables;
    // The five shape motion members are each optional on their own, so finding the file name does
    // not prove that the tunables or the quantization are there. Check each one before using it.
    std::optional<std::string> shapeMotionFile;
    std::optional<std::string> shapeMotionCompression;
    std::optional<std::string> shapeMotionPlainFile;
    std::optional<ShapeMotionTunables> shapeMotionTunables;
    std::optional<ShapeMotionQuantization> shapeMotionQuantization;
    std::optional<std::string> selectionChangesFile;
    std::optional<std::string> selectionChangesCompression;
    std::optional<std::string> selectionChangesPlainFile;

    // Compares all members, so an absent optional differs from one holding an empty string.
    friend bool operator==(const CanvasReplaySessionInfo&, const CanvasReplaySessionInfo&) = default;
};

// Lives in the same namespace as the struct so that argument-dependent lookup through
// type_identity finds it. It can be a free function because the members it names are public.
constexpr auto jsonFields(std::type_identity<CanvasReplaySessionInfo>) {
    using Record = CanvasReplaySessionInfo;
    using platform::field;
    // The strings are the keys in stored recordings: renaming a C++ member is harmless, but
    // changing a string stops older files from matching. The entries follow the declaration order
    // of the struct.
    return std::tuple{field("formatVersion", &Record::formatVersion),
                      field("collectionSlug", &Record::collectionSlug),
                      field("clientId", &Record::clientId),
                      field("sessionId", &Record::sessionId),
                      field("startedAt", &Record::startedAt),
                      field("canvasEventsFile", &Record::canvasEventsFile),
                      field("cameraChunksFile", &Record::cameraChunksFile),
                      field("pageChangesFile", &Record::pageChangesFile),
                      field("canvasCompression", &Record::canvasCompression),
                      field("cameraCompression", &Record::cameraCompression),
                      field("pageChangesCompression", &Record::pageChangesCompression),
                      field("canvasEventsPlainFile", &Record::canvasEventsPlainFile),
                      field("cameraChunksPlainFile", &Record::cameraChunksPlainFile),
                      field("pageChangesPlainFile", &Record::pageChangesPlainFile),
                      field("snapshotFile", &Record::snapshotFile),
                      field("cameraQuantization", &Record::cameraQuantization),
                      field("cameraTunables", &Record::cameraTunables),
                      field("shapeMotionFile", &Record::shapeMotionFile),
                      field("shapeMotionCompression", &Record::shapeMotionCompression),
                      field("shapeMotionPlainFile", &Record::shapeMotionPlainFile),
                      field("shapeMotionTunables", &Record::shapeMotionTunables),
                      field("shapeMotionQuantization", &Record::shapeMotionQuantization),
                      field("selectionChangesFile", &Record::selectionChangesFile),
                      field("selectionChangesCompression", &Record::selectionChangesCompression),
                      field("selectionChangesPlainFile", &Record::selectionChangesPlainFile)};
}

}  // namespace tamsel::replay
