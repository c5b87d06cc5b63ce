/*
 * Drives OpenAIRuckExecutor against a fake HTTP server. Some tests call run() with the selected
 * items and a workspace and then read the recorded pack folder, others call execute() on a pack
 * they build themselves. The fixture supplies the server, the items, the coordinator and a flag
 * for credentials. A test scripts the server's answers and settles the items before it starts the
 * job, because the ruck copies the item ids and the job meets the answers while it runs. The
 * outcome is then read from the server's requests, the pack's files and the coordinator's
 * messages.
 */
#include "clients/openai_runway/openai_ruck_executor.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "accounts/service_test_support.hpp"
#include "clients/provider_job_test_support.hpp"
#include "jobs/ruck_test_support.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/main_thread.hpp"
#include "records/interaction_manifest.hpp"
#include "support/fake_http_server.hpp"
#include "support/skipping_clock.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::clients {
namespace {

namespace fs = std::filesystem;
using jobs::APIExecutionError;
using jobs::failureDescription;
using jobs::testing::FakeCoordinator;
using jobs::testing::textItem;
using platform::Uuid;
using records::Ruck;
using records::RuckPack;
using records::Tolm;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::RecordedRequest;
using tamsel::testing::Route;
using testing::chatReply;
using testing::Credential;
using testing::soraJob;

// The first test searches the recorded request for this exact text, so it has to be a string that
// would not turn up in a record by chance.
constexpr std::string_view kKey = "sk-dispatch-key-0123456789";
// The escape \x89 ends at the P only because P is not a hex digit. A letter from a to f or a digit
// right behind a hex escape would be read as part of it.
const std::string kPNG = "\x89PNG\r\n\x1a\nimage";
const std::string kMP4 = "....ftypmp42 video";

// Members are built in the order they are declared, and workspace takes its path from temp, so
// temp has to stay above it. An executor made here keeps a pointer to the fixture and must not
// outlive it.
class OpenAIRuckExecutorTest : public ::testing::Test {
protected:
    // The member workspace only names a folder below temp, so the folder itself is made here
    // before a job is given the workspace.
    void SetUp() override {
        platform::MainThread::initialize();
        fs::create_directories(workspace.folderURL);
    }

    // Wraps the fixture in two nested callbacks: the outer one makes the job environment, the
    // inner one the interactor. Both copy route, since the parameter is gone by the time the job
    // calls them, and reach the server, loader and clock through this.
    OpenAIRuckExecutor executor(Credential route) {
        return OpenAIRuckExecutor([this, route](std::stop_token) {
            return testing::openAIJobEnvironment(
                [this, route]() -> std::optional<clients::OpenAIAPIInteractor> {
                    // The flag is read when an interactor is asked for, not when executor() is
                    // called, so a test can clear it at any point before the job gets that far. An
                    // empty optional is how the job learns that there is no credential.
                    if (!credentials) return std::nullopt;
                    return testing::openAIInteractor(server, route, kKey, loader, temp.path());
                },
                clock);
        });
    }

    // The id is fixed because output names are built from its first eight digits in lower case,
    // which gives out_openai_abcdef12. The interaction id is random, so each pass of a loop gets a
    // pack folder of its own.
    Ruck makeRuck(Ruck::OutputKind kind) const {
        Ruck ruck;
        ruck.id = *Uuid::parse("ABCDEF12-5717-4562-B3FC-2C963F66AFA6");
        ruck.interactionId = Uuid::random();
        ruck.provider = Ruck::Provider::openAI;
        ruck.outputKind = kind;
        // The ids are copied now. A test that replaces inputs must do so before it calls makeRuck,
        // or the ruck would name other items than the ones run() receives.
        for (const Tolm& item : inputs) ruck.inputTolmIDs.push_back(item.id);
        ruck.parametersJSON = "{}";
        return ruck;
    }

