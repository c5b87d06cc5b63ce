#include "tolms/core/provider_configuration.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

const std::array<ProviderType, 6>& ProviderType::allCases() {
    static constexpr auto cases = tamsel::platform::allCases<ProviderType>();
    return cases;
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

}  // namespace tolms
