#include "tolms/run/default_pipeline.hpp"

#include <gtest/gtest.h>

#include "tolms/pipeline/pipeline_fixtures.hpp"
#include "tolms/run/adapter_operations.hpp"
#include "tolms/run/steps.hpp"

using namespace tolms;
using namespace tolms::testing;

namespace {

using Names = std::vector<std::string>;

const Names kPlain{"ValidateInput", "EstimatePrice", "LoadInput", "Generate", "ActualPrice"};
const Names kResizing{"ValidateInput", "EstimatePrice", "LoadInput", "ConstrainImageDimensions",
                      "Generate",      "ActualPrice"};

ImageConstraints matchingOutput() {
    ImageConstraints constraints;
    constraints.matchOutputResolution = true;
    return constraints;
}

// A video model: a text and one image (`flagged`: that image must match the output resolution),
// or a text, an image and flagged positioned images, or a text and flagged positioned images.
std::shared_ptr<TestModel> videoModel(bool flagged, std::optional<std::vector<Resolution>> resolutions) {
    auto model = std::make_shared<TestModel>();
    model->inputs = InputConstraints{
        {InputElement::text(), InputElement::image(flagged ? matchingOutput() : ImageConstraints::none())},
        {InputElement::text(), InputElement::image(),
         InputElement::positionedImages(CountRange(1, 2), matchingOutput())},
        {InputElement::text(), InputElement::positionedImages(CountRange(1, 2), matchingOutput())}};
    VideoOutputConstraints video;
    video.resolutions = std::move(resolutions);
    model->outputs = OutputConstraints{{OutputElement::video(video)}};
    model->configure(ProviderType::wavespeed, "acme/video-1.0");
    return model;
}

const InputBundle kTextAndImage{.texts = {"go"}, .images = {PipelineInput::imageData("x", ImageFormat::png)}};

}  // namespace

TEST(DefaultPipelineTest, PricedModelWithTextOnly) {
    auto provider = std::make_shared<TestProvider>();
    EXPECT_EQ(stepNames(defaultSteps(provider, TestModel(), InputBundle{.texts = {"hi"}}, {})), kPlain);
    EXPECT_EQ(stepNames(defaultSteps(provider, PlainModel(), InputBundle{.texts = {"hi"}}, {})),
              (Names{"ValidateInput", "LoadInput", "Generate"}));
}

TEST(DefaultPipelineTest, ImagesAreFittedWhenTheMatchedCombinationAsksAndASizeIsKnown) {
    auto provider = std::make_shared<TestProvider>();
    const StepList steps =
        defaultSteps(provider, *videoModel(true, std::vector<Resolution>{{1024, 1024}}), kTextAndImage, {});
    ASSERT_EQ(stepNames(steps), kResizing);
    const auto* fit = dynamic_cast<const ConstrainImageDimensionsStep*>(steps[3].get());
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->targetWidth(), 1024);
    EXPECT_EQ(fit->targetHeight(), 1024);
    EXPECT_EQ(fit->scaleMode(), ScaleMode::fill);
    EXPECT_FALSE(fit->outputFormat());
    EXPECT_EQ(fit->backgroundColor(), (Color{0, 0, 0, 1}));

    // No size to fit to, an unflagged image element, or no images at all: no fitting step.
    EXPECT_EQ(stepNames(defaultSteps(provider, *videoModel(true, std::nullopt), kTextAndImage, {})), kPlain);
    EXPECT_EQ(
        stepNames(defaultSteps(provider, *videoModel(false, std::vector<Resolution>{{1024, 1024}}), kTextAndImage, {})),
        kPlain);
    EXPECT_EQ(stepNames(defaultSteps(provider, *videoModel(true, std::vector<Resolution>{{1024, 1024}}),
                                     InputBundle{.texts = {"go"}}, {})),
              kPlain);
    // A bundle no combination accepts still gets a pipeline; validation fails it later.
    EXPECT_EQ(stepNames(defaultSteps(provider, *videoModel(true, std::vector<Resolution>{{1024, 1024}}),
                                     InputBundle{.images = kTextAndImage.images}, {})),
              kPlain);
}