    // Repeats the folder name that run() gives a pack, so the two must agree. The ruck must have
    // an interaction id, as the optional is dereferenced unchecked.
    fs::path packDir(const Ruck& ruck) const {
        return workspace.interactionsFolder() / ("RUCK_" + ruck.interactionId->text());
    }
    // An unreadable file yields "<missing>" instead of an error. A check that some text is absent
    // would pass on that too, so pair it with a check for text that must be there.
    std::string file(const Ruck& ruck, std::string_view name) const {
        return platform::readFile(packDir(ruck) / name).value_or("<missing>");
    }
    // The coordinator lives as long as the fixture and is not cleared between the cases of a loop,
    // so the list also holds the messages of earlier cases. Only the last entry surely belongs to
    // the latest job.
    std::vector<std::string> statusTexts() const {
        std::vector<std::string> texts;
        for (const auto& event : coordinator.events()) texts.push_back(event.message);
        return texts;
    }
    // Scripts the answers for text, image and video at once, so a caller need not know which kind
    // will run. The prefix is the part before the endpoint, such as "/v1" with a user's key.
    void scriptAll(const std::string& prefix) {
        server.answer("POST", prefix + "/chat/completions", Answer::json(200, chatReply("A kite.")));
        // The extra pair of braces makes "data" an array that holds one object. With one level
        // fewer the JSON library would build a plain object there.
        server.answer("POST", prefix + "/images/generations",
                      Answer::json(200, {{"data", {{{"b64_json", platform::base64Encode(std::string_view(kPNG))}}}}}));
        // The first check says in_progress and the second completed, so a video job has to poll
        // twice before it may download.
        server.answerSequence(Route::exact("GET", prefix + "/videos/video_1"),
                              {Answer::json(200, soraJob("in_progress")), Answer::json(200, soraJob("completed"))});
        server.answer("POST", prefix + "/videos", Answer::json(200, soraJob("queued")));
        server.answer("GET", prefix + "/videos/video_1/content", Answer::text(200, kMP4, "video/mp4"));
    }

