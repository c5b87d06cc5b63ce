/*
 * Tests the Gemini job executor from the choice of a step to the files, status events and
 * manifests a job leaves. Plain tests cover the choice, the capture of a refusal and the handling
 * of downloaded videos. The fixture tests run whole jobs against a fake HTTP server and a manual
 * clock, once for each credential. A test registers its answers first, then starts the job in one
 * of two ways: with services and a notifier passed in, which gives bare results, or through a
 * coordinator, where the executor fetches its services from its own source. The run overload also
 * writes a manifest into a workspace.
 */
#include "clients/google/gemini_ruck_executor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "accounts/service_test_support.hpp"
#include "clients/executor_services_test_support.hpp"
#include "clients/provider_job_test_support.hpp"
#include "generation/ruck_executor_registry.hpp"
#include "jobs/api_exchange_capture.hpp"
#include "jobs/executor_inputs.hpp"
#include "jobs/image_parts.hpp"
#include "jobs/ruck_test_support.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "records/interaction_manifest.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_video.hpp"
#include "tolms/models/golden_request.hpp"

namespace tamsel::clients {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using jobs::failureDescription;
using records::GenerationEvent;
using records::LLMError;
using records::Ruck;
using records::RuckResult;
using records::Tolm;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::RecordedRequest;
using tamsel::testing::Route;

constexpr std::string_view kKey = "AIza-job-key";
// Both flags are spelled out, and the dual one picks the transition step. That step takes the
// pack's first picture as the first frame and the second as the last.
constexpr std::string_view kDualImage = R"({"forceDualImage":true,"forceTripleImage":false})";
// Serves twice: as the name in the answer that starts a video, and, behind the route prefix, as
// the path the job then polls. The two must stay equal or the status check finds no answer.
constexpr std::string_view kVeoOperation = "models/veo-3.1-fast-generate-preview/operations/op-7";

// A text selected on the canvas as the job's prompt.
Tolm promptItem(std::string text) {
    Tolm prompt;
    prompt.id = platform::Uuid::random();
    prompt.kind = Tolm::Kind::text;
    prompt.dataRef = std::move(text);
    prompt.meta = {{"shapeId", "shape:prompt"}};
    return prompt;
}

// Fresh ids on each call keep the output names and interaction folders of several jobs in one test
// apart. The click's resolution is left unset, so a job made here follows the stored high fidelity
// setting unless the test fills it in.
Ruck job(Ruck::OutputKind kind, std::string_view parameters = "{}") {
    Ruck ruck;
    ruck.id = platform::Uuid::random();
    ruck.interactionId = platform::Uuid::random();
    ruck.provider = Ruck::Provider::gemini;
    ruck.outputKind = kind;
    ruck.parametersJSON = std::string(parameters);
    return ruck;
}

TEST(GeminiRuckExecutorChoiceTest, TheOutputKindSettingAndTransitionFlagsPickTheStep) {
    // The enumerators stand in the order of the alternatives in the variant makeExecutor returns,
    // because the test compares their values with index(). A step added or moved there has to be
    // added or moved here in the same place: veoFast, for example, must be alternative 5.
    enum Step { text, flashImage, proImage, withReferences, veo, veoFast };
    struct Case {
        Ruck::OutputKind kind;
        std::string_view parameters;
        bool hiFi;
        // Either the step that must be chosen or the text of the refusal. The row's own type
        // decides which: an enumerator becomes a Step, a string literal a string_view.
        std::variant<Step, std::string_view> expected;
    };
    constexpr std::string_view kTriple = R"({"forceDualImage":false,"forceTripleImage":true})";
    constexpr std::string_view kNoReferences = "Video with references is only available when HiFi is enabled";
    // High fidelity changes the model for images and transitions but not for text. Parameters that
    // cannot be parsed count as having no flags, so "not json" ends at the step with references
    // just as "{}" does. Without flags a video needs high fidelity, and without it the choice is
    // an error rather than a fallback to the fast model.
    const Case cases[] = {
        {Ruck::OutputKind::text, "{}", false, text},
        {Ruck::OutputKind::text, "{}", true, text},
        {Ruck::OutputKind::image, "{}", false, flashImage},
        {Ruck::OutputKind::image, "{}", true, proImage},
        {Ruck::OutputKind::video, kDualImage, false, veoFast},
        {Ruck::OutputKind::video, kDualImage, true, veo},
        {Ruck::OutputKind::video, kTriple, true, veo},
        {Ruck::OutputKind::video, "{}", true, withReferences},
        {Ruck::OutputKind::video, "not json", true, withReferences},
        {Ruck::OutputKind::video, "{}", false, kNoReferences},
        {Ruck::OutputKind::audio, "{}", true, "Cannot produce output audio with Gemini"},
        {Ruck::OutputKind::composite, kDualImage, false, "Cannot produce output composite with Gemini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(platform::rawValue(c.kind)) + " " + std::string(c.parameters) +
                     (c.hiFi ? " HiFi" : ""));
        // The resolution is an argument here, so the choice is tested without a settings store, a
        // server or a credential.
        const auto chosen = GeminiRuckExecutor::makeExecutor(job(c.kind, c.parameters), c.hiFi);
        if (const auto* step = std::get_if<Step>(&c.expected)) {
            ASSERT_TRUE(chosen.has_value());
            EXPECT_EQ(chosen->index(), static_cast<std::size_t>(*step));
        } else {
            ASSERT_FALSE(chosen.has_value());
            EXPECT_EQ(chosen.error(),
                      LLMError::promptPreparationFailed(std::string(std::get<std::string_view>(c.expected))));
        }
    }
}

TEST(GeminiRuckExecutorChoiceTest, EachExecutorAcceptsWhatItsStepAccepts) {
    // The generic wrapper has to pass on the rules of the step it wraps. If it had rules of its
    // own, inputs could be accepted for a job whose step then refuses them. One step with
    // references and one transition step stand for the two kinds of video.
    EXPECT_EQ(GenericRuckExecutor<clients::Veo3_1::TextToVideoWithReferences>::specification().rules,
              clients::Veo3_1::TextToVideoWithReferences::inputSpecification().rules);
    EXPECT_EQ(GenericRuckExecutor<clients::Veo3_1::GenericTextToVideo<clients::Veo3_1Fast>>::specification().rules,
              clients::Veo3_1::GenericTextToVideo<clients::Veo3_1Fast>::inputSpecification().rules);
}

TEST(GeminiRuckExecutorChoiceTest, TheRegistryRunsGeminiJobsOnIt) {
    platform::MainThread::initialize();
    testing::OwnExecutorServices own;
    const generation::RuckExecutorRegistry registry{own.services()};
    // The cast gives null for an executor of another type, which is what the check looks for. The
    // owner returned by makeExecutor lives until the end of the full expression, so the pointer is
    // still valid when it is compared.
    EXPECT_NE(dynamic_cast<GeminiRuckExecutor*>(registry.makeExecutor(records::APIService::gemini).get()), nullptr);
}

TEST(GeminiFailureTest, ARefusedCouponIsCapturedAsABalanceRefusal) {
    const tamsel::testing::TempDir folder;
    const records::RuckPack pack{.dir = folder.path()};
    // No request or response is at hand for this failure, so both optionals are empty. The two
    // statuses checked below differ on purpose: the response file records 0, while the error
    // handed back carries 402.
    const jobs::APIExecutionError captured = jobs::captureAPIExecution(describeFailure(GeminiError::couponTooLow()),
                                                                       pack, std::nullopt, std::nullopt, 0, "x");
    EXPECT_EQ(nlohmann::json::parse(folder.readFile("response.json"))["http_status"], 0);
    EXPECT_EQ(nlohmann::json::parse(folder.readFile("placeholder_error.json"))["is_retryable"], false);
    EXPECT_EQ(captured.httpStatusCode, 402);
}

TEST(GeminiJobOutputsTest, ADownloadedVideoBecomesASizedItemAndItsFileIsRemoved) {
    tamsel::testing::TempDir folder;
    const fs::path video = folder / "download.mp4";
    tamsel::testing::writeTestVideo(video, {.width = 96, .height = 64});
    // Never written, so reading it must fail in the second half of the test.
    const fs::path missing = folder / "gone.mp4";
    platform::ManualClock clock;

    // 96 by 64 is 3:2, not the 16:9 passed as the ratio, so the expected width and height can only
    // come from the file itself.
    const auto items =
        resolveOutputs({clients::TemporaryVideoFile{video, "video/mp4"}}, clients::GeminiVideoRatio::r16x9, clock);
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().kind, Tolm::Kind::video);
    EXPECT_TRUE(items->front().dataRef.starts_with("data:video/mp4;base64,"));
    EXPECT_EQ(items->front().meta.at("width"), "96");
    EXPECT_EQ(items->front().meta.at("height"), "64");
    // The item holds the whole video in its data URL by now, so the download is no longer needed.
    EXPECT_FALSE(fs::exists(video));

