#pragma once

// What a call of a page function gives: the page's answer, or why there is none.

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

typedef struct _JSCValue JSCValue;

namespace tamsel::canvas {

// A value of the page as JSON text; nothing for undefined, or for a value without a JSON form (a
// function, a cycle), whose exception is cleared.
std::optional<std::string> jsonTextOf(JSCValue* value);

// Why a page call failed.
class WebKitBridgeError {
public:
    enum class Kind {
        failedToExecuteJavaScript,
        failedToParseJavaScriptResult,
        errorFromJavaScript,
        noWebView,
        failedToCreateJavaScript
    };

    // The page raised an error (a missing function, an exception).
    static WebKitBridgeError failedToExecuteJavaScript(std::string error) {
        return {Kind::failedToExecuteJavaScript, std::move(error)};
    }
    // The page answered, but not with a value of the expected type; carries the answer's JSON text,
    // or nothing when the function returned none.
    static WebKitBridgeError failedToParseJavaScriptResult(std::optional<std::string> answer) {
        return {Kind::failedToParseJavaScriptResult, answer ? std::move(*answer) : "nil"};
    }
    // A page function answered a text beginning "Error:"; it carries the whole text, prefix included.
    static WebKitBridgeError errorFromJavaScript(std::string text) {
        return {Kind::errorFromJavaScript, std::move(text)};
    }
    static WebKitBridgeError noWebView() { return {Kind::noWebView, {}}; }
    // There was no function name to call, or a name that is no text.
    static WebKitBridgeError failedToCreateJavaScript() { return {Kind::failedToCreateJavaScript, {}}; }

    Kind kind() const { return kind_; }
    // "Failed to execute JavaScript: …", "Failed to parse JavaScript result …", "JavaScript Error: …",
    // "No WebView available" or "Failed to create JavaScript".
    std::string message() const;

private:
    WebKitBridgeError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    std::string detail_;
};

// The arguments of a call as the failure log shows them: the elements of the JSON array, each as
// JSON text, joined by ",".
std::string argumentText(const nlohmann::ordered_json& arguments);

// A value as JSON text for the page, in which bytes that are no UTF-8 become U+FFFD: a text handed
// over by the page may hold anything, and must not stop a call.
std::string lenientJsonText(const nlohmann::ordered_json& value);

// What a call produced: the page's answer as JSON text (nothing when the function returned
// undefined or a value without a JSON form), or why it failed.
using JavaScriptResult = std::expected<std::optional<std::string>, WebKitBridgeError>;

}  // namespace tamsel::canvas
