#pragma once

// What a call of a page function gives: the page's answer, or why there is none.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The arguments of a call as they travel to the page. A long text (a document's snapshot) goes as a
// variable of its own: inside the JSON array it would be escaped, copied into one more text on
// both sides and parsed out of it again, megabytes each time. Its place in the array holds null.
struct PageCallArguments {
    struct Text {
        std::size_t index = 0;
        // The argument's own text, which must outlive this value.
        std::string_view text;
    };

    // Texts shorter than this travel inside the array.
    static constexpr std::size_t kLongText = 64 * 1024;

    // The JSON array, as lenientJsonText writes it.
    std::string json;
    std::vector<Text> texts;

    // Of the elements of the JSON array `arguments` (anything else travels whole as the array): each
    // text at least `longText` bytes long that is UTF-8 without a NUL byte goes on its own; any other
    // stays in the array, where its bytes that are no UTF-8 become U+FFFD.
    static PageCallArguments of(const nlohmann::ordered_json& arguments, std::size_t longText = kLongText);

    // The name of the variable that carries texts[i].
    std::string variable(std::size_t i) const;
    // The body of the function that calls `functionName` with the array parsed from `argumentsJson`
    // and the texts put back in their places.
    std::string functionBody() const;
};

// What a call produced: the page's answer as JSON text (nothing when the function returned
// undefined or a value without a JSON form), or why it failed.
using JavaScriptResult = std::expected<std::optional<std::string>, WebKitBridgeError>;

}  // namespace tamsel::canvas
