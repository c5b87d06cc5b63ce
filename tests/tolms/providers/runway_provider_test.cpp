/*
 * Runs the Runway adapter against local fake servers and checks both what it sends and what it
 * makes of the answers. One server plays the API, another holds finished outputs and a third takes
 * uploads, so a key sent to the wrong host is noticed. A full run asks for an upload slot, posts
 * the media as a form, submits the task, polls its status and downloads the output, and the
 * answers for these steps must be scripted before it starts. The later tests feed in broken
 * answers and unusable inputs and compare error texts, and the last ones check operation choice,
 * status reading and the model list without a fake server.
 */
#include "tolms/providers/runway_provider.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/uuid.hpp"
#include "provider_run_support.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_video.hpp"
#include "tolms/facade/tolms.hpp"
#include "tolms/models/runway_gen4_image.hpp"
#include "tolms/models/runway_gen4_video.hpp"

namespace tolms {
namespace {

using namespace testing;

// A decoded status, from JSON text.
constexpr auto status = &testing::decodedStatus<RunwayTaskStatus>;

// The base fixture supplies the API server, the run options, the outputs folder and the lookup of
// the last request; this class adds the Runway routes and a second host for outputs.
class RunwayProviderTest : public testing::ProviderRunTest {
protected:
    std::string base() const { return server.baseUrl() + "/v1"; }
    // Points the adapter at the fake server instead of its default address. The key rw-key is what
    // the Authorization checks expect to see as Bearer rw-key.
    RunwayProvider provider() const { return Tolms::runway("rw-key", *URL::parse(base())); }

    // Scripts a task from submission to its end: the POST hands out task-9, and successive status
    // requests take successive entries of statuses. The status route is exact, so polling finds it
    // only if the adapter uses the id from the submission reply.
    void scriptTask(const std::string& endpoint, std::vector<Answer> statuses) {
        server.answer("POST", "/v1/" + endpoint, Answer::json(200, {{"id", "task-9"}}));
        server.answerSequence(Route::exact("GET", "/v1/tasks/task-9"), std::move(statuses));
    }

    // The id and status are written after the extra fields are taken in, so a caller can add to
    // these two but not override them.
    static Answer taskStatus(const std::string& state, nlohmann::json extra = nlohmann::json::object()) {
        extra["id"] = "task-9";
        extra["status"] = state;
        return Answer::json(200, extra);
    }

    // The upload slot answers with a form address on a storage server of its own.
    void scriptUpload(FakeHttpServer& storage) {
        // The three parts of this reply are used at different points: uploadUrl is where the form
        // goes, fields must be posted along with the file, and runwayUri later stands for the
        // media in the task's request body.
        server.answer("POST", "/v1/uploads",
                      Answer::json(200, {{"uploadUrl", storage.baseUrl() + "/bucket?sig=abc"},
                                         {"fields", {{"key", "uploads/file-1"}, {"policy", "p0"}}},
                                         {"runwayUri", "runway://uploads/file-1"}}));
        // An empty 204 counts as success here; the upload needs nothing from the storage server's
        // reply.
        storage.answer("POST", "/bucket", Answer::empty(204));
    }