    FakeHttpServer server;
    tamsel::testing::TempDir temp;
    accounts::ServiceLoader loader = accounts::testing::directLoader();
    workspace::Workspace workspace{temp.path() / "workspace"};
    // The default selection is a single text item, which is enough for each of the three kinds to
    // run.
    std::vector<Tolm> inputs{textItem("a red kite")};
    FakeCoordinator coordinator;
    tamsel::testing::SkippingClock clock;
    bool credentials = true;
};

// Each kind runs once with the user's key and once through the proxy. The video case with a key,
// for example, must post once to the videos endpoint, send no model header and leave
// out_openai_vid_abcdef12.mp4 in its outputs folder.
TEST_F(OpenAIRuckExecutorTest, EveryKindRunsEndToEndOnBothCredentialRoutes) {
    struct Case {
        Ruck::OutputKind kind;
        Credential route;
        std::string endpoint;
        std::string model;
        Tolm::Kind produced;
        std::string output;
    };
    const Case cases[] = {
        {Ruck::OutputKind::text, Credential::userKey, "/chat/completions", "gpt-4o", Tolm::Kind::text,
         "out_openai_abcdef12.txt"},
        {Ruck::OutputKind::text, Credential::vantapass, "/chat/completions", "gpt-4o", Tolm::Kind::text,
         "out_openai_abcdef12.txt"},
        {Ruck::OutputKind::image, Credential::userKey, "/images/generations", "gpt-image-1", Tolm::Kind::image,
         "out_openai_abcdef12.png"},
        {Ruck::OutputKind::image, Credential::vantapass, "/images/generations", "gpt-image-1", Tolm::Kind::image,
         "out_openai_abcdef12.png"},
        {Ruck::OutputKind::video, Credential::userKey, "/videos", "sora-2", Tolm::Kind::video,
         "out_openai_vid_abcdef12.mp4"},
        {Ruck::OutputKind::video, Credential::vantapass, "/videos", "sora-2", Tolm::Kind::video,
         "out_openai_vid_abcdef12.mp4"},
    };
    for (const Case& c : cases) {
        const bool proxied = c.route == Credential::vantapass;
        SCOPED_TRACE(std::string(platform::rawValue(c.kind)) + (proxied ? " through the proxy" : " with a key"));
        const std::string prefix = testing::openAIRoutePrefix(c.route);
        server.clearRequests();
        scriptAll(prefix);
        const Ruck ruck = makeRuck(c.kind);
        auto job = executor(c.route);
        const auto items = job.run(ruck, inputs, workspace, true, {}, coordinator, {}, {}, clock);
        ASSERT_TRUE(items.has_value()) << failureDescription(items.error());
        ASSERT_EQ(items->size(), 1u);
        EXPECT_EQ(items->front().kind, c.produced);

        const auto sent = server.requestsTo("POST", prefix + c.endpoint);
        ASSERT_EQ(sent.size(), 1u);
        // The model header belongs to the proxy route: "gpt-4o" is expected there for text, and no
        // header at all when the user's own key is used.
        EXPECT_EQ(sent[0].header("x-tamsel-model"), proxied ? std::optional(c.model) : std::nullopt);
        EXPECT_EQ(sent[0].header("Authorization").value_or("").starts_with("Bearer "), true);

        const auto manifest = records::loadInteractionManifest(*ruck.interactionId, workspace.interactionsFolder());
        ASSERT_TRUE(manifest.has_value());
        EXPECT_EQ(manifest->status, "success");
        // The manifest stores the endpoint without its leading slash, so "/images/generations" is
        // compared as "images/generations".
        EXPECT_EQ(manifest->endpoint, c.endpoint.substr(1));
        // The frame keeps the request as JSON and drops the raw text once the job is recorded.
        const std::string request = file(ruck, "request.json");
        EXPECT_NE(request.find(c.model), std::string::npos) << request;
        // This means something only after the check above it, which proves that the file was read
        // and is not the "<missing>" text.
        EXPECT_EQ(request.find(kKey), std::string::npos);
        EXPECT_TRUE(fs::exists(packDir(ruck) / "outputs" / c.output));
        EXPECT_TRUE(statusTexts().back().find("complete") != std::string::npos) << statusTexts().back();
    }
}

// An edit's prompt travels as a form field, which carries any bytes: a prompt that is no UTF-8 was
// sent and paid for, and the job failed only when it recorded the request.
TEST_F(OpenAIRuckExecutorTest, AnEditWhosePromptIsNoUTF8SendsNothing) {
    // The generation endpoints are scripted along with the edit one, so a job that did send
    // something would get a good answer and fail the test by succeeding.
    scriptAll("/v1");
    server.answer("POST", "/v1/images/edits",
                  Answer::json(200, {{"data", {{{"b64_json", platform::base64Encode(std::string_view(kPNG))}}}}}));
    Tolm reference;
    reference.id = Uuid::random();
    reference.kind = Tolm::Kind::image;
    reference.dataRef = platform::makeDataURL("image/png", kPNG);
    // The two bytes after "a kite " begin a four-byte UTF-8 character that is cut off halfway,
    // which makes the text invalid. The image beside it is what turns the job into an edit.
    inputs = {textItem("a kite \xF0\x9F"), reference};
    const Ruck ruck = makeRuck(Ruck::OutputKind::image);
    auto job = executor(Credential::userKey);
    const auto items = job.run(ruck, inputs, workspace, true, {}, coordinator, {}, {}, clock);

    ASSERT_FALSE(items.has_value());
    EXPECT_EQ(failureDescription(items.error()), "Failed to prepare prompt: the prompt is not valid UTF-8 text");
    EXPECT_EQ(server.requestCount(), 0u);
    // The refusal comes before any request, yet run() still leaves a manifest behind, with the
    // status "error".
    const auto manifest = records::loadInteractionManifest(*ruck.interactionId, workspace.interactionsFolder());
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->status, "error");
}

