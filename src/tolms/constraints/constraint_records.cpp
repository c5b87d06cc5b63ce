#include "tolms/constraints/constraint_records.hpp"

#include "tolms/constraints/record_fields.hpp"
#include "tolms/core/json_fields.hpp"

#include <string>
#include <utility>

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonObject;
using tamsel::platform::JsonValue;

using detail::setFormats;

// ---- TextConstraints ----

const TextConstraints& TextConstraints::none() {
    static const TextConstraints value{};
    return value;
}

nlohmann::ordered_json TextConstraints::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    tamsel::platform::setOptional(object, "maxTokens", maxTokens);
    tamsel::platform::setOptional(object, "maxBytes", maxBytes);
    return object;
}

std::expected<TextConstraints, JsonError> TextConstraints::fromJson(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    TextConstraints record;
    return JsonFields(*object)
        .optional("maxTokens", record.maxTokens)
        .optional("maxBytes", record.maxBytes)
        .result(record);
}

// ---- ImageConstraints ----

const ImageConstraints& ImageConstraints::none() {
    static const ImageConstraints value{};
    return value;
}

nlohmann::ordered_json ImageConstraints::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    setFormats(object, formats);
    object["minWidth"] = minWidth;
    object["maxWidth"] = maxWidth;
    object["minHeight"] = minHeight;
    object["maxHeight"] = maxHeight;
    tamsel::platform::setOptional(object, "maxBytes", maxBytes);
    object["matchOutputResolution"] = matchOutputResolution;
    return object;
}

std::expected<ImageConstraints, JsonError> ImageConstraints::fromJson(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    ImageConstraints record;
    return JsonFields(*object)
        .optional("formats", record.formats)
        .required("minWidth", record.minWidth)
        .required("maxWidth", record.maxWidth)
        .required("minHeight", record.minHeight)
        .required("maxHeight", record.maxHeight)
        .optional("maxBytes", record.maxBytes)
        .required("matchOutputResolution", record.matchOutputResolution)
        .result(record);
}

// ---- VideoConstraints ----

const VideoConstraints& VideoConstraints::none() {
    static const VideoConstraints value{};
    return value;
}

nlohmann::ordered_json VideoConstraints::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    setFormats(object, formats);
    tamsel::platform::setOptional(object, "minWidth", minWidth);
    tamsel::platform::setOptional(object, "maxWidth", maxWidth);
    tamsel::platform::setOptional(object, "minHeight", minHeight);
    tamsel::platform::setOptional(object, "maxHeight", maxHeight);
    tamsel::platform::setOptional(object, "minDuration", minDuration);
    tamsel::platform::setOptional(object, "maxDuration", maxDuration);
    tamsel::platform::setOptional(object, "maxBytes", maxBytes);
    return object;
}

std::expected<VideoConstraints, JsonError> VideoConstraints::fromJson(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    VideoConstraints record;
    return JsonFields(*object)
        .optional("formats", record.formats)
        .optional("minWidth", record.minWidth)
        .optional("maxWidth", record.maxWidth)
        .optional("minHeight", record.minHeight)
        .optional("maxHeight", record.maxHeight)
        .optional("minDuration", record.minDuration)
        .optional("maxDuration", record.maxDuration)
        .optional("maxBytes", record.maxBytes)
        .result(record);
}

// ---- AudioConstraints ----

const AudioConstraints& AudioConstraints::none() {
    static const AudioConstraints value{};
    return value;
}

nlohmann::ordered_json AudioConstraints::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    setFormats(object, formats);
    tamsel::platform::setOptional(object, "minDuration", minDuration);
    tamsel::platform::setOptional(object, "maxDuration", maxDuration);
    tamsel::platform::setOptional(object, "maxBytes", maxBytes);
    return object;
}

std::expected<AudioConstraints, JsonError> AudioConstraints::fromJson(const JsonValue& value) {
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    AudioConstraints record;
    return JsonFields(*object)
        .optional("formats", record.formats)
        .optional("minDuration", record.minDuration)
        .optional("maxDuration", record.maxDuration)
        .optional("maxBytes", record.maxBytes)
        .result(record);
}

}  // namespace tolms
