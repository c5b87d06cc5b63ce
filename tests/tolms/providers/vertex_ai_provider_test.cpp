/*
 * Drives the Vertex AI adapter against two local HTTP servers, one answering as the model endpoint
 * and one as Cloud Storage, and checks both the results and the requests that were sent. A test
 * scripts the answers first, then runs a model or calls an upload directly, and last reads back
 * what the servers recorded. An image run goes from upload to generateContent to a file; a video
 * run goes from upload to predictLongRunning, repeated fetchPredictOperation calls and then a
 * download or inline bytes. Loops share the servers between rounds, so they clear the recorded
 * requests before each one. The tests outside the fixture send nothing and check hosts, token
 * scope, status decoding and storage locations.
 */
#include "tolms/providers/vertex_ai_provider.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "provider_run_support.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "tolms/facade/tolms.hpp"

namespace tolms {
namespace {

using namespace testing;

// A decoded status, from JSON text.
constexpr auto status = &testing::decodedStatus<VertexOperationStatus>;

// The fake servers stand in for the region's Vertex AI host and for Cloud Storage.
class VertexAIRunTest : public ::testing::Test {
protected:
    // Includes the leading "/v1/" because the servers see full paths. operationName() cuts exactly
    // those four characters, so a version prefix of another length has to be changed there too.
    static constexpr const char* kBase = "/v1/projects/proj-a/locations/us-central1";

    // Dereferences the result without a check, so the fixed project, location and token must stay
    // acceptable to Tolms::vertex. Passing std::nullopt gives a provider without a storage
    // location, which can still run text and inline video but cannot upload.
    VertexAIProvider provider(std::optional<std::string> storageUri = "gs://bkt/inputs") const {
        return *Tolms::vertex("proj-a", "us-central1", std::optional<std::string>("tok"), std::move(storageUri),
                              {.service = url(service.baseUrl()), .storage = url(storage.baseUrl() + "/")});
    }

    // Points the run at the temporary folder, which is why a test can compare an output's parent
    // path with outputs.path().
    GenerationOptions options() const { return testing::runOptions(outputs.path()); }

    // Callers append the method after a colon, as in modelPath("m") + ":generateContent".
    static std::string modelPath(const std::string& model) {
        return std::string(kBase) + "/publishers/google/models/" + model;
    }
    // The name as the service reports it, relative to the versioned root: for model "m" it reads
    // "projects/proj-a/locations/us-central1/publishers/google/models/m/operations/op-7", without
    // a leading slash.
    static std::string operationName(const std::string& model) {
        return std::string(kBase).substr(4) + "/publishers/google/models/" + model + "/operations/op-7";
    }

    // Cloud Storage stores whatever comes and answers with the object it made.
    void scriptStorage() {
        storage.handle(Route::prefix("POST", "/upload/storage/v1/b/"), [](const RecordedRequest& request) {
            return Answer::json(200, {{"name", request.queryValue("name").value_or("")},
                                      {"bucket", "bkt"},
                                      {"contentType", request.header("Content-Type").value_or("")},
                                      {"size", std::to_string(request.body.size())}});
        });
    }

    // Covers both halves of a video run: the submit reply, which hands out the operation name, and
    // the status replies, which are served in the given order.
    void scriptOperation(const std::string& model, std::vector<Answer> statuses) {
        service.answer("POST", modelPath(model) + ":predictLongRunning",
                       Answer::json(200, {{"name", operationName(model)}}));
        // Status is asked for with POST, since the operation is named in the request body and not
        // in the path.
        service.answerSequence(Route::exact("POST", modelPath(model) + ":fetchPredictOperation"), std::move(statuses));
    }

    // The short name "op-7" differs on purpose from the full name in the submit reply: polling has
    // to go on with the submitted name whatever a status calls itself.
    static Answer finished(nlohmann::json response) {
        return Answer::json(200, {{"name", "op-7"}, {"done", true}, {"response", std::move(response)}});
    }

