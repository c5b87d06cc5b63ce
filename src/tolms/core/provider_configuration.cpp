#include "tolms/core/provider_configuration.hpp"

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
    auto object = value.object();
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    ModelInfo info;
    auto name = object->required<std::string>("name");
    if (!name) {
        return std::unexpected(std::move(name.error()));
    }
    auto displayName = object->required<std::string>("displayName");
    if (!displayName) {
        return std::unexpected(std::move(displayName.error()));
    }
    auto description = object->optional<std::string>("description");
    if (!description) {
        return std::unexpected(std::move(description.error()));
    }
    auto version = object->optional<std::string>("version");
    if (!version) {
        return std::unexpected(std::move(version.error()));
    }
    auto inputTokenLimit = object->optional<std::int64_t>("inputTokenLimit");
    if (!inputTokenLimit) {
        return std::unexpected(std::move(inputTokenLimit.error()));
    }
    auto outputTokenLimit = object->optional<std::int64_t>("outputTokenLimit");
    if (!outputTokenLimit) {
        return std::unexpected(std::move(outputTokenLimit.error()));
    }
    auto supportedMethods = object->required<std::vector<std::string>>("supportedMethods");
    if (!supportedMethods) {
        return std::unexpected(std::move(supportedMethods.error()));
    }
    info.name = std::move(*name);
    info.displayName = std::move(*displayName);
    info.description = std::move(*description);
    info.version = std::move(*version);
    info.inputTokenLimit = *inputTokenLimit;
    info.outputTokenLimit = *outputTokenLimit;
    info.supportedMethods = std::move(*supportedMethods);
    return info;
}

}  // namespace tolms
