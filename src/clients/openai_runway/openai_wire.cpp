/*
 * Fills the image generation body with fixed options, gives pixel sizes for the size choices, and
 * words validation errors for display, taking the option texts from the enumCases tables so that
 * each spelling is kept in one place.
 */
#include "clients/openai_runway/openai_wire.hpp"

#include <fmt/format.h>

#include "platform/number_text.hpp"

namespace tamsel::clients {

// Options not assigned here keep the record's own defaults. The automatic size is sent as the text
// "auto".
OpenAIGPTImage1Request makeGPTImage1Request(std::string prompt, OpenAIGPTImage1Size size) {
    OpenAIGPTImage1Request request;
    request.prompt = std::move(prompt);
    request.model = "gpt-image-1";
    request.n = 1;
    request.quality = std::string(platform::rawValue(OpenAIGPTImage1Quality::medium));
    request.size = std::string(platform::rawValue(size));
    request.outputFormat = std::string(platform::rawValue(OpenAIGPTImage1Format::png));
    return request;
}

// Without a default label, compilers can warn when a new size is not handled; automatic breaks out
// to the empty result.
std::optional<std::pair<int, int>> pixelSize(OpenAIGPTImage1Size size) {
    switch (size) {
        case OpenAIGPTImage1Size::square1024x1024:
            return std::pair{1024, 1024};
        case OpenAIGPTImage1Size::landscape1536x1024:
            return std::pair{1536, 1024};
        case OpenAIGPTImage1Size::portrait1024x1536:
            return std::pair{1024, 1536};
        case OpenAIGPTImage1Size::automatic:
            break;
    }
    return std::nullopt;
}

// std::visit needs a call operator for each alternative, so adding an error kind to Value without
// a text here does not compile. The limits shown come from the error itself, except the fixed
// ranges written into the last three texts.
std::string OpenAIValidationError::message() const {
    struct Describe {
        std::string operator()(const PromptTextTooLong& e) const {
            return fmt::format("Prompt text is too long ({} characters). Maximum allowed: {}", e.count, e.limit);
        }
        std::string operator()(const TooManyImages& e) const {
            return fmt::format("Too many images ({}). Maximum allowed: {}", e.count, e.limit);
        }
        std::string operator()(const InvalidTemperature& e) const {
            return "Invalid temperature value (" + platform::swiftDouble(e.value) + "). Must be between 0.0 and 2.0";
        }
        std::string operator()(const InvalidMaxTokens& e) const {
            return fmt::format("Invalid max tokens value ({}). Must be positive", e.value);
        }
        std::string operator()(const InvalidCompressionLevel& e) const {
            return fmt::format("Invalid compression level ({}). Must be between 0 and 100", e.level);
        }
    };
    return std::visit(Describe{}, value_);
}

}  // namespace tamsel::clients
