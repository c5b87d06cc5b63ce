#include "tolms/wire/openai_requests.hpp"

#include <utility>

#include "platform/try.hpp"
#include "tolms/core/json_fields.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

void to_json(nlohmann::ordered_json& json, const OpenAIGPTRequest::Content& value) {
    if (const auto* text = std::get_if<std::string>(&value.value)) {
        json = *text;
        return;
    }
    json = nlohmann::ordered_json::array();
    for (const OpenAIGPTRequest::ContentPart& part :
         std::get<std::vector<OpenAIGPTRequest::ContentPart>>(value.value)) {
        json.push_back(part);
    }
}

// ---- reading back ----

std::expected<OpenAIGPTRequest::Content, JsonError> OpenAIGPTRequest::Content::fromJson(const JsonValue& value) {
    if (auto text = value.string()) {
        return Content::text(std::move(*text));
    }
    return Content::parts(TAMSEL_TRY(readJson<std::vector<ContentPart>>(value)));
}

}  // namespace tolms
