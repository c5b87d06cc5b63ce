#include "records/interaction_manifest.hpp"

#include <fstream>
#include <iterator>

#include "platform/atomic_file.hpp"
#include "platform/dates.hpp"
#include "platform/try.hpp"

namespace tamsel::records {

using platform::JsonError;
using platform::JsonValue;
using Manifest = InteractionManifest;

namespace {

nlohmann::ordered_json anyObjectJson(const records::AnyCodableObject& object) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [key, value] : object) {
        json[key] = value.toJson();
    }
    return json;
}

}  // namespace

std::optional<Manifest::SpatialInfo> Manifest::SpatialInfo::make(std::optional<double> x, std::optional<double> y,
                                                                 std::optional<double> width,
                                                                 std::optional<double> height,
                                                                 std::optional<double> rotation) {
    if (!x || !y) {
        return std::nullopt;
    }
    return SpatialInfo{*x, *y, width, height, rotation};
}

std::expected<Manifest::SpatialInfo, JsonError> Manifest::SpatialInfo::fromJson(const JsonValue& value) {
    SpatialInfo spatial;
    return JsonFields(value)
        .required("x", spatial.x)
        .required("y", spatial.y)
        .optional("width", spatial.width)
        .optional("height", spatial.height)
        .optional("rotation", spatial.rotation)
        .result(std::move(spatial));
}

nlohmann::ordered_json Manifest::SpatialInfo::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["x"] = x;
    json["y"] = y;
    platform::setOptional(json, "width", width);
    platform::setOptional(json, "height", height);
    platform::setOptional(json, "rotation", rotation);
    return json;
}

std::expected<Manifest::Input, JsonError> Manifest::Input::fromJson(const JsonValue& value) {
    Input input;
    return JsonFields(value)
        .required("shapeId", input.shapeId)
        .required("tolmId", input.tolmId)
        .optional("assetId", input.assetId)
        .optional("assetFile", input.assetFile)
        .required("kind", input.kind)
        .required("file", input.file)
        .required("sha256", input.sha256)
        .optional("textHash", input.textHash)
        .optional("spatial", input.spatial)
        .result(std::move(input));
}

nlohmann::ordered_json Manifest::Input::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["shapeId"] = shapeId;
    json["tolmId"] = tolmId.text();
    platform::setOptional(json, "assetId", assetId);
    platform::setOptional(json, "assetFile", assetFile);
    json["kind"] = kind;
    json["file"] = file;
    json["sha256"] = sha256;
    platform::setOptional(json, "textHash", textHash);
    if (spatial) {
        json["spatial"] = spatial->toJson();
    }
    return json;
}

std::expected<Manifest::Output, JsonError> Manifest::Output::fromJson(const JsonValue& value) {
    Output output;
    return JsonFields(value)
        .required("tolmId", output.tolmId)
        .required("originRuckId", output.originRuckId)
        .required("kind", output.kind)
        .required("file", output.file)
        .optional("assetFile", output.assetFile)
        .required("sha256", output.sha256)
        .optional("spatial", output.spatial)
        .optional("extractedFrom", output.extractedFrom)
        .result(std::move(output));
}

nlohmann::ordered_json Manifest::Output::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["tolmId"] = tolmId.text();
    json["originRuckId"] = originRuckId;
    json["kind"] = kind;
    json["file"] = file;
    platform::setOptional(json, "assetFile", assetFile);
    json["sha256"] = sha256;
    if (spatial) {
        json["spatial"] = spatial->toJson();
    }
    platform::setOptional(json, "extractedFrom", extractedFrom);
    return json;
}

std::expected<Manifest, JsonError> Manifest::fromJson(const JsonValue& value) {
    Manifest manifest;
    return JsonFields(value)
        .required("interactionId", manifest.interactionId)
        .required("packVersion", manifest.packVersion)
        .required("appVersion", manifest.appVersion)
        .required("status", manifest.status)
        .required("httpStatus", manifest.httpStatus)
        .required("timestamp", manifest.timestamp)
        .required("elapsedMs", manifest.elapsedMs)
        .required("endpoint", manifest.endpoint)
        .required("method", manifest.method)
        .required("provider", manifest.provider)
        .optional("model", manifest.model)
        .required("selectedShapeIDs", manifest.selectedShapeIDs)
        .optional("selectionGeometry", manifest.selectionGeometry)
        .optional("promptText", manifest.promptText)
        .optional("responseText", manifest.responseText)
        .required("inputs", manifest.inputs)
        .required("outputs", manifest.outputs)
        .optional("preprocessingSteps", manifest.preprocessingSteps)
        .required("request", manifest.request)
        .required("response", manifest.response)
        .optional("metrics", manifest.metrics)
        .required("userNotes", manifest.userNotes)
        .optional("error", manifest.error)
        .result(std::move(manifest));
}

