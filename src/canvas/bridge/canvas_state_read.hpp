#pragma once

// The page's store snapshot, read in parts. A large document's snapshot is megabytes of text; as one
// answer, the web view hands it over on the main thread in one piece (received, made a script
// value, converted), which keeps the window from drawing for many frames. The page keeps the text
// it took and gives it out a part per call, so each answer is small and the main loop runs between
// them. Joined, the parts are the text the page took, byte for byte. Main thread only.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "canvas/bridge/javascript_call.hpp"
#include "canvas/bridge/page_channel.hpp"

namespace tamsel::canvas {

// The call that failed, with its arguments as the failure log shows them, and why.
struct CanvasStateReadFailure {
    std::string function;
    std::string arguments;
    WebKitBridgeError error;
};

// How the text comes over. In parts, the window draws between them while a person works on. A
// save on quitting, closing or leaving the collection takes it in one answer: each part waits its
// turn behind whatever else the page is doing (on a canvas that has just loaded, a second or more
// in all), and the person is waiting for the window to go.
enum class CanvasStateReading { inParts, inOneAnswer };

// The most parts a text of the page can come in: the page cuts parts of 2^17 UTF-16 units, and a
// string of its engine holds fewer than 2^31. A page's count outside 0...this is no count.
inline constexpr std::int64_t kMostCanvasStateParts = std::int64_t{1} << 14;
bool isCanvasStatePartCount(std::int64_t parts);

// Reads the page's snapshot text; `done` gets it, or the failed call, on the main thread. Nothing
// comes once the channel is gone.
void readCanvasState(PageChannel& channel, CanvasStateReading reading,
                     std::function<void(std::expected<std::string, CanvasStateReadFailure>)> done);

// Reads a text the page kept already, in `parts` parts (the page answered how many when it kept
// it; a count isCanvasStatePartCount takes).
void readKeptCanvasState(PageChannel& channel, std::int64_t parts,
                         std::function<void(std::expected<std::string, CanvasStateReadFailure>)> done);

}  // namespace tamsel::canvas
