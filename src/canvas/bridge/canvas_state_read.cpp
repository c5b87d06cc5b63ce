#include "canvas/bridge/canvas_state_read.hpp"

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
            if (index == 0) read->text.reserve(part->size() * static_cast<std::size_t>(read->parts));
            read->text += *part;
            readPart(read, index + 1);
        });
}

}  // namespace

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
        if (parts && *parts < 0) {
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
