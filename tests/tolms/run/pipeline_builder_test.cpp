#include "tolms/run/pipeline_builder.hpp"

#include <gtest/gtest.h>

#include "../pipeline/pipeline_fixtures.hpp"
#include "tolms/run/steps.hpp"

using namespace tolms;
using namespace tolms::testing;

TEST(PipelineBuilderTest, EachAdderReturnsANewBuilderWithOneMoreStep) {
    const PipelineBuilder empty;
    EXPECT_TRUE(empty.build().empty());
    const PipelineBuilder validated = empty.validate();
    const PipelineBuilder both = validated.estimatePrice();
    EXPECT_EQ(stepNames(both.build()), (std::vector<std::string>{"ValidateInput", "EstimatePrice"}));
    EXPECT_EQ(stepNames(validated.build()), std::vector<std::string>{"ValidateInput"});
    EXPECT_TRUE(empty.build().empty());

    const PipelineBuilder all = empty.concatenateText(" ")
                                    .constrainImageFormat({ImageFormat::png})
                                    .constrainImageDimensions(512, 256, ScaleMode::fit)
                                    .constrainVideoFormat({VideoFormat::mp4})
                                    .constrainVideoDuration(10)
                                    .constrainAudioFormat({AudioFormat::mp3})
                                    .constrainAudioDuration(5)
                                    .constrainByteSize(1000)
                                    .constrainTokenSize(1000)
                                    .actualPrice()
                                    .step(std::make_shared<GenerateStep>());
    EXPECT_EQ(stepNames(all.build()),
              (std::vector<std::string>{"TextConcatenate", "ConstrainImageFormat", "ConstrainImageDimensions",
                                        "ConstrainVideoFormat", "ConstrainVideoDuration", "ConstrainAudioFormat",
                                        "ConstrainAudioDuration", "ConstrainByteSize", "ConstrainTokenSize",
                                        "ActualPrice", "Generate"}));
    const auto& tokens = dynamic_cast<const ConstrainTokenSizeStep&>(*all.build()[8]);
    EXPECT_EQ(tokens.maxTokens(), 1000);
    EXPECT_EQ(tokens.charsPerToken(), 4.0);
    const auto& dimensions = dynamic_cast<const ConstrainImageDimensionsStep&>(*all.build()[2]);
    EXPECT_FALSE(dimensions.outputFormat());
    EXPECT_EQ(dimensions.backgroundColor(), (Color{0, 0, 0, 1}));
}

TEST(PipelineBuilderTest, ExecuteRunsTheStepsWithTheBuildersAuthorisation) {
    const auto seenAuth = std::make_shared<LambdaStep>("SeeAuth", [](const PipelineContext& context, std::stop_token) {
        return StepResult(context.adding(
            PipelineOutput::text(context.withAuth()(URLRequest{}).headers.value("Authorization").value_or("none"))));
    });
    const PipelineContext context = makeContext().withAuthorization(HTTP::header("Authorization", "context"));

    const RunRecord empty = record(PipelineBuilder().execute(makeContext()));
    ASSERT_EQ(empty.events.size(), 2u);
    EXPECT_EQ(empty.events[1], PipelineEvent(PipelineEvent::Completed{}));

    const auto outputOf = [](const RunRecord& run) { return run.completed()->outputs.at(0); };
    EXPECT_EQ(outputOf(record(PipelineBuilder().step(seenAuth).execute(context))), PipelineOutput::text("context"));
    const PipelineBuilder authorised =
        PipelineBuilder().auth(HTTP::header("Authorization", "first")).auth(HTTP::header("Authorization", "builder"));
    EXPECT_EQ(outputOf(record(authorised.step(seenAuth).execute(context))), PipelineOutput::text("builder"));
}
