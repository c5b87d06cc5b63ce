#include "canvas/bridge/canvas_state_read.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace tamsel::canvas {
namespace {

namespace functions = page::functions;

struct Read {
    PageChannel* channel = nullptr;
    std::int64_t parts = 0;
    std::string text;
    std::function<void(std::expected<std::string, CanvasStateReadFailure>)> done;
};

// The most room taken for a text before its parts have come.
constexpr std::size_t kMostReserved = std::size_t{256} << 20;

void readPart(const std::shared_ptr<Read>& read, std::int64_t index) {
    if (index == read->parts) {
        read->done(std::move(read->text));
        return;
    }
    // An answer comes only while the channel lives, so the next call has a channel to go to.
    read->channel->evaluate<functions::KivoCanvasStatePart>(
        {.index = index}, [read, index](std::expected<std::string, WebKitBridgeError> part) {
            if (!part) {
                read->done(std::unexpected(CanvasStateReadFailure{std::string(functions::KivoCanvasStatePart::kName),
                                                                  std::to_string(index), std::move(part.error())}));
                return;
            }
            // The parts are of one length, but for the last: the first tells how much the whole takes.
            // The count is the page's word, not yet its text: past a bound the text grows as it comes.
            if (index == 0) {
                read->text.reserve(std::min(part->size() * static_cast<std::size_t>(read->parts), kMostReserved));
            }
            read->text += *part;
            readPart(read, index + 1);
        });
}

}  // namespace

bool isCanvasStatePartCount(std::int64_t parts) {
    return parts >= 0 && parts <= kMostCanvasStateParts;
}

void readCanvasState(PageChannel& channel, CanvasStateReading reading,
                     std::function<void(std::expected<std::string, CanvasStateReadFailure>)> done) {
    if (reading == CanvasStateReading::inOneAnswer) {
        channel.evaluate<functions::KivoGetCanvasState>(
            {}, [done = std::move(done)](std::expected<std::string, WebKitBridgeError> text) {
                if (!text) {
                    done(std::unexpected(CanvasStateReadFailure{std::string(functions::KivoGetCanvasState::kName),
                                                                std::string(), std::move(text.error())}));
                    return;
                }
                done(std::move(*text));
            });
        return;
    }
    auto read = std::make_shared<Read>(Read{&channel, 0, {}, std::move(done)});
    channel.evaluate<functions::KivoTakeCanvasState>({}, [read](std::expected<std::int64_t, WebKitBridgeError> parts) {
        if (parts && !isCanvasStatePartCount(*parts)) {
            parts = std::unexpected(WebKitBridgeError::failedToParseJavaScriptResult(std::to_string(*parts)));
        }
        if (!parts) {
            read->done(std::unexpected(CanvasStateReadFailure{std::string(functions::KivoTakeCanvasState::kName),
                                                              std::string(), std::move(parts.error())}));
            return;
        }
        read->parts = *parts;
        readPart(read, 0);
    });
}

void readKeptCanvasState(PageChannel& channel, std::int64_t parts,
                         std::function<void(std::expected<std::string, CanvasStateReadFailure>)> done) {
    readPart(std::make_shared<Read>(Read{&channel, parts, {}, std::move(done)}), 0);
}

}  // namespace tamsel::canvas
