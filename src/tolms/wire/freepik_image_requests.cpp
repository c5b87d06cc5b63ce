#include "tolms/wire/freepik_image_requests.hpp"

#include <utility>

#include "platform/enum_text.hpp"
#include "tolms/core/json_fields.hpp"
#include "tolms/wire/json_members.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

void to_json(nlohmann::ordered_json& json, FreepikAspectRatio ratio) {
    json = std::string(tamsel::platform::rawValue(ratio));
}

FreepikAspectRatio freepikAspectRatio(const AspectRatio& given) {
    const AspectRatio ratio(given.width, given.height);
    const std::pair<const AspectRatio*, FreepikAspectRatio> named[] = {
        {&AspectRatio::ratio1x1(), FreepikAspectRatio::square1x1},
        {&AspectRatio::ratio4x3(), FreepikAspectRatio::classic4x3},
        {&AspectRatio::ratio3x4(), FreepikAspectRatio::traditional3x4},
        {&AspectRatio::ratio16x9(), FreepikAspectRatio::widescreen16x9},
        {&AspectRatio::ratio9x16(), FreepikAspectRatio::socialStory9x16},
        {&AspectRatio::ratio21x9(), FreepikAspectRatio::cinematic21x9},
    };
    for (const auto& [candidate, name] : named) {
        if (ratio == *candidate) {
            return name;
        }
    }
    if (ratio.width > ratio.height) {
        return FreepikAspectRatio::widescreen16x9;
    }
    if (ratio.height > ratio.width) {
        return FreepikAspectRatio::socialStory9x16;
    }
    return FreepikAspectRatio::square1x1;
}

void to_json(nlohmann::ordered_json& json, const FreepikImageSize& size) {
    json = nlohmann::ordered_json::object();
    json["width"] = size.width;
    json["height"] = size.height;
}

void to_json(nlohmann::ordered_json& json, const FreepikFlux2ProRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "width", request.width);
    putIfPresent(json, "height", request.height);
    putIfPresent(json, "seed", request.seed);
    putIfPresent(json, "prompt_upsampling", request.promptUpsampling);
    putIfPresent(json, "input_image", request.inputImage);
}

void to_json(nlohmann::ordered_json& json, const FreepikFlux2TurboRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "seed", request.seed);
    putIfPresent(json, "guidance_scale", request.guidanceScale);
    putIfPresent(json, "image_size", request.imageSize);
    putIfPresent(json, "enable_safety_checker", request.enableSafetyChecker);
    putIfPresent(json, "output_format", request.outputFormat);
}

void to_json(nlohmann::ordered_json& json, const FreepikFlux2KleinRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "seed", request.seed);
    putIfPresent(json, "resolution", request.resolution);
    putIfPresent(json, "aspect_ratio", request.aspectRatio);
    putIfPresent(json, "input_image", request.inputImage);
    putIfPresent(json, "safety_tolerance", request.safetyTolerance);
    putIfPresent(json, "output_format", request.outputFormat);
}

void to_json(nlohmann::ordered_json& json, const FreepikFluxKontextProRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "seed", request.seed);
    putIfPresent(json, "guidance", request.guidance);
    putIfPresent(json, "steps", request.steps);
    putIfPresent(json, "input_image", request.inputImage);
    putIfPresent(json, "prompt_upsampling", request.promptUpsampling);
    putIfPresent(json, "aspect_ratio", request.aspectRatio);
    putIfPresent(json, "safety_tolerance", request.safetyTolerance);
    putIfPresent(json, "output_format", request.outputFormat);
}

void to_json(nlohmann::ordered_json& json, const FreepikSeedreamRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "seed", request.seed);
    putIfPresent(json, "aspect_ratio", request.aspectRatio);
    putIfPresent(json, "enable_safety_checker", request.enableSafetyChecker);
}

std::expected<FreepikImageSize, JsonError> FreepikImageSize::fromJson(const JsonValue& value) {
    FreepikImageSize record;
    return JsonFields(value)
        .required("width", record.width)
        .required("height", record.height)
        .result(std::move(record));
}

std::expected<FreepikFlux2ProRequest, JsonError> FreepikFlux2ProRequest::fromJson(const JsonValue& value) {
    FreepikFlux2ProRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .optional("width", record.width)
        .optional("height", record.height)
        .optional("seed", record.seed)
        .optional("prompt_upsampling", record.promptUpsampling)
        .optional("input_image", record.inputImage)
        .result(std::move(record));
}

std::expected<FreepikFlux2TurboRequest, JsonError> FreepikFlux2TurboRequest::fromJson(const JsonValue& value) {
    FreepikFlux2TurboRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .optional("seed", record.seed)
        .optional("guidance_scale", record.guidanceScale)
        .optional("image_size", record.imageSize)
        .optional("enable_safety_checker", record.enableSafetyChecker)
        .optional("output_format", record.outputFormat)
        .result(std::move(record));
}

std::expected<FreepikFlux2KleinRequest, JsonError> FreepikFlux2KleinRequest::fromJson(const JsonValue& value) {
    FreepikFlux2KleinRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .optional("seed", record.seed)
        .optional("resolution", record.resolution)
        .optional("aspect_ratio", record.aspectRatio)
        .optional("input_image", record.inputImage)
        .optional("safety_tolerance", record.safetyTolerance)
        .optional("output_format", record.outputFormat)
        .result(std::move(record));
}

std::expected<FreepikFluxKontextProRequest, JsonError> FreepikFluxKontextProRequest::fromJson(const JsonValue& value) {
    FreepikFluxKontextProRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .optional("seed", record.seed)
        .optional("guidance", record.guidance)
        .optional("steps", record.steps)
        .optional("input_image", record.inputImage)
        .optional("prompt_upsampling", record.promptUpsampling)
        .optional("aspect_ratio", record.aspectRatio)
        .optional("safety_tolerance", record.safetyTolerance)
        .optional("output_format", record.outputFormat)
        .result(std::move(record));
}

std::expected<FreepikSeedreamRequest, JsonError> FreepikSeedreamRequest::fromJson(const JsonValue& value) {
    FreepikSeedreamRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .optional("seed", record.seed)
        .optional("aspect_ratio", record.aspectRatio)
        .optional("enable_safety_checker", record.enableSafetyChecker)
        .result(std::move(record));
}

}  // namespace tolms
