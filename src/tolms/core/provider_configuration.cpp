#include "tolms/core/provider_configuration.hpp"

#include "platform/try.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

const std::array<ProviderType, 6>& ProviderType::allCases() {
    static constexpr auto cases = tamsel::platform::allCases<ProviderType>();
    return cases;
}

nlohmann::ordered_json ProviderType::toJson() const {
    return std::string(rawValue(*this));
}

std::expected<ProviderType, JsonError> ProviderType::fromJson(const JsonValue& value) {
    return detail::decodeRawValue<ProviderType>(value, "ProviderType");
}

std::optional<std::string> ProviderConfiguration::resolvedAPIKey() const {
    if (apiKeyProvider) {
        if (std::optional<std::string> key = apiKeyProvider()) {
            return key;
        }
    }
    return apiKey;
}

const GenerationOptions& GenerationOptions::defaultOptions() {
    static const GenerationOptions shared{};
    return shared;
}

bool TaskStatus::isTerminal() const {
    return std::holds_alternative<Completed>(value) || std::holds_alternative<Failed>(value) ||
           std::holds_alternative<Cancelled>(value);
}

std::string ModelInfo::id() const {
    constexpr std::string_view prefix = "models/";
    if (name.starts_with(prefix)) {
        return name.substr(prefix.size());
    }
    return name;
}

nlohmann::ordered_json ModelInfo::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["name"] = name;
    json["displayName"] = displayName;
    tamsel::platform::setOptional(json, "description", description);
    tamsel::platform::setOptional(json, "version", version);
    tamsel::platform::setOptional(json, "inputTokenLimit", inputTokenLimit);
    tamsel::platform::setOptional(json, "outputTokenLimit", outputTokenLimit);
    json["supportedMethods"] = supportedMethods;
    return json;
}

std::expected<ModelInfo, JsonError> ModelInfo::fromJson(const JsonValue& value) {
    const auto object = TAMSEL_TRY(value.object());
    ModelInfo info;
    info.name = TAMSEL_TRY(object.required<std::string>("name"));
    info.displayName = TAMSEL_TRY(object.required<std::string>("displayName"));
    info.description = TAMSEL_TRY(object.optional<std::string>("description"));
    info.version = TAMSEL_TRY(object.optional<std::string>("version"));
    info.inputTokenLimit = TAMSEL_TRY(object.optional<std::int64_t>("inputTokenLimit"));
    info.outputTokenLimit = TAMSEL_TRY(object.optional<std::int64_t>("outputTokenLimit"));
    info.supportedMethods = TAMSEL_TRY(object.required<std::vector<std::string>>("supportedMethods"));
    return info;
}

}  // namespace tolms
