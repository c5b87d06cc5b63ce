#pragma once

// How native code calls the page: "window?." + the function name + "(" + the arguments joined by
// "," + ");". Only the window reference is optional, so calling a function the page does not
// define raises an error in the page rather than doing nothing unnoticed.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsel::canvas {

// Why a page call failed.
class WebKitBridgeError {
public:
    enum class Kind { failedToExecuteJavaScript, errorFromJavaScript, noWebView, failedToCreateJavaScript };

    // The page raised an error (a missing function, an exception, a syntax error).
    static WebKitBridgeError failedToExecuteJavaScript(std::string error) {
        return {Kind::failedToExecuteJavaScript, std::move(error)};
    }
    // A page function answered a text beginning "Error:"; it carries the whole text, prefix included.
    static WebKitBridgeError errorFromJavaScript(std::string text) {
        return {Kind::errorFromJavaScript, std::move(text)};
    }
    static WebKitBridgeError noWebView() { return {Kind::noWebView, {}}; }
    // There was no function name to call.
    static WebKitBridgeError failedToCreateJavaScript() { return {Kind::failedToCreateJavaScript, {}}; }

    Kind kind() const { return kind_; }
    // "Failed to execute JavaScript: …", "JavaScript Error: …", "No WebView available" or
    // "Failed to create JavaScript".
    std::string description() const;

private:
    WebKitBridgeError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    std::string detail_;
};

// The arguments of a call, each already written as a JavaScript expression (a JSON text, a quoted
// and escaped string literal, an object literal, "null"), joined by ",". The failure log shows
// the same text.
std::string argumentText(const std::vector<std::string>& arguments);

// The script of one call.
std::string callScript(std::string_view function, const std::vector<std::string>& arguments);

// What a call produced: the page's answer as JSON text (nothing when the function returned
// undefined or a value without a JSON form), or why it failed.
using JavaScriptResult = std::expected<std::optional<std::string>, WebKitBridgeError>;

}  // namespace tamsel::canvas