    // The first output that cannot be read ends the job; later downloads are removed all the same.
    tamsel::testing::writeTestVideo(video);
    // The missing file comes first on purpose. A loop that simply returned at the first error
    // would leave the second download on disk, and the last check would catch it.
    const auto failed = resolveOutputs(
        {clients::TemporaryVideoFile{missing, "video/mp4"}, clients::TemporaryVideoFile{video, "video/mp4"}},
        clients::GeminiVideoRatio::r16x9, clock);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().errorCase(), LLMError::Case::unknown);
    EXPECT_FALSE(fs::exists(video));
}

using testing::Credential;

// Every test of this fixture runs twice, with the user's own key and with the other credential.
// Expected paths therefore go through routePrefix() and header checks through expectCredential(),
// so that one test body fits both.
class GeminiJobTest : public ::testing::TestWithParam<Credential> {
protected:
    void SetUp() override { platform::MainThread::initialize(); }

    std::string providerBase() const { return testing::geminiProviderBase(server); }
    std::string routePrefix() const { return testing::geminiRoutePrefix(GetParam()); }

    // Builds a new bundle on each call. It points at the fixture's clock and loader, so it must
    // not outlive the fixture. Without a credential the authorization stays unset, which is how a
    // job with no usable API is staged.
    GeminiJobServices services(bool withCredential = true) {
        GeminiJobServices services;
        if (withCredential) {
            services.authorization = testing::geminiAuthorization(server, GetParam(), kKey);
        }
        // The two ratios differ so that a mix-up shows: image requests must carry 4:5 and video
        // requests 9:16.
        services.settings = {clients::GeminiImageRatio::r4x5, clients::GeminiVideoRatio::r9x16};
        // The pictures of pack() are marker bytes and not images that could be decoded. The tests
        // expect exactly these bytes in the request, so the conversion chosen here has to let them
        // through unchanged.
        services.imageParts = jobs::imagePartConversion(false);
        services.interactor = {providerBase(), &clock, &loader};
        return services;
    }

