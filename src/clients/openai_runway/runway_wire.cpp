#include "clients/openai_runway/runway_wire.hpp"

#include <set>

#include <fmt/format.h>

#include "platform/ascii_text.hpp"
#include "platform/enum_text.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "tolms/wire/json_members.hpp"

namespace tamsel::clients {

namespace {

template <class E>
void putCase(nlohmann::ordered_json& json, const char* key, E value) {
    json[key] = std::string(platform::rawValue(value));
}

void putModeration(nlohmann::ordered_json& json, const std::optional<RunwayContentModeration>& moderation) {
    if (moderation) {
        nlohmann::ordered_json value;
        tolms::to_json(value, *moderation);
        json["contentModeration"] = std::move(value);
    }
}

void putReferenceImages(nlohmann::ordered_json& json, const std::optional<std::vector<RunwayReferenceImage>>& images) {
    if (!images) {
        return;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const RunwayReferenceImage& image : *images) {
        nlohmann::ordered_json element;
        tolms::to_json(element, image);
        list.push_back(std::move(element));
    }
    json["referenceImages"] = std::move(list);
}

template <class Ratio>
void writeImageToVideo(nlohmann::ordered_json& json, const RunwayImageToVideoBody<Ratio>& value) {
    json = nlohmann::ordered_json::object();
    json["promptImage"] = value.promptImage;
    json["model"] = value.model;
    putCase(json, "ratio", value.ratio);
    tolms::putIfPresent(json, "seed", value.seed);
    tolms::putIfPresent(json, "promptText", value.promptText);
    if (value.duration) {
        json["duration"] = static_cast<int>(*value.duration);
    }
    putModeration(json, value.contentModeration);
}

std::expected<std::vector<RunwayImageToVideoPromptImage>, platform::JsonError> positionedImages(
    const platform::JsonValue& value) {
    auto elements = TAMSEL_TRY(value.array());
    std::vector<RunwayImageToVideoPromptImage> images;
    for (const platform::JsonValue& element : elements) {
        auto object = TAMSEL_TRY(element.object());
        auto uri = TAMSEL_TRY(object.required<std::string>("uri"));
        auto positionText = TAMSEL_TRY(object.optional<std::string>("position"));
        RunwayImageToVideoPromptImage image{std::move(uri), std::nullopt};
        if (positionText) {
            image.position = platform::fromRawValue<RunwayImagePosition>(*positionText);
            if (!image.position) {
                return std::unexpected(platform::JsonError{
                    platform::JsonError::Kind::invalidValue, element.path() + ".position", {}, *positionText});
            }
        }
        images.push_back(std::move(image));
    }
    return images;
}

}  // namespace

RunwayContentModeration contentModeration(std::optional<RunwayPublicFigureThreshold> threshold) {
    RunwayContentModeration moderation;
    if (threshold) {
        moderation.publicFigureThreshold = std::string(platform::rawValue(*threshold));
    }
    return moderation;
}

RunwayStatus RunwayStatus::fromWire(std::string_view text) {
    static constexpr std::pair<std::string_view, Case> kKnown[] = {
        {"QUEUED", Case::queued},     {"PROCESSING", Case::processing}, {"RUNNING", Case::running},
        {"PENDING", Case::pending},   {"THROTTLED", Case::throttled},   {"SUCCEEDED", Case::succeeded},
        {"CANCELED", Case::canceled}, {"CANCELLED", Case::canceled},    {"FAILED", Case::failed},
    };
    for (const auto& [wire, value] : kKnown) {
        if (platform::equalsIgnoringAsciiCase(text, wire)) {
            return RunwayStatus(value, {});
        }
    }
    return RunwayStatus(Case::unknown, std::string(text));
}

std::string RunwayValidationError::message() const {
    switch (kind_) {
        case Kind::promptTextTooLong:
            return fmt::format("Prompt text is too long ({} characters). Maximum allowed: {}", count_,
                               kMaximumPromptCharacters);
        case Kind::tooManyReferenceImages:
            return fmt::format("Too many reference images ({}). Maximum allowed: {}", count_, kMaximumReferenceImages);
        case Kind::duplicateImagePositions:
            return "Duplicate image positions detected. Each image must have a unique position (first/last).";
    }
    return {};
}

std::expected<void, RunwayValidationError> validatePromptText(std::string_view promptText) {
    const std::size_t characters = platform::graphemeCount(promptText);
    if (characters > RunwayValidationError::kMaximumPromptCharacters) {
        return std::unexpected(RunwayValidationError::promptTextTooLong(characters));
    }
    return {};
}

std::expected<void, RunwayValidationError> RunwayTextToImageRequest::validate() const {
    if (auto prompt = validatePromptText(promptText); !prompt) {
        return prompt;
    }
    if (referenceImages && referenceImages->size() > RunwayValidationError::kMaximumReferenceImages) {
        return std::unexpected(RunwayValidationError::tooManyReferenceImages(referenceImages->size()));
    }
    return {};
}

std::expected<RunwayPromptImage, RunwayValidationError> RunwayPromptImage::validatedArray(
    std::vector<RunwayImageToVideoPromptImage> images) {
    std::set<std::optional<RunwayImagePosition>> seen;
    for (const auto& image : images) {
        if (!seen.insert(image.position).second) {
            return std::unexpected(RunwayValidationError::duplicateImagePositions());
        }
    }
    return RunwayPromptImage(std::move(images));
}

std::expected<RunwayPromptImage, platform::JsonError> RunwayPromptImage::fromJson(const platform::JsonValue& value) {
    if (auto text = value.string()) {
        return RunwayPromptImage(std::move(*text));
    }
    if (auto images = positionedImages(value)) {
        return RunwayPromptImage(std::move(*images));
    }
    return std::unexpected(platform::JsonError{
        platform::JsonError::Kind::wrongType, value.path(), "String or [RunwayImageToVideoPromptImage]", {}});
}

void to_json(nlohmann::ordered_json& json, const RunwayImageToVideoPromptImage& value) {
    json = nlohmann::ordered_json::object();
    json["uri"] = value.uri;
    if (value.position) {
        putCase(json, "position", *value.position);
    }
}

void to_json(nlohmann::ordered_json& json, const RunwayPromptImage& value) {
    if (const auto* uri = value.asString()) {
        json = *uri;
        return;
    }
    json = nlohmann::ordered_json::array();
    for (const auto& image : *value.asArray()) {
        json.push_back(image);
    }
}

void to_json(nlohmann::ordered_json& json, const RunwayTextToImageRequest& value) {
    json = nlohmann::ordered_json::object();
    json["promptText"] = value.promptText;
    putCase(json, "ratio", value.ratio);
    json["model"] = value.model;
    tolms::putIfPresent(json, "seed", value.seed);
    putReferenceImages(json, value.referenceImages);
    putModeration(json, value.contentModeration);
}

void to_json(nlohmann::ordered_json& json, const RunwayGen4TurboRequest& value) {
    writeImageToVideo(json, value);
}

void to_json(nlohmann::ordered_json& json, const RunwayTransitionRequest& value) {
    json = nlohmann::ordered_json::object();
    json["promptImage"] = value.promptImage;
    json["model"] = value.model;
    putCase(json, "ratio", value.ratio);
    tolms::putIfPresent(json, "promptText", value.promptText);
    json["duration"] = value.duration;
    json["audio"] = value.audio;
}

void to_json(nlohmann::ordered_json& json, const RunwayVideoReference& value) {
    json = nlohmann::ordered_json::object();
    json["type"] = value.type;
    json["uri"] = value.uri;
}

void to_json(nlohmann::ordered_json& json, const RunwayVideoToVideoRequest& value) {
    json = nlohmann::ordered_json::object();
    json["model"] = value.model;
    json["videoUri"] = value.videoUri;
    json["promptText"] = value.promptText;
    putCase(json, "ratio", value.ratio);
    tolms::putIfPresent(json, "seed", value.seed);
    if (value.references) {
        json["references"] = *value.references;
    }
    putModeration(json, value.contentModeration);
}

}  // namespace tamsel::clients
