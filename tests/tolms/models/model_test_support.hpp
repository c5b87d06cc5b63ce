#pragma once

// What the catalogue models' tests share: inputs by URL and inline, options carrying a parameter
// record, the usage a video model estimates, and the checks every model's validation and prices
// go through.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tolms/models/model.hpp"

namespace tamsel::testing {

// An image or a video given by its address; the text must be a URL.
inline tolms::PipelineInput imageAt(std::string_view url) {
    return tolms::PipelineInput::imageURL(*tolms::URL::parse(url));
}
inline tolms::PipelineInput videoAt(std::string_view url) {
    return tolms::PipelineInput::videoURL(*tolms::URL::parse(url));
}

// A few inline bytes that start like a PNG file and are sent as one ("iVBO" in Base64).
inline tolms::PipelineInput pngImage() {
    return tolms::PipelineInput::imageData("\x89PNG", tolms::ImageFormat::png);
}

// Options whose model parameters are `parameters`.
template <class Parameters>
tolms::GenerationOptions withParameters(Parameters parameters) {
    tolms::GenerationOptions options;
    options.modelParameters = std::move(parameters);
    return options;
}

// What a video model estimates for one video of `seconds`: the prompt's tokens and the images it
// counts as inputs, no videos or sounds in; a sound track as long as the video when `audio`.
inline tolms::PriceUsage videoUsage(std::int64_t inputTokens, std::int64_t inputImages, double seconds, bool audio) {
    tolms::PriceUsage usage;
    usage.inputTokens = inputTokens;
    usage.inputImages = inputImages;
    usage.inputVideos = 0;
    usage.inputAudios = 0;
    usage.outputVideos = 1;
    usage.outputVideoSeconds = seconds;
    if (audio) {
        usage.outputAudios = 1;
        usage.outputAudioSeconds = seconds;
    }
    return usage;
}

// The model accepts `input` unchanged when `refusal` is empty; otherwise it refuses it with
// exactly that message.
inline void expectValidation(const tolms::Model& model, const tolms::InputBundle& input, std::string_view refusal) {
    const auto result = model.validate(input);
    if (refusal.empty()) {
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(*result, input);
    } else {
        ASSERT_FALSE(result.has_value()) << refusal;
        EXPECT_EQ(result.error().message(), refusal);
    }
}

// The model's rate card on `provider`, its usage estimate for `input` and the quote of the two are
// the ones expected.
inline void expectEstimate(const tolms::PriceEstimatingModel& model, tolms::ProviderType provider,
                           const tolms::InputBundle& input, const tolms::GenerationOptions& options,
                           const tolms::PriceQuote::RateCard& card, const tolms::PriceUsage& usage, double total) {
    const std::optional<tolms::PriceQuote::RateCard> got = model.rateCard(provider, options);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, card);
    const tolms::PriceUsage estimated = model.estimatedUsage(input, options);
    EXPECT_EQ(estimated, usage);
    EXPECT_DOUBLE_EQ(
        tolms::PriceQuote::quote(tolms::PriceQuote::Kind::estimate, provider, model.id(), *got, estimated).total,
        total);
}

}  // namespace tamsel::testing
