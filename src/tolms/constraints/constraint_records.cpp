#include "tolms/constraints/constraint_records.hpp"

#include <string>
#include <utility>

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonObject;
using tamsel::platform::JsonValue;

namespace {

template <class Format>
nlohmann::ordered_json formatsJson(const std::set<Format>& formats) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Format& format : formats) {
        array.push_back(format.toJson());
    }
    return array;
}

template <class Format>
void setFormats(nlohmann::ordered_json& object, const std::optional<std::set<Format>>& formats) {
    if (formats) {
        object["formats"] = formatsJson(*formats);
    }
}

// Repeated names collapse into one member; an unknown name fails with its position.
template <class Format>
std::expected<std::optional<std::set<Format>>, JsonError> readFormats(const JsonObject& object) {
    const std::optional<JsonValue> member = object.optionalMember("formats");
    if (!member) {
        return std::optional<std::set<Format>>{};
    }
    auto elements = member->array();
    if (!elements) {
        return std::unexpected(std::move(elements.error()));
    }
    std::set<Format> formats;
    for (const JsonValue& element : *elements) {
        auto format = Format::fromJson(element);
        if (!format) {
            return std::unexpected(std::move(format.error()));
        }
        formats.insert(*format);
    }
    return std::optional<std::set<Format>>(std::move(formats));
}

// Reads one field into `target`, remembering the first failure. Keeps the decoders a flat list of
// fields in declaration order.
class FieldReader {
public:
    explicit FieldReader(const JsonObject& object) : object_(object) {}

    template <class T>
    FieldReader& required(std::string_view key, T& target) {
        if (!error_) {
            auto value = object_.required<T>(key);
            value ? void(target = std::move(*value)) : void(error_ = std::move(value.error()));
        }
        return *this;
    }

    template <class T>
    FieldReader& optional(std::string_view key, std::optional<T>& target) {
        if (!error_) {
            auto value = object_.optional<T>(key);
            value ? void(target = std::move(*value)) : void(error_ = std::move(value.error()));
        }
        return *this;
    }

    template <class Format>
    FieldReader& formats(std::optional<std::set<Format>>& target) {
        if (!error_) {
            auto value = readFormats<Format>(object_);
            value ? void(target = std::move(*value)) : void(error_ = std::move(value.error()));
        }
        return *this;
    }

    template <class Record>
    std::expected<Record, JsonError> result(Record record) {
        if (error_) {
            return std::unexpected(std::move(*error_));
        }
        return record;
    }

private:
    const JsonObject& object_;
    std::optional<JsonError> error_;
};

}  // namespace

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
    return FieldReader(*object)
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
    return FieldReader(*object)
        .formats(record.formats)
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
    return FieldReader(*object)
        .formats(record.formats)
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
    return FieldReader(*object)
        .formats(record.formats)
        .optional("minDuration", record.minDuration)
        .optional("maxDuration", record.maxDuration)
        .optional("maxBytes", record.maxBytes)
        .result(record);
}

}  // namespace tolms