nlohmann::ordered_json Manifest::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["interactionId"] = interactionId.text();
    json["packVersion"] = packVersion;
    json["appVersion"] = appVersion;
    json["status"] = status;
    json["httpStatus"] = httpStatus;
    json["timestamp"] = platform::formatIso8601(timestamp);
    json["elapsedMs"] = elapsedMs;
    json["endpoint"] = endpoint;
    json["method"] = method;
    json["provider"] = provider;
    platform::setOptional(json, "model", model);
    json["selectedShapeIDs"] = selectedShapeIDs;
    if (selectionGeometry) {
        json["selectionGeometry"] = selectionGeometry->toJson();
    }
    platform::setOptional(json, "promptText", promptText);
    platform::setOptional(json, "responseText", responseText);
    json["inputs"] = nlohmann::ordered_json::array();
    for (const Input& input : inputs) {
        json["inputs"].push_back(input.toJson());
    }
    json["outputs"] = nlohmann::ordered_json::array();
    for (const Output& output : outputs) {
        json["outputs"].push_back(output.toJson());
    }
    if (preprocessingSteps) {
        nlohmann::ordered_json steps = nlohmann::ordered_json::array();
        for (const PreprocessingStep& step : *preprocessingSteps) {
            steps.push_back(step.toJson());
        }
        json["preprocessingSteps"] = std::move(steps);
    }
    json["request"] = anyObjectJson(request);
    json["response"] = anyObjectJson(response);
    if (metrics) {
        json["metrics"] = anyObjectJson(*metrics);
    }
    json["userNotes"] = userNotes;
    platform::setOptional(json, "error", error);
    return json;
}

std::string manifestFileName(const Uuid& interactionId) {
    return "RuckManifest_" + interactionId.text() + ".json";
}

std::string packFolderName(const Uuid& interactionId) {
    return "RUCK_" + interactionId.text();
}

std::expected<std::string, JsonError> encodeManifest(const InteractionManifest& manifest, ManifestMemberOrder order) {
    return platform::writeJson(
        manifest.toJson(),
        {.pretty = true, .sortedKeys = order == ManifestMemberOrder::sortedKeys, .escapeSlashes = false});
}

std::string message(const ManifestWriteError& error) {
    return std::visit([](const auto& e) { return e.message(); }, error);
}

std::expected<void, ManifestWriteError> writeManifest(const InteractionManifest& manifest,
                                                      const std::filesystem::path& file, ManifestMemberOrder order,
                                                      platform::Durability durability) {
    auto bytes = TAMSEL_TRY_OR(encodeManifest(manifest, order), ManifestWriteError);
    TAMSEL_TRY_OR(platform::writeFileAtomically(file, bytes, durability), ManifestWriteError);
    return {};
}

std::optional<InteractionManifest> loadInteractionManifest(const Uuid& interactionId,
                                                           const std::filesystem::path& interactionsDirectory) {
    auto found = findManifestInFolder(interactionsDirectory / packFolderName(interactionId), interactionId);
    if (!found) {
        return std::nullopt;
    }
    return std::move(found->manifest);
}

std::optional<FoundManifest> findManifestInFolder(const std::filesystem::path& folder, const Uuid& interactionId,
                                                  ManifestLinks links) {
    for (const std::filesystem::path& candidate :
         {folder / manifestFileName(interactionId), folder / "manifest.json"}) {
        std::error_code error;
        const auto status = links == ManifestLinks::follow ? std::filesystem::status(candidate, error)
                                                           : std::filesystem::symlink_status(candidate, error);
        if (status.type() != std::filesystem::file_type::regular) {
            continue;
        }
        const auto text = platform::readFile(candidate);
        if (!text) {
            continue;
        }
        if (auto manifest = decodeJsonText<InteractionManifest>(*text)) {
            return FoundManifest{candidate, std::move(*manifest)};
        }
    }
    return std::nullopt;
}

}  // namespace tamsel::records