    // A test that never calls this runs with high fidelity off, since an absent setting counts as
    // off. The result is dropped because a value that was not stored shows up as the wrong model
    // in the request.
    void setHiFi(bool on) { (void)userDefaults.set(jobs::kHighFidelityModeEnabledKey, on); }

    // A job folder holding a prompt and `images` red pictures.
    records::RuckPack pack(std::string_view prompt, int images = 0) {
        // The prompt takes number 01, so picture i gets i + 2: the first is in_02.png with the
        // bytes "\x89PNG-0", the second in_03.png ending in 1. The index in the bytes lets a test
        // tell which picture went into which field. The names keep two digits for up to eight
        // pictures.
        records::RuckPack pack;
        pack.dir = folder / "RUCK";
        pack.inputs.push_back({.file = folder.writeFile("RUCK/inputs/in_01.txt", prompt), .kind = "text"});
        for (int i = 0; i < images; ++i) {
            const std::string name = "RUCK/inputs/in_0" + std::to_string(i + 2) + ".png";
            pack.inputs.push_back({.file = folder.writeFile(name, "\x89PNG-" + std::to_string(i)), .kind = "image"});
        }
        return pack;
    }

    std::expected<std::vector<RuckResult>, LLMError> run(const records::RuckPack& pack, const Ruck& ruck,
                                                         const GeminiJobServices& services, std::stop_token stop = {}) {
        // The direct way in: services and notifier are passed along, so the executor's own source
        // is not used and the error is an LLMError. Tests that need a coordinator or a manifest
        // call the executor themselves.
        return executor.execute(pack, ruck, notifier, services, std::move(stop));
    }

    // Where the job keeps an output.
    fs::path outputFile(std::string_view prefix, const Ruck& ruck, std::string_view extension) const {
        // Uses the naming function of the pack, so the tests pin down folder, prefix and extension
        // but not the way the id is written into the name.
        return folder / "RUCK" / "outputs" / records::RuckPack::outputFileName(prefix, ruck.id, extension);
    }

    // The status texts sent so far, in order.
    std::vector<std::string> statusTexts() {
        // Drains the stream: a second call returns only what was sent since the first. Tests that
        // loop over cases rely on this to count the events of one case alone. The result may be
        // empty, so back() on it is valid only after a job that sent something.
        std::vector<std::string> texts;
        while (auto event = events.tryNext()) {
            // The message is copied before the event is moved into sent; the other way round the
            // text would be read from a moved-from event.
            texts.push_back(event->message);
            sent.push_back(std::move(*event));
        }
        return texts;
    }

    // Checks the absence of the other header as well, since a request carrying both would give one
    // credential away along with the other.
    void expectCredential(const RecordedRequest& request) const {
        if (GetParam() == Credential::userKey) {
            EXPECT_EQ(request.header("x-goog-api-key"), std::string(kKey));
            EXPECT_FALSE(request.header("Authorization").has_value());
        } else {
            EXPECT_FALSE(request.header("x-goog-api-key").has_value());
            EXPECT_EQ(request.header("Authorization"), testing::vantapassBearer());
        }
    }

    // The order of these members matters, as each may use only those above it. The settings store
    // needs the folder, the executor the store, and the stream the notifier. They are destroyed in
    // reverse, so the log capture stays in place until all the others are gone.
    const platform::LogCapture logs;
    FakeHttpServer server;
    platform::ManualClock clock;
    accounts::ServiceLoader loader = accounts::testing::directLoader();
    tamsel::testing::TempDir folder;
    platform::SettingsStore userDefaults{folder / "settings.json"};
    // The source is called when a job asks for it and builds the services then. It serves the
    // calls that go through a coordinator, while run() brings its own.
    GeminiRuckExecutor executor{userDefaults,
                                [this](std::stop_token) -> std::optional<GeminiJobServices> { return services(); }};
    records::GenerationStatusNotifier notifier;
    // Subscribed while the fixture is built, before a test can start a job, so the first status
    // text is not missed.
    platform::Broadcast<records::GenerationStatusEvent>::Stream events = notifier.statusEvents().subscribe();
    std::vector<records::GenerationStatusEvent> sent;
};