    FakeHttpServer cdn;
};

// One loop takes several models through the same run. A case holds only what differs between them:
// endpoint, input, parameters, expected body and file extension.
TEST_F(RunwayProviderTest, ModelsRunEndToEnd) {
    struct Case {
        const char* label;
        Generate run;
        std::string endpoint;
        // Called once for the run and again to count the media, so it must yield the same inputs
        // on each call.
        std::function<InputBundle()> input;
        // With nullopt the model's defaults apply, so those cases also pin the default ratios:
        // 1024:1024 for Gen-4 Image Turbo and 1280:720 for Gen-4 Aleph.
        std::optional<AnySendable> parameters;
        std::function<void(const nlohmann::json&)> checkBody;
        std::string extension;
    };
    const Bytes png = pngBytes(256, 256);
    TempDir scratch;
    const std::filesystem::path clip = scratch.path() / "clip.mp4";
    tamsel::testing::writeTestVideo(clip, {.width = 320, .height = 240});
    const Bytes video = tamsel::platform::readFile(clip).value_or("");
    // The lambdas capture png and video by reference, so both must stay alive for as long as the
    // cases are used.
    const std::vector<Case> cases = {
        {"Gen-4 Image", generating(Tolms::Models::gen4Image()), "text_to_image",
         [&] {
             return InputBundle{.texts = {"a harbour"}, .images = {PipelineInput::imageData(png, ImageFormat::png)}};
         },
         Gen4ImageParameters{.aspectRatio = AspectRatio::ratio16x9(), .seed = 4294967295U},
         [&](const nlohmann::json& body) {
             // The seed is 2^32 - 1, the largest unsigned 32-bit value, and must arrive as that
             // positive number; a trip through a signed 32-bit integer would make it -1. Comparing
             // the whole body also shows that no further field is sent.
             EXPECT_EQ(body,
                       (nlohmann::json{{"model", "gen4_image"},
                                       {"promptText", "a harbour"},
                                       {"ratio", "1920:1080"},
                                       {"referenceImages", {{{"uri", "runway://uploads/file-1"}, {"tag", "img1"}}}},
                                       {"seed", 4294967295U}}));
         },
         ".png"},
        {"Gen-4 Image Turbo", generating(Tolms::Models::gen4ImageTurbo()), "text_to_image",
         [&] {
             return InputBundle{.texts = {"a harbour"},
                                .images = {PipelineInput::imageData(png, ImageFormat::png),
                                           PipelineInput::imageData(png, ImageFormat::png)}};
         },
         std::nullopt,
         [](const nlohmann::json& body) {
             EXPECT_EQ(body["model"], "gen4_image_turbo");
             EXPECT_EQ(body["ratio"], "1024:1024");
             // Tags count the images from 1 in input order. The scripted slot returns the same
             // address for both uploads, so the tags are all that tells the two entries apart.
             EXPECT_EQ(body["referenceImages"],
                       (nlohmann::json{{{"uri", "runway://uploads/file-1"}, {"tag", "img1"}},
                                       {{"uri", "runway://uploads/file-1"}, {"tag", "img2"}}}));
         },
         ".png"},
        {"Gen-4 Turbo", generating(Tolms::Models::gen4Turbo()), "image_to_video",
         [&] { return InputBundle{.texts = {}, .images = {PipelineInput::imageData(png, ImageFormat::png)}}; },
         Gen4TurboParameters{.aspectRatio = AspectRatio::ratio9x16(), .durationSeconds = 5, .seed = 7},
         [&](const nlohmann::json& body) {
             // The portrait ratio 9:16 becomes 720:1280 here. The input has no text, and the body
             // then has no promptText field at all instead of an empty one.
             EXPECT_EQ(body, (nlohmann::json{{"model", "gen4_turbo"},
                                             {"promptImage", "runway://uploads/file-1"},
                                             {"ratio", "720:1280"},
                                             {"seed", 7},
                                             {"duration", 5}}));
         },
         ".mp4"},
        {"Gen-4 Turbo with the Runway video parameters", generating(Tolms::Models::gen4Turbo()), "image_to_video",
         [&] { return InputBundle{.texts = {}, .images = {PipelineInput::imageData(png, ImageFormat::png)}}; },
         RunwayVideoParameters{.aspectRatio = AspectRatio::ratio9x16(), .durationSeconds = 5, .seed = 3},
         [&](const nlohmann::json& body) {
             // This model accepts the general video parameters as well as its own type, and both
             // lead to the same body apart from the seed.
             EXPECT_EQ(body, (nlohmann::json{{"model", "gen4_turbo"},
                                             {"promptImage", "runway://uploads/file-1"},
                                             {"ratio", "720:1280"},
                                             {"seed", 3},
                                             {"duration", 5}}));
         },
         ".mp4"},
        {"Gen-4 Aleph", generating(Tolms::Models::gen4Aleph()), "video_to_video",
         [&] {
             InputBundle input{.texts = {"make it snow"}};
             input.videos = {PipelineInput::videoData(video, VideoFormat::mp4)};
             return input;
         },
         std::nullopt,
         [](const nlohmann::json& body) {
             // The name sent to the API is aleph2, although the model list at the end of these
             // tests calls the model gen4-aleph.
             EXPECT_EQ(body, (nlohmann::json{{"model", "aleph2"},
                                             {"videoUri", "runway://uploads/file-1"},
                                             {"promptText", "make it snow"},
                                             {"ratio", "1280:720"}}));
         },
         ".mp4"},
    };
    FakeHttpServer storage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The counts below are per case, so the requests of the previous one must go. The cdn
        // server is not cleared, which is why its check looks at the latest request only.
        server.clearRequests();
        storage.clearRequests();
        scriptUpload(storage);
        // The first three answers leave the task unfinished in three different ways, waiting,
        // throttled and running, and each must lead to another status request; only the fourth
        // ends the polling.
        scriptTask(c.endpoint,
                   {taskStatus("PENDING"), taskStatus("THROTTLED"), taskStatus("RUNNING", {{"progress", 0.4}}),
                    taskStatus("SUCCEEDED", {{"progress", 1}, {"output", {cdn.baseUrl() + "/out/result"}}})});
        const Bytes result = c.extension == ".mp4" ? kMp4Bytes : kPngBytes;
        // The generic content type gives no hint of the format, so the extension checked below
        // must come from the bytes or from the kind of output the model makes.
        cdn.answer("GET", "/out/result", Answer::text(200, result, "application/octet-stream"));

        const auto run = testing::record(c.run(provider(), c.input(), options(c.parameters)));
        ASSERT_FALSE(run.failure) << run.failure->message();
        ASSERT_NE(run.completed(), nullptr);
        ASSERT_EQ(run.completed()->outputs.size(), 1u);
        const auto& output = run.completed()->outputs[0];
        // Anything that is not a video is read as an image file, so a new case has to produce one
        // of these two.
        const std::filesystem::path file = output.isVideo() ? output.as<PipelineOutput::VideoFile>()->file
                                                            : output.as<PipelineOutput::ImageFile>()->file;
        EXPECT_EQ(file.extension(), c.extension);
        EXPECT_EQ(tamsel::platform::readFile(file).value_or(""), result);
        const std::vector<std::string> lines = eventLines(run);
        // Progress 0.4 from the RUNNING answer shows up as progress 40. The first two answers
        // carry no progress, and the 1 in the SUCCEEDED answer raises no event of its own. Only
        // the end of the list is compared, so events before start Generate may differ between
        // cases.
        const std::vector<std::string> tail = {"start Generate",    "task task-9", "polling 1",
                                               "polling 2",         "polling 3",   "progress 40",
                                               "start ActualPrice", "actual",      "completed"};
        // Guards the subtraction below: with fewer than the nine expected lines, the iterator
        // would point before the start of the list.
        ASSERT_GE(lines.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(tail.size()), lines.end()), tail);

