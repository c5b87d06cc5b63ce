#include "tolms/run/adapter_operations.hpp"

#include <gtest/gtest.h>

#include "../pipeline/pipeline_fixtures.hpp"

using namespace tolms;
using namespace tolms::testing;

namespace {

struct PreferredSize : ResolutionProviding {
    std::optional<PreferredResolution> preferred;
    std::optional<PreferredResolution> preferredResolution() const override { return preferred; }
};

std::shared_ptr<TestModel> videoModel(std::optional<std::vector<Resolution>> resolutions) {
    auto model = std::make_shared<TestModel>();
    VideoOutputConstraints video;
    video.resolutions = std::move(resolutions);
    model->outputs = OutputConstraints{{OutputElement::text()},
                                       {OutputElement::image(), OutputElement::videos(CountRange(1, 2), video)}};
    return model;
}

GenerationOptions preferring(std::int64_t width, std::int64_t height) {
    GenerationOptions options;
    PreferredSize parameters;
    parameters.preferred = ResolutionProviding::PreferredResolution{width, height, AspectRatio(width, height)};
    options.modelParameters = parameters;
    return options;
}

// A transport that never sends; it only says whether it relays through the metered proxy.
class ProxyLikeTransport : public HTTPTransport {
public:
    explicit ProxyLikeTransport(std::optional<ProxyIdentity> identity) : identity_(std::move(identity)) {}
    std::expected<DataResponse, URLError> data(const URLRequest&, std::stop_token) override {
        return std::unexpected(URLError{URLError::Code::unsupportedURL, "test transport"});
    }
    std::expected<DownloadResponse, URLError> download(const URLRequest&, const std::filesystem::path&,
                                                       std::stop_token) override {
        return std::unexpected(URLError{URLError::Code::unsupportedURL, "test transport"});
    }
    std::optional<ProxyIdentity> proxyIdentity() const override { return identity_; }

private:
    std::optional<ProxyIdentity> identity_;
};

// Puts a transport in the process-wide slot for one test and restores the one before.
class TransportSwap {
public:
    explicit TransportSwap(std::shared_ptr<HTTPTransport> transport) : previous_(HTTP::transport()) {
        HTTP::setTransport(std::move(transport));
    }
    ~TransportSwap() { HTTP::setTransport(previous_); }

private:
    std::shared_ptr<HTTPTransport> previous_;
};

}  // namespace

TEST(TargetImageSizeTest, ComesFromTheFirstVideoElement) {
    const std::vector<Resolution> both{{1280, 720}, {720, 1280}};
    EXPECT_EQ(targetImageSize(*videoModel(both), {}), (Resolution{1280, 720}));
    EXPECT_EQ(targetImageSize(*videoModel(both), preferring(720, 1280)), (Resolution{720, 1280}));
    EXPECT_EQ(targetImageSize(*videoModel(both), preferring(1080, 1920)), (Resolution{720, 1280}));
    EXPECT_EQ(targetImageSize(*videoModel(both), preferring(1000, 1000)), (Resolution{1280, 720}));
    EXPECT_EQ(targetImageSize(*videoModel(std::vector<Resolution>{{1280, 720}}), preferring(720, 1280)), std::nullopt);
    EXPECT_EQ(targetImageSize(*videoModel(std::nullopt), {}), std::nullopt);
    EXPECT_EQ(targetImageSize(*videoModel(std::vector<Resolution>{}), {}), std::nullopt);
    EXPECT_EQ(targetImageSize(TestModel(), {}), std::nullopt);  // an image model

    // Parameters of another kind, or without a preferred size, fall back to the first entry.
    GenerationOptions other;
    other.modelParameters = std::string("not a size");
    EXPECT_EQ(targetImageSize(*videoModel(both), other), (Resolution{1280, 720}));
    other.modelParameters = PreferredSize{};
    EXPECT_EQ(targetImageSize(*videoModel(both), other), (Resolution{1280, 720}));
}

TEST(WithProxyAuthTest, HeadersOnlyThroughTheProxy) {
    const TestProvider provider(ProviderType::openai);
    TestModel model;
    model.modelId = "gpt-image-1";
    const URLRequest plain = HTTP::forURL(*URL::parse("https://api.example/v1"));

    EXPECT_EQ(withProxyAuth(provider, model)(plain), plain);
    {
        TransportSwap swap(std::make_shared<ProxyLikeTransport>(ProxyIdentity{}));
        const URLRequest sent = withProxyAuth(provider, model)(plain);
        EXPECT_EQ(sent.headers.value("X-Tolms-Provider"), "openai");
        EXPECT_EQ(sent.headers.value("X-Tolms-Model"), "gpt-image-1");
        EXPECT_FALSE(sent.headers.contains("X-Tolms-Proxy-Token"));
    }
    RequestModifier fixedEarlier;
    {
        TransportSwap swap(std::make_shared<ProxyLikeTransport>(ProxyIdentity{"tok-1"}));
        fixedEarlier = withProxyAuth(provider, model);
        EXPECT_EQ(fixedEarlier(plain).headers.value("X-Tolms-Proxy-Token"), "tok-1");
    }
    // The values were taken when the modifier was made.
    EXPECT_EQ(fixedEarlier(plain).headers.value("X-Tolms-Proxy-Token"), "tok-1");
}

