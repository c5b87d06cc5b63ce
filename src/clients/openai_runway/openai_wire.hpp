#pragma once

// The application's OpenAI bodies outside the chat format: the GPT Image 1 generation with its
// option vocabularies, the Sora video job, and the checks made before an OpenAI request is sent.
// The records are the provider library's own (tolms/wire/openai_*); the vocabularies here are the
// texts the application puts into them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/enum_text.hpp"
#include "tolms/wire/openai_records.hpp"
#include "tolms/wire/openai_requests.hpp"

namespace tamsel::clients {

// POST images/generations: "prompt", "model", "n", "quality", "size", "output_format" and the other
// options when set.
using OpenAIGPTImage1Request = tolms::OpenAIImageGenerationRequest;
// What every "videos" call answers; re-encoded with the members it was read with.
using OpenAIVideoJob = tolms::OpenAIVideoStatus;
using OpenAIVideoJobError = tolms::OpenAIVideoError;

enum class OpenAIGPTImage1Size { square1024x1024, landscape1536x1024, portrait1024x1536, automatic };
enum class OpenAIGPTImage1Quality { automatic, high, medium, low };
enum class OpenAIGPTImage1Format { png, jpeg, webp };
enum class OpenAIGPTImage1Background { automatic, transparent, opaque };
enum class OpenAIImageStyle { vivid, natural };
enum class OpenAIModeration { automatic, low };

constexpr auto enumCases(OpenAIGPTImage1Size) {
    using S = OpenAIGPTImage1Size;
    return std::array{std::pair{S::square1024x1024, std::string_view("1024x1024")},
                      std::pair{S::landscape1536x1024, std::string_view("1536x1024")},
                      std::pair{S::portrait1024x1536, std::string_view("1024x1536")},
                      std::pair{S::automatic, std::string_view("auto")}};
}
constexpr auto enumCases(OpenAIGPTImage1Quality) {
    using Q = OpenAIGPTImage1Quality;
    return std::array{std::pair{Q::automatic, std::string_view("auto")}, std::pair{Q::high, std::string_view("high")},
                      std::pair{Q::medium, std::string_view("medium")}, std::pair{Q::low, std::string_view("low")}};
}
constexpr auto enumCases(OpenAIGPTImage1Format) {
    using F = OpenAIGPTImage1Format;
    return std::array{std::pair{F::png, std::string_view("png")}, std::pair{F::jpeg, std::string_view("jpeg")},
                      std::pair{F::webp, std::string_view("webp")}};
}
constexpr auto enumCases(OpenAIGPTImage1Background) {
    using B = OpenAIGPTImage1Background;
    return std::array{std::pair{B::automatic, std::string_view("auto")},
                      std::pair{B::transparent, std::string_view("transparent")},
                      std::pair{B::opaque, std::string_view("opaque")}};
}
constexpr auto enumCases(OpenAIImageStyle) {
    using S = OpenAIImageStyle;
    return std::array{std::pair{S::vivid, std::string_view("vivid")},
                      std::pair{S::natural, std::string_view("natural")}};
}
constexpr auto enumCases(OpenAIModeration) {
    using M = OpenAIModeration;
    return std::array{std::pair{M::automatic, std::string_view("auto")}, std::pair{M::low, std::string_view("low")}};
}

// The sizes a Sora video may be requested in; the Sora flow chooses which of them it allows.
enum class SoraVideoSize { landscape1280x720, portrait720x1280, landscape1792x1024, portrait1024x1792 };

constexpr auto enumCases(SoraVideoSize) {
    using S = SoraVideoSize;
    return std::array{std::pair{S::landscape1280x720, std::string_view("1280x720")},
                      std::pair{S::portrait720x1280, std::string_view("720x1280")},
                      std::pair{S::landscape1792x1024, std::string_view("1792x1024")},
                      std::pair{S::portrait1024x1792, std::string_view("1024x1792")}};
}

// The image job's generation body: one PNG of the size at medium quality.
OpenAIGPTImage1Request makeGPTImage1Request(std::string prompt, OpenAIGPTImage1Size size);

// Pixel width and height of a size ("1024x1536" → 1024, 1536); "auto" has none.
std::optional<std::pair<int, int>> pixelSize(OpenAIGPTImage1Size size);

// A request that would be refused before it is sent.
class OpenAIValidationError {
public:
    struct PromptTextTooLong {
        std::int64_t count;
        std::int64_t limit;
    };
    struct TooManyImages {
        std::int64_t count;
        std::int64_t limit;
    };
    struct InvalidTemperature {
        double value;
    };
    struct InvalidMaxTokens {
        std::int64_t value;
    };
    struct InvalidCompressionLevel {
        std::int64_t level;
    };
    using Value =
        std::variant<PromptTextTooLong, TooManyImages, InvalidTemperature, InvalidMaxTokens, InvalidCompressionLevel>;

    OpenAIValidationError(Value value) : value_(value) {}

    const Value& value() const { return value_; }
    // "Prompt text is too long (4001 characters). Maximum allowed: 4000" and the like.
    std::string message() const;

private:
    Value value_;
};

}  // namespace tamsel::clients
