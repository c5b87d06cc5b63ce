/*
 * Runs models on provider adapters and checks both what the resulting stream holds and what
 * reaches the network. A fake local server counts requests, and a fixture routes outgoing traffic
 * to it through a proxy, so adapters with a host of their own are covered too. Each mismatched
 * pair in a table has to end in one failure with no request sent. Matching pairs are then started,
 * once with a subclassed adapter that makes a simple call to the fake server. The last test passes
 * clip durations outside a model's range and expects validation to stop the run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_http_server.hpp"
#include "tolms/core/http.hpp"
#include "tolms/facade/tolms.hpp"
#include "tolms/models/model.hpp"
#include "tolms/models/model_registry.hpp"
#include "tolms/pipeline/pipeline_fixtures.hpp"

namespace tolms {
namespace {

using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;

// Dereferences the parse result unchecked, so the text has to be a well-formed URL.
URL url(const std::string& text) {
    return *URL::parse(text);
}

// The path is appended to the server's base URL as it stands, so it either starts with a slash or
// is empty, as in the Freepik row. The key given here is the one the credential test expects back
// as "Bearer the-key".
ProviderConfiguration pointedAt(const FakeHttpServer& server, std::string path) {
    return ProviderConfiguration{"the-key", nullptr, url(server.baseUrl() + path), 300.0, 3};
}

// Media that an uploading adapter would send ahead if a run started.
const InputBundle kBundle{.texts = {"a lighthouse at dusk"},
                          .images = {PipelineInput::imageData("png-bytes", ImageFormat::png)}};

struct Refusal {
    // Becomes the last part of the generated test name, so it must be unique in the table and keep
    // to letters and digits.
    const char* label;
    // Takes the server as an argument because each test makes its own, so the base URL is not
    // known when the table is built.
    std::function<PipelineStream(const FakeHttpServer&)> start;
    // Compared exactly, both as the error's payload and as the end of its message.
    std::string adapterName;
};

// Each row pairs a model with an adapter that cannot run it. All but the last go through the
// member function of a ready-made model; the last goes through the free function with a model
// looked up by alias, so both ways in must refuse alike.
const Refusal kRefusals[] = {
    {"imageModelOnOpenAI",
     [](const FakeHttpServer& s) {
         return Tolms::Models::seedream().generate(OpenAIProvider(pointedAt(s, "/v1")), kBundle, {});
     },
     "OpenAI"},
    {"openAIModelOnRunway",
     [](const FakeHttpServer& s) {
         return Tolms::Models::sora2().generate(RunwayProvider(pointedAt(s, "/v1"), "2024-11-06"), kBundle, {});
     },
     "Runway"},
    {"runwayModelOnGemini",
     [](const FakeHttpServer& s) {
         return Tolms::Models::gen4Turbo().generate(GeminiAPIProvider(pointedAt(s, "/v1beta")), kBundle, {});
     },
     "Google Gemini API"},
    {"textModelOnWavespeed",
     [](const FakeHttpServer& s) {
         return Tolms::Models::gemini2_5Flash().generate(WavespeedProvider(pointedAt(s, "/api/v3")), kBundle, {});
     },
     "Wavespeed AI"},
    {"chatModelOnFreepik",
     [](const FakeHttpServer& s) {
         return Tolms::Models::gpt4o().generate(FreepikProvider(pointedAt(s, "")), kBundle, {});
     },
     "Freepik"},
    {"videoModelOnVertex",
     [](const FakeHttpServer&) {
         // Built from a project and a region with no base URL, so the server argument is unused.
         // Only the fixture's proxy would bring a request from this adapter to the fake server.
         const auto vertex = Tolms::vertex("project", "us-central1", std::optional<std::string>("token"));
         return Tolms::Models::kling3_0().generate(*vertex, kBundle, {});
     },
     "Google Vertex AI"},
    {"registryModelOnOpenAI",
     [](const FakeHttpServer& s) {
         return generate(ModelRegistry::model("vidu"), OpenAIProvider(pointedAt(s, "/v1")), kBundle, {});
     },
     "OpenAI"},
};

// Owns one server per test and points the library's proxy at it. A plain TEST_F below shares this
// fixture for the same request count; it has no parameter, so GetParam may be called only in the
// TEST_P body.
class ModelGenerateRefusalTest : public ::testing::TestWithParam<Refusal> {
protected:
    // Whatever host an adapter would address, the request would arrive here.
    void SetUp() override { Tolms::useProxy(url(server.baseUrl() + "/relay"), std::nullopt); }
    // The proxy is set through a static function and not on an object the fixture owns, so it
    // would outlive the test. It is undone here, before the server member is destroyed, or later
    // tests would be sent to a server that no longer exists.
    void TearDown() override { Tolms::useDirectConnection(); }

    FakeHttpServer server;
};

// The refusal is not reported by the call that starts the run. It arrives as the single element of
// the stream, with no Started event before it.
TEST_P(ModelGenerateRefusalTest, AnAdapterThatCannotRunTheModelGivesOneFailureAndNoRequest) {
    const Refusal& refusal = GetParam();
    PipelineStream stream = refusal.start(server);
    // Draining the stream first means the run has ended by the time the requests are counted.
    const std::vector<PipelineResult> elements = stream.collect();
    // Has to stop the test on a mismatch, since front() on an empty vector is undefined.
    ASSERT_EQ(elements.size(), 1u);
    ASSERT_FALSE(elements.front());
    EXPECT_EQ(elements.front().error(), PipelineError(PipelineError::ProviderNotSupported{refusal.adapterName}));
    // For the Runway row this is "Provider not supported: Runway".
    EXPECT_EQ(elements.front().error().message(), "Provider not supported: " + refusal.adapterName);
    EXPECT_EQ(server.requestCount(), 0u);
}

// Names each instance after its label instead of its index, so a failing row can be told from the
// test name alone.
INSTANTIATE_TEST_SUITE_P(All, ModelGenerateRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.label); });

// The OpenAI adapter with its model call standing in for the real one: one request, authorised by
// whatever the run hands it.
class CallingOpenAI final : public OpenAIProvider {
public:
    using OpenAIProvider::OpenAIProvider;

    // Copies as the derived type. A copy made as a plain OpenAIProvider would lose the override
    // below, and the run would make the real adapter's call.
    std::shared_ptr<const Provider> copy() const override { return std::make_shared<CallingOpenAI>(*this); }
    std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig& config,
                                                                     const PipelineContext& context,
                                                                     std::stop_token stop) const override {
        // Composed from the inside out: the base URL, then path, method and model header, and the
        // context's authorisation last. With a base URL ending in /v1 the request goes to
        // /v1/responses, the route the test has answered.
        const URLRequest request =
            context.withAuth()(HTTP::compose(HTTP::path("responses"), HTTP::method("POST"),
                                             HTTP::header("X-Model", config.modelId()))(HTTP::forURL(baseURL())));
        // A transport failure is turned into a PipelineError and ends the call, so the output
        // below is added only after a successful send.
        if (auto sent = HTTP::send(request, std::move(stop)); !sent) {
            return std::unexpected(PipelineError(sent.error()));
        }
        return context.adding(PipelineOutput::text("answered"));
    }
};

// Follows one run from start to finish: the first event, the output in the completed context and
// the single request on the wire.
TEST(ModelGenerateTest, AnAdapterThatRunsTheModelRunsItWithItsOwnCredential) {
    FakeHttpServer server;
    server.answer("POST", "/v1/responses", Answer::json(200, nlohmann::json::object()));
    auto model = std::make_shared<testing::TestModel>();
    // The identifier set here travels through the provider configuration into the X-Model header,
    // which shows that the adapter was given this model's configuration.
    model->configure(ProviderType::openai, "gpt-test");
    const CallingOpenAI provider(pointedAt(server, "/v1"));

    const testing::RunRecord run = testing::record(generate(model, provider, InputBundle{.texts = {"hello"}}, {}));

    ASSERT_FALSE(run.failure) << run.failure->message();
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.front(), PipelineEvent(PipelineEvent::Started{}));
    ASSERT_NE(run.completed(), nullptr);
    EXPECT_EQ(run.completed()->outputs, std::vector<PipelineOutput>{PipelineOutput::text("answered")});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().header("Authorization"), "Bearer the-key");
    EXPECT_EQ(requests.front().header("X-Model"), "gpt-test");
}

TEST(ModelGenerateTest, ACatalogueModelOnItsOwnAdapterStartsTheAdaptersRun) {
    FakeHttpServer server;
    // No answer is registered on the server, so this run is free to fail later. The test needs
    // only a Started event first and no refusal of the provider.
    const OpenAIProvider provider(pointedAt(server, "/v1"));
    // The ready-made value is a temporary: the run keeps its own copy.
    PipelineStream stream = Tolms::Models::gpt4o().generate(provider, InputBundle{.texts = {"hello"}}, {});
    const std::vector<PipelineResult> elements = stream.collect();
    ASSERT_FALSE(elements.empty());
    ASSERT_TRUE(elements.front());
    EXPECT_EQ(*elements.front(), PipelineEvent(PipelineEvent::Started{}));
    for (const PipelineResult& element : elements) {
        // The left side is tested first because error() may be read only when the element holds no
        // value.
        EXPECT_TRUE(element || !element.error().as<PipelineError::ProviderNotSupported>());
    }
}

// A clip length outside the model's own range has no whole-second form its bodies could carry (an
// infinite one went out as 9223372036854775807): the run refuses it before anything is sent.
TEST_F(ModelGenerateRefusalTest, ADurationOutsideTheModelsRangeEndsTheRunBeforeAnyRequest) {
    const auto vertex = Tolms::vertex("project", "us-central1", std::optional<std::string>("token"));
    ASSERT_TRUE(vertex.has_value());
    const WavespeedProvider wavespeed = Tolms::wavespeed("ws-key");
    const FreepikProvider freepik = Tolms::freepik("fp-key");
    const double infinity = std::numeric_limits<double>::infinity();
    // Keeps the start of a run apart from the making of its parameters, because each model reads
    // its own parameter type.
    struct Case {
        const char* label;
        std::function<PipelineStream(GenerationOptions)> start;
        std::function<AnySendable(double)> parameters;
        double max;
    };
    const InputBundle prompt{.texts = {"a lighthouse at dusk"}};
    // The lambdas capture the adapters and the prompt by reference, so those must stay declared
    // ahead of this table and outlive it.
    const std::vector<Case> cases = {
        {"Veo 3.1 on Vertex AI",
         [&](GenerationOptions options) { return Tolms::Models::veo3_1().generate(*vertex, prompt, options); },
         [](double seconds) { return AnySendable(Veo3_1Parameters{.durationSeconds = seconds}); }, 8.0},
        {"Veo 3.1 Fast on Wavespeed",
         [&](GenerationOptions options) { return Tolms::Models::veo3_1Fast().generate(wavespeed, prompt, options); },
         [](double seconds) { return AnySendable(Veo3_1Parameters{.durationSeconds = seconds}); }, 8.0},
        {"Kling 3.0 on Freepik",
         [&](GenerationOptions options) { return Tolms::Models::kling3_0().generate(freepik, prompt, options); },
         [](double seconds) { return AnySendable(Kling3_0Parameters{.durationSeconds = seconds}); }, 10.0},
        {"Seedance 1.5 Pro on Wavespeed",
         [&](GenerationOptions options) {
             return Tolms::Models::seedance1_5Pro().generate(wavespeed, prompt, options);
         },
         [](double seconds) { return AnySendable(Seedance1_5ProParameters{.durationSeconds = seconds}); }, 12.0},
    };
    for (const Case& c : cases) {
        // The fourth value lies just past each model's limit: 9 for both Veo cases, 11 for Kling
        // and 13 for Seedance. Zero and negative infinity test the lower side. Five values over
        // four cases make twenty runs.
        for (const double seconds : {infinity, -infinity, 1e300, c.max + 1, 0.0}) {
            SCOPED_TRACE(std::string(c.label) + " " + std::to_string(seconds));
            GenerationOptions options;
            options.modelParameters = c.parameters(seconds);
            const testing::RunRecord run = testing::record(c.start(options));
            ASSERT_TRUE(run.failure);
            // The range error comes wrapped in the step that raised it, so the step's name and the
            // underlying error are checked separately.
            const auto* failed = run.failure->as<PipelineError::StepFailed>();
            ASSERT_NE(failed, nullptr) << run.failure->message();
            EXPECT_EQ(failed->step, "ValidateInput");
            // The first member stays empty even for the values that are too low; the error carries
            // just the model's maximum and the duration asked for.
            EXPECT_EQ(*failed->underlying,
                      PipelineError(PipelineError::DurationOutOfRange{std::nullopt, c.max, seconds}));
        }
    }
    // Counted once after the loop, so it covers all the runs together.
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace tolms
