#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <mutex>
#include <numeric>

#include "clients/openai_runway/runway/runway_ruck_executor.hpp"
#include "clients/provider_job_test_support.hpp"
#include "jobs/api_exchange_capture.hpp"
#include "jobs/image_parts.hpp"
#include "jobs/ruck_test_support.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/main_thread.hpp"
#include "platform/media/image_utility.hpp"
#include "records/interaction_manifest.hpp"
#include "support/fake_http_server.hpp"
#include "support/skipping_clock.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::clients {
namespace {

namespace fs = std::filesystem;
using generation::GenerationEvent;
using records::GenerationStatusEvent;
using records::Ruck;
using records::RuckPack;
using records::Tolm;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::Route;
using tamsel::testing::SkippingClock;
using tamsel::testing::TempDir;

constexpr std::string_view kRuckID = "ABCDEF12-3456-4789-8ABC-DEF012345678";

std::string pngBytes(int width, int height) {
    platform::ensureVipsStarted();
    void* buffer = nullptr;
    size_t size = 0;
    vips::VImage::black(width, height).write_to_buffer(".png", &buffer, &size);
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

// An input of the job: its kind, its file's content and the file's extension.
struct InputFile {
    std::string kind;
    std::string content;
    std::string extension;
};

InputFile text(std::string content) {
    return {"text", std::move(content), "txt"};
}
InputFile image(std::string content) {
    return {"image", std::move(content), "png"};
}

// A prompt of `count` user-perceived characters, each an "e" with a combining acute accent.
std::string accentedPrompt(std::size_t count) {
    std::string prompt;
    for (std::size_t i = 0; i < count; ++i) prompt += "e\u0301";
    return prompt;
}

class RunwayFlowsTest : public ::testing::Test {
protected:
    RunwayFlowsTest() {
        subscription = services.notifier.statusEvents().subscribe([this](const GenerationStatusEvent& event) {
            const std::lock_guard lock(mutex);
            log.push_back(event.message);
            if (stopOn && event.message == *stopOn) stop.request_stop();
        });
        services.tracker = [this](const records::GenerationContext&, const std::string& model) {
            return [this, model](const GenerationEvent::Value& event) {
                const std::lock_guard lock(mutex);
                models.push_back(model);
                if (std::holds_alternative<GenerationEvent::PreparingGeneration>(event)) {
                    const auto& preparing = std::get<GenerationEvent::PreparingGeneration>(event);
                    log.push_back(
                        fmt::format("tracker: preparing {}x{}", preparing.expectedWidth, preparing.expectedHeight));
                } else if (std::holds_alternative<GenerationEvent::GenerationComplete>(event)) {
                    log.push_back("tracker: complete");
                }
            };
        };
        services.key = [this](std::stop_token) -> std::optional<accounts::KeyService::KeyResult> {
            ++keyReads;
            return std::string("rw-job-key");
        };
        // The application's own conversion: PNG travels as JPEG where JPEG is preferred.
        services.imageParts = [](const std::vector<Tolm>& items, bool preferJPEG) {
            return jobs::imageParts(items, preferJPEG);
        };
        services.service = testing::runwayServiceOptions(server, clock, temp.path());
        ruck.id = *platform::Uuid::parse(kRuckID);
        ruck.interactionId = platform::Uuid::random();
        ruck.provider = Ruck::Provider::runway;
    }

    RuckPack makePack(const std::vector<InputFile>& files) {
        RuckPack pack;
        pack.dir = temp / "RUCK_1";
        fs::create_directories(pack.dir / "inputs");
        int number = 0;
        for (const InputFile& file : files) {
            ++number;
            RuckPack::Input input;
            input.kind = file.kind;
            input.file = pack.dir / "inputs" / fmt::format("in_{:02}.{}", number, file.extension);
            input.tolmId = platform::Uuid::random();
            EXPECT_TRUE(platform::writeFileAtomically(input.file, file.content));
            pack.inputs.push_back(std::move(input));
        }
        return pack;
    }

    // The task: created, then pending, throttled, running and done with an output on this server.
    void scriptTask(std::string_view path, std::string_view outputName) {
        server.answer("POST", "/v1/" + std::string(path), Answer::rawJson(200, R"({"id":"task-1"})"));
        const std::string output = server.baseUrl() + "/outputs/" + std::string(outputName) + "?_jwt=signed";
        server.answerSequence(
            Route::exact("GET", "/v1/tasks/task-1"),
            {Answer::rawJson(200, R"({"id":"task-1","status":"PENDING"})"),
             Answer::rawJson(200, R"({"id":"task-1","status":"THROTTLED"})"),
             Answer::rawJson(200, R"({"id":"task-1","status":"RUNNING","progress":0.5})"),
             Answer::rawJson(200, R"({"id":"task-1","status":"SUCCEEDED","output":[")" + output + R"("]})")});
        server.answer("GET", "/outputs/" + std::string(outputName), Answer::text(200, "generated bytes", "video/mp4"));
    }

    std::vector<std::string> logLines() {
        const std::lock_guard lock(mutex);
        return log;
    }

    FakeHttpServer server;
    TempDir temp;
    SkippingClock clock;
    RunwayJobServices services;
    Ruck ruck;
    RunwayRuckExecutor executor;
    std::stop_source stop;
    std::optional<std::string> stopOn;
    std::atomic<int> keyReads{0};
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::string> models;
    platform::Subscription subscription;
};

TEST_F(RunwayFlowsTest, EachFlowCreatesFollowsAndDownloadsItsTaskIntoTheJobsOutputs) {
    const std::string wide = pngBytes(40, 20);
    const std::string tall = pngBytes(20, 40);
    const auto jpeg = [](const std::string& bytes) {
        const auto converted = jobs::normalizedImageData(std::as_bytes(std::span(bytes)), "image/png", true);
        EXPECT_EQ(converted.mimeType, "image/jpeg");
        return platform::makeDataURL(converted.mimeType, converted.data);
    };
    struct Row {
        std::string_view name;
        Ruck::OutputKind kind;
        std::string parameters;
        std::vector<InputFile> inputs;
        std::string_view path;
        std::string_view model;
        nlohmann::json body;
        std::string fileName;
        Tolm::Kind itemKind;
        std::string_view dataURLType;
        records::StringMap meta;
        std::string promptText;
        std::string_view preparing;
    };
    const Row rows[] = {
        {"text to image",
         Ruck::OutputKind::image,
         "{}",
         {text("a lighthouse"), image(wide)},
         "text_to_image",
         "text-to-image",
         {{"promptText", "a lighthouse\nUse @img1 as references."},
          {"ratio", "1920:1080"},
          {"model", "gen4_image"},
          {"referenceImages", {{{"uri", platform::makeDataURL("image/png", wide)}, {"tag", "img1"}}}}},
         "out_img_abcdef12.png",
         Tolm::Kind::image,
         "image/png",
         {},
         "a lighthouse\nUse @img1 as references.",
         "tracker: preparing 1920x1080"},
        {"video to video",
         Ruck::OutputKind::video,
         "{}",
         {{"video", "MOV bytes", "MOV"}, image(wide), image(tall)},
         "video_to_video",
         "aleph2",
         {{"model", "aleph2"},
          {"videoUri", platform::makeDataURL("video/quicktime", std::string_view("MOV bytes"))},
          {"promptText", "make this video better"},
          {"ratio", "1280:720"},
          {"references", {{{"type", "image"}, {"uri", jpeg(wide)}}}}},
         "out_vid_abcdef12.mp4",
         Tolm::Kind::video,
         "video/mp4",
         {{"model", "aleph2"}, {"width", "1280"}, {"height", "720"}, {"ratio", "1280:720"}},
         "",
         "tracker: preparing 1280x720"},
        {"transition",
         Ruck::OutputKind::video,
         R"({"forceDualImage":true,"forceTripleImage":false})",
         {image(wide), text(" \n  "), image(tall)},
         "image_to_video",
         "veo3.1_fast",
         {{"promptImage", {{{"uri", jpeg(wide)}, {"position", "first"}}, {{"uri", jpeg(tall)}, {"position", "last"}}}},
          {"model", "veo3.1_fast"},
          {"ratio", "1280:720"},
          {"promptText", "Create a smooth transition between the first and last frame."},
          {"duration", 8},
          {"audio", false}},
         "out_dual_vid_abcdef12.mp4",
         Tolm::Kind::video,
         "video/mp4",
         {{"model", "veo3.1_fast"}, {"width", "1280"}, {"height", "720"}, {"dual_image", "true"}},
         "Create a smooth transition between the first and last frame.",
         "tracker: preparing 1280x720"},
        {"image to video",
         Ruck::OutputKind::video,
         "not json",
         {text(" slow pan "), image(tall), image(wide), text("left")},
         "image_to_video",
         "gen4_turbo",
         {{"promptImage", jpeg(tall)},
          {"model", "gen4_turbo"},
          {"ratio", "1280:720"},
          {"promptText", " slow pan \n left"},
          {"duration", 5}},
         "out_vid_abcdef12.mp4",
         Tolm::Kind::video,
         "video/mp4",
         {{"model", "gen4_turbo"}, {"width", "1280"}, {"height", "720"}, {"ratio", "1280:720"}},
         " slow pan \n left",
         "tracker: preparing 1280x720"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(temp / "RUCK_1");
        clock.clearPauses();
        server.clearRequests();
        {
            const std::lock_guard lock(mutex);
            log.clear();
            models.clear();
        }
        scriptTask(row.path, "result.bin");
        ruck.outputKind = row.kind;
        ruck.parametersJSON = row.parameters;
        const RuckPack pack = makePack(row.inputs);
        // An output of an earlier run under the same name is replaced.
        fs::create_directories(pack.dir / "outputs");
        ASSERT_TRUE(platform::writeFileAtomically(pack.dir / "outputs" / row.fileName, "stale"));

        const auto results = executor.execute(pack, ruck, services);
        ASSERT_TRUE(results.has_value()) << describe(results.error());

        const auto created = server.requestsTo("POST", "/v1/" + std::string(row.path));
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].json(), row.body);
        EXPECT_EQ(created[0].header("Authorization"), "Bearer rw-job-key");
        const std::string captured = platform::readFile(pack.dir / "request_raw.txt").value_or("");
        EXPECT_TRUE(captured.starts_with("POST " + server.baseUrl() + "/v1/" + std::string(row.path) + " HTTP/1.1\n"));
        EXPECT_EQ(captured.find("rw-job-key"), std::string::npos);
        EXPECT_TRUE(fs::exists(pack.dir / "response_raw.json"));
        EXPECT_EQ(clock.pauses(), (std::vector<double>{2, 4, 8}));

        ASSERT_EQ(results->size(), 1u);
        const records::RuckResult& result = results->front();
        EXPECT_EQ(result.file, pack.dir / "outputs" / row.fileName);
        EXPECT_EQ(platform::readFile(result.file), "generated bytes");
        EXPECT_EQ(result.endpoint, "/v1/" + std::string(row.path));
        EXPECT_EQ(result.method, "POST");
        EXPECT_EQ(result.request, row.body);
        EXPECT_EQ(result.response, (nlohmann::json{{"task_id", "task-1"},
                                                   {"url", server.baseUrl() + "/outputs/result.bin?_jwt=signed"}}));
        EXPECT_EQ(result.extractedFrom, "url");
        EXPECT_EQ(result.promptText, row.promptText);
        EXPECT_EQ(result.tolm.kind, row.itemKind);
        EXPECT_EQ(result.tolm.dataRef, platform::makeDataURL(row.dataURLType, std::string_view("generated bytes")));
        EXPECT_EQ(result.tolm.createdBy, ruck.id);
        records::StringMap meta = row.meta;
        meta["filename"] = row.fileName;
        EXPECT_EQ(result.tolm.meta, meta);

        EXPECT_EQ(logLines(), (std::vector<std::string>{
                                  std::string(row.preparing), "Connecting to Runway...", "Runway task queued...",
                                  "Checking Runway status (attempt 1)...", "Checking Runway status (attempt 2)...",
                                  "Generating content with Runway...", "tracker: complete"}));
        const std::lock_guard lock(mutex);
        EXPECT_EQ(models, (std::vector<std::string>(2, std::string(row.model))));
    }
}

TEST_F(RunwayFlowsTest, InputsNoFlowTakesAreRefusedBeforeAnythingIsSent) {
    using Failure = std::function<void(const RunwayJobFailure&)>;
    const auto runwayError = [](std::int64_t code, std::string message) -> Failure {
        return [=](const RunwayJobFailure& failure) {
            const auto* error = std::get_if<RunwayError>(&failure);
            ASSERT_NE(error, nullptr) << describe(failure);
            EXPECT_EQ(error->code, code);
            EXPECT_EQ(error->description, message);
        };
    };
    const auto llmError = [](std::string message) -> Failure {
        return [=](const RunwayJobFailure& failure) {
            const auto* error = std::get_if<records::LLMError>(&failure);
            ASSERT_NE(error, nullptr) << describe(failure);
            EXPECT_EQ(*error, records::LLMError::unknown(message));
        };
    };
    const auto validation = [](RunwayValidationError expected) -> Failure {
        return [=](const RunwayJobFailure& failure) {
            const auto* error = std::get_if<RunwayValidationError>(&failure);
            ASSERT_NE(error, nullptr) << describe(failure);
            EXPECT_EQ(*error, expected);
        };
    };
    const std::string square = pngBytes(10, 10);
    const std::string tooWide = pngBytes(30, 10);
    const std::string dual = R"({"forceDualImage":true,"forceTripleImage":false})";
    const std::string prompt1001 = accentedPrompt(1001);
    struct Row {
        std::string_view name;
        Ruck::OutputKind kind;
        std::string parameters;
        std::vector<InputFile> inputs;
        Failure check;
        bool withoutInteraction = false;
    };
    const Row rows[] = {
        {"a text job",
         Ruck::OutputKind::text,
         "{}",
         {text("hi")},
         llmError("Runway executor can't handle outputKind: text")},
        {"no interaction", Ruck::OutputKind::image, "{}", {text("hi")}, llmError("Missing interaction ID"), true},
        {"two videos",
         Ruck::OutputKind::video,
         "{}",
         {{"video", "a", "mp4"}, {"video", "b", "mp4"}},
         runwayError(0, "Only a single video input is supported for video-to-video generation, got 2.")},
        {"dual flag with three images",
         Ruck::OutputKind::video,
         dual,
         {image(square), image(square), image(square)},
         runwayError(0, "Dual-image video generation requires exactly 2 image inputs")},
        {"video from text only",
         Ruck::OutputKind::video,
         "{}",
         {text("a cat")},
         runwayError(0, "Need an image input for video gen")},
        {"four references",
         Ruck::OutputKind::image,
         "{}",
         {image(square), image(square), image(square), image(square)},
         validation(RunwayValidationError::tooManyReferenceImages(4))},
        {"long image prompt",
         Ruck::OutputKind::image,
         "{}",
         {text(prompt1001)},
         runwayError(400,
                     "Prompt exceeds Runway's 1000 character limit (1001 characters). Please shorten your prompt.")},
        {"long video prompt",
         Ruck::OutputKind::video,
         "{}",
         {image(square), text(prompt1001)},
         runwayError(400,
                     "Prompt exceeds Runway's 1000 character limit (1001 characters). Please shorten your prompt.")},
        {"long transition prompt",
         Ruck::OutputKind::video,
         dual,
         {image(square), image(square), text(prompt1001)},
         validation(RunwayValidationError::promptTextTooLong(1001))},
        {"wide first frame",
         Ruck::OutputKind::video,
         dual,
         {image(tooWide), image(square)},
         runwayError(400,
                     "First image aspect ratio (3.000) must be between 0.5 and 2.0. Current image: 30.0\u00D710.0)")},
        {"wide single frame",
         Ruck::OutputKind::video,
         "{}",
         {image(tooWide)},
         runwayError(400, "Image aspect ratio (3.000) must be between 0.5 and 2.0. Current image: 30.0\u00D710.0)")},
        {"unreadable text",
         Ruck::OutputKind::image,
         "{}",
         {text("not UTF-8 \xC3")},
         [](const RunwayJobFailure& failure) { EXPECT_TRUE(std::holds_alternative<platform::FileError>(failure)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(temp / "RUCK_1");
        ruck.outputKind = row.kind;
        ruck.parametersJSON = row.parameters;
        ruck.interactionId = row.withoutInteraction ? std::nullopt : std::optional(platform::Uuid::random());
        const auto results = executor.execute(makePack(row.inputs), ruck, services);
        ASSERT_FALSE(results.has_value());
        row.check(results.error());
    }
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(keyReads, 0);
    EXPECT_FALSE(fs::exists(temp / "RUCK_1" / "outputs"));
}

TEST_F(RunwayFlowsTest, TheImagePromptJoinsTheTextsAndNamesEveryReference) {
    const std::string square = pngBytes(10, 10);
    struct Row {
        std::string_view name;
        std::vector<InputFile> inputs;
        std::string prompt;
        std::size_t references;
    };
    const Row rows[] = {
        {"nothing", {}, "Generate an image based on these references", 0},
        {"one image", {image(square)}, "Generate an image based on these references\nUse @img1 as references.", 1},
        {"two texts", {text("a"), text("b")}, "a\n b", 0},
        {"blank texts", {text("  "), text("\n")}, "Generate an image based on these references", 0},
        {"a tag named",
         {text("@img2 in front of "), image(square), image(square)},
         "@img2 in front of \nUse @img1 as references.",
         2},
    };
    ruck.outputKind = Ruck::OutputKind::image;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(temp / "RUCK_1");
        server.clearRequests();
        scriptTask("text_to_image", "image.png");
        const auto results = executor.execute(makePack(row.inputs), ruck, services);
        ASSERT_TRUE(results.has_value()) << describe(results.error());
        const auto created = server.requestsTo("POST", "/v1/text_to_image");
        ASSERT_EQ(created.size(), 1u);
        const nlohmann::json body = created[0].json();
        EXPECT_EQ(body["promptText"], row.prompt);
        EXPECT_EQ(body.contains("referenceImages") ? body["referenceImages"].size() : 0u, row.references);
        EXPECT_EQ(results->front().promptText, row.prompt);
    }
}

TEST_F(RunwayFlowsTest, AnImageThatDoesNotConvertIsSentAsItsOwnFileToImageToVideo) {
    const std::string square = pngBytes(10, 10);
    services.imageParts = [](const std::vector<Tolm>&, bool) { return std::vector<generation::ImagePart>{}; };
    ruck.outputKind = Ruck::OutputKind::video;
    scriptTask("image_to_video", "clip.mp4");
    const auto results = executor.execute(makePack({image(square)}), ruck, services);
    ASSERT_TRUE(results.has_value()) << describe(results.error());
    const auto created = server.requestsTo("POST", "/v1/image_to_video");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].json()["promptImage"], platform::makeDataURL("image/png", square));
    EXPECT_FALSE(created[0].json().contains("promptText"));

    // The transition has no such way out.
    ruck.parametersJSON = R"({"forceDualImage":true,"forceTripleImage":false})";
    const auto refused = executor.execute(makePack({image(square), image(square)}), ruck, services);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(describe(refused.error()), "Failed to convert both images for dual-image video generation");
}

TEST_F(RunwayFlowsTest, APromptOfAThousandCharactersIsSentByEveryFlow) {
    const std::string square = pngBytes(10, 10);
    const std::string prompt = accentedPrompt(1000);
    struct Row {
        std::string parameters;
        Ruck::OutputKind kind;
        std::vector<InputFile> inputs;
        std::string_view path;
        std::string_view model;
    };
    const Row rows[] = {
        {"{}", Ruck::OutputKind::image, {text(prompt)}, "text_to_image", "gen4_image"},
        {"{}", Ruck::OutputKind::video, {image(square), text(prompt)}, "image_to_video", "gen4_turbo"},
        {R"({"forceDualImage":true,"forceTripleImage":false})",
         Ruck::OutputKind::video,
         {image(square), image(square), text(prompt)},
         "image_to_video",
         "veo3.1_fast"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.parameters + std::string(row.path));
        server.clearRequests();
        scriptTask(row.path, "clip.mp4");
        ruck.outputKind = row.kind;
        ruck.parametersJSON = row.parameters;
        const auto results = executor.execute(makePack(row.inputs), ruck, services);
        ASSERT_TRUE(results.has_value()) << describe(results.error());
        const auto created = server.requestsTo("POST", "/v1/" + std::string(row.path));
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].json()["promptText"], prompt);
        EXPECT_EQ(created[0].json()["model"], row.model);
    }
}

