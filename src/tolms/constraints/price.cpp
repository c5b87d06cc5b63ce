#include "tolms/constraints/price.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/unicode.hpp"

namespace tolms {

namespace {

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

// ---- decimal money ----

using Int128 = __int128;
using UInt128 = unsigned __int128;

// Digits kept after the point. A quotient that does not end (a price per 3 units) is rounded
// there, far below any currency's smallest unit.
constexpr int kMoneyScale = 24;

// coefficient × 10^-scale.
struct Decimal {
    Int128 coefficient = 0;
    int scale = 0;
};

// The decimal a double is written as: its shortest text that reads back as the same double, so
// 0.1 is exactly one tenth. Nothing for infinities and NaN.
std::optional<Decimal> decimalOf(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    char text[64];
    const auto [end, error] = std::to_chars(std::begin(text), std::end(text), value);
    if (error != std::errc()) {
        return std::nullopt;
    }
    Decimal decimal;
    bool negative = false;
    int fractionDigits = 0;
    bool inFraction = false;
    const char* p = text;
    if (p != end && *p == '-') {
        negative = true;
        ++p;
    }
    for (; p != end && *p != 'e'; ++p) {
        if (*p == '.') {
            inFraction = true;
            continue;
        }
        // At most 17 significant digits: no overflow.
        decimal.coefficient = decimal.coefficient * 10 + (*p - '0');
        fractionDigits += inFraction ? 1 : 0;
    }
    int exponent = 0;
    if (p != end) {
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    }
    decimal.scale = fractionDigits - exponent;
    if (negative) {
        decimal.coefficient = -decimal.coefficient;
    }
    return decimal;
}

std::optional<Int128> powerOfTen(int exponent) {
    Int128 power = 1;
    for (int i = 0; i < exponent; ++i) {
        if (__builtin_mul_overflow(power, Int128(10), &power)) {
            return std::nullopt;
        }
    }
    return power;
}

UInt128 magnitude(Int128 value) {
    // Negated as unsigned, which is defined for the most negative value too.
    return value < 0 ? -static_cast<UInt128>(value) : static_cast<UInt128>(value);
}

// numerator ÷ divisor, rounded half away from zero; divisor is not 0 and not the most negative
// value (the quotient of that would not fit).
std::optional<Int128> roundedQuotient(Int128 numerator, Int128 divisor) {
    if (divisor == 0 || divisor == std::numeric_limits<Int128>::min()) {
        return std::nullopt;
    }
    Int128 quotient = numerator / divisor;
    const UInt128 remainder = magnitude(numerator % divisor);
    if (remainder >= magnitude(divisor) - remainder) {
        quotient += ((numerator < 0) == (divisor < 0)) ? 1 : -1;
    }
    return quotient;
}

// price × quantity ÷ perUnit at kMoneyScale; nothing when a figure is not finite, perUnit is not
// positive, or the result does not fit.
std::optional<Int128> lineTotal(double price, double quantity, double perUnit) {
    const std::optional<Decimal> p = decimalOf(price);
    const std::optional<Decimal> q = decimalOf(quantity);
    const std::optional<Decimal> u = decimalOf(perUnit);
    if (!p || !q || !u || u->coefficient <= 0) {
        return std::nullopt;
    }
    Int128 numerator = 0;
    if (__builtin_mul_overflow(p->coefficient, q->coefficient, &numerator)) {
        return std::nullopt;
    }
    // (numerator × 10^-(ps+qs)) ÷ (u × 10^-us) = numerator ÷ u × 10^(us-ps-qs); bring it to
    // kMoneyScale digits after the point.
    const long shift = static_cast<long>(kMoneyScale) - p->scale - q->scale + u->scale;
    if (shift > 60 || shift < -60) {
        return std::nullopt;
    }
    Int128 divisor = u->coefficient;
    if (shift >= 0) {
        const std::optional<Int128> factor = powerOfTen(static_cast<int>(shift));
        if (!factor || __builtin_mul_overflow(numerator, *factor, &numerator)) {
            return std::nullopt;
        }
    } else {
        const std::optional<Int128> factor = powerOfTen(static_cast<int>(-shift));
        if (!factor || __builtin_mul_overflow(divisor, *factor, &divisor)) {
            return std::nullopt;
        }
    }
    return roundedQuotient(numerator, divisor);
}

// The double nearest to coefficient × 10^-kMoneyScale.
double toDouble(Int128 coefficient) {
    UInt128 rest = magnitude(coefficient);
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(rest % 10)));
        rest /= 10;
    } while (rest != 0);
    std::string text = coefficient < 0 ? "-" : "";
    text.append(digits.rbegin(), digits.rend());
    text += "e-" + std::to_string(kMoneyScale);
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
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

std::string PriceQuote::Unit::displayName() const {
    std::string name(rawValue(*this));
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

PriceQuote::Rate::Rate(Unit unit, double price, double perUnit)
    : unit(unit), price(price), perUnit(perUnit > 0.0 ? perUnit : 1.0) {}

std::string_view PriceQuote::currencyOf(ProviderType provider) {
    switch (provider) {
        case ProviderType::runway:
        case ProviderType::freepik:
            return "credits";
        case ProviderType::gemini:
        case ProviderType::vertex:
        case ProviderType::wavespeed:
        case ProviderType::openai:
            break;
    }
    return "USD";
}

PriceQuote PriceQuote::quote(Kind kind, ProviderType provider, std::string modelId, const RateCard& rateCard,
                             const PriceUsage& usage) {
    PriceQuote result{kind, provider, std::move(modelId), rateCard.currency, {}, 0.0};
    // The exact sum while every line is exact; a line that is not leaves the quote to doubles.
    Int128 exactTotal = 0;
    bool exactSoFar = true;
    double doubleTotal = 0.0;
    for (const Rate& rate : rateCard.rates) {
        const std::optional<double> quantity = counterFor(usage, rate.unit);
        if (!quantity || !(*quantity > 0.0)) {
            continue;
        }
        const std::optional<Int128> exact = lineTotal(rate.price, *quantity, rate.perUnit);
        const double total = exact ? toDouble(*exact) : rate.price * (*quantity / rate.perUnit);
        exactSoFar = exactSoFar && exact && !__builtin_add_overflow(exactTotal, *exact, &exactTotal);
        result.lineItems.push_back(LineItem{rate.unit, *quantity, rate.price, rate.perUnit, total});
        doubleTotal += total;
    }
    result.total = exactSoFar ? toDouble(exactTotal) : doubleTotal;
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