TEST_F(OpenAIRuckExecutorTest, KindsWithoutAnOpenAIJobAreRefusedBeforeAnything) {
    for (const auto kind : {Ruck::OutputKind::audio, Ruck::OutputKind::composite}) {
        const Ruck ruck = makeRuck(kind);
        RuckPack pack;
        // The folder is named but not created, so finding it afterwards would show that the
        // executor wrote something before it refused.
        pack.dir = temp.path() / "untouched";
        const auto refused = executor(Credential::userKey).execute(pack, ruck, coordinator, {});
        ASSERT_FALSE(refused.has_value());
        const std::string refusal = "OpenAI executor can't handle " + std::string(platform::rawValue(kind));
        // Only the end of the message is compared, which leaves room for a general prefix in front
        // of the refusal.
        EXPECT_TRUE(failureDescription(refused.error()).ends_with(refusal)) << failureDescription(refused.error());
    }
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(coordinator.events().empty());
    EXPECT_FALSE(fs::exists(temp.path() / "untouched"));
}

TEST_F(OpenAIRuckExecutorTest, ATextJobRecordsTheExchangeAndItsOutput) {
    // A blank text and an image: the image is described, the records show the default prompt.
    scriptAll("/v1");
    const Ruck ruck = makeRuck(Ruck::OutputKind::text);
    auto job = executor(Credential::userKey);
    RuckPack pack;
    pack.dir = temp.path() / "pack";
    fs::create_directories(pack.dir / "inputs");
    // The text is wrapped in std::string so that both tuples have the same type as the one holding
    // kPNG; a braced list in a range loop needs elements of one type.
    for (const auto& [name, kind, content] :
         {std::tuple{"in_01.txt", "text", std::string("  \n ")}, std::tuple{"in_02.png", "image", kPNG}}) {
        ASSERT_TRUE(platform::writeFileAtomically(pack.dir / "inputs" / name, content).has_value());
        RuckPack::Input input;
        input.file = pack.dir / "inputs" / name;
        input.kind = kind;
        input.tolmId = Uuid::random();
        pack.inputs.push_back(input);
    }

    const auto results = job.execute(pack, ruck, coordinator, {});
    ASSERT_TRUE(results.has_value()) << failureDescription(results.error());
    ASSERT_EQ(results->size(), 1u);
    const records::RuckResult& result = results->front();
    EXPECT_EQ(result.endpoint, "chat/completions");
    EXPECT_EQ(result.method, "POST");
    EXPECT_EQ(result.promptText, "Please answer helpfully.");
    EXPECT_FALSE(result.responseText.has_value());
    EXPECT_FALSE(result.extractedFrom.has_value());
    EXPECT_EQ(result.request["model"], "gpt-4o");
    EXPECT_EQ(result.response, nlohmann::json(chatReply("A kite.")));
    EXPECT_EQ(result.file, pack.dir / "outputs" / "out_openai_abcdef12.txt");
    EXPECT_EQ(platform::readFile(result.file).value_or(""), "A kite.");
    EXPECT_EQ(result.tolm.meta.at("model"), "gpt-4o");
    // If the file could not be read, "{}" is parsed instead and "model" comes out as null, so the
    // check fails in the normal way rather than by an exception from the parser.
    EXPECT_EQ(nlohmann::json::parse(platform::readFile(pack.dir / "request.json").value_or("{}"))["model"], "gpt-4o");
    // Progress only: the job's end is the frame's to report.
    EXPECT_EQ(statusTexts(),
              (std::vector<std::string>{"Connecting to openAI...", "Preparing text generation...",
                                        "Generating text using gpt-4o...", "Processing openAI gpt-4o result..."}));
}

