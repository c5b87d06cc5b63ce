/*
 * Prepares the arguments of a call to a page function and turns JavaScript values back into JSON
 * text. PageCallArguments splits an argument array into one JSON text and the long strings, which
 * travel as separate variables; functionBody() writes the script that puts them back by position
 * and makes the call. That script needs variables named argumentsJson and functionName, and one
 * for each long string, named as variable() does.
 */
#include "canvas/bridge/javascript_call.hpp"

#include <glib.h>
#include <jsc/jsc.h>

#include <fmt/format.h>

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
    // The elements are joined without brackets: [1,"a"] becomes 1,"a", and an empty array gives
    // empty text.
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
        // A conversion that throws leaves its exception pending in the context; clearing it keeps
        // later work there from mistaking it for its own.
        jsc_context_clear_exception(jsc_value_get_context(value));
        return std::nullopt;
    }
    std::string text(json);
    g_free(json);
    return text;
}

std::string lenientJsonText(const nlohmann::ordered_json& value) {
    // Invalid UTF-8 becomes the replacement character; the default handler would throw instead.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

PageCallArguments PageCallArguments::of(const nlohmann::ordered_json& arguments, std::size_t longText) {
    PageCallArguments call;
    if (!arguments.is_array()) {
        call.json = lenientJsonText(arguments);
        return call;
    }
    call.json.push_back('[');
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) call.json.push_back(',');
        const auto& element = arguments[i];
        if (element.is_string()) {
            const std::string& text = element.get_ref<const std::string&>();
            // A variable's text ends at its first NUL, and has to be UTF-8 already; with a length,
            // the check refuses NUL bytes too.
            if (text.size() >= longText && g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
                // The null holds the string's position. With longText 5, ["ab","abcdef"] gives the
                // JSON ["ab",null] and one text with index 1, which the script restores as args[1]
                // = text0.
                call.texts.push_back({i, text});
                call.json += "null";
                continue;
            }
        }
        call.json += lenientJsonText(element);
    }
    call.json.push_back(']');
    return call;
}

std::string PageCallArguments::variable(std::size_t i) const {
    return fmt::format("text{}", i);
}

std::string PageCallArguments::functionBody() const {
    // Only the window reference is looked up loosely; a function the page lacks raises an error in
    // the page. The values themselves are never part of the script.
    std::string body = "const args = JSON.parse(argumentsJson);";
    for (std::size_t i = 0; i < texts.size(); ++i) body += fmt::format(" args[{}] = {};", texts[i].index, variable(i));
    body += " return window[functionName](...args);";
    return body;
}

}  // namespace tamsel::canvas