    // Two separate servers make it possible to assert that a run never touched storage, and to
    // tell a model request from an upload or a download.
    FakeHttpServer service;
    FakeHttpServer storage;
    TempDir outputs;
};

// Both models share one route shape and one reply, so the loop differs only in the remote model id
// that ends up in the path.
TEST_F(VertexAIRunTest, ImageModelsRunEndToEndWithTheirInputsInCloudStorage) {
    const std::vector<CatalogueRun> cases = {
        {"Nano Banana", generating(Tolms::Models::nanoBanana()), "gemini-2.5-flash-image-001"},
        {"Nano Banana Pro", generating(Tolms::Models::nanoBananaPro()), "gemini-3-pro-image-001"},
    };
    const Bytes reference = pngBytes(64, 64);
    scriptStorage();
    for (const CatalogueRun& c : cases) {
        SCOPED_TRACE(c.label);
        // Drops the requests of the previous round. lastRequest() would otherwise be satisfied by
        // an earlier model's upload if this one sent none.
        service.clearRequests();
        storage.clearRequests();
        const std::string generate = modelPath(c.remoteId) + ":generateContent";
        // The inline data is base64 of the plain text "png-bytes", not a real picture, so the file
        // check below proves that the decoded bytes are written unchanged.
        service.answer(
            "POST", generate,
            Answer::json(200,
                         {{"candidates",
                           {{{"content",
                              {{"parts",
                                {{{"inlineData",
                                   {{"mimeType", "image/png"},
                                    {"data", tamsel::platform::base64Encode(std::string_view("png-bytes"))}}}}}}}}}}},
                          {"usageMetadata", {{"promptTokenCount", 12}, {"candidatesTokenCount", 1290}}}}));

        // One text and one in-memory image: the image has no address the model could read, so it
        // must go through the bucket first.
        const InputBundle input{.texts = {"a red kite"},
                                .images = {PipelineInput::imageData(reference, ImageFormat::png)}};
        const auto run = testing::record(c.run(provider(), input, options()));
        // The pointer is checked before use, so a run that did not give the expected single image
        // file stops the test here.
        const auto* file = onlyOutputFile<PipelineOutput::ImageFile>(run);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->file.parent_path(), outputs.path());
        EXPECT_EQ(tamsel::platform::readFile(file->file).value_or(""), "png-bytes");
        // The empty list means no events beyond those of a plain run: generateContent answers at
        // once, so there is neither a task nor any polling to report.
        EXPECT_EQ(eventLines(run), wholeRunLines({}));

        // The reference went into the bucket under the configured prefix, with the token.
        const auto uploaded = lastRequest(storage, "POST", "/upload/storage/v1/b/bkt/o");
        ASSERT_TRUE(uploaded);
        EXPECT_EQ(uploaded->header("Authorization"), "Bearer tok");
        EXPECT_EQ(uploaded->header("Content-Type"), "image/png");
        EXPECT_EQ(uploaded->queryValue("uploadType"), "media");
        const std::string object = uploaded->queryValue("name").value_or("");
        EXPECT_TRUE(
            std::regex_match(object, std::regex("inputs/[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}_image\\.png")))
            << object;
        EXPECT_EQ(uploaded->body, reference);

        // The model reads it from there.
        const auto asked = lastRequest(service, "POST", generate);
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->header("Authorization"), "Bearer tok");
        EXPECT_EQ(asked->header("Content-Type"), "application/json; charset=utf-8");
        const nlohmann::json body = asked->json();
        // The order of the parts matters here: the prompt is expected at index 0 and the image at
        // index 1.
        EXPECT_EQ(body["contents"][0]["parts"][0], (nlohmann::json{{"text", "a red kite"}}));
        // The service requires the type of a referenced file.
        EXPECT_EQ(body["contents"][0]["parts"][1],
                  (nlohmann::json{{"file_data", {{"mime_type", "image/png"}, {"file_uri", "gs://bkt/" + object}}}}));
        // Compares the whole list, so asking for text beside the image would fail.
        EXPECT_EQ(body["generationConfig"]["responseModalities"], nlohmann::json::array({"IMAGE"}));
    }
}

// A text answer becomes an output value held in memory, without a file, so the outputs are
// compared directly.
TEST_F(VertexAIRunTest, TextModelRunsEndToEnd) {
    const std::string generate = modelPath("gemini-2.5-flash") + ":generateContent";
    service.answer("POST", generate,
                   Answer::json(200, {{"candidates", {{{"content", {{"parts", {{{"text", "Four."}}}}}}}}},
                                      {"usageMetadata", {{"promptTokenCount", 7}, {"candidatesTokenCount", 2}}}}));
    const auto run = testing::record(
        Tolms::Models::gemini2_5Flash().generate(provider(), InputBundle{.texts = {"2+2?"}}, options()));
    ASSERT_FALSE(run.failure) << run.failure->message();
    ASSERT_NE(run.completed(), nullptr);
    EXPECT_EQ(run.completed()->outputs, std::vector<PipelineOutput>{PipelineOutput::text("Four.")});
    const auto asked = lastRequest(service, "POST", generate);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->json()["contents"][0]["parts"][0]["text"], "2+2?");
    EXPECT_EQ(asked->header("Authorization"), "Bearer tok");
    // Without media in the bundle and without a file to fetch, Cloud Storage must see no request
    // at all.
    EXPECT_EQ(storage.requestCount(), 0u);
}

