#include "tolms/constraints/provider_model_config.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <tuple>
#include <type_traits>

#include "platform/json.hpp"
#include "platform/json_record.hpp"

using namespace tolms;

namespace {

struct PromptBody {
    std::string prompt;
    std::optional<std::string> outputFolder;
    friend constexpr auto jsonFields(std::type_identity<PromptBody>) {
        using tamsel::platform::field;
        return std::tuple{field("prompt", &PromptBody::prompt), field("outputFolder", &PromptBody::outputFolder)};
    }
    friend bool operator==(const PromptBody&, const PromptBody&) = default;
};

struct OtherBody {
    int value = 0;
    friend constexpr auto jsonFields(std::type_identity<OtherBody>) {
        return std::tuple{tamsel::platform::field("value", &OtherBody::value)};
    }
};

PromptBody promptOf(const InputBundle& input, const GenerationOptions& options) {
    return {input.concatenatedText(),
            options.outputDirectory ? std::optional(options.outputDirectory->string()) : std::nullopt};
}

}  // namespace

TEST(ProviderModelConfigTest, BodyBuildersSendToTheModelId) {
    const ProviderModelConfig config("fal-ai/flux/dev", InputMode::url, promptOf);
    EXPECT_EQ(config.modelId(), "fal-ai/flux/dev");
    EXPECT_EQ(config.inputMode(), InputMode::url);

    const InputBundle input{.texts = {"a", "b"}};
    const AnyProviderRequest request = config.buildRequest(input, GenerationOptions{});
    EXPECT_EQ(request.endpoint, "fal-ai/flux/dev");
    EXPECT_EQ(*tamsel::platform::writeJson(tamsel::platform::jsonValueOf(request.body)), R"({"prompt":"a\nb"})");
    EXPECT_EQ(config.buildRequestBody<PromptBody>(input, GenerationOptions{}), (PromptBody{"a\nb", std::nullopt}));
    EXPECT_FALSE(config.buildRequestBody<OtherBody>(input, GenerationOptions{}).has_value()) << "another body type";

    // Each call builds anew from that call's options.
    GenerationOptions withFolder;
    withFolder.outputDirectory = "out";
    EXPECT_EQ(config.buildRequestBody<PromptBody>(input, withFolder)->outputFolder, "out");
    const nlohmann::ordered_json written =
        tamsel::platform::jsonValueOf(config.buildCodableRequestBody(input, withFolder));
    EXPECT_EQ(written["outputFolder"], "out");
}

TEST(ProviderModelConfigTest, RequestBuildersChooseTheirEndpoint) {
    std::atomic<int> calls{0};
    const ProviderModelConfig config(
        "veo-3.1", std::nullopt, [&calls](const InputBundle& input, const GenerationOptions&) {
            const int call = ++calls;
            return ProviderRequest<OtherBody>{input.hasImages() ? "predictLongRunning:image" : "predictLongRunning",
                                              OtherBody{call}};
        });
    EXPECT_FALSE(config.inputMode().has_value());
    const InputBundle text{.texts = {"x"}};
    const InputBundle image{.images = {PipelineInput::imageData("i", ImageFormat::png)}};
    EXPECT_EQ(config.buildRequest(text, GenerationOptions{}).endpoint, "predictLongRunning");
    EXPECT_EQ(config.buildRequest(image, GenerationOptions{}).endpoint, "predictLongRunning:image");
    EXPECT_EQ(config.buildRequestBody<OtherBody>(text, GenerationOptions{})->value, 3);
    EXPECT_EQ(calls, 3) << "one builder call per build operation";

    // Copies share the builder; the input mode changes nothing in the request.
    const ProviderModelConfig copy = config;
    EXPECT_EQ(copy.buildRequestBody<OtherBody>(text, GenerationOptions{})->value, 4);
    for (std::optional<InputMode> mode :
         {std::optional<InputMode>{}, std::optional(InputMode::data), std::optional(InputMode::url)}) {
        const ProviderModelConfig variant("m", mode, promptOf);
        EXPECT_EQ(tamsel::platform::jsonValueOf(variant.buildRequest(text, GenerationOptions{}).body),
                  (nlohmann::ordered_json{{"prompt", "x"}}));
        EXPECT_EQ(variant.buildRequest(text, GenerationOptions{}).endpoint, "m");
    }
}
