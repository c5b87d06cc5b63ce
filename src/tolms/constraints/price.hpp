#pragma once

// Pricing of a generation: usage counters, rate cards, quotes with their line items, and charges as
// a provider reports them. Prices are informational: nothing here refuses or limits a run, and
// nothing is rounded for display (that is the caller's).
//
// Money is added up in decimal: a quote's line totals and its total are the exact decimal results
// of the rates and quantities as written (0.1 × 3 is 0.3, not 0.30000000000000004), then stored as
// the nearest double. Only a figure that is not finite, or too large for that arithmetic (beyond
// about 10^14), is computed in plain double arithmetic instead.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/enum_text.hpp"
#include "tolms/constraints/output_constraints.hpp"
#include "tolms/core/pipeline_input.hpp"
#include "tolms/core/provider_configuration.hpp"

namespace tolms {

struct PriceUsage;

struct PriceQuote {
    class Kind {
    public:
        enum Value : std::uint8_t { estimate, actual };
        constexpr Kind(Value value) : value_(value) {}       // NOLINT: reads like an enum case
        constexpr operator Value() const { return value_; }  // NOLINT
        friend constexpr auto enumCases(Value) {
            return std::array{std::pair{estimate, std::string_view("estimate")},
                              std::pair{actual, std::string_view("actual")}};
        }

    private:
        Value value_;
    };

    // The priced quantities, each supplied by the PriceUsage counter of the same name.
    class Unit {
    public:
        enum Value : std::uint8_t {
            inputTokens,
            outputTokens,
            inputImages,
            inputVideos,
            inputAudios,
            outputImages,
            outputVideos,
            outputVideoSeconds,
            outputAudios,
            outputAudioSeconds,
        };
        constexpr Unit(Value value) : value_(value) {}       // NOLINT
        constexpr operator Value() const { return value_; }  // NOLINT
        friend constexpr auto enumCases(Value) {
            return std::array{std::pair{inputTokens, std::string_view("input_tokens")},
                              std::pair{outputTokens, std::string_view("output_tokens")},
                              std::pair{inputImages, std::string_view("input_images")},
                              std::pair{inputVideos, std::string_view("input_videos")},
                              std::pair{inputAudios, std::string_view("input_audios")},
                              std::pair{outputImages, std::string_view("output_images")},
                              std::pair{outputVideos, std::string_view("output_videos")},
                              std::pair{outputVideoSeconds, std::string_view("output_video_seconds")},
                              std::pair{outputAudios, std::string_view("output_audios")},
                              std::pair{outputAudioSeconds, std::string_view("output_audio_seconds")}};
        }
        // The raw value with blanks for underscores: "output video seconds".
        std::string displayName() const;

    private:
        Value value_;
    };

    struct Rate {
        Unit unit;
        double price;    // what `perUnit` units cost
        double perUnit;  // always greater than 0

        // A perUnit that is not greater than 0 (zero, negative, NaN) is stored as 1.0.
        Rate(Unit unit, double price, double perUnit);

        friend bool operator==(const Rate&, const Rate&) = default;
    };

    struct RateCard {
        std::string currency;
        std::vector<Rate> rates;  // their order is the order of the line items

        friend bool operator==(const RateCard&, const RateCard&) = default;
    };

    struct LineItem {
        Unit unit;
        double quantity;
        double unitPrice;
        double unitQuantity;
        double total;

        friend bool operator==(const LineItem&, const LineItem&) = default;
    };

    // The currency of every rate card on the provider: "USD" for the Gemini API, Vertex AI,
    // Wavespeed and OpenAI, "credits" for Runway and Freepik.
    static std::string_view currencyOf(ProviderType provider);

    Kind kind;
    ProviderType provider;
    std::string modelId;
    std::string currency;
    std::vector<LineItem> lineItems;
    double total = 0.0;