// The two cases differ in whether a reference image is given, which decides whether an upload
// happens and whether the instance holds an "image" member.
TEST_F(VertexAIRunTest, VideoModelsRunEndToEnd) {
    struct Case {
        const char* label;
        Generate run;
        std::string remoteId;
        InputBundle input;
    };
    const Bytes reference = pngBytes(256, 256);
    const std::vector<Case> cases = {
        {"Veo 3.1 from a reference image",
         generating(Tolms::Models::veo3_1()),
         "veo-3.1-generate-001",
         {.texts = {"waves at dusk"}, .images = {PipelineInput::imageData(reference, ImageFormat::png)}}},
        {"Veo 3.1 Fast from text",
         generating(Tolms::Models::veo3_1Fast()),
         "veo-3.1-fast-generate-001",
         {.texts = {"waves at dusk"}}},
    };
    // Large enough to be streamed to disk in more than a trivial reply; the content comes from a
    // generator, so the expected bytes can be produced again for the comparison.
    constexpr std::uint64_t kVideoSize = 300000;
    scriptStorage();
    // The space in the object name is deliberate. Routes match the decoded path, while the target
    // checked at the end shows it escaped as "v%201.mp4".
    storage.answer("GET", "/out-bkt/runs/v 1.mp4",
                   Answer::streamed(StreamedBody{.size = kVideoSize, .chunked = false}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        service.clearRequests();
        storage.clearRequests();
        // The first status says done is false, the second leaves "done" out and reports progress,
        // and the third finishes. A missing "done" must therefore count as still running.
        scriptOperation(c.remoteId,
                        {Answer::json(200, {{"name", "op-7"}, {"done", false}}),
                         Answer::json(200, {{"name", "op-7"}, {"metadata", {{"progress", 40}}}}),
                         finished({{"videos", {{{"gcsUri", "gs://out-bkt/runs/v 1.mp4"}, {"mimeType", "video/mp4"}}}},
                                   {"raiMediaFilteredCount", 0}})});

        const auto run = testing::record(c.run(provider(), c.input, options()));
        const auto* file = onlyOutputFile<PipelineOutput::VideoFile>(run);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->file.extension(), ".mp4");
        EXPECT_EQ(tamsel::platform::readFile(file->file).value_or(""), tamsel::testing::generatedBytes(0, kVideoSize));
        // Three statuses give two polling lines, because the third one ends the wait. The task
        // line carries the full name from the submit reply, not the "op-7" of the statuses.
        EXPECT_EQ(eventLines(run),
                  wholeRunLines({"task " + operationName(c.remoteId), "polling 1", "polling 2", "progress 40"}));

        const auto submitted = lastRequest(service, "POST", modelPath(c.remoteId) + ":predictLongRunning");
        ASSERT_TRUE(submitted);
        EXPECT_EQ(submitted->header("Authorization"), "Bearer tok");
        // Only the first instance is looked at; the prompt and the optional image belong to it,
        // while the settings sit beside it under "parameters".
        const nlohmann::json instance = submitted->json()["instances"][0];
        EXPECT_EQ(instance["prompt"], "waves at dusk");
        if (c.input.images.empty()) {
            EXPECT_FALSE(instance.contains("image"));
        } else {
            const auto uploaded = lastRequest(storage, "POST", "/upload/storage/v1/b/bkt/o");
            ASSERT_TRUE(uploaded);
            // Comparing the whole object also proves that nothing but the reference is sent,
            // unlike the image models, whose part carries a MIME type as well.
            EXPECT_EQ(instance["image"], (nlohmann::json{{"gcsUri", "gs://bkt/" + *uploaded->queryValue("name")}}));
        }
        EXPECT_EQ(submitted->json()["parameters"]["personGeneration"], "dont_allow");
        // This is where the service is asked to put its result. The scripted reply names another
        // bucket, and the run has to follow the reply when it downloads.
        EXPECT_EQ(submitted->json()["parameters"]["storageUri"], "gs://bkt/inputs");

        // Every status request names the whole operation; the video comes from Cloud Storage with
        // the token.
        const auto polls = service.requestsTo("POST", modelPath(c.remoteId) + ":fetchPredictOperation");
        // One request for each scripted status: the count would be higher if polling went on after
        // the finished answer.
        ASSERT_EQ(polls.size(), 3u);
        for (const RecordedRequest& poll : polls) {
            EXPECT_EQ(poll.json(), (nlohmann::json{{"operationName", operationName(c.remoteId)}}));
            EXPECT_EQ(poll.header("Authorization"), "Bearer tok");
        }
        const auto fetched = lastRequest(storage, "GET", "/out-bkt/runs/v 1.mp4");
        ASSERT_TRUE(fetched);
        EXPECT_EQ(fetched->target, "/out-bkt/runs/v%201.mp4");
        EXPECT_EQ(fetched->header("Authorization"), "Bearer tok");
    }
}

