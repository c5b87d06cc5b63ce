#include "canvas/bridge/javascript_call.hpp"

namespace tamsel::canvas {

std::string WebKitBridgeError::description() const {
    switch (kind_) {
        case Kind::failedToExecuteJavaScript:
            return "Failed to execute JavaScript: " + detail_;
        case Kind::errorFromJavaScript:
            return "JavaScript Error: " + detail_;
        case Kind::noWebView:
            return "No WebView available";
        case Kind::failedToCreateJavaScript:
            return "Failed to create JavaScript";
    }
    return {};
}

std::string argumentText(const std::vector<std::string>& arguments) {
    std::string text;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += ",";
        text += arguments[i];
    }
    return text;
}

std::string callScript(std::string_view function, const std::vector<std::string>& arguments) {
    return "window?." + std::string(function) + "(" + argumentText(arguments) + ");";
}

}  // namespace tamsel::canvas
