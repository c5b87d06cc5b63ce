#include "platform/secret_redactor.hpp"

#include <algorithm>

#include "platform/redaction.hpp"
#include "platform/small_helpers.hpp"

namespace tamsel::platform {

namespace {

// Found in the text as given: "<redacted>" written for one value never hides or forms another.
std::string redacted(std::string_view text, const std::vector<std::string>& secrets) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const std::string& secret : secrets) {
        for (std::size_t at = text.find(secret); at != std::string_view::npos;
             at = text.find(secret, at + secret.size())) {
            spans.emplace_back(at, at + secret.size());
        }
    }
    return spans.empty() ? std::string(text) : withSpansRedacted(text, std::move(spans));
}

// Readers refuse nesting deeper than kMaximumJsonDepth, so the walk's depth is bounded by theirs.
template <class Json>
Json redactedJson(const Json& value, const std::vector<std::string>& secrets) {
    if (value.is_string()) {
        return redacted(value.template get_ref<const std::string&>(), secrets);
    }
    if (value.is_object()) {
        Json object = Json::object();
        for (const auto& [key, member] : value.items()) {
            object[redacted(key, secrets)] = redactedJson(member, secrets);
        }
        return object;
    }
    if (value.is_array()) {
        Json array = Json::array();
        for (const Json& element : value) {
            array.push_back(redactedJson(element, secrets));
        }
        return array;
    }
    return value;
}

}  // namespace

SecretRedactor::SecretRedactor(const std::vector<std::string>& secrets) {
    add(secrets);
}

void SecretRedactor::add(std::string_view secret) {
    if (secret.empty()) {
        return;
    }
    const std::lock_guard lock(mutex_);
    if (std::ranges::find(secrets_, secret) != secrets_.end()) {
        return;
    }
    secrets_.emplace_back(secret);
    std::ranges::stable_sort(secrets_, std::ranges::greater{}, &std::string::size);
}

void SecretRedactor::add(const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        add(secret);
    }
}

std::vector<std::string> SecretRedactor::snapshot() const {
    const std::lock_guard lock(mutex_);
    return secrets_;
}

std::string SecretRedactor::redact(std::string_view text) const {
    return redacted(text, snapshot());
}

nlohmann::json SecretRedactor::redactJson(const nlohmann::json& value) const {
    const auto secrets = snapshot();
    return secrets.empty() ? value : redactedJson(value, secrets);
}

nlohmann::ordered_json SecretRedactor::redactJson(const nlohmann::ordered_json& value) const {
    const auto secrets = snapshot();
    return secrets.empty() ? value : redactedJson(value, secrets);
}

}  // namespace tamsel::platform