// A finished operation may carry the video itself as base64. It is then decoded straight into the
// output file, with no download, hence the storage count of zero.
TEST_F(VertexAIRunTest, InlineVideoIsWrittenAndUsageRecorded) {
    scriptOperation(
        "veo-3.1-generate-001",
        {finished(
            {{"videos", {{{"bytesBase64Encoded", tamsel::platform::base64Encode(std::string_view("inline-video"))}}}},
             {"usageMetadata", {{"promptTokenCount", 5}, {"candidatesTokenCount", 9}}}})});
    const auto run =
        testing::record(Tolms::Models::veo3_1().generate(provider(), InputBundle{.texts = {"rain"}}, options()));
    ASSERT_FALSE(run.failure) << run.failure->message();
    const auto* file = run.completed()->outputs.at(0).as<PipelineOutput::VideoFile>();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(tamsel::platform::readFile(file->file).value_or(""), "inline-video");
    EXPECT_EQ(storage.requestCount(), 0u);
}

TEST_F(VertexAIRunTest, VideosGoToTheConfiguredStorageLocationOnly) {
    struct Case {
        std::optional<std::string> configured;
        // std::nullopt means that the key must be absent from the parameters, not present with a
        // null value.
        std::optional<std::string> sent;
    };
    const Case cases[] = {
        {"gs://bkt/renders/veo", "gs://bkt/renders/veo"},
        {"bkt", "gs://bkt"},
        {std::nullopt, std::nullopt},
        {"gs://", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured.value_or("none"));
        // Each round submits to the same path, so the previous round's body must be gone before
        // the last submit is read.
        service.clearRequests();
        scriptOperation(
            "veo-3.1-generate-001",
            {finished(
                {{"videos",
                  {{{"bytesBase64Encoded", tamsel::platform::base64Encode(std::string_view("inline-video"))}}}}})});
        // The input is text only, which keeps uploads out of the test: with no usable location an
        // image input could not be stored.
        const auto run = testing::record(
            Tolms::Models::veo3_1().generate(provider(c.configured), InputBundle{.texts = {"rain"}}, options()));
        ASSERT_FALSE(run.failure) << run.failure->message();
        const auto submitted = lastRequest(service, "POST", modelPath("veo-3.1-generate-001") + ":predictLongRunning");
        ASSERT_TRUE(submitted);
        const nlohmann::json parameters = submitted->json()["parameters"];
        if (c.sent) {
            EXPECT_EQ(parameters["storageUri"], *c.sent);
        } else {
            EXPECT_FALSE(parameters.contains("storageUri"));
        }
    }
}

// Gathers failures from three sources into one table and hands it to a shared check. Each entry
// pairs a run with the script that prepares the servers and the start of the expected message.
TEST_F(VertexAIRunTest, BadAnswersEndTheRunAndLeaveNoOutput) {
    const Generate nanoRun = generating(Tolms::Models::nanoBanana());
    const Generate veoRun = generating(Tolms::Models::veo3_1());
    const std::string image = modelPath("gemini-2.5-flash-image-001") + ":generateContent";
    const std::string veo = "veo-3.1-generate-001";
    // The scripts are lambdas, not answers set up in advance, because many entries claim the same
    // route and would replace each other. They capture the local paths by reference, so the table
    // must be used before this function returns.
    std::vector<BadAnswer> answers = {
        {"malformed JSON", nanoRun, [&] { service.answer("POST", image, Answer::rawJson(200, "{\"candidates\": [")); },
         "Output decoding failed: Failed to decode GeminiImageGenerateResponse: "},
        {"blocked by the safety filters", nanoRun,
         [&] {
             // A candidate with only a finish reason still decodes; the run fails one step later,
             // when no image is found in it.
             service.answer("POST", image,
                            Answer::json(200, {{"candidates", {{{"finishReason", "IMAGE_SAFETY"}}}},
                                               {"promptFeedback", {{"blockReason", "SAFETY"}}}}));
         },
         "Output decoding failed: No images in response"},
        {"token refused", nanoRun, [&] { service.answer("POST", image, Answer::text(401, "expired")); },
         "Authentication failed"},
        {"submit without a name", veoRun,
         [&] {
             // The reply is valid JSON but lacks the operation name, without which there is
             // nothing to poll.
             service.answer("POST", modelPath(veo) + ":predictLongRunning", Answer::json(200, {{"id", 1}}));
         },
         "Output decoding failed: Failed to decode VertexOperationResponse: "},
    };
    // Adds the operation failures shared by the Google adapters. The callback puts their statuses
    // on this adapter's own submit and status routes.
    std::ranges::copy(failedGoogleOperations(
                          veoRun, [&](std::vector<Answer> statuses) { scriptOperation(veo, std::move(statuses)); }),
                      std::back_inserter(answers));
    answers.insert(
        answers.end(),
        {
            {"videos held back by the safety filters", veoRun,
             [&] {
                 // The operation succeeds formally but holds no videos. The filter count together
                 // with the reason turns it into a content-filter failure that quotes the
                 // service's text.
                 scriptOperation(veo,
                                 {finished({{"raiMediaFilteredCount", 1},
                                            {"raiMediaFilteredReasons", {"The prompt may violate our policies."}}})});
             },
             "Content filtered: The prompt may violate our policies."},
            {"status of the wrong shape", veoRun,
             [&] {
                 // The string "yes" is not read as a boolean: a status of the wrong type ends the
                 // run and is not taken for "still running".
                 scriptOperation(veo, {Answer::json(200, {{"done", "yes"}})});
             },
             "Output decoding failed: Failed to decode VertexOperationStatus: "},
            {"status not JSON", veoRun, [&] { scriptOperation(veo, {Answer::text(200, "<html>", "text/html")}); },
             "Output decoding failed: Failed to decode VertexOperationStatus: "},
            {"truncated download", veoRun,
             [&] {
                 // The entry has no "mimeType", so the reference alone must be enough to start the
                 // download.
                 scriptOperation(veo, {finished({{"videos", {{{"gcsUri", "gs://out-bkt/cut.mp4"}}}}})});
                 // Announces 200000 bytes and drops the connection after 5000, so the transfer
                 // breaks in the middle and the partial file must not be left as an output.
                 storage.answer("GET", "/out-bkt/cut.mp4",
                                Answer::streamed(StreamedBody{.size = 200000, .chunked = false, .dropAfter = 5000}));
             },
             "Network unavailable"},
            {"video no longer in the bucket", veoRun,
             [&] {
                 scriptOperation(veo, {finished({{"videos", {{{"gcsUri", "gs://out-bkt/gone.mp4"}}}}})});
                 // A 404 is reported with its status code, whereas the refused token above, a 401,
                 // becomes an authentication failure.
                 storage.answer("GET", "/out-bkt/gone.mp4", Answer::text(404, "No such object"));
             },
             "Server error (404)"},
        });
    expectBadAnswersEndTheRun(answers, provider(), options());
}

