#pragma once

// The JSON record a job keeps in its folder ("RUCK_" + interaction id): what the job was, when it
// ran, what it called, which files went in and came out with their digests, the preprocessing,
// the request and response, and the error of a failed job.
//
// Written pretty-printed with plain "/" (never "\/"), whole-second UTC dates and upper-case UUIDs,
// either in field order or with the members of every object sorted by name. Every write replaces
// the file atomically, so a reader sees the previous manifest or the new one, never a partial file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.hpp"
#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "platform/uuid.hpp"
#include "records/any_codable.hpp"
#include "records/preprocessing.hpp"
#include "records/ruck.hpp"
#include "records/selection_geometry.hpp"

namespace tamsel::records {

struct InteractionManifest {
    // Where a shape sat on the canvas, in page coordinates; rotation in radians.
    struct SpatialInfo {
        double x = 0;
        double y = 0;
        std::optional<double> width;
        std::optional<double> height;
        std::optional<double> rotation;

        // Nothing unless both x and y are known.
        static std::optional<SpatialInfo> make(std::optional<double> x, std::optional<double> y,
                                               std::optional<double> width = std::nullopt,
                                               std::optional<double> height = std::nullopt,
                                               std::optional<double> rotation = std::nullopt);
        friend bool operator==(const SpatialInfo&, const SpatialInfo&) = default;
    };

    struct Input {
        std::string shapeId;
        Uuid tolmId;
        std::optional<std::string> assetId;
        std::optional<std::string> assetFile;
        std::string kind;
        std::string file;    // "inputs/" + file name
        std::string sha256;  // digest text, or "?" when the file could not be read back
        std::optional<std::string> textHash;
        std::optional<SpatialInfo> spatial;
        friend bool operator==(const Input&, const Input&) = default;
    };

    struct Output {
        Uuid tolmId;
        std::string originRuckId;
        std::string kind;
        std::string file;  // "outputs/" + file name
        std::optional<std::string> assetFile;
        std::string sha256;
        std::optional<SpatialInfo> spatial;
        std::optional<std::string> extractedFrom;
        friend bool operator==(const Output&, const Output&) = default;
    };

    static constexpr std::int64_t kPackVersion = 2;

