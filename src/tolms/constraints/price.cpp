#include "tolms/constraints/price.hpp"

#include <algorithm>

#include "platform/unicode.hpp"

namespace tolms {

namespace {

constexpr std::string_view kUnitRawValues[] = {
    "input_tokens",  "output_tokens", "input_images",         "input_videos",  "input_audios",
    "output_images", "output_videos", "output_video_seconds", "output_audios", "output_audio_seconds",
};

template <class T>
std::optional<double> asDouble(const std::optional<T>& counter) {
    return counter ? std::optional<double>(static_cast<double>(*counter)) : std::nullopt;
}

// The counter that supplies a unit, absent when the figure is missing.
std::optional<double> counterFor(const PriceUsage& usage, PriceQuote::Unit unit) {
    switch (unit) {
        case PriceQuote::Unit::inputTokens:
            return asDouble(usage.inputTokens);
        case PriceQuote::Unit::outputTokens:
            return asDouble(usage.outputTokens);
        case PriceQuote::Unit::inputImages:
            return asDouble(usage.inputImages);
        case PriceQuote::Unit::inputVideos:
            return asDouble(usage.inputVideos);
        case PriceQuote::Unit::inputAudios:
            return asDouble(usage.inputAudios);
        case PriceQuote::Unit::outputImages:
            return asDouble(usage.outputImages);
        case PriceQuote::Unit::outputVideos:
            return asDouble(usage.outputVideos);
        case PriceQuote::Unit::outputVideoSeconds:
            return usage.outputVideoSeconds;
        case PriceQuote::Unit::outputAudios:
            return asDouble(usage.outputAudios);
        case PriceQuote::Unit::outputAudioSeconds:
            return usage.outputAudioSeconds;
    }
    return std::nullopt;
}

template <class T>
std::optional<T> firstPresent(const std::optional<T>& preferred, const std::optional<T>& other) {
    return preferred ? preferred : other;
}

// The counters every estimate takes from the inputs.
PriceUsage inputUsage(const InputBundle& input) {
    PriceUsage usage;
    usage.inputTokens = PriceUsage::estimateTokens(input.texts);
    usage.inputImages = static_cast<std::int64_t>(input.images.size());
    usage.inputVideos = static_cast<std::int64_t>(input.videos.size());
    usage.inputAudios = static_cast<std::int64_t>(input.audios.size());
    return usage;
}

}  // namespace

std::optional<PriceQuote::Kind> PriceQuote::Kind::fromRawValue(std::string_view raw) {
    if (raw == "estimate") {
        return estimate;
    }
    if (raw == "actual") {
        return actual;
    }
    return std::nullopt;
}

std::string_view PriceQuote::Kind::rawValue() const {
    return value_ == estimate ? "estimate" : "actual";
}

std::optional<PriceQuote::Unit> PriceQuote::Unit::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < std::size(kUnitRawValues); ++i) {
        if (kUnitRawValues[i] == raw) {
            return Unit(static_cast<Value>(i));
        }
    }
    return std::nullopt;
}

std::string_view PriceQuote::Unit::rawValue() const {
    return kUnitRawValues[static_cast<std::size_t>(value_)];
}

