#include "canvas/bridge/javascript_call.hpp"

#include <glib.h>
#include <jsc/jsc.h>

namespace tamsel::canvas {
std::string WebKitBridgeError::message() const {
    switch (kind_) {
        case Kind::failedToExecuteJavaScript:
            return "Failed to execute JavaScript: " + detail_;
        case Kind::failedToParseJavaScriptResult:
            return "Failed to parse JavaScript result " + detail_;
        case Kind::errorFromJavaScript:
            return "JavaScript Error: " + detail_;
        case Kind::noWebView:
            return "No WebView available";
        case Kind::failedToCreateJavaScript:
            return "Failed to create JavaScript";
    }
    return {};
}

std::string argumentText(const nlohmann::ordered_json& arguments) {
    std::string text;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += ",";
        text += lenientJsonText(arguments[i]);
    }
    return text;
}

std::optional<std::string> jsonTextOf(JSCValue* value) {
    if (value == nullptr || jsc_value_is_undefined(value)) return std::nullopt;
    char* json = jsc_value_to_json(value, 0);
    if (json == nullptr) {
        jsc_context_clear_exception(jsc_value_get_context(value));
        return std::nullopt;
    }
    std::string text(json);
    g_free(json);
    return text;
}

std::string lenientJsonText(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tamsel::canvas