TEST(DefaultPipelineTest, PositionedImagesCountAsImagesAndAnyFlaggedImageElementDecides) {
    auto provider = std::make_shared<TestProvider>();
    const InputBundle positioned{
        .texts = {"go"},
        .positionedImages = {PositionedImageReference(PipelineInput::imageData("x", ImageFormat::png), 0)}};
    EXPECT_EQ(
        stepNames(defaultSteps(provider, *videoModel(false, std::vector<Resolution>{{1280, 720}}), positioned, {})),
        kResizing);
    // The second combination matches: its unflagged image comes before the flagged positioned images.
    InputBundle both = kTextAndImage;
    both.positionedImages = positioned.positionedImages;
    EXPECT_EQ(stepNames(defaultSteps(provider, *videoModel(false, std::vector<Resolution>{{1280, 720}}), both, {})),
              kResizing);
}

TEST(DefaultPipelineTest, LoadInputUploadsUnlessTheModelWantsDataInline) {
    auto uploading = std::make_shared<UploadingProvider>(ProviderType::gemini);
    const auto uploaderOf = [&](const TestModel& model, const std::shared_ptr<const Provider>& provider) {
        const StepList steps = defaultSteps(provider, model, InputBundle{.texts = {"hi"}}, {});
        return dynamic_cast<const LoadInputStep&>(*steps[2]).uploader();
    };
    TestModel model;
    model.configure(ProviderType::gemini, "m", InputMode::data);
    EXPECT_EQ(uploaderOf(model, uploading), nullptr);
    model.configure(ProviderType::gemini, "m", InputMode::url);
    EXPECT_EQ(uploaderOf(model, uploading).get(), static_cast<const InputUploader*>(uploading.get()));
    model.configure(ProviderType::gemini, "m");
    EXPECT_NE(uploaderOf(model, uploading), nullptr);
    EXPECT_NE(uploaderOf(TestModel(), uploading), nullptr);
    EXPECT_EQ(uploaderOf(model, std::make_shared<TestProvider>(ProviderType::openai)), nullptr);
}

TEST(DefaultPipelineTest, OutputPrefixFollowsTheProvidersModelId) {
    const TestProvider provider(ProviderType::wavespeed);
    TestModel model;
    const auto prefixFor = [&](const std::string& remoteId, std::string prefix) {
        model.configure(ProviderType::wavespeed, remoteId);
        GenerationOptions options;
        options.outputFilePrefix = std::move(prefix);
        return defaultRunOptions(provider, model, options).outputFilePrefix;
    };
    EXPECT_EQ(prefixFor("google/veo3.1-fast", "output"), "google-veo3-1-fast");
    EXPECT_EQ(prefixFor("gemini-2.5-flash-image", "output"), "gemini-2-5-flash-image");
    EXPECT_EQ(prefixFor("google/veo3.1-fast", "wavespeed_"), "wavespeed_");
    EXPECT_EQ(defaultRunOptions(TestProvider(ProviderType::freepik), model, {}).outputFilePrefix, "output");
}

TEST(DefaultPipelineTest, GenerateRunsTheWholeCompositionThroughTheProvider) {
    auto provider = std::make_shared<TestProvider>(ProviderType::wavespeed);
    std::string seenPrefix;
    provider->generation = [&](const ProviderModelConfig&, const PipelineContext& context, std::stop_token) {
        seenPrefix = context.options().outputFilePrefix;
        return std::expected<PipelineContext, PipelineError>(
            context.adding(PipelineOutput::imageData("img", ImageFormat::png)));
    };
    auto model = std::make_shared<TestModel>();
    model->configure(ProviderType::wavespeed, "acme/pic-1.0");
    model->rateCards[ProviderType::wavespeed] = {"USD", {PriceQuote::Rate(PriceQuote::Unit::outputImages, 0.5, 1)}};

    const RunRecord run = record(provider->generate(model, InputBundle{.texts = {"hi"}}, {}));
    ASSERT_FALSE(run.failure) << run.failure->message();
    EXPECT_EQ(startedSteps(run), kPlain);
    EXPECT_EQ(seenPrefix, "acme-pic-1-0");
    ASSERT_NE(run.completed(), nullptr);
    EXPECT_EQ(run.completed()->outputs,
              std::vector<PipelineOutput>{PipelineOutput::imageData("img", ImageFormat::png)});

    // Every failure comes through the stream: here the bundle fits no combination.
    const RunRecord refused = record(provider->generate(model, InputBundle{.texts = {"a", "b"}}, {}));
    ASSERT_TRUE(refused.failure);
    ASSERT_NE(refused.failure->as<PipelineError::StepFailed>(), nullptr);
    EXPECT_EQ(refused.failure->as<PipelineError::StepFailed>()->step, "ValidateInput");
    EXPECT_EQ(provider->generateCalls, 1);
}