// The only scripted status is never done, so nothing but the cancellation can end this run. A
// single recorded status request shows that no further poll followed it.
TEST_F(VertexAIRunTest, CancellingARunEndsItsPollingAtOnce) {
    scriptOperation("veo-3.1-generate-001", {Answer::json(200, {{"done", false}})});
    expectCancelled(cancelledAtFirstPoll(
        Tolms::Models::veo3_1().generate(provider(), InputBundle{.texts = {"tide"}}, pollingHourly(options()))));
    EXPECT_EQ(service.requestsTo("POST", modelPath("veo-3.1-generate-001") + ":fetchPredictOperation").size(), 1u);
}

// The status path is built from the name the service returned, so the test feeds names of unusual
// form and compares the raw request target.
TEST_F(VertexAIRunTest, StatusRequestFollowsTheOperationNameInsideTheRoot) {
    struct Case {
        std::string operation;
        std::string target;
    };
    // The path is the part before "/operations/". In the second case that leaves "../../x?y#z":
    // the slashes stay, each ".." becomes "%2E%2E", "?" becomes "%3F" and "#" becomes "%23".
    const std::vector<Case> cases = {
        // Without "/operations/" the whole name is the model's path.
        {"projects/p/locations/l/publishers/google/models/veo",
         "/v1/projects/p/locations/l/publishers/google/models/veo:fetchPredictOperation"},
        // A name from the service cannot climb out of the path nor reach the query.
        {"../../x?y#z/operations/1", "/v1/%2E%2E/%2E%2E/x%3Fy%23z:fetchPredictOperation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        service.clearRequests();
        service.answer("POST", modelPath("veo-3.1-generate-001") + ":predictLongRunning",
                       Answer::json(200, {{"name", c.operation}}));
        // Catches the status request wherever it goes below "/v1/", so a wrong target shows up in
        // the comparison and not as an unanswered route. The error ends the run at the first
        // status, which keeps the total at two requests.
        service.answer(Route::prefix("POST", "/v1/"), Answer::json(200, {{"done", true}, {"error", {{"code", 1}}}}));
        const auto run =
            testing::record(Tolms::Models::veo3_1().generate(provider(), InputBundle{.texts = {"x"}}, options()));
        ASSERT_TRUE(run.failure);
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].target, c.target);
        // Escaping applies to the path alone; the body repeats the name exactly as it was
        // received.
        EXPECT_EQ(requests[1].json(), (nlohmann::json{{"operationName", c.operation}}));
    }
}

// The foreign body is tried once with the default output and once with video, since the two are
// submitted through different calls. The server is passed along so that the check can confirm it
// received nothing.
TEST_F(VertexAIRunTest, WhatCannotBeSentIsRefusedBeforeAnyRequest) {
    expectRefusedBeforeAnyRequest(
        std::make_shared<const VertexAIProvider>(provider()),
        {{modelWithForeignBody(ProviderType::vertex, "some-model"), kBodyNotBuilt},
         {modelWithForeignBody(ProviderType::vertex, "some-video-model", OutputElement::video()), kBodyNotBuilt},
         {soundModel(ProviderType::vertex), "Model not supported: Sound Model"}},
        service);
}