TEST(ConfigurableProviderTest, RequestNeedsAConfigurableModelWithAConfigurationForThisProvider) {
    auto provider = std::make_shared<TestProvider>(ProviderType::freepik, "Freepik");
    const auto plain = provider->request(makeContext({}, std::make_shared<PlainModel>(), provider), {});
    EXPECT_EQ(plain.error(), PipelineError(PipelineError::ModelNotSupported{"plain-model"}));
    auto model = std::make_shared<TestModel>();
    model->configure(ProviderType::wavespeed, "m");
    EXPECT_EQ(provider->request(makeContext({}, model, provider), {}).error(),
              PipelineError(PipelineError::ProviderNotSupported{"Freepik"}));
    EXPECT_EQ(provider->generateCalls, 0);

    model->configure(ProviderType::freepik, "fp-model");
    std::string seenModelId;
    provider->generation = [&](const ProviderModelConfig& config, const PipelineContext& context, std::stop_token) {
        seenModelId = config.modelId();
        return std::expected<PipelineContext, PipelineError>(context);
    };
    EXPECT_TRUE(provider->request(makeContext({}, model, provider), {}));
    EXPECT_EQ(seenModelId, "fp-model");
}

TEST(ConfigurableProviderTest, SupportsAndDefaults) {
    TestModel model;
    model.configure(ProviderType::gemini, "g");
    model.configure(ProviderType::vertex, "v");
    EXPECT_FALSE(TestProvider(ProviderType::runway).supports(model));
    EXPECT_TRUE(TestProvider(ProviderType::vertex).supports(model));
    EXPECT_EQ(TestProvider(ProviderType::openai).getAccountInfo({}).error(),
              PipelineError(PipelineError::OperationNotSupported{"getAccountInfo"}));
}

TEST(ConfigurableProviderTest, RouteByOutputTypePrefersVideoThenImageThenText) {
    auto provider = std::make_shared<TestProvider>();
    const auto videoAndImage = videoModel(std::nullopt);
    videoAndImage->displayName = "Both";
    const PipelineContext context = makeContext({}, videoAndImage, provider);
    const ProviderModelConfig config("m", std::nullopt, [](const InputBundle&, const GenerationOptions&) {
        return nlohmann::ordered_json::object();
    });
    const auto marking = [](std::string kind) -> ConfiguredCall {
        return [kind](const ProviderModelConfig&, const PipelineContext& c, std::stop_token) {
            return std::expected<PipelineContext, PipelineError>(c.setting("route", kind));
        };
    };
    const auto routed = [&](const ConfiguredCall& video, const ConfiguredCall& image, const ConfiguredCall& text) {
        auto result = provider->routeByOutputType(config, context, video, image, text, {});
        return result ? *result->intermediateResult<std::string>("route") : result.error().message();
    };
    EXPECT_EQ(routed(marking("video"), marking("image"), marking("text")), "video");
    EXPECT_EQ(routed(nullptr, marking("image"), marking("text")), "image");
    EXPECT_EQ(routed(nullptr, nullptr, marking("text")), "text");
    EXPECT_EQ(routed(nullptr, nullptr, nullptr), "Model not supported: Both");
}

TEST(ProviderTest, GenerateWithoutAuthUsesTheProvidersOwnCredential) {
    auto provider = std::make_shared<TestProvider>();
    provider->auth = HTTP::header("Authorization", "Bearer own");
    auto model = std::make_shared<TestModel>();
    model->configure(ProviderType::wavespeed, "m");
    std::vector<std::optional<std::string>> seen;
    provider->generation = [&](const ProviderModelConfig&, const PipelineContext& context, std::stop_token) {
        seen.push_back(context.withAuth()(URLRequest{}).headers.value("Authorization"));
        return std::expected<PipelineContext, PipelineError>(context);
    };
    const RunRecord own = record(provider->generate(model, InputBundle{.texts = {"a"}}, {}));
    const RunRecord explicitAuth =
        record(provider->generate(model, InputBundle{.texts = {"a"}}, {}, provider->withAuth()));
    EXPECT_EQ(startedSteps(own), startedSteps(explicitAuth));
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"Bearer own", "Bearer own"}));

    // A provider that is not owned by a shared_ptr lends itself to the run.
    TestProvider onStack;
    EXPECT_FALSE(record(onStack.generate(model, InputBundle{.texts = {"a"}}, {})).failure);
}