        const auto submitted = last("POST", "/v1/" + c.endpoint);
        ASSERT_TRUE(submitted);
        EXPECT_EQ(submitted->header("Authorization"), "Bearer rw-key");
        EXPECT_EQ(submitted->header("X-Runway-Version"), "2024-11-06");
        c.checkBody(submitted->json());
        // Four status requests stand against three polling events, because the request that finds
        // SUCCEEDED raises none.
        EXPECT_EQ(server.requestsTo("GET", "/v1/tasks/task-9").size(), 4u);
        EXPECT_EQ(last("GET", "/v1/tasks/task-9")->header("X-Runway-Version"), "2024-11-06");
        // The output lives on another host: fetched without the key.
        EXPECT_EQ(cdn.requestsTo("GET", "/out/result").back().header("Authorization"), std::nullopt);
        // Each media input went up once, the key only on the API's request.
        const std::size_t media = c.input().images.size() + c.input().videos.size();
        // Gen-4 Image Turbo passes the same PNG twice and media is 2, so equal bytes still go up
        // once per input.
        EXPECT_EQ(server.requestsTo("POST", "/v1/uploads").size(), media);
        ASSERT_EQ(storage.requestsTo("POST", "/bucket").size(), media);
        if (media > 0) {
            EXPECT_EQ(storage.requestsTo("POST", "/bucket").back().header("Authorization"), std::nullopt);
        }
    }
}