// Calls the upload methods directly, without a model, to check object name, media type and
// returned reference for several formats and forms of the storage location.
TEST_F(VertexAIRunTest, UploadsNameTheirMediaUnderTheStorageLocation) {
    struct Kind {
        std::function<std::expected<URL, PipelineError>(const VertexAIProvider&, const RequestModifier&)> upload;
        std::string storageUri;
        std::string objectPattern;
        std::string mediaType;
    };
    // Upper-case digits only, so a lower-case identifier would not match.
    const std::string uuid = "[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}";
    const std::vector<Kind> kinds = {
        {[](const VertexAIProvider& p, const RequestModifier& a) {
             // The content is the single letter "b", so extension and media type can only come
             // from the declared format.
             return p.uploadImage("b", ImageFormat::png, a, {});
         },
         "gs://bkt", uuid + "_image\\.png", "image/png"},
        {[](const VertexAIProvider& p, const RequestModifier& a) {
             return p.uploadVideo("b", VideoFormat::mkv, a, {});
         },
         "gs://bkt/a/b", "a/b/" + uuid + "_video\\.mkv", "video/x-matroska"},
        {[](const VertexAIProvider& p, const RequestModifier& a) {
             return p.uploadVideo("b", VideoFormat::mov, a, {});
         },
         "bkt", uuid + "_video\\.mov", "video/quicktime"},
        {[](const VertexAIProvider& p, const RequestModifier& a) {
             return p.uploadAudio("b", AudioFormat::mp3, a, {});
         },
         "gs://bkt/pre/", "pre//" + uuid + "_audio\\.mp3", "audio/mpeg"},
        {[](const VertexAIProvider& p, const RequestModifier& a) {
             return p.uploadAudio("b", AudioFormat::m4a, a, {});
         },
         "gs://bkt//x", "/x/" + uuid + "_audio\\.m4a", "audio/m4a"},
    };
    scriptStorage();
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.storageUri);
        storage.clearRequests();
        const VertexAIProvider adapter = provider(kind.storageUri);
        // The upload methods take the authorisation as an argument, so the token checked below is
        // there because withAuth() is passed in.
        const auto uploaded = kind.upload(adapter, adapter.withAuth());
        ASSERT_TRUE(uploaded.has_value()) << uploaded.error().message();
        const auto request = lastRequest(storage, "POST", "/upload/storage/v1/b/bkt/o");
        ASSERT_TRUE(request);
        const std::string object = request->queryValue("name").value_or("");
        EXPECT_TRUE(std::regex_match(object, std::regex(kind.objectPattern))) << object;
        EXPECT_EQ(request->header("Content-Type"), kind.mediaType);
        EXPECT_EQ(request->header("Authorization"), "Bearer tok");
        // The reference is put together from the bucket and the name in the reply, which here
        // repeat those of the request.
        EXPECT_EQ(uploaded->absoluteString(), "gs://bkt/" + object);
    }

    // The reference is the stored object as the reply names it.
    storage.answer(Route::prefix("POST", "/upload/storage/v1/b/"),
                   Answer::json(200, {{"name", "elsewhere/obj.png"}, {"bucket", "other-bkt"}}));
    EXPECT_EQ(provider().uploadImage("b", ImageFormat::png, {}, {})->absoluteString(),
              "gs://other-bkt/elsewhere/obj.png");

    struct Failure {
        const char* label;
        std::optional<std::string> storageUri;
        Answer answer;
        std::string failure;
        // Separates failures found before sending, with 0 requests, from those caused by the
        // reply, with 1.
        std::size_t requests;
    };
    const std::vector<Failure> failures = {
        {"no storage location", std::nullopt, Answer::empty(200),
         "Upload failed: Storage URI not configured for VertexAI", 0},
        {"no bucket", "gs://", Answer::empty(200), "Upload failed: Invalid storage URI format", 0},
        {"only slashes", "gs:////", Answer::empty(200), "Upload failed: Invalid storage URI format", 0},
        {"refused", "gs://bkt", Answer::text(403, "denied"), "Authentication failed", 1},
        {"reply without a bucket", "gs://bkt", Answer::json(200, {{"name", "x"}}),
         "Output decoding failed: Failed to decode GCSUploadResponse: ", 1},
        {"size as a number", "gs://bkt", Answer::json(200, {{"name", "x"}, {"bucket", "b"}, {"size", 12}}),
         "Output decoding failed: Failed to decode GCSUploadResponse: ", 1},
        {"reference that makes no URL", "gs://bkt", Answer::json(200, {{"name", "a b"}, {"bucket", "b"}}),
         "Upload failed: Failed to construct GCS URI", 1},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.label);
        storage.clearRequests();
        storage.answer(Route::prefix("POST", "/upload/storage/v1/b/"), f.answer);
        const VertexAIProvider adapter = provider(f.storageUri);
        const auto uploaded = adapter.uploadImage("b", ImageFormat::png, adapter.withAuth(), {});
        ASSERT_FALSE(uploaded.has_value());
        // Only the start is compared, because decoding failures append details of their own after
        // the colon.
        EXPECT_TRUE(uploaded.error().message().starts_with(f.failure)) << uploaded.error().message();
        EXPECT_EQ(storage.requestCount(), f.requests);
    }
}

