#include "records/generation_context.hpp"

#include "records/record_json.hpp"

namespace tamsel::records {

using platform::JsonError;
using platform::JsonValue;

std::optional<GenerationContext> GenerationContext::forRuck(const Ruck& ruck) {
    if (!ruck.interactionId) {
        return std::nullopt;
    }
    return GenerationContext{*ruck.interactionId, ruck.provider, ruck.outputKind, ruck.inputTolmIDs,
                             ruck.selectionGeometry};
}

std::expected<GenerationContext, JsonError> GenerationContext::fromJson(const JsonValue& value) {
    GenerationContext context;
    return JsonFields(value)
        .required("interactionId", context.interactionId)
        .required("provider", context.provider)
        .required("outputKind", context.outputKind)
        .required("inputTolmIDs", context.inputTolmIDs)
        .optional("selectionGeometry", context.selectionGeometry)
        .result(std::move(context));
}

nlohmann::ordered_json GenerationContext::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["interactionId"] = interactionId.text();
    json["provider"] = rawValue(provider);
    json["outputKind"] = rawValue(outputKind);
    json["inputTolmIDs"] = uuidListJson(inputTolmIDs);
    if (selectionGeometry) {
        json["selectionGeometry"] = selectionGeometry->toJson();
    }
    return json;
}

}  // namespace tamsel::records