TEST_P(GeminiJobTest, ATextJobRunsToOneTextResult) {
    server.answer(Route::exact("POST", routePrefix() + "models/gemini-2.5-flash:generateContent"),
                  Answer::rawJson(200, R"({"candidates":[{"content":{"parts":[{"text":"Once upon a time"}]},)"
                                       R"("finishReason":"STOP"}]})"));
    const Ruck ruck = job(Ruck::OutputKind::text);
    const auto results = run(pack("Tell a story"), ruck, services());
    ASSERT_TRUE(results.has_value()) << results.error().message();

    ASSERT_EQ(results->size(), 1u);
    const RuckResult& result = results->front();
    EXPECT_EQ(result.tolm.kind, Tolm::Kind::text);
    EXPECT_EQ(result.tolm.dataRef, "Once upon a time");
    EXPECT_EQ(result.file, outputFile("out_txt_", ruck, ".txt"));
    EXPECT_EQ(platform::readFile(result.file), "Once upon a time");
    // The result itself does not describe the HTTP exchange. Endpoint, method and request hold
    // these fixed fillers although a real POST was made, as the request check further down shows.
    EXPECT_EQ(result.endpoint, "/");
    EXPECT_EQ(result.method, "");
    EXPECT_EQ(result.request, nlohmann::json::object());
    // True as soon as one of the optionals is set, so the check asks for all four to be empty.
    EXPECT_FALSE(result.response || result.extractedFrom || result.promptText || result.responseText);

    // The whole sequence is compared, so an added completion text would fail here too. The job
    // reports its progress only up to the generating step.
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"Connecting to gemini...", "Preparing text generation...",
                                                       "Generating text using Gemini 2.5 Flash..."}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].json()["contents"][0]["parts"][0]["text"], "Tell a story");
    expectCredential(requests[0]);
}

TEST_P(GeminiJobTest, AnImageJobWithHighFidelityGivesEveryImageInOrder) {
    setHiFi(true);
    server.answer(Route::exact("POST", routePrefix() + "models/gemini-3-pro-image-preview:generateContent"),
                  Answer::rawJson(200, R"({"candidates":[{"content":{"parts":[)"
                                       R"({"inlineData":{"mimeType":"image/png","data":"AAE="}},)"
                                       R"({"inlineData":{"mimeType":"image/png","data":"AAI="}},)"
                                       R"({"inlineData":{"mimeType":"image/png","data":"AAM="}}]}}]})"));
    const Ruck ruck = job(Ruck::OutputKind::image);
    const auto results = run(pack("A fox in snow", 1), ruck, services());
    ASSERT_TRUE(results.has_value()) << results.error().message();

    ASSERT_EQ(results->size(), 3u);
    const std::vector<std::string> expected = {
        "data:image/png;base64,AAE=", "data:image/png;base64,AAI=", "data:image/png;base64,AAM="};
    // The first file has no number and counting starts at 2 with the second, so three images give
    // ".png", "_2.png" and "_3.png". The suffix is handed to outputFile() as if it were part of
    // the extension.
    const std::vector<std::string> names = {".png", "_2.png", "_3.png"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*results)[i].tolm.dataRef, expected[i]);
        EXPECT_EQ((*results)[i].endpoint, "/");
        EXPECT_EQ((*results)[i].file, outputFile("out_img_", ruck, names[i]));
        // Image i decodes to a zero byte followed by i + 1, so the check proves both order and
        // content. The string is built from a list of characters because a literal passed as a C
        // string would end at the zero.
        EXPECT_EQ(platform::readFile((*results)[i].file), std::string({'\0', static_cast<char>(i + 1)}));
    }
    const auto texts = statusTexts();
    EXPECT_EQ(texts.back(), "Generating image using Nano Banana Pro...") << "the job's end is the frame's to report";

    const auto body = server.requests().at(0).json();
    // The value comes from the image ratio set in services(), not from the job's parameters.
    EXPECT_EQ(body["generationConfig"]["imageConfig"]["aspectRatio"], "4:5");
    EXPECT_EQ(body["contents"][0]["parts"][1]["inline_data"]["data"], platform::base64Encode(std::string("\x89PNG-0")));
    // The image is encoded while the body is sent; the bytes sent are those of the whole text.
    tamsel::testing::expectGoldenBody(server.requests().at(0).body, "app.gemini-3-pro-image-preview.generate-content");
}

// The toggle may move while the job is prepared: the job runs on the model its click chose.
TEST_P(GeminiJobTest, AJobRunsAtTheResolutionOfItsClickWhateverTheSettingSaysSince) {
    // Both models are given the same good answer. A wrong choice then succeeds too and is caught
    // by the request path below, which names the model that was really called.
    const std::string picture = R"({"candidates":[{"content":{"parts":[)"
                                R"({"inlineData":{"mimeType":"image/png","data":"AAE="}}]}}]})";
    server.answer(Route::exact("POST", routePrefix() + "models/gemini-3-pro-image-preview:generateContent"),
                  Answer::rawJson(200, picture));
    server.answer(Route::exact("POST", routePrefix() + "models/gemini-2.5-flash-image:generateContent"),
                  Answer::rawJson(200, picture));
    struct Case {
        std::optional<bool> clicked;
        bool settingNow;
        std::string_view model;
    };
    // In the first two rows the setting contradicts the click, so the path shows which of them
    // won. The last two leave the click out and must follow the setting both ways.
    const Case cases[] = {
        {false, true, "gemini-2.5-flash-image"},
        {true, false, "gemini-3-pro-image-preview"},
        // A job no click asked for reads the setting.
        {std::nullopt, true, "gemini-3-pro-image-preview"},
        {std::nullopt, false, "gemini-2.5-flash-image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.clicked ? " clicked" : " not clicked"));
        // Only the recorded requests are dropped and the answers stay registered, so requests[0]
        // below belongs to this case.
        server.clearRequests();
        setHiFi(c.settingNow);
        Ruck ruck = job(Ruck::OutputKind::image);
        ruck.highFidelity = c.clicked;
        const auto results = run(pack("A fox in snow", 1), ruck, services());
        ASSERT_TRUE(results.has_value()) << results.error().message();
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, routePrefix() + "models/" + std::string(c.model) + ":generateContent");
    }
}