// The location splits at its first slash into the bucket "bkt?evil=1#" and the prefix "pre".
// Unescaped, the "?" would start the query early and cut the upload path short.
TEST_F(VertexAIRunTest, BucketNameStaysOnePathSegment) {
    scriptStorage();
    const auto uploaded = provider("gs://bkt?evil=1#/pre").uploadImage("b", ImageFormat::png, {}, {});
    ASSERT_TRUE(uploaded.has_value()) << uploaded.error().message();
    const auto requests = storage.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The server's decoded path holds the bucket as configured, while the raw target below shows
    // "?" as "%3F" and "#" as "%23"; the "=" may stay as it is within a path.
    EXPECT_EQ(requests[0].path, "/upload/storage/v1/b/bkt?evil=1#/o");
    EXPECT_TRUE(requests[0].target.starts_with("/upload/storage/v1/b/bkt%3Fevil=1%23/o?uploadType=media&name=pre/"))
        << requests[0].target;
    // If part of the bucket name had reached the query, it would be found here as a parameter.
    EXPECT_EQ(requests[0].queryValue("evil"), std::nullopt);
}

// Only builds URLs and applies the modifier to request objects; no connection is made.
TEST(VertexAIEndpointTest, HostsFollowTheLocation) {
    struct Case {
        std::string location;
        std::string root;
    };
    const std::vector<Case> cases = {
        {"us-central1", "https://us-central1-aiplatform.googleapis.com/v1"},
        {"europe-west4", "https://europe-west4-aiplatform.googleapis.com/v1"},
        // The global location is served without a regional host.
        {"global", "https://aiplatform.googleapis.com/v1"},
    };
    for (const Case& c : cases) {
        // No endpoints are passed, so these are the defaults derived from the location.
        const auto provider = Tolms::vertex("proj-a", c.location, std::optional<std::string>("tok"));
        ASSERT_TRUE(provider.has_value()) << c.location;
        EXPECT_EQ(provider->rootURL().absoluteString(), c.root);
        EXPECT_EQ(provider->baseURL().absoluteString(), c.root + "/projects/proj-a/locations/" + c.location);
        EXPECT_EQ(provider->storageURL().absoluteString(), "https://storage.googleapis.com/");
        // The token goes to the endpoint and to Cloud Storage, nowhere else.
        const RequestModifier auth = provider->withAuth();
        // The modifier decides by the request's destination, so any path below the service root
        // gets the token.
        EXPECT_EQ(auth(HTTP::forURL(url(c.root + "/publishers"))).headers.value("Authorization"), "Bearer tok");
        EXPECT_EQ(auth(HTTP::forURL(url("https://storage.googleapis.com/b/o"))).headers.value("Authorization"),
                  "Bearer tok");
        EXPECT_FALSE(auth(HTTP::forURL(url("https://evil.example/v1"))).headers.contains("Authorization"));
    }

    // Servers in place of the public ones take the requests, and the token, instead of them.
    const auto moved = Tolms::vertex("proj-a", "global", std::optional<std::string>("tok"), std::nullopt,
                                     {.service = url("http://127.0.0.1:9"), .storage = url("http://127.0.0.1:10/")});
    ASSERT_TRUE(moved.has_value());
    // "/v1" and the project path are added to a replaced service root too, so such a root is given
    // without a version.
    EXPECT_EQ(moved->baseURL().absoluteString(), "http://127.0.0.1:9/v1/projects/proj-a/locations/global");
    EXPECT_EQ(moved->storageURL().absoluteString(), "http://127.0.0.1:10/");
    const RequestModifier auth = moved->withAuth();
    EXPECT_TRUE(auth(HTTP::forURL(url("http://127.0.0.1:10/b/o"))).headers.contains("Authorization"));
    // Once the service is replaced, its public host counts as foreign and no longer receives the
    // token.
    EXPECT_FALSE(auth(HTTP::forURL(url("https://aiplatform.googleapis.com/v1"))).headers.contains("Authorization"));
}

