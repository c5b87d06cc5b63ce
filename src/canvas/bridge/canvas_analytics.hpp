#pragma once

// The product-analytics events the canvas sends. The application shell implements this with its
// analytics client and hands it to the canvas's coordinator when it makes it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tamsel::canvas {

class CanvasAnalytics {
public:
    // The "reason" of "snapshotLoadFailure": the page refused the document, or the native side
    // failed before the page had it (the file could not be read, the page did not answer).
    static constexpr std::string_view kPageFailureReason = "tldraw";
    static constexpr std::string_view kNativeFailureReason = "native";

    virtual ~CanvasAnalytics() = default;

    // "snapshotLoadSuccess" with the integer properties "pages", "shapes" and "assets".
    virtual void snapshotLoadSuccess(std::int64_t pages, std::int64_t shapes, std::int64_t assets) = 0;
    // One event as the analytics client captures it: its name and text properties.
    virtual void capture(const std::string& event, const std::map<std::string, std::string>& properties) = 0;
};

}  // namespace tamsel::canvas