TEST_F(OpenAIRuckExecutorTest, TextJobFailuresAreRecordedWithTheProvidersAnswer) {
    struct Case {
        const char* name;
        Answer answer;
        // Holds the HTTP status when the provider refused, such as 401, but the number of the
        // LLMError case when the reply was a 200 whose body is of no use.
        std::int64_t status;
        std::string message;
    };
    const Case cases[] = {
        {"refused key", Answer::json(401, {{"error", {{"message", "Incorrect API key provided: sk-xx."}}}}), 401,
         "Incorrect API key provided: sk-xx."},
        {"no chat completion", Answer::json(200, {{"object", "list"}}),
         static_cast<std::int64_t>(records::LLMError::Case::jsonParsingFailed), "Could not parse response from OpenAI"},
        {"blank answer", Answer::json(200, chatReply("   ")),
         static_cast<std::int64_t>(records::LLMError::Case::unexpectedResponse), "OpenAI did not return text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("POST", "/v1/chat/completions", c.answer);
        const Ruck ruck = makeRuck(Ruck::OutputKind::text);
        auto job = executor(Credential::userKey);
        const auto failed = job.run(ruck, inputs, workspace, true, {}, coordinator, {}, {}, clock);
        ASSERT_FALSE(failed.has_value());
        // The error is a variant, and get_if gives null when it holds another alternative, so the
        // pointer is asserted before it is used.
        const auto* exchange = std::get_if<APIExecutionError>(&failed.error());
        ASSERT_NE(exchange, nullptr) << failureDescription(failed.error());
        EXPECT_EQ(exchange->httpStatusCode, c.status);
        EXPECT_EQ(exchange->endpoint, "chat/completions");
        EXPECT_NE(file(ruck, "outputs/error.txt").find(c.message), std::string::npos)
            << file(ruck, "outputs/error.txt");
        EXPECT_EQ(nlohmann::json::parse(file(ruck, "response.json"))["http_status"], c.status);
        EXPECT_FALSE(fs::exists(packDir(ruck) / "outputs" / "out_openai_abcdef12.txt"));
        for (const auto& text : statusTexts()) {
            EXPECT_EQ(text.find("complete"), std::string::npos) << "no success before the job could still fail";
        }
    }
}

TEST_F(OpenAIRuckExecutorTest, WithoutCredentialsNothingIsSent) {
    credentials = false;
    const Ruck ruck = makeRuck(Ruck::OutputKind::text);
    auto job = executor(Credential::userKey);
    const auto failed = job.run(ruck, inputs, workspace, true, {}, coordinator, {}, {}, clock);
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failureDescription(failed.error()).find("API key"), std::string::npos)
        << failureDescription(failed.error());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(statusTexts().size(), 3u) << "validating, cancelling, and the frame's one failure";
}

TEST_F(OpenAIRuckExecutorTest, AStoppedVideoJobSendsNoFurtherRequest) {
    std::stop_source stop;
    std::atomic<int> checks = 0;
    server.answer("POST", "/v1/videos", Answer::json(200, soraJob("queued")));
    // The stop is requested inside the handler, before the second answer goes out. The job
    // therefore receives an ordinary in_progress reply with the stop already set, and must neither
    // wait and ask a third time nor download.
    server.handle(Route::exact("GET", "/v1/videos/video_1"), [&](const RecordedRequest&) {
        if (++checks == 2) stop.request_stop();
        return Answer::json(200, soraJob("in_progress"));
    });
    const Ruck ruck = makeRuck(Ruck::OutputKind::video);
    auto job = executor(Credential::userKey);
    const auto failed = job.run(ruck, inputs, workspace, true, {}, coordinator, stop.get_token(), {}, clock);
    ASSERT_FALSE(failed.has_value());
    // Through run() a stop comes back as Cancelled, not as a failed exchange, although the video
    // executor's own execute() reports a stop during a wait as an APIExecutionError.
    EXPECT_TRUE(std::holds_alternative<platform::Cancelled>(failed.error()));
    EXPECT_EQ(checks.load(), 2);
    EXPECT_TRUE(server.requestsTo("GET", "/v1/videos/video_1/content").empty());
}

}  // namespace
}  // namespace tamsel::clients