TEST_F(RunwayFlowsTest, AFailedProviderStageIsRecordedWithRunwaysOwnWords) {
    ruck.outputKind = Ruck::OutputKind::image;
    const RuckPack pack = makePack({text("a lighthouse")});
    struct Row {
        std::string_view name;
        Answer creation;
        std::optional<Answer> status;
        std::int64_t code;
        std::string_view message;
    };
    const Row rows[] = {
        {"refused creation", Answer::rawJson(401, R"({"error":"Invalid API key"})"), std::nullopt, 401,
         "Invalid API key"},
        {"failed task", Answer::rawJson(200, R"({"id":"task-1"})"),
         Answer::rawJson(200, R"({"id":"task-1","status":"FAILED","failure":"Prompt was flagged",)"
                              R"("failureCode":"SAFETY.INPUT.TEXT"})"),
         RunwayServiceError::kTaskFailed, "Prompt was flagged"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.answer("POST", "/v1/text_to_image", row.creation);
        if (row.status) server.answer("GET", "/v1/tasks/task-1", *row.status);
        const auto results = executor.execute(pack, ruck, services);
        ASSERT_FALSE(results.has_value());
        const auto* captured = std::get_if<jobs::APIExecutionError>(&results.error());
        ASSERT_NE(captured, nullptr) << describe(results.error());
        EXPECT_EQ(captured->endpoint, "/v1/text_to_image");
        EXPECT_EQ(captured->httpStatusCode, row.code);
        EXPECT_EQ(captured->message(), row.message);
        ASSERT_TRUE(captured->responsePayload.has_value());
        EXPECT_EQ((*captured->responsePayload)["raw_response"], row.status ? row.status->body : row.creation.body);
        EXPECT_EQ(jobs::userMessage(captured->httpStatusCode, jobs::describeFailure(*captured)), row.message);
        EXPECT_TRUE(fs::exists(pack.dir / "placeholder_error.json"));
        EXPECT_FALSE(fs::exists(pack.dir / "outputs" / "out_img_abcdef12.png"));
    }
    EXPECT_EQ(logLines().back(), "Task failed: Prompt was flagged");
}

TEST(RunwayFailureTest, ARefusalReadsAsTheProvidersOwnWords) {
    const RunwayServiceError refusal{
        .code = 400,
        .description = "HTTP error submitting task",
        .runwayErrorResponse = nlohmann::ordered_json{{"http_status", 400},
                                                      {"raw_response", R"({"error":"Bad ratio"})"},
                                                      {"parsed_error", {{"error", "Bad ratio"}}}}};
    EXPECT_EQ(jobs::userMessage(400, describeFailure(refusal)), "Bad ratio");
}

TEST_F(RunwayFlowsTest, AJobStoppedWhileItWaitsSendsNoFurtherRequest) {
    ruck.outputKind = Ruck::OutputKind::video;
    scriptTask("image_to_video", "clip.mp4");
    stopOn = "Checking Runway status (attempt 1)...";
    const auto results = executor.execute(makePack({image(pngBytes(10, 10))}), ruck, services, stop.get_token());
    ASSERT_FALSE(results.has_value());
    EXPECT_TRUE(std::holds_alternative<RunwayJobStopped>(results.error())) << describe(results.error());
    EXPECT_EQ(server.requestsTo("GET", "/v1/tasks/task-1").size(), 1u);
    EXPECT_TRUE(server.requestsTo("GET", "/outputs/clip.mp4").empty());
    EXPECT_TRUE(clock.pauses().empty());
}

TEST_F(RunwayFlowsTest, ImageJobsWaitThreeMinutesAndVideoEditsTen) {
    const std::pair<Ruck::OutputKind, std::vector<InputFile>> jobs[] = {
        {Ruck::OutputKind::image, {text("a lighthouse")}},
        {Ruck::OutputKind::video, {{"video", "MP4 bytes", "mp4"}}},
    };
    const double deadlines[] = {180, 600};
    server.answer("POST", "/v1/text_to_image", Answer::rawJson(200, R"({"id":"task-1"})"));
    server.answer("POST", "/v1/video_to_video", Answer::rawJson(200, R"({"id":"task-1"})"));
    server.answer("GET", "/v1/tasks/task-1", Answer::rawJson(200, R"({"id":"task-1","status":"RUNNING"})"));
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(deadlines[i]);
        clock.clearPauses();
        ruck.outputKind = jobs[i].first;
        const auto results = executor.execute(makePack(jobs[i].second), ruck, services);
        ASSERT_FALSE(results.has_value());
        const auto* failure = std::get_if<jobs::APIExecutionError>(&results.error());
        ASSERT_NE(failure, nullptr) << describe(results.error());
        EXPECT_EQ(failure->httpStatusCode, RunwayServiceError::kTimedOut);
        EXPECT_EQ(failure->message(), "Runway task timed out");
        const auto pauses = clock.pauses();
        const double waited = std::accumulate(pauses.begin(), pauses.end(), 0.0);
        EXPECT_GT(waited, deadlines[i]);
        EXPECT_LE(waited - pauses.back(), deadlines[i]);
    }
}