    Uuid interactionId;
    std::int64_t packVersion = kPackVersion;
    std::string appVersion;
    std::string status;  // "running", "success" or "error"
    std::int64_t httpStatus = 0;
    Timestamp timestamp;
    std::int64_t elapsedMs = 0;
    std::string endpoint;
    std::string method;
    std::string provider;  // raw value of Ruck::Provider
    std::optional<std::string> model;
    std::vector<std::string> selectedShapeIDs;
    std::optional<records::SelectionGeometry> selectionGeometry;
    std::optional<std::string> promptText;
    std::optional<std::string> responseText;
    std::vector<Input> inputs;
    std::vector<Output> outputs;
    std::optional<std::vector<PreprocessingStep>> preprocessingSteps;
    records::AnyCodableObject request;
    records::AnyCodableObject response;
    std::optional<records::AnyCodableObject> metrics;
    std::string userNotes;
    std::optional<std::string> error;
};

constexpr auto jsonFields(std::type_identity<InteractionManifest::SpatialInfo>) {
    using Record = InteractionManifest::SpatialInfo;
    using platform::field;
    return std::tuple{field("x", &Record::x), field("y", &Record::y), field("width", &Record::width),
                      field("height", &Record::height), field("rotation", &Record::rotation)};
}

constexpr auto jsonFields(std::type_identity<InteractionManifest::Input>) {
    using Record = InteractionManifest::Input;
    using platform::field;
    return std::tuple{field("shapeId", &Record::shapeId), field("tolmId", &Record::tolmId),
                      field("assetId", &Record::assetId), field("assetFile", &Record::assetFile),
                      field("kind", &Record::kind),       field("file", &Record::file),
                      field("sha256", &Record::sha256),   field("textHash", &Record::textHash),
                      field("spatial", &Record::spatial)};
}

constexpr auto jsonFields(std::type_identity<InteractionManifest::Output>) {
    using Record = InteractionManifest::Output;
    using platform::field;
    return std::tuple{field("tolmId", &Record::tolmId),       field("originRuckId", &Record::originRuckId),
                      field("kind", &Record::kind),           field("file", &Record::file),
                      field("assetFile", &Record::assetFile), field("sha256", &Record::sha256),
                      field("spatial", &Record::spatial),     field("extractedFrom", &Record::extractedFrom)};
}

// Dates as ISO 8601 with whole seconds.
constexpr auto jsonFields(std::type_identity<InteractionManifest>) {
    using Record = InteractionManifest;
    using platform::field;
    return std::tuple{field("interactionId", &Record::interactionId),
                      field("packVersion", &Record::packVersion),
                      field("appVersion", &Record::appVersion),
                      field("status", &Record::status),
                      field("httpStatus", &Record::httpStatus),
                      field("timestamp", &Record::timestamp),
                      field("elapsedMs", &Record::elapsedMs),
                      field("endpoint", &Record::endpoint),
                      field("method", &Record::method),
                      field("provider", &Record::provider),
                      field("model", &Record::model),
                      field("selectedShapeIDs", &Record::selectedShapeIDs),
                      field("selectionGeometry", &Record::selectionGeometry),
                      field("promptText", &Record::promptText),
                      field("responseText", &Record::responseText),
                      field("inputs", &Record::inputs),
                      field("outputs", &Record::outputs),
                      field("preprocessingSteps", &Record::preprocessingSteps),
                      field("request", &Record::request),
                      field("response", &Record::response),
                      field("metrics", &Record::metrics),
                      field("userNotes", &Record::userNotes),
                      field("error", &Record::error)};
}

// "RuckManifest_" + interaction id + ".json".
std::string manifestFileName(const Uuid& interactionId);
// "RUCK_" + interaction id: the job's folder inside the workspace's "interactions" folder.
std::string packFolderName(const Uuid& interactionId);

enum class ManifestMemberOrder { fieldOrder, sortedKeys };

// The manifest's bytes: pretty-printed, slashes unescaped.
[[nodiscard]] std::expected<std::string, platform::JsonError> encodeManifest(const InteractionManifest& manifest,
                                                                             ManifestMemberOrder order);

using ManifestWriteError = std::variant<platform::JsonError, platform::FileError>;
std::string message(const ManifestWriteError& error);

// Writes the manifest to `file` atomically: after a failure the previous file, if any, is
// untouched.
[[nodiscard]] std::expected<void, ManifestWriteError> writeManifest(
    const InteractionManifest& manifest, const std::filesystem::path& file, ManifestMemberOrder order,
    platform::Durability durability = platform::Durability::synced);

// Reads one job's manifest from the workspace's "interactions" folder: in "RUCK_" + id it tries
// "RuckManifest_" + id + ".json", then "manifest.json"; the first that reads and decodes wins.
// A missing or undecodable file counts as absent, silently.
std::optional<InteractionManifest> loadInteractionManifest(const Uuid& interactionId,
                                                           const std::filesystem::path& interactionsDirectory);

// Whether a manifest's name that is a symbolic link counts: a reader follows it, a writer that
// rewrites the file it finds skips it, as it could lead the write out of the job's folder.
enum class ManifestLinks { follow, skip };

struct FoundManifest {
    std::filesystem::path file;
    InteractionManifest manifest;
};

// The manifest in the job folder `folder` by the rule of loadInteractionManifest, with the file it
// was read from. Only regular files are read.
std::optional<FoundManifest> findManifestInFolder(const std::filesystem::path& folder, const Uuid& interactionId,
                                                  ManifestLinks links = ManifestLinks::follow);

}  // namespace tamsel::records