// A busy or throttled service is worth another try, as it is for every provider; a refusal is not.
TEST_P(GeminiJobTest, AFailureKeepsTheServicesStatusAndItsTextDecidesNothing) {
    const workspace::Workspace workspace{folder / "Workspace"};
    const Tolm prompt = promptItem("Write a haiku");
    struct Case {
        int status;
        std::string_view message;
        bool retryable;
    };
    // The retry verdict must follow the status: 429, 500 and 503 can be tried again and 400
    // cannot. The wording is passed on to the user but must not sway the verdict.
    const Case cases[] = {
        {503, "The model is overloaded. Please try again later.", true},
        {429, "Resource has been exhausted.", true},
        {500, "Internal error encountered.", true},
        {400, "API key not valid.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The same route is answered anew in each turn, and the answer registered last has to be
        // the one served.
        server.answer(Route::exact("POST", routePrefix() + "models/gemini-2.5-flash:generateContent"),
                      Answer::json(c.status, {{"error", {{"code", c.status}, {"message", c.message}}}}));
        // A coordinator for each case, so that the last event is sure to come from this job.
        jobs::testing::FakeCoordinator coordinator;
        const Ruck ruck = job(Ruck::OutputKind::text);
        const auto failed = executor.run(ruck, {prompt}, workspace, true, {}, coordinator, {}, {}, clock);
        ASSERT_FALSE(failed.has_value());
        const auto events = coordinator.events();
        ASSERT_FALSE(events.empty());
        // Gives null when the last event is of another kind, hence the check before its error is
        // read.
        const auto* failure = events.back().event.get<GenerationEvent::GenerationFailed>();
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->error.httpStatus(), c.status);
        EXPECT_EQ(failure->error.isRetryable(), c.retryable);
        EXPECT_EQ(events.back().message, "An unknown error occurred: Gemini API error (" + std::to_string(c.status) +
                                             "): " + std::string(c.message));
        // The failure must reach the folder as well as the canvas: the manifest is looked up by
        // the interaction id and has to hold the same status as the event.
        const auto recorded = records::loadInteractionManifest(*ruck.interactionId, workspace.interactionsFolder());
        ASSERT_TRUE(recorded.has_value());
        EXPECT_EQ(recorded->httpStatus, c.status);
    }
}

TEST_P(GeminiJobTest, ATransitionVideoIsPolledOnTheClockAndDownloaded) {
    const fs::path video = folder / "served.mp4";
    tamsel::testing::writeTestVideo(video, {.width = 72, .height = 128});
    const std::string operation(kVeoOperation);
    server.answer(Route::exact("POST", routePrefix() + "models/veo-3.1-fast-generate-preview:predictLongRunning"),
                  Answer::json(200, {{"name", operation}}));
    // The uri starts with the provider's base whichever credential is in use, while the download
    // route below carries the prefix of the credential. The job has to fetch the file by the way
    // its credential allows.
    const nlohmann::json done = {
        {"name", operation},
        {"done", true},
        {"response",
         {{"generateVideoResponse",
           {{"generatedSamples", {{{"video", {{"uri", providerBase() + "files/v7:download?alt=media"}}}}}}}}}}};
    // The first poll has no "done" and means the video is still being made; the second brings the
    // finished response. The job must therefore wait once between the two.
    server.answerSequence(Route::exact("GET", routePrefix() + operation),
                          {Answer::json(200, {{"name", operation}}), Answer::json(200, done)});
    // The route leaves out the query that the uri carries, as the match is on the path alone.
    server.answer(Route::exact("GET", routePrefix() + "files/v7:download"),
                  Answer::text(200, folder.readFile("served.mp4"), "video/mp4"));

    const auto jobServices = services();
    const Ruck ruck = job(Ruck::OutputKind::video, kDualImage);
    // The job blocks until its video is done, and the manual clock moves only when told to. It
    // therefore runs on a second thread while the test's own thread drives the clock.
    auto running = std::async(std::launch::async, [&] { return run(pack("Morph", 2), ruck, jobServices); });
    // The status check waits on the clock, beside the job's elapsed-time timer.
    ASSERT_TRUE(server.waitForRequests(2, 10s));
    // The two requests awaited above are the start and the first poll, which needs no wait.
    // Advancing the clock before the job sleeps on it could leave the job waiting for a time that
    // has already passed, so the sleepers are awaited first.
    ASSERT_TRUE(clock.waitForSleepers(2));
    clock.advance(10s);
    const auto results = running.get();
    ASSERT_TRUE(results.has_value()) << results.error().message();

    ASSERT_EQ(results->size(), 1u);
    const Tolm& item = results->front().tolm;
    EXPECT_EQ(item.kind, Tolm::Kind::video);
    EXPECT_EQ(item.dataRef, platform::makeDataURL("video/mp4", folder.readFile("served.mp4")));
    EXPECT_EQ(item.meta.at("width"), "72");
    EXPECT_EQ(item.meta.at("height"), "128");
    EXPECT_EQ(results->front().file, outputFile("out_vid_", ruck, ".mp4"));
    // The kept output must be byte for byte what the server sent, so the download is neither
    // converted nor cut short.
    EXPECT_EQ(platform::readFile(results->front().file), folder.readFile("served.mp4"));
    const auto texts = statusTexts();
    EXPECT_EQ(texts.at(1), "Preparing video generation...");
    EXPECT_EQ(texts.back(), "Generating video using Veo 3.1 Fast...");

    const auto requests = server.requests();
    // One start, two polls and one download. A different count means the job polled too often or
    // fetched the file more than once.
    ASSERT_EQ(requests.size(), 4u);
    const auto instance = requests[0].json()["instances"][0];
    EXPECT_EQ(instance["prompt"], "Morph");
    // The pictures end in 0 and 1 in the order of the pack, which shows that the first becomes the
    // opening frame and the second the closing one.
    EXPECT_EQ(instance["image"]["bytesBase64Encoded"], platform::base64Encode(std::string("\x89PNG-0")));
    EXPECT_EQ(instance["lastFrame"]["bytesBase64Encoded"], platform::base64Encode(std::string("\x89PNG-1")));
    EXPECT_EQ(requests[0].json()["parameters"]["aspectRatio"], "9:16");
    tamsel::testing::expectGoldenBody(requests[0].body, "app.veo-3.1-fast-generate-preview.first-and-last-frame");
    // Polls and the download need the credential as much as the start does, so all four requests
    // are checked.
    for (const RecordedRequest& request : requests) {
        expectCredential(request);
    }
}