// Calls the upload directly, without a run around it. The address it returns comes from the slot's
// reply; the storage server only has to accept the form.
TEST_F(RunwayProviderTest, VideoUploadTakesTwoStepsAndSendsTheKeyOnlyToTheAPI) {
    FakeHttpServer storage;
    scriptUpload(storage);
    const Bytes bytes(3000, 'v');
    const auto uploaded = provider().uploadVideo(bytes, VideoFormat::mov, provider().withAuth(), {});
    ASSERT_TRUE(uploaded.has_value()) << uploaded.error().message();
    EXPECT_EQ(uploaded->absoluteString(), "runway://uploads/file-1");

    const auto slot = last("POST", "/v1/uploads");
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->header("Authorization"), "Bearer rw-key");
    // The slot request names the file but does not carry it. The name is built from the kind of
    // media and the format's extension, so mov gives video.mov.
    EXPECT_EQ(slot->json(), (nlohmann::json{{"filename", "video.mov"}, {"type", "ephemeral"}}));

    const auto posted = storage.requestsTo("POST", "/bucket");
    ASSERT_EQ(posted.size(), 1u);
    // The query that came with uploadUrl must survive, so the address has to be used just as the
    // slot gave it.
    EXPECT_EQ(posted[0].queryValue("sig"), "abc");
    EXPECT_EQ(posted[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(posted[0].header("X-Runway-Version"), std::nullopt);
    const std::string type = posted[0].header("Content-Type").value_or("");
    ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
    // The prefix check above makes sure that the first equals sign is the one after boundary, so
    // the rest of the header is the boundary itself. It must not occur in the contents, which a
    // UUID makes very unlikely.
    EXPECT_TRUE(tamsel::platform::Uuid::parse(type.substr(type.find('=') + 1))) << type;
    std::vector<std::vector<std::string>> parts;
    for (const FormPart& part : posted[0].parts) {
        // A part without a filename is noted as a dash, which keeps it distinct from a part whose
        // filename is empty.
        parts.push_back({part.name, part.filename.value_or("-"), part.contentType, part.content});
    }
    // The comparison is ordered: the slot's fields come first and the file last. The plain fields
    // carry no content type of their own.
    EXPECT_EQ(parts, (std::vector<std::vector<std::string>>{{"key", "-", "", "uploads/file-1"},
                                                            {"policy", "-", "", "p0"},
                                                            {"file", "video.mov", "video/quicktime", bytes}}));

    // Field names from the slot cannot forge a part of their own.
    RunwayUploadResponse hostile{"https://x.test/u", {{"a\"\r\nX-Evil: 1", "v"}}, "runway://u"};
    // The quote, carriage return and line feed in the field name become %22, %0D and %0A, so the
    // name stays inside its quotes and cannot begin a new header line. The fixed boundary B makes
    // the output predictable to the byte.
    EXPECT_EQ(HTTP::multipartBytes(RunwayProvider::makeUploadParts(hostile, "F", "video.webm", "video/webm"), "B"),
              "--B\r\nContent-Disposition: form-data; name=\"a%22%0D%0AX-Evil: 1\"\r\n\r\nv\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"video.webm\"\r\n"
              "Content-Type: video/webm\r\n\r\nF\r\n"
              "--B--\r\n");

    struct Case {
        const char* label;
        Answer slot;
        Answer form;
        std::string failure;
    };
    // Each case spoils one step and leaves the other answers usable, so the message tells which
    // check stopped the upload. A 401 from the API and a 403 from storage are the exception: both
    // read as an authentication failure.
    const std::vector<Case> cases = {
        {"slot refused", Answer::text(401, "no"), Answer::empty(204), "Authentication failed"},
        {"slot without fields",
         Answer::json(200, {{"uploadUrl", storage.baseUrl() + "/bucket"}, {"runwayUri", "runway://u"}}),
         Answer::empty(204), "Output decoding failed: Failed to decode RunwayUploadResponse: "},
        {"no upload address",
         Answer::json(200,
                      {{"uploadUrl", "not a url"}, {"fields", nlohmann::json::object()}, {"runwayUri", "runway://u"}}),
         Answer::empty(204), "Upload failed: Invalid upload URL"},
        {"storage refuses",
         Answer::json(200, {{"uploadUrl", storage.baseUrl() + "/bucket"},
                            {"fields", nlohmann::json::object()},
                            {"runwayUri", "runway://u"}}),
         Answer::text(403, "expired"), "Authentication failed"},
        {"no Runway URI",
         Answer::json(200, {{"uploadUrl", storage.baseUrl() + "/bucket"},
                            {"fields", nlohmann::json::object()},
                            {"runwayUri", "not a uri"}}),
         Answer::empty(204), "Upload failed: Invalid runway URI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Answering a route again overrides what was set for it before, so the cases can share
        // both servers.
        server.answer("POST", "/v1/uploads", c.slot);
        storage.answer("POST", "/bucket", c.form);
        const auto failed = provider().uploadVideo(bytes, VideoFormat::mp4, provider().withAuth(), {});
        ASSERT_FALSE(failed.has_value());
        // Only the beginning is compared, because the decoder adds details of its own after the
        // colon.
        EXPECT_TRUE(failed.error().message().starts_with(c.failure)) << failed.error().message();
    }

    const auto audio = provider().uploadAudio("a", AudioFormat::mp3, provider().withAuth(), {});
    ASSERT_FALSE(audio.has_value());
    EXPECT_EQ(audio.error().message(), "Operation not supported: audio upload for Runway");
    server.clearRequests();
    // The last case left a runwayUri that does not parse, so a working slot must be scripted again
    // before the image upload.
    scriptUpload(storage);
    const auto image = provider().uploadImage("img", ImageFormat::webp, provider().withAuth(), {});
    ASSERT_TRUE(image.has_value()) << image.error().message();
    EXPECT_EQ(last("POST", "/v1/uploads")->json(), (nlohmann::json{{"filename", "image.webp"}, {"type", "ephemeral"}}));
    // Storage still holds the posts of the earlier uploads, so the latest one is taken; the file
    // is its last part, after the slot's fields.
    const FormPart file = storage.requestsTo("POST", "/bucket").back().parts.back();
    EXPECT_EQ(file.filename, "image.webp");
    EXPECT_EQ(file.contentType, "image/webp");
    EXPECT_EQ(file.content, "img");
}

// Whatever goes wrong, the run must end with the matching error and leave the outputs folder
// empty, even when part of an output had already arrived.
TEST_F(RunwayProviderTest, BadAnswersEndTheRunAndLeaveNoOutput) {
    struct Case {
        const char* label;
        std::vector<Answer> statuses;
        std::function<void()> script;
        std::string failure;
    };
    // The failed and cancelled cases show where the message comes from: failure is preferred to
    // failureCode, failureCode or error is used when it stands alone, and with none of them the
    // text is Unknown error.
    const std::vector<Case> cases = {
        {"failed with a text",
         {taskStatus("FAILED", {{"failure", "Prompt rejected"}, {"failureCode", "SAFETY"}})},
         {},
         "Task failed: Prompt rejected"},
        {"failed with a code only",
         {taskStatus("FAILED", {{"failureCode", "INTERNAL.BAD_OUTPUT"}})},
         {},
         "Task failed: INTERNAL.BAD_OUTPUT"},
        {"cancelled", {taskStatus("CANCELLED")}, {}, "Task failed: Unknown error"},
        {"canceled", {taskStatus("CANCELED", {{"error", "stopped by user"}})}, {}, "Task failed: stopped by user"},
        {"still throttled when time runs out", {taskStatus("THROTTLED")}, {}, "Task timeout after 0.01s"},
        {"unknown status", {taskStatus("succeeded")}, {}, "Task timeout after 0.01s"},
        {"status without status",
         {Answer::json(200, {{"id", "task-9"}})},
         {},
         "Output decoding failed: Failed to decode RunwayTaskStatus: "},
        {"malformed status",
         {Answer::rawJson(200, "{\"id\": ")},
         {},
         "Output decoding failed: Failed to decode RunwayTaskStatus: "},
        {"error body", {Answer::json(400, {{"error", "Invalid task"}})}, {}, "Server error (400): "},
        {"succeeded without output",
         {taskStatus("SUCCEEDED", {{"output", nullptr}})},
         {},
         "Output decoding failed: No output URLs in response"},
        {"succeeded with no URL",
         {taskStatus("SUCCEEDED", {{"output", {"not a url"}}})},
         {},
         "Output decoding failed: No output URLs in response"},
        {"output refused",
         {taskStatus("SUCCEEDED", {{"output", {"not a url", cdn.baseUrl() + "/out/gone"}}})},
         [&] { cdn.answer("GET", "/out/gone", Answer::text(403, "expired")); },
         "Authentication failed"},
        {"truncated output",
         {taskStatus("SUCCEEDED", {{"output", {cdn.baseUrl() + "/out/cut"}}})},
         [&] {
             // The connection drops after 5000 of 200000 bytes. As the reply is not chunked, its
             // length is known beforehand and the client can tell that the file is incomplete.
             cdn.answer("GET", "/out/cut",
                        Answer::streamed(StreamedBody{.size = 200000, .chunked = false, .dropAfter = 5000}));
         },
         "Network unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        scriptTask("text_to_image", c.statuses);
        // Calling an empty std::function throws, and the cases that need no further set-up leave
        // it empty.
        if (c.script) {
            c.script();
        }
        GenerationOptions quick = options();
        // Ten milliseconds keep the timeout cases short and explain the 0.01s in their messages.
        // The limit holds for the other cases too, which script a single status answer and must
        // fail on it. The lower-case succeeded is not recognised, so that task is polled until
        // time runs out.
        quick.timeout = 0.01;
        const auto run =
            testing::record(Tolms::Models::gen4Image().generate(provider(), InputBundle{.texts = {"go"}}, quick));
        testing::expectGenerateFailure(run, c.failure);
        // The cases share this folder, so a file left by one would make the later ones fail as
        // well.
        EXPECT_TRUE(filesIn(outputs.path()).empty());
    }
    server.answer("POST", "/v1/text_to_image", Answer::json(200, {{"task", "x"}}));
    const auto run =
        testing::record(Tolms::Models::gen4Image().generate(provider(), InputBundle{.texts = {"go"}}, options()));
    ASSERT_TRUE(run.failure);
    // The text is looked for anywhere in the message, so words put in front of it do not matter
    // here.
    EXPECT_TRUE(run.failure->message().find("Failed to decode RunwayTaskResponse: ") != std::string::npos)
        << run.failure->message();

    // A task without a name: asking for it would ask for the list of every task.
    server.clearRequests();
    server.answer("POST", "/v1/text_to_image", Answer::json(200, {{"id", ""}}));
    // The prefix covers the bare list as well as single tasks, so a run that went on polling would
    // get a plausible RUNNING answer and be found out by the request checks below.
    server.answer(Route::prefix("GET", "/v1/tasks"), taskStatus("RUNNING"));
    const auto unnamed =
        testing::record(Tolms::Models::gen4Image().generate(provider(), InputBundle{.texts = {"go"}}, options()));
    testing::expectGenerateFailure(unnamed, "Output decoding failed: the provider's reply names no task");
    EXPECT_TRUE(server.requestsTo("GET", "/v1/tasks").empty());
    // The one request is the submission. Counting the total also rules out a request to some other
    // path.
    EXPECT_EQ(server.requestCount(), 1u);
}

// Calls request directly, which skips the upload step of a full run. Media must already be an
// address at this point, so raw data counts as missing input.
TEST_F(RunwayProviderTest, WhatCannotBeSentIsRefusedBeforeAnyRequest) {
    // Builds a model with video output, so that the inputs alone decide between the video and the
    // image operation.
    const auto videoModel = [](std::string name) {
        auto model = std::make_shared<testing::TestModel>();
        model->displayName = std::move(name);
        model->outputs = OutputConstraints{{OutputElement::video()}};
        model->configure(ProviderType::runway, "gen4_turbo");
        return model;
    };
    const std::shared_ptr<const RunwayProvider> adapter = std::make_shared<RunwayProvider>(provider());
    InputBundle videoData{.texts = {"x"}};
    // The raw data comes first and a usable address second. The refusal shows that the first video
    // decides and that the adapter does not move on to the next one.
    videoData.videos = {PipelineInput::videoData("v", VideoFormat::mp4),
                        PipelineInput::videoURL(*URL::parse("https://x.test/v.mp4"))};
    const InputBundle imageData{.texts = {"x"}, .images = {PipelineInput::imageData("i", ImageFormat::png)}};
    const InputBundle imageURL{.texts = {"x"},
                               .images = {PipelineInput::imageURL(*URL::parse("https://x.test/i.png"))}};
    struct Case {
        const char* label;
        InputBundle input;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"video data first", videoData, "Missing required input: Video input required"},
        {"image data", imageData, "Missing required input: Image input required"},
        {"a body of another kind", imageURL, "Output encoding failed: Failed to build request body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The third case has a usable image address, so it gets past the input check and shows the
        // error of the step after it, building the body.
        const auto result = adapter->request(testing::makeContext(c.input, videoModel("V"), adapter), {});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.failure);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

// The output kind is looked at first: the image model gets textToImage even with an image and a
// video in the bundle. For a video model a video input outranks an image, and text alone is what
// remains.
TEST(RunwayOperationTest, ChosenByOutputThenInputs) {
    testing::TestModel image;
    testing::TestModel video;
    video.outputs = OutputConstraints{{OutputElement::video()}};
    using Op = RunwayProvider::Operation;
    const PipelineInput anImage = PipelineInput::imageData("i", ImageFormat::png);
    const PipelineInput aVideo = PipelineInput::videoData("v", VideoFormat::mp4);
    InputBundle both{.texts = {}, .images = {anImage}};
    both.videos = {aVideo};
    EXPECT_EQ(RunwayProvider::operation(image, both), Op::textToImage);
    EXPECT_EQ(RunwayProvider::operation(video, both), Op::videoToVideo);
    EXPECT_EQ(RunwayProvider::operation(video, InputBundle{.texts = {}, .images = {anImage}}), Op::imageToVideo);
    EXPECT_EQ(RunwayProvider::operation(video, InputBundle{.texts = {"t"}}), Op::textToVideo);
}

// Progress up to 1 is taken as a fraction and anything above as a percentage, with 1 as the upper
// limit: 0.45 stays, 45 becomes 0.45, 12.5 becomes 0.125, 1 means complete and not one percent,
// and 1e300 is cut to 1.0.
TEST(RunwayTaskStatusTest, FiveAnswers) {
    // After the JSON come finished, succeeded, failed, the error text and the progress. Both
    // spellings of the cancelled state count as failed, but only in capitals. They carry no text
    // here, so the Unknown error seen in a run is filled in later.
    testing::expectStatusReadings<RunwayTaskStatus>({
        {R"({"id": "t", "status": "PENDING"})", false, false, false, std::nullopt, std::nullopt},
        {R"({"id": "t", "status": "THROTTLED", "progress": null})", false, false, false, std::nullopt, std::nullopt},
        {R"({"id": "t", "status": "RUNNING", "progress": 0.45})", false, false, false, std::nullopt, 0.45},
        {R"({"id": "t", "status": "RUNNING", "progress": 45})", false, false, false, std::nullopt, 0.45},
        {R"({"id": "t", "status": "RUNNING", "progress": 12.5})", false, false, false, std::nullopt, 0.125},
        {R"({"id": "t", "status": "RUNNING", "progress": 1})", false, false, false, std::nullopt, 1.0},
        {R"({"id": "t", "status": "RUNNING", "progress": 1e300})", false, false, false, std::nullopt, 1.0},
        {R"({"id": "t", "status": "SUCCEEDED", "output": ["u"], "extra": {}})", true, true, false, std::nullopt,
         std::nullopt},
        {R"({"id": "t", "status": "FAILED", "failure": "f", "failureCode": "c", "error": "e"})", true, false, true, "f",
         std::nullopt},
        {R"({"id": "t", "status": "CANCELLED"})", true, false, true, std::nullopt, std::nullopt},
        {R"({"id": "t", "status": "CANCELED"})", true, false, true, std::nullopt, std::nullopt},
        {R"({"id": "t", "status": "cancelled"})", false, false, false, std::nullopt, std::nullopt},
    });
    // Both id and status are required, and a number in the output list fails the whole decoding. A
    // string that is no URL does decode and is sorted out only when the task is completed.
    for (const char* broken :
         {R"({"id": "t"})", R"({"id": "t", "status": "RUNNING", "output": [1]})", R"({"status": "RUNNING"})"}) {
        EXPECT_FALSE(HTTP::decodeJSON<RunwayTaskStatus>(broken).has_value()) << broken;
    }
}

TEST(RunwayTaskStatusTest, FinishedTaskKeepsItsURLs) {
    const RunwayProvider adapter = Tolms::runway("k");
    // The entry that does not parse is skipped without an error, and the other is returned as an
    // address, not as downloaded bytes. If nothing were left, the result would be the No output
    // URLs error seen in the runs above.
    const auto responses = adapter.completeTask(
        status(R"({"id": "t", "status": "SUCCEEDED", "output": ["not a url", "https://cdn.test/a.mp4"]})"),
        testing::makeContext());
    ASSERT_TRUE(responses.has_value()) << responses.error().message();
    EXPECT_EQ(*responses, std::vector<ProviderResponse>{ProviderResponse::url(*URL::parse("https://cdn.test/a.mp4"))});
}

TEST(RunwayModelListTest, TheCataloguesRunwayModels) {
    // The adapter has its default address and a made-up key, so a successful list has to come from
    // the catalogue and not from the API.
    const auto models = Tolms::runway("k").listModels({});
    ASSERT_TRUE(models.has_value()) << models.error().message();
    std::vector<std::string> names;
    for (const ModelInfo& model : *models) {
        names.push_back(model.name);
        EXPECT_FALSE(model.supportedMethods.empty()) << model.name;
        EXPECT_EQ(model.inputTokenLimit, std::nullopt);
    }
    // The order counts as well as the names, so adding or moving a Runway model in the catalogue
    // means changing this list.
    EXPECT_EQ(names, (std::vector<std::string>{"gen4-turbo", "gen4-aleph", "gen4-image", "gen4-image-turbo"}));
}

}  // namespace
}  // namespace tolms
