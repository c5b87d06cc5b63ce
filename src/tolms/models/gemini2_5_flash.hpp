#pragma once

// The Gemini 2.5 Flash text model, run on the Gemini API and Vertex AI.
// They live in the facade's namespace, as tolms::Tolms::Gemini2_5Flash and so on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tolms/models/model.hpp"
#include "tolms/wire/gemini_content_messages.hpp"

namespace tolms {

// The model's parameters, carried in GenerationOptions::modelParameters. Nothing is checked or
// clamped: an absent field is simply not sent.
struct Gemini2_5FlashParameters {
    std::optional<double> temperature;
    std::optional<std::int64_t> maxOutputTokens;
    std::optional<double> topP;
    std::optional<std::int64_t> topK;
    std::optional<std::vector<std::string>> stopSequences;

    friend bool operator==(const Gemini2_5FlashParameters&, const Gemini2_5FlashParameters&) = default;
};

namespace Tolms {

class Gemini2_5Flash final : public CatalogueModel<Gemini2_5Flash> {
public:
    Gemini2_5Flash();

    // One body for both providers; the Gemini API takes media inline.
    static GeminiGenerateContentRequest makeGenerateContentRequest(const InputBundle& input,
                                                                   const GenerationOptions& options);
    static PriceQuote::RateCard tokenRateCard();

    struct GeminiAPI : BodyRepresentationBase<GeminiAPI> {
        using RequestBody = GeminiGenerateContentRequest;
        static std::string remoteModelId() { return "gemini-2.5-flash"; }
        static std::optional<InputMode> inputMode() { return InputMode::data; }
        static PriceQuote::RateCard rateCard(const GenerationOptions&) { return tokenRateCard(); }
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return makeGenerateContentRequest(input, options);
        }
    };
    struct Vertex : BodyRepresentationBase<Vertex> {
        using RequestBody = GeminiGenerateContentRequest;
        static std::string remoteModelId() { return "gemini-2.5-flash"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions&) { return tokenRateCard(); }
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return makeGenerateContentRequest(input, options);
        }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace Tolms
}  // namespace tolms