    // One line per rate whose counter is present and greater than 0, totalling
    // price × quantity ÷ perUnit; units the card does not price contribute nothing.
    static PriceQuote quote(Kind kind, ProviderType provider, std::string modelId, const RateCard& rateCard,
                            const PriceUsage& usage);

    friend bool operator==(const PriceQuote&, const PriceQuote&) = default;
};

// A charge as the provider itself reports it.
struct PriceRawCharge {
    static constexpr std::string_view contextKey = "priceRawCharge";

    double amount;
    std::string currency;
    ProviderType provider;
    std::string modelId;
    std::optional<std::map<std::string, std::string>> metadata;

    friend bool operator==(const PriceRawCharge&, const PriceRawCharge&) = default;
};

// How much of each unit a generation uses. An absent counter is a missing figure: it prices like 0
// but, unlike a present 0, gives way to the other usage when two are merged.
struct PriceUsage {
    static constexpr std::string_view contextKey = "priceUsage";

    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
    std::optional<std::int64_t> inputImages;
    std::optional<std::int64_t> inputVideos;
    std::optional<std::int64_t> inputAudios;
    std::optional<std::int64_t> outputImages;
    std::optional<std::int64_t> outputVideos;
    std::optional<double> outputVideoSeconds;
    std::optional<std::int64_t> outputAudios;
    std::optional<double> outputAudioSeconds;

    // Every counter absent; built once.
    static const PriceUsage& empty();

    // The unit's counter as a double; 0.0 when absent.
    double quantity(PriceQuote::Unit unit) const;
    // At least one counter present.
    bool hasValues() const;
    // Counter by counter, this usage's when present, else the other's.
    PriceUsage merged(const PriceUsage& other) const;

    // Per text, its user-perceived characters (grapheme clusters) divided by 4, remainder dropped;
    // the sum over the texts. The catalogue's estimatedTokenCount.
    static std::int64_t estimateTokens(std::span<const std::string> texts);

    // Estimates from a run's inputs; imageUsage is the estimate most catalogue models start from. Each counts the bundle's texts (as inputTokens) and its images,
    // videos and audios (always present, 0 included; positioned images are not counted), then adds
    // what the run is expected to produce:
    // - imageUsage: outputCount output images;
    // - textUsage: the given output tokens (absent when absent);
    // - videoUsage: outputCount output videos, and outputCount × durationSeconds video seconds when
    //   a duration is given; with includesAudio also outputCount audios and, with a duration,
    //   outputCount × durationSeconds audio seconds.
    static PriceUsage imageUsage(const InputBundle& input, std::int64_t outputCount);
    static PriceUsage textUsage(const InputBundle& input, std::optional<std::int64_t> outputTokens);
    static PriceUsage videoUsage(const InputBundle& input, std::int64_t outputCount,
                                 std::optional<double> durationSeconds, bool includesAudio);

    // The usage of a finished run. The outputs give outputImages, outputVideos and outputAudios
    // (always present, 0 when none) and, when there is a text output, outputTokens estimated from
    // the texts; every counter is taken from `override` (what the provider reported) when present
    // there, else from those counts, else from `fallback` (the estimate). `input` is not read.
    static PriceUsage actualUsage(const InputBundle& input, std::span<const PipelineOutput> outputs,
                                  const std::optional<PriceUsage>& override, const PriceUsage& fallback);

    // The largest maxTokens of the text elements, and the largest maxDuration of the video
    // elements, of all alternatives; nothing when no such element has one.
    static std::optional<std::int64_t> maxTextOutputTokens(const OutputConstraints& constraints);
    static std::optional<double> maxVideoDuration(const OutputConstraints& constraints);

    friend bool operator==(const PriceUsage&, const PriceUsage&) = default;
};

}  // namespace tolms

template <>
struct std::hash<tolms::PriceQuote::Kind> : tolms::detail::RawValueHash<tolms::PriceQuote::Kind> {};
template <>
struct std::hash<tolms::PriceQuote::Unit> : tolms::detail::RawValueHash<tolms::PriceQuote::Unit> {};