TEST_F(RunwayFlowsTest, AJobRunsInTheFrameAndLeavesItsRecordsInTheJobFolder) {
    platform::MainThread::initialize();
    const workspace::Workspace workspace{temp / "workspace"};
    Tolm prompt;
    prompt.id = platform::Uuid::random();
    prompt.kind = Tolm::Kind::text;
    prompt.dataRef = "a lighthouse at dusk";
    prompt.meta = {{"shapeId", "shape:prompt"}};
    ruck.outputKind = Ruck::OutputKind::image;
    ruck.inputTolmIDs = {prompt.id};
    ruck.parametersJSON = "{}";
    RunwayRuckExecutor framed([this](jobs::RuckUICoordinator&, std::stop_token) { return services; });
    jobs::testing::FakeCoordinator coordinator;
    const auto folder = [&] { return workspace.interactionsFolder() / ("RUCK_" + ruck.interactionId->text()); };

    scriptTask("text_to_image", "image.png");
    const auto items = framed.run(ruck, {prompt}, workspace, true, {}, coordinator, {}, {}, clock);
    ASSERT_TRUE(items.has_value()) << jobs::failureDescription(items.error());
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().meta.at("filename"), "out_img_abcdef12.png");
    const auto done = records::loadInteractionManifest(*ruck.interactionId, workspace.interactionsFolder());
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->status, "success");
    EXPECT_EQ(done->endpoint, "/v1/text_to_image");
    EXPECT_TRUE(fs::exists(folder() / "outputs" / "out_img_abcdef12.png"));
    EXPECT_EQ(server.requestsTo("POST", "/v1/text_to_image")[0].json()["promptText"], "a lighthouse at dusk");

    ruck.interactionId = platform::Uuid::random();
    server.answer("POST", "/v1/text_to_image", Answer::rawJson(400, R"({"error":"Invalid ratio for model"})"));
    const auto failed = framed.run(ruck, {prompt}, workspace, true, {}, coordinator, {}, {}, clock);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(std::holds_alternative<jobs::APIExecutionError>(failed.error()));
    const auto refused = records::loadInteractionManifest(*ruck.interactionId, workspace.interactionsFolder());
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, "error");
    EXPECT_EQ(refused->httpStatus, 400);
    EXPECT_EQ(refused->endpoint, "/v1/text_to_image");
    EXPECT_NE(refused->error.value_or("").find("Invalid ratio for model"), std::string::npos) << *refused->error;
    EXPECT_TRUE(fs::exists(folder() / "placeholder_error.json"));
    std::size_t failures = 0;
    for (const auto& event : coordinator.events()) {
        failures += event.event.is<GenerationEvent::GenerationFailed>() ? 1 : 0;
    }
    EXPECT_EQ(failures, 1u);
}

}  // namespace
}  // namespace tamsel::clients