TEST(VertexOperationStatusTest, FiveAnswers) {
    // The columns are finished, succeeded, failed, error text and progress. An error counts as a
    // failure only once "done" is true: "late" is reported as text while the operation still runs.
    // Progress 45 is a percentage and reads as 0.45, and an error without a message still fails
    // the operation.
    testing::expectStatusReadings<VertexOperationStatus>({
        {R"({"name": "op", "done": false})", false, false, false, std::nullopt, std::nullopt},
        {R"({"done": true})", true, true, false, std::nullopt, std::nullopt},
        {R"({"metadata": {"progress": 45}})", false, false, false, std::nullopt, 0.45},
        {R"({"done": true, "error": {"code": 3}})", true, false, true, std::nullopt, std::nullopt},
        {R"({"error": {"message": "late"}})", false, false, false, "late", std::nullopt},
        {R"({"done": true, "error": {"message": "no"}})", true, false, true, "no", std::nullopt},
    });
}

// Works on decoded statuses alone: the adapter turns them into responses and usage without sending
// a request.
TEST(VertexOperationStatusTest, VideosAndUsageOfAFinishedOperation) {
    const VertexAIProvider adapter = *Tolms::vertex("p", "us-central1", std::optional<std::string>("t"));
    struct Case {
        const char* label;
        // Raw JSON text that is spliced into the status, so "null" stands for a missing list and
        // not for a string.
        std::string videos;
        std::vector<ProviderResponse> expected;
    };
    const std::vector<Case> cases = {
        {"bytes, then a reference",
         R"([{"bytesBase64Encoded": "QUJD"}, {"gcsUri": "gs://bucket-a/out/video1.mp4"}])",
         {ProviderResponse::base64("QUJD"),
          ProviderResponse::url(url("https://storage.googleapis.com/bucket-a/out/video1.mp4"))}},
        {"a reference wins over bytes",
         R"([{"gcsUri": "gs://b/v.mp4", "bytesBase64Encoded": "QUJD"}])",
         {ProviderResponse::url(url("https://storage.googleapis.com/b/v.mp4"))}},
        {"a reference that names nothing, an empty entry",
         R"([{"gcsUri": "gs://", "bytesBase64Encoded": "QUJD"}, {}])",
         {}},
        {"no list", "null", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const VertexOperationStatus s = status(R"({"done": true, "response": {"videos": )" + c.videos + "}}");
        EXPECT_EQ(adapter.videoResponses(s.response->videos), c.expected);
    }

    // The response holds no usage here, so the counts come from the metadata. The total is not
    // carried over, since only input and output tokens are kept.
    EXPECT_EQ(adapter.priceUsage(status(
                  R"({"done": true, "response": {}, "metadata": {"usageMetadata": {"promptTokenCount": 10,
                      "candidatesTokenCount": 20, "totalTokenCount": 30}}})")),
              (PriceUsage{.inputTokens = 10, .outputTokens = 20}));
    // Usage in the response replaces that of the metadata as a whole: input is 1, not 10, and the
    // two are not added.
    EXPECT_EQ(adapter.priceUsage(status(
                  R"({"done": true, "response": {"usageMetadata": {"promptTokenCount": 1}},
                      "metadata": {"usageMetadata": {"promptTokenCount": 10}}})")),
              (PriceUsage{.inputTokens = 1}));
    // Usage that holds only a total gives a record without counts, which is distinct from the
    // std::nullopt below for a status with no usage at all.
    EXPECT_EQ(adapter.priceUsage(status(R"({"done": true, "response": {"usageMetadata": {"totalTokenCount": 3}}})")),
              PriceUsage{});
    EXPECT_EQ(adapter.priceUsage(status(R"({"done": true, "response": {}})")), std::nullopt);
}

TEST(VertexRecordsTest, StatusRequestBodyAndStorageLocations) {
    // Encodes and parses again so that the comparison covers the real key names and shows that no
    // other member is sent.
    EXPECT_EQ(nlohmann::json::parse(HTTP::encodeJSON(OperationRequest{"projects/p/operations/1"}).value_or("")),
              (nlohmann::json{{"operationName", "projects/p/operations/1"}}));

    struct Case {
        std::string storageUri;
        std::optional<VertexAIProvider::StorageLocation> location;
    };
    // The bucket ends at the first slash, that one slash is dropped, and the rest is kept as it
    // stands, including leading or trailing slashes. The scheme is optional, and an empty bucket
    // gives std::nullopt.
    const std::vector<Case> cases = {
        {"gs://my-bucket", VertexAIProvider::StorageLocation{"my-bucket", ""}},
        {"gs://my-bucket/", VertexAIProvider::StorageLocation{"my-bucket", ""}},
        {"gs://my-bucket/a/b", VertexAIProvider::StorageLocation{"my-bucket", "a/b"}},
        {"gs://my-bucket/pre/", VertexAIProvider::StorageLocation{"my-bucket", "pre/"}},
        {"gs://my-bucket//x", VertexAIProvider::StorageLocation{"my-bucket", "/x"}},
        {"my-bucket", VertexAIProvider::StorageLocation{"my-bucket", ""}},
        {"gs://", std::nullopt},
        {"/", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VertexAIProvider::storageLocation(c.storageUri), c.location) << c.storageUri;
    }
}

}  // namespace
}  // namespace tolms