TEST_P(GeminiJobTest, ACancelledVideoJobStopsAtOnce) {
    const std::string operation(kVeoOperation);
    server.answer(Route::prefix("POST", routePrefix()), Answer::json(200, {{"name", operation}}));
    // The operation never reports that it is done, so the job can only end by being stopped.
    server.answer(Route::exact("GET", routePrefix() + operation), Answer::json(200, {{"name", operation}}));

    std::stop_source stop;
    const auto jobServices = services();
    auto running = std::async(std::launch::async, [&] {
        return run(pack("Morph", 2), job(Ruck::OutputKind::video, kDualImage), jobServices, stop.get_token());
    });
    ASSERT_TRUE(server.waitForRequests(2, 10s));
    // Ensures that the stop arrives while the job sleeps between polls, the point where a missing
    // wake-up would show.
    ASSERT_TRUE(clock.waitForSleepers(2));
    stop.request_stop();
    // The limit is in real time. The manual clock is never advanced in this test, so a sleep that
    // ignored the stop would not end and the wait would run out.
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    const auto results = running.get();
    ASSERT_FALSE(results.has_value());
    EXPECT_EQ(results.error(), LLMError::unknown("Generation cancelled"));
    // Still the start and one poll: no further status check is sent after the stop.
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_NE(statusTexts().back(), "Video generation complete");

    // Run as the frame runs it, the stopped job ends as cancelled.
    server.clearRequests();
    // A stop source cannot be reset once a stop was requested, so the second run needs its own.
    std::stop_source again;
    jobs::testing::FakeCoordinator coordinator;
    const records::RuckPack morph = pack("Morph", 2);
    const Ruck ruck = job(Ruck::OutputKind::video, kDualImage);
    auto framed =
        std::async(std::launch::async, [&] { return executor.execute(morph, ruck, coordinator, again.get_token()); });
    ASSERT_TRUE(server.waitForRequests(2, 10s));
    ASSERT_TRUE(clock.waitForSleepers(2));
    again.request_stop();
    ASSERT_EQ(framed.wait_for(10s), std::future_status::ready);
    const auto outcome = framed.get();
    ASSERT_FALSE(outcome.has_value());
    // The same stop has two forms. Called directly, the job ends with an LLMError that says it was
    // cancelled; through the coordinator it ends as Cancelled, so callers can tell it from a
    // failure.
    EXPECT_TRUE(std::holds_alternative<platform::Cancelled>(outcome.error()));
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_P(GeminiJobTest, TheApplicationsConversionSendsTheBytesThePackReadThoughTheFileIsGoneSince) {
    server.answer(Route::exact("POST", routePrefix() + "models/gemini-2.5-flash-image:generateContent"),
                  Answer::rawJson(200, R"({"candidates":[{"content":{"parts":[)"
                                       R"({"inlineData":{"mimeType":"image/png","data":"AAE="}}]}}]})"));
    const Ruck ruck = job(Ruck::OutputKind::image);
    const std::string picture = "\x89PNG-as-read";
    Tolm prompt;
    prompt.kind = Tolm::Kind::text;
    prompt.dataRef = "A fox in snow";
    Tolm image;
    image.kind = Tolm::Kind::image;
    image.dataRef = platform::makeDataURL("image/png", picture);
    // Building the pack turns the data URL into an input file and keeps what was read. The
    // picture's bytes are unlike those of pack(), so they cannot come from another fixture file.
    const auto built = records::RuckPack::build(ruck, {prompt, image}, folder / "Workspace", {});
    ASSERT_TRUE(built.has_value()) << built.error().message();
    // With the files gone, a conversion that opened the path again would fail, so a correct
    // request proves that the bytes held by the pack were used.
    for (const records::RuckPack::Input& input : built->inputs) fs::remove(input.file);

    // A source that names no conversion, as the application's does.
    GeminiJobServices given = services();
    // With no conversion given, the executor has to supply its own, and it is that one this test
    // covers.
    given.imageParts = nullptr;
    // The source refers to the local services above and copies them on each call, so they have to
    // outlive this executor.
    GeminiRuckExecutor application{userDefaults,
                                   [&](std::stop_token) -> std::optional<GeminiJobServices> { return given; }};
    jobs::testing::FakeCoordinator coordinator;
    const auto results = application.execute(*built, ruck, coordinator, {});
    ASSERT_TRUE(results.has_value());
    const auto body = server.requests().at(0).json();
    EXPECT_EQ(body["contents"][0]["parts"][0]["text"], "A fox in snow");
    EXPECT_EQ(body["contents"][0]["parts"][1]["inline_data"]["data"], platform::base64Encode(picture));
}

TEST_P(GeminiJobTest, AnAnswerHeldBackByTheServiceEndsTheJobWithItsOwnMessage) {
    struct Case {
        std::string_view name;
        Ruck ruck;
        std::string path;
        nlohmann::json answer;
        std::string_view message;
    };
    const std::string operation(kVeoOperation);
    // The block reaches the job in two shapes: as prompt feedback instead of candidates, and as a
    // finished operation whose videos were filtered. The second is already done in the answer to
    // the start, so no poll follows and the clock need not move.
    const Case cases[] = {
        {"blocked prompt", job(Ruck::OutputKind::image), "models/gemini-2.5-flash-image:generateContent",
         nlohmann::json::parse(
             R"({"promptFeedback":{"blockReason":"SAFETY","blockReasonMessage":"The prompt is not allowed."}})"),
         "The prompt is not allowed."},
        {"filtered video", job(Ruck::OutputKind::video, kDualImage),
         "models/veo-3.1-fast-generate-preview:predictLongRunning",
         nlohmann::json::parse(
             R"({"name":")" + operation +
             R"(","done":true,"response":{"generateVideoResponse":{"raiMediaFilteredCount":1,)"
             R"("raiMediaFilteredReasons":["The video could not be made: it shows a real person."]}}})"),
         "The video could not be made: it shows a real person."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer(Route::exact("POST", routePrefix() + c.path), Answer::json(200, c.answer));
        const auto results = run(pack("a person"), c.ruck, services());
        ASSERT_FALSE(results.has_value());
        EXPECT_EQ(results.error().errorCase(), LLMError::Case::unknown);
        // Searched for and not compared, because the error puts words of its own around the
        // service's message.
        EXPECT_NE(results.error().message().find(c.message), std::string::npos) << results.error().message();
        // Connecting, preparing and generating were announced, so the job got as far as its
        // request, and nothing was sent after the refusal. The stream is drained on each turn,
        // which keeps the count to one case.
        EXPECT_EQ(statusTexts().size(), 3u);
    }
}

TEST_P(GeminiJobTest, AnAnswerWithoutOutputEndsTheJobAsAFailureOnTheCanvasAndInItsFolder) {
    struct Case {
        std::string_view name;
        std::string answer;
        std::string_view message;
    };
    // A missing candidate list is an answer that cannot be parsed, while an empty one is a valid
    // answer without output. A block or finish reason, where there is one, takes the place of the
    // general message, so the third row differs from the second only by its feedback.
    const Case cases[] = {
        {"no candidates", "{}", "Could not parse response from Gemini"},
        {"an empty candidate list", R"({"candidates":[]})", "No data received: Gemini returned no output"},
        {"an empty candidate list with the block reason",
         R"({"candidates":[],"promptFeedback":{"blockReason":"PROHIBITED_CONTENT"}})",
         "Gemini blocked the prompt (PROHIBITED_CONTENT)"},
        {"a candidate with no parts", R"({"candidates":[{"content":{"parts":[]},"finishReason":"STOP"}]})",
         "No data received: Gemini returned no output"},
        {"a candidate ended for its finish reason", R"({"candidates":[{"finishReason":"IMAGE_SAFETY"}]})",
         "Gemini ended without a result (IMAGE_SAFETY)"},
    };
    const workspace::Workspace workspace{folder / "Workspace"};
    const Tolm prompt = promptItem("Say nothing");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer(Route::exact("POST", routePrefix() + "models/gemini-2.5-flash:generateContent"),
                      Answer::rawJson(200, c.answer));
        jobs::testing::FakeCoordinator coordinator;
        const Ruck ruck = job(Ruck::OutputKind::text);
        const auto items = executor.run(ruck, {prompt}, workspace, true, {}, coordinator, {}, {}, clock);
        ASSERT_FALSE(items.has_value());
        const auto manifest = records::loadInteractionManifest(*ruck.interactionId, workspace.interactionsFolder());
        ASSERT_TRUE(manifest.has_value());
        EXPECT_EQ(manifest->status, "error");
        // A failed job must not list outputs, or a reader of the manifest would look for files
        // that were never written.
        EXPECT_TRUE(manifest->outputs.empty());
        ASSERT_TRUE(manifest->error.has_value());
        EXPECT_NE(manifest->error->find(c.message), std::string::npos) << *manifest->error;
        const auto events = coordinator.events();
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(events.back().event.is<GenerationEvent::GenerationFailed>());
        EXPECT_NE(events.back().message.find(c.message), std::string::npos) << events.back().message;
    }
}

TEST_P(GeminiJobTest, JobsThatCannotStartFailBeforeAnyRequest) {
    // A copy of its own is needed because job() always sets an interaction id.
    Ruck withoutInteraction = job(Ruck::OutputKind::text);
    withoutInteraction.interactionId.reset();
    struct Case {
        std::string_view name;
        Ruck ruck;
        bool credential;
        LLMError error;
        std::size_t statusEvents;
    };
    // The count of status events shows how far each job came. A missing interaction id and an
    // impossible output are found before anything is announced, giving 0. The missing credential
    // is noticed only after the step was chosen and its three texts were sent.
    const Case cases[] = {
        {"no interaction", withoutInteraction, true, LLMError::unknown("Missing interaction ID"), 0},
        {"no credential", job(Ruck::OutputKind::text), false, LLMError::unknown("No API available for step"), 3},
        {"audio", job(Ruck::OutputKind::audio), true,
         LLMError::promptPreparationFailed("Cannot produce output audio with Gemini"), 0},
        {"video from references without high fidelity", job(Ruck::OutputKind::video), true,
         LLMError::promptPreparationFailed("Video with references is only available when HiFi is enabled"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto results = run(pack("anything", 1), c.ruck, services(c.credential));
        ASSERT_FALSE(results.has_value());
        EXPECT_EQ(results.error(), c.error);
        EXPECT_EQ(statusTexts().size(), c.statusEvents);
    }
    // Counted over all cases together. No answer is registered in this test, so even a request
    // that failed would show up here.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_P(GeminiJobTest, InItsFrameAJobLeavesItsManifestAndAFailureReachesTheCanvasInTheServicesWords) {
    // The answers are used up in order: the first job gets the haiku and the second the refusal,
    // so the two jobs below must not be swapped.
    server.answerSequence(
        Route::exact("POST", routePrefix() + "models/gemini-2.5-flash:generateContent"),
        {Answer::rawJson(200, R"({"candidates":[{"content":{"parts":[{"text":"A haiku"}]},"finishReason":"STOP"}]})"),
         Answer::rawJson(200, R"({"candidates":[{"finishReason":"SAFETY",)"
                              R"("finishMessage":"The answer was withheld for safety."}]})")});
    const workspace::Workspace workspace{folder / "Workspace"};
    const Tolm prompt = promptItem("Write a haiku");
    // Shared by both jobs, so the events pile up. The last one is the second job's failure only
    // because that job runs last.
    jobs::testing::FakeCoordinator coordinator;

    const Ruck done = job(Ruck::OutputKind::text);
    const auto items = executor.run(done, {prompt}, workspace, true, {}, coordinator, {}, {}, clock);
    ASSERT_TRUE(items.has_value()) << failureDescription(items.error());
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().dataRef, "A haiku");
    const auto succeeded = records::loadInteractionManifest(*done.interactionId, workspace.interactionsFolder());
    ASSERT_TRUE(succeeded.has_value());
    EXPECT_EQ(succeeded->status, "success");
    ASSERT_EQ(succeeded->outputs.size(), 1u);
    const std::string name = records::RuckPack::outputFileName("out_txt_", done.id, ".txt");
    // The manifest names the file relative to the folder of its interaction, so the folder can
    // move as a whole. The check that follows builds the full path from "RUCK_" and the
    // interaction id and reads the same file.
    EXPECT_EQ(succeeded->outputs[0].file, "outputs/" + name);
    EXPECT_EQ(
        platform::readFile(workspace.interactionsFolder() / ("RUCK_" + done.interactionId->text()) / "outputs" / name),
        "A haiku");

    // A new job with a new interaction id, so its manifest lies beside the first one and does not
    // replace it.
    const Ruck refused = job(Ruck::OutputKind::text);
    const auto failed = executor.run(refused, {prompt}, workspace, true, {}, coordinator, {}, {}, clock);
    ASSERT_FALSE(failed.has_value());
    const auto recorded = records::loadInteractionManifest(*refused.interactionId, workspace.interactionsFolder());
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->status, "error");
    ASSERT_TRUE(recorded->error.has_value());
    EXPECT_NE(recorded->error->find("The answer was withheld for safety."), std::string::npos) << *recorded->error;
    const auto events = coordinator.events();
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().event.is<GenerationEvent::GenerationFailed>());
    EXPECT_NE(events.back().message.find("The answer was withheld for safety."), std::string::npos)
        << events.back().message;
}

// The lambda names the two runs, so a failure reads as ending in /UserKey or /Vantapass instead of
// a bare index. GoogleTest requires these names to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Credentials, GeminiJobTest, ::testing::Values(Credential::userKey, Credential::vantapass),
                         [](const auto& info) { return info.param == Credential::userKey ? "UserKey" : "Vantapass"; });

}  // namespace
}  // namespace tamsel::clients