std::string PriceQuote::Unit::displayName() const {
    std::string name(rawValue());
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

PriceQuote::Rate::Rate(Unit unit, double price, double perUnit)
    : unit(unit), price(price), perUnit(perUnit > 0.0 ? perUnit : 1.0) {}

PriceQuote PriceQuote::quote(Kind kind, ProviderType provider, std::string modelId, const RateCard& rateCard,
                             const PriceUsage& usage) {
    PriceQuote result{kind, provider, std::move(modelId), rateCard.currency, {}, 0.0};
    for (const Rate& rate : rateCard.rates) {
        const std::optional<double> quantity = counterFor(usage, rate.unit);
        if (!quantity || !(*quantity > 0.0)) {
            continue;
        }
        const double total = rate.price * (*quantity / rate.perUnit);
        result.lineItems.push_back(LineItem{rate.unit, *quantity, rate.price, rate.perUnit, total});
        result.total += total;
    }
    return result;
}

const PriceUsage& PriceUsage::empty() {
    static const PriceUsage usage{};
    return usage;
}

double PriceUsage::quantity(PriceQuote::Unit unit) const {
    return counterFor(*this, unit).value_or(0.0);
}

bool PriceUsage::hasValues() const {
    return *this != empty();
}

PriceUsage PriceUsage::merged(const PriceUsage& other) const {
    return PriceUsage{
        firstPresent(inputTokens, other.inputTokens),   firstPresent(outputTokens, other.outputTokens),
        firstPresent(inputImages, other.inputImages),   firstPresent(inputVideos, other.inputVideos),
        firstPresent(inputAudios, other.inputAudios),   firstPresent(outputImages, other.outputImages),
        firstPresent(outputVideos, other.outputVideos), firstPresent(outputVideoSeconds, other.outputVideoSeconds),
        firstPresent(outputAudios, other.outputAudios), firstPresent(outputAudioSeconds, other.outputAudioSeconds),
    };
}

std::int64_t PriceUsage::estimateTokens(std::span<const std::string> texts) {
    std::int64_t tokens = 0;
    for (const std::string& text : texts) {
        tokens += static_cast<std::int64_t>(tamsel::platform::graphemeCount(text) / 4);
    }
    return tokens;
}

PriceUsage PriceUsage::imageUsage(const InputBundle& input, std::int64_t outputCount) {
    PriceUsage usage = inputUsage(input);
    usage.outputImages = outputCount;
    return usage;
}

PriceUsage PriceUsage::textUsage(const InputBundle& input, std::optional<std::int64_t> outputTokens) {
    PriceUsage usage = inputUsage(input);
    usage.outputTokens = outputTokens;
    return usage;
}

PriceUsage PriceUsage::videoUsage(const InputBundle& input, std::int64_t outputCount,
                                  std::optional<double> durationSeconds, bool includesAudio) {
    PriceUsage usage = inputUsage(input);
    usage.outputVideos = outputCount;
    std::optional<double> seconds;
    if (durationSeconds) {
        seconds = static_cast<double>(outputCount) * *durationSeconds;
    }
    usage.outputVideoSeconds = seconds;
    if (includesAudio) {
        usage.outputAudios = outputCount;
        usage.outputAudioSeconds = seconds;
    }
    return usage;
}

PriceUsage PriceUsage::actualUsage(const InputBundle&, std::span<const PipelineOutput> outputs,
                                   const std::optional<PriceUsage>& override, const PriceUsage& fallback) {
    PriceUsage seen;
    seen.outputImages = 0;
    seen.outputVideos = 0;
    seen.outputAudios = 0;
    std::vector<std::string> texts;
    for (const PipelineOutput& output : outputs) {
        if (output.isImage()) {
            ++*seen.outputImages;
        } else if (output.isVideo()) {
            ++*seen.outputVideos;
        } else if (output.isAudio()) {
            ++*seen.outputAudios;
        } else if (const auto* text = output.as<PipelineOutput::Text>()) {
            texts.push_back(text->text);
        }
    }
    if (!texts.empty()) {
        seen.outputTokens = estimateTokens(texts);
    }
    return override.value_or(empty()).merged(seen).merged(fallback);
}

std::optional<std::int64_t> PriceUsage::maxTextOutputTokens(const OutputConstraints& constraints) {
    std::optional<std::int64_t> largest;
    for (const OutputElement* element : constraints.allElements()) {
        if (const auto* text = element->textConstraints(); text && text->maxTokens) {
            largest = std::max(largest.value_or(*text->maxTokens), *text->maxTokens);
        }
    }
    return largest;
}

std::optional<double> PriceUsage::maxVideoDuration(const OutputConstraints& constraints) {
    std::optional<double> largest;
    for (const OutputElement* element : constraints.allElements()) {
        if (const auto* video = element->videoConstraints(); video && video->maxDuration) {
            largest = std::max(largest.value_or(*video->maxDuration), *video->maxDuration);
        }
    }
    return largest;
}

}  // namespace tolms
