#include "tolms/wire/openai_requests.hpp"

#include <utility>

#include "platform/try.hpp"
#include "tolms/core/json_fields.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

std::expected<OpenAIGPTRequest::Content, JsonError> OpenAIGPTRequest::Content::fromJson(const JsonValue& value) {
    if (auto text = value.string()) {
        return Content::text(std::move(*text));
    }
    return Content::parts(TAMSEL_TRY(readJson<std::vector<ContentPart>>(value)));
}

}  // namespace tolms
