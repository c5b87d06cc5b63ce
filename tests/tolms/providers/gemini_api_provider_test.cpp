/*
 * Checks the Gemini provider, and the records its answers decode into, from both ends of the
 * exchange. The fixture points the provider at a fake HTTP server: a test scripts the answers,
 * starts a run or calls a provider method, then inspects the outputs, the events and the requests
 * the server recorded. Scripting has to come first, because a run takes its upload address,
 * operation name and download link from those answers. An image run uploads, generates and
 * decodes; a video run submits, polls and downloads. The tests towards the end use no server and
 * hand JSON text straight to the decoders and to the functions that turn a record into pipeline
 * outputs.
 */
#include "tolms/providers/gemini_api_provider.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/json.hpp"
#include "provider_run_support.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "tolms/facade/tolms.hpp"
#include "tolms/providers/gemini_content_replies.hpp"

namespace tolms {
namespace {

using namespace testing;

// A decoded status, from JSON text.
constexpr auto status = &testing::decodedStatus<GeminiOperationStatus>;

// Scripts are written for the "/v1beta" base below, so a route and the provider's own address have
// to change together. The scripting helpers only register answers and send nothing themselves.
class GeminiAPIProviderTest : public testing::ProviderRunTest {
protected:
    // Has no trailing slash, because the tests append paths such as "/files/ref-1" to it directly.
    std::string base() const { return server.baseUrl() + "/v1beta"; }
    // Builds a new provider on each call, with the key "g-key" that the header checks look for.
    GeminiAPIProvider provider() const { return Tolms::gemini("g-key", url(base())); }

    // The file store answers the two upload requests; the stored file is "<base>/files/<name>".
    void scriptUpload(const std::string& name) {
        // The first answer has an empty body: the address for the bytes travels only in its
        // header, and the provider must post there next. Leaving the header out makes the upload
        // fail after a single request, as the "no upload address" case shows.
        server.answer("POST", "/upload/v1beta/files",
                      Answer::empty(200).withHeader("X-Goog-Upload-URL", server.baseUrl() + "/resumable/" + name));
        // The state is still PROCESSING, yet the uploads scripted here are expected to hand back
        // the file's URI. No status route for the file is scripted, so an upload that waited for
        // another state would need one added here.
        server.answer(
            "POST", "/resumable/" + name,
            Answer::json(
                200,
                {{"file", {{"name", "files/" + name}, {"uri", base() + "/files/" + name}, {"state", "PROCESSING"}}}}));
    }

    // Submitting returns an operation name, and polling asks for that name below the base. For the
    // model "m" the submit goes to "/v1beta/models/m:predictLongRunning" and the polls to
    // "/v1beta/models/m/operations/op-7", which take the given statuses in order.
    void scriptOperation(const std::string& model, std::vector<Answer> statuses) {
        const std::string operation = "models/" + model + "/operations/op-7";
        server.answer("POST", "/v1beta/models/" + model + ":predictLongRunning",
                      Answer::json(200, {{"name", operation}}));
        server.answerSequence(Route::exact("GET", "/v1beta/" + operation), std::move(statuses));
    }

    // Builds the status that ends polling and names the file to download. The outer braces around
    // the sample make "generatedSamples" an array of one object; with one pair fewer, nlohmann
    // would read the string-keyed pair as an object instead.
    static Answer finishedWithVideo(const std::string& uri) {
        return Answer::json(
            200, {{"name", "op-7"},
                  {"done", true},
                  {"response", {{"generateVideoResponse", {{"generatedSamples", {{{"video", {{"uri", uri}}}}}}}}}}});
    }
};

// Follows one reference image through the whole run: two upload requests, one generate request
// that refers to the stored file, and the reply's image written to the output folder. Both models
// must behave alike apart from the identifier in the request path.
TEST_F(GeminiAPIProviderTest, ImageModelsRunEndToEnd) {
    // The last column is the identifier expected in the request path. The generate route is
    // scripted from it, so a model that sends another identifier does not reach the scripted
    // reply.
    const std::vector<CatalogueRun> cases = {
        {"Nano Banana", generating(Tolms::Models::nanoBanana()), "gemini-2.5-flash-image"},
        {"Nano Banana Pro", generating(Tolms::Models::nanoBananaPro()), "gemini-3-pro-image-preview"},
    };
    const Bytes reference = pngBytes(64, 64);
    for (const CatalogueRun& c : cases) {
        SCOPED_TRACE(c.label);
        // Both cases use the same upload paths and the same server. Without this, a second case
        // that uploaded nothing could still pass on the requests recorded for the first.
        server.clearRequests();
        scriptUpload("ref-1");
        const std::string generate = "/v1beta/models/" + c.remoteId + ":generateContent";
        // The text part stands before the image, so the reader has to look past the first part.
        // The text must not become an output either, because the run is expected to end with a
        // single image file.
        server.answer(
            "POST", generate,
            Answer::json(200,
                         {{"candidates",
                           {{{"content",
                              {{"parts",
                                {{{"text", "here"}},
                                 {{"inlineData", {{"mimeType", "image/jpeg"}, {"data", base64("jpeg-bytes")}}}}}}}},
                             {"finishReason", "STOP"}}}},
                          {"usageMetadata", {{"promptTokenCount", 12}, {"candidatesTokenCount", 1290}}}}));

        const InputBundle input{.texts = {"a red kite"},
                                .images = {PipelineInput::imageData(reference, ImageFormat::png)}};
        const auto run = testing::record(c.run(provider(), input, options()));
        const auto* file = onlyOutputFile<PipelineOutput::ImageFile>(run);
        ASSERT_NE(file, nullptr);
        // The extension follows the reply's "image/jpeg", not the PNG that was sent as reference.
        EXPECT_EQ(file->file.extension(), ".jpeg");
        EXPECT_EQ(file->file.parent_path(), outputs.path());
        // An unreadable file turns into an empty string here, so it fails the comparison instead
        // of raising an error.
        EXPECT_EQ(tamsel::platform::readFile(file->file).value_or(""), "jpeg-bytes");
        // The empty list stands for no task, polling or progress lines: the image comes back in
        // the answer to the generate request, with no operation to wait for. The video test passes
        // its additional lines here.
        EXPECT_EQ(eventLines(run), wholeRunLines({}));

        // The reference went into the file store: opened with the key, sent without it.
        const auto opened = last("POST", "/upload/v1beta/files");
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->header("x-goog-api-key"), "g-key");
        EXPECT_EQ(opened->header("X-Goog-Upload-Protocol"), "resumable");
        EXPECT_EQ(opened->header("X-Goog-Upload-Command"), "start");
        // The announced length is that of the raw image, since the upload sends the bytes as they
        // are and not as base64.
        EXPECT_EQ(opened->header("X-Goog-Upload-Header-Content-Length"), std::to_string(reference.size()));
        EXPECT_EQ(opened->header("X-Goog-Upload-Header-Content-Type"), "image/png");
        EXPECT_EQ(opened->json(), (nlohmann::json{{"file", {{"display_name", "image.png"}}}}));
        const auto sent = last("POST", "/resumable/ref-1");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->body, reference);
        // One request both carries the bytes and closes the upload, which is why its offset is 0.
        EXPECT_EQ(sent->header("X-Goog-Upload-Command"), "upload, finalize");
        EXPECT_EQ(sent->header("X-Goog-Upload-Offset"), "0");
        EXPECT_EQ(sent->header("x-goog-api-key"), std::nullopt);

        // The model refers to the stored file.
        const auto asked = last("POST", generate);
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->header("x-goog-api-key"), "g-key");
        const nlohmann::json body = asked->json();
        // The parts keep a fixed order, the prompt at index 0 and the reference at index 1.
        EXPECT_EQ(body["contents"][0]["parts"][0], (nlohmann::json{{"text", "a red kite"}}));
        EXPECT_EQ(body["contents"][0]["parts"][1],
                  (nlohmann::json{{"file_data", {{"file_uri", base() + "/files/ref-1"}}}}));
        // Only images are asked for, although the scripted reply also holds a text part that the
        // run has to tolerate.
        EXPECT_EQ(body["generationConfig"]["responseModalities"], nlohmann::json::array({"IMAGE"}));
    }
}

// A text answer travels the same generateContent route as an image, but becomes a text output and
// needs no upload.
TEST_F(GeminiAPIProviderTest, TextModelRunsEndToEnd) {
    server.answer("POST", "/v1beta/models/gemini-2.5-flash:generateContent",
                  Answer::json(200, {{"candidates", {{{"content", {{"parts", {{{"text", "Four."}}}}}}}}},
                                     {"usageMetadata", {{"promptTokenCount", 7}, {"totalTokenCount", 9}}}}));
    const auto run = testing::record(
        Tolms::Models::gemini2_5Flash().generate(provider(), InputBundle{.texts = {"2+2?"}}, options()));
    ASSERT_FALSE(run.failure) << run.failure->message();
    ASSERT_NE(run.completed(), nullptr);
    // Comparing the whole vector also proves that the answer yields exactly one output.
    EXPECT_EQ(run.completed()->outputs, std::vector<PipelineOutput>{PipelineOutput::text("Four.")});
    const auto asked = last("POST", "/v1beta/models/gemini-2.5-flash:generateContent");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->json()["contents"][0]["parts"][0]["text"], "2+2?");
    EXPECT_EQ(asked->header("Content-Type"), "application/json; charset=utf-8");
}

// Follows a video run from the submit through three polls to the download, for both models.
TEST_F(GeminiAPIProviderTest, VideoModelsRunEndToEnd) {
    const std::vector<CatalogueRun> cases = {
        {"Veo 3.1", generating(Tolms::Models::veo3_1()), "veo-3.1-generate-preview"},
        {"Veo 3.1 Fast", generating(Tolms::Models::veo3_1Fast()), "veo-3.1-fast-generate-preview"},
    };
    // The streamed body and the expected bytes are generated from the same size, so one constant
    // has to serve both; a missing or reordered piece of the download shows up as a difference.
    constexpr std::uint64_t kVideoSize = 300000;
    for (const CatalogueRun& c : cases) {
        SCOPED_TRACE(c.label);
        server.clearRequests();
        const std::string video = "/v1beta/files/clip:download";
        // Two answers leave the operation open in different ways: the first says "done" is false,
        // the second leaves "done" out and reports progress 40. Only the third ends the polling,
        // and its link carries a query that the download has to keep.
        scriptOperation(c.remoteId, {Answer::json(200, {{"name", "op-7"}, {"done", false}}),
                                     Answer::json(200, {{"name", "op-7"}, {"metadata", {{"progress", 40}}}}),
                                     finishedWithVideo(server.baseUrl() + video + "?alt=media")});
        // The route is scripted by path alone, while the link in the status ends in "?alt=media".
        // The query is checked separately on the recorded request.
        server.answer("GET", video, Answer::streamed(StreamedBody{.size = kVideoSize, .chunked = false}));

        const auto run = testing::record(c.run(provider(), InputBundle{.texts = {"waves at dusk"}}, options()));
        const auto* file = onlyOutputFile<PipelineOutput::VideoFile>(run);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->file.extension(), ".mp4");
        EXPECT_EQ(tamsel::platform::readFile(file->file).value_or(""), tamsel::testing::generatedBytes(0, kVideoSize));
        const std::string task = "models/" + c.remoteId + "/operations/op-7";
        // Three polls give only two polling lines, because the third finds the operation done. The
        // progress line comes from the second status, the only one that carries a progress value.
        EXPECT_EQ(eventLines(run), wholeRunLines({"task " + task, "polling 1", "polling 2", "progress 40"}));

        const auto submitted = last("POST", "/v1beta/models/" + c.remoteId + ":predictLongRunning");
        ASSERT_TRUE(submitted);
        EXPECT_EQ(submitted->header("x-goog-api-key"), "g-key");
        // The whole body is compared, so a parameter added by default fails here. The aspect ratio
        // is present although the input names none.
        EXPECT_EQ(submitted->json(), (nlohmann::json{{"instances", {{{"prompt", "waves at dusk"}}}},
                                                     {"parameters", {{"aspectRatio", "16:9"}}}}));
        EXPECT_EQ(server.requestsTo("GET", "/v1beta/" + task).size(), 3u);
        // The download is the API's own: it carries the key.
        const auto fetched = last("GET", video);
        ASSERT_TRUE(fetched);
        EXPECT_EQ(fetched->header("x-goog-api-key"), "g-key");
        EXPECT_EQ(fetched->queryValue("alt"), "media");
    }
}

// Still frames take a different path from the image models' references: they are embedded in the
// submit request as base64.
TEST_F(GeminiAPIProviderTest, VideoFramesGoInlineAsTheServiceReadsThem) {
    // The very first status is already finished, so this run polls once and goes straight to the
    // download.
    scriptOperation("veo-3.1-fast-generate-preview", {finishedWithVideo(base() + "/files/v:download")});
    server.answer("GET", "/v1beta/files/v:download", Answer::text(200, kMp4Bytes, "video/mp4"));
    // The two frames differ in width, 128 against 160, so that swapping them would change the
    // base64 and fail the checks below.
    const Bytes first = pngBytes(128, 128);
    const Bytes end = pngBytes(160, 128);
    InputBundle input{.texts = {"morph"}};
    // The position decides the role: 0.0 becomes "image", the opening frame, and 1.0 becomes
    // "lastFrame".
    input.positionedImages = {PositionedImageReference(PipelineInput::imageData(first, ImageFormat::png), 0.0),
                              PositionedImageReference(PipelineInput::imageData(end, ImageFormat::png), 1.0)};
    const auto run = testing::record(Tolms::Models::veo3_1Fast().generate(provider(), input, options()));
    ASSERT_FALSE(run.failure) << run.failure->message();
    // Frames are sent inline, so nothing goes into the file store.
    EXPECT_TRUE(server.requestsTo("POST", "/upload/v1beta/files").empty());
    const auto submitted = last("POST", "/v1beta/models/veo-3.1-fast-generate-preview:predictLongRunning");
    ASSERT_TRUE(submitted);
    const nlohmann::json instance = submitted->json()["instances"][0];
    EXPECT_EQ(instance["image"], (nlohmann::json{{"bytesBase64Encoded", base64(first)}, {"mimeType", "image/png"}}));
    EXPECT_EQ(instance["lastFrame"], (nlohmann::json{{"bytesBase64Encoded", base64(end)}, {"mimeType", "image/png"}}));
    // The frames must appear only under "image" and "lastFrame"; these two other spellings may not
    // be sent beside them.
    EXPECT_FALSE(instance.contains("firstFrameImage"));
    EXPECT_FALSE(instance.contains("lastFrameImage"));
    // The Gemini API refuses these two; only Vertex AI takes them.
    EXPECT_FALSE(submitted->json()["parameters"].contains("seed"));
    EXPECT_FALSE(submitted->json()["parameters"].contains("generateAudio"));
}

// The key belongs to requests on the provider's own server. The test above expects it on such a
// download; this one expects it to be absent when the link leads to another server.
TEST_F(GeminiAPIProviderTest, VideoHostedElsewhereIsFetchedWithoutTheKey) {
    // A second server has its own base URL and its own request record, so the download can be told
    // apart from the API calls.
    FakeHttpServer storage;
    storage.answer("GET", "/bucket/clip.mp4", Answer::text(200, kMp4Bytes, "video/mp4"));
    scriptOperation("veo-3.1-generate-preview", {finishedWithVideo(storage.baseUrl() + "/bucket/clip.mp4")});
    const auto run =
        testing::record(Tolms::Models::veo3_1().generate(provider(), InputBundle{.texts = {"rain"}}, options()));
    ASSERT_FALSE(run.failure) << run.failure->message();
    const auto fetched = storage.requestsTo("GET", "/bucket/clip.mp4");
    ASSERT_EQ(fetched.size(), 1u);
    // The header has to be missing altogether; an empty value would not equal nullopt.
    EXPECT_EQ(fetched[0].header("x-goog-api-key"), std::nullopt);
}

// Each row pairs a model with a scripted answer and the message its run must fail with. The rows
// cover the separate stages: the answer itself, submitting, polling and downloading.
TEST_F(GeminiAPIProviderTest, BadAnswersEndTheRunAndLeaveNoOutput) {
    const Generate nanoRun = generating(Tolms::Models::nanoBanana());
    const Generate veoRun = generating(Tolms::Models::veo3_1());
    const std::string image = "/v1beta/models/gemini-2.5-flash-image:generateContent";
    const std::string veo = "veo-3.1-generate-preview";
    // Takes the fields by value and adds "done" to that copy, so a row lists only what is
    // particular to it.
    const auto done = [](nlohmann::json fields) {
        fields["done"] = true;
        return Answer::json(200, fields);
    };
    // Rows share routes, so a row holds a function that scripts its answers instead of scripting
    // them while the table is built. Those functions capture the local strings and helpers by
    // reference, so the table must not outlive this test.
    std::vector<BadAnswer> answers = {
        {"malformed JSON", nanoRun, [&] { server.answer("POST", image, Answer::rawJson(200, "{\"candidates\": [")); },
         "Output decoding failed: Failed to decode GeminiImageGenerateResponse: "},
        {"inline image without data", nanoRun,
         [&] {
             // A part that announces inline data but brings no bytes fails the decoding of the
             // whole answer; it is not skipped as a part without an image.
             server.answer(
                 "POST", image,
                 Answer::json(200, {{"candidates",
                                     {{{"content", {{"parts", {{{"inlineData", {{"mimeType", "image/png"}}}}}}}}}}}}));
         },
         "Output decoding failed: Failed to decode GeminiImageGenerateResponse: "},
        {"blocked by the safety filters", nanoRun,
         [&] {
             // This answer decodes: a candidate may come without content. The failure arises one
             // step later, when no image is found, so the message differs from that of the
             // undecodable answers.
             server.answer("POST", image,
                           Answer::json(200, {{"candidates", {{{"finishReason", "IMAGE_SAFETY"}}}},
                                              {"promptFeedback", {{"blockReason", "SAFETY"}}}}));
         },
         "Output decoding failed: No images in response"},
        {"image that is no base64", nanoRun,
         [&] {
             // "@@@" is a valid JSON string, so the record decodes and the failure comes only when
             // the image data is converted to bytes.
             server.answer(
                 "POST", image,
                 Answer::json(200,
                              {{"candidates",
                                {{{"content",
                                   {{"parts", {{{"inlineData", {{"mimeType", "image/png"}, {"data", "@@@"}}}}}}}}}}}}));
         },
         "Base64 decoding failed"},
        {"service refuses", nanoRun, [&] { server.answer("POST", image, Answer::text(400, "bad request")); },
         "Server error (400): bad request"},
        {"submit without a name", veoRun,
         [&] {
             // Without a name there is nothing to poll, so the run ends on the answer to the
             // submit request.
             server.answer("POST", "/v1beta/models/" + veo + ":predictLongRunning", Answer::json(200, {{"id", 1}}));
         },
         "Output decoding failed: Failed to decode GeminiOperationResponse: "},
    };
    // Adds the failures of failedGoogleOperations to this table. The callback it receives puts
    // their statuses on the route of the model used here.
    std::ranges::copy(failedGoogleOperations(
                          veoRun, [&](std::vector<Answer> statuses) { scriptOperation(veo, std::move(statuses)); }),
                      std::back_inserter(answers));
    answers.insert(
        answers.end(),
        {
            {"videos held back by the safety filters", veoRun,
             [&] {
                 // The operation finishes without an error and without samples. The service's
                 // reason has to reach the failure message, not a general note that no video was
                 // found.
                 scriptOperation(
                     veo, {done({{"response",
                                  {{"generateVideoResponse",
                                    {{"raiMediaFilteredCount", 1},
                                     {"raiMediaFilteredReasons", {"The prompt may violate our policies."}}}}}}})});
             },
             "Content filtered: The prompt may violate our policies."},
            {"status of the wrong shape", veoRun,
             [&] {
                 // A "done" that is present must be a boolean: the string "yes" is refused,
                 // whereas a null is read as not done in the status test further down.
                 scriptOperation(veo, {Answer::json(200, {{"done", "yes"}})});
             },
             "Output decoding failed: Failed to decode GeminiOperationStatus: "},
            {"status nested deeper than any reader follows", veoRun,
             [&] {
                 // The 600 opening and 600 closing brackets balance, so the text is well-formed
                 // JSON. It must be refused for its depth, with a decoding failure and not a
                 // crash.
                 scriptOperation(veo, {Answer::rawJson(200, "{\"metadata\":" + std::string(600, '[') +
                                                                std::string(600, ']') + "}")});
             },
             "Output decoding failed: Failed to decode GeminiOperationStatus: "},
            {"truncated download", veoRun,
             [&] {
                 scriptOperation(veo, {finishedWithVideo(base() + "/files/cut:download")});
                 // The body stops after 5000 of its 200000 bytes. The partial file must count as a
                 // failed download, not as a short video.
                 server.answer("GET", "/v1beta/files/cut:download",
                               Answer::streamed(StreamedBody{.size = 200000, .chunked = false, .dropAfter = 5000}));
             },
             "Network unavailable"},
        });
    expectBadAnswersEndTheRun(answers, provider(), options());
}

// The only status says the operation is still open, so the run can end here just through the
// cancellation.
TEST_F(GeminiAPIProviderTest, CancellingARunEndsItsPollingAtOnce) {
    scriptOperation("veo-3.1-generate-preview", {Answer::json(200, {{"done", false}})});
    expectCancelled(cancelledAtFirstPoll(
        Tolms::Models::veo3_1().generate(provider(), InputBundle{.texts = {"tide"}}, pollingHourly(options()))));
    // A second status request would show that polling went on after the cancellation.
    EXPECT_EQ(server.requestsTo("GET", "/v1beta/models/veo-3.1-generate-preview/operations/op-7").size(), 1u);
}

// The operation name comes from the service and is placed into a path, so its characters must not
// change the shape of the address.
TEST_F(GeminiAPIProviderTest, OperationNameStaysInsideTheBase) {
    server.answer("POST", "/v1beta/models/veo-3.1-generate-preview:predictLongRunning",
                  Answer::json(200, {{"name", "operations/a?b#c/../../d"}}));
    // The prefix route answers whatever path the name turns into. The error in the status ends the
    // run at the first poll, which is why one target is expected; the failure asserted below stems
    // from this error, not from the odd name.
    server.answer(Route::prefix("GET", "/v1beta/"), Answer::json(200, {{"done", true}, {"error", {{"message", "x"}}}}));
    const auto run =
        testing::record(Tolms::Models::veo3_1().generate(provider(), InputBundle{.texts = {"tide"}}, options()));
    ASSERT_TRUE(run.failure);
    std::vector<std::string> targets;
    for (const RecordedRequest& request : server.requests()) {
        if (request.method == "GET") {
            targets.push_back(request.target);
        }
    }
    // Slashes stay as separators, while "?" becomes %3F, "#" becomes %23 and each ".." becomes
    // %2E%2E. Unescaped, the "?" would begin a query, and plain ".." segments would be resolved
    // away, turning the path into "/v1beta/d".
    EXPECT_EQ(targets, std::vector<std::string>{"/v1beta/operations/a%3Fb%23c/%2E%2E/%2E%2E/d"});
}

// Covers a request body that cannot be built for this provider and a kind of model it does not
// offer. Both must fail while the server's record is still empty.
TEST_F(GeminiAPIProviderTest, WhatCannotBeSentIsRefusedBeforeAnyRequest) {
    expectRefusedBeforeAnyRequest(std::make_shared<GeminiAPIProvider>(provider()),
                                  {{modelWithForeignBody(ProviderType::gemini, "some-model"), kBodyNotBuilt},
                                   {soundModel(ProviderType::gemini), "Model not supported: Sound Model"}},
                                  server);
}

// The first half checks what the upload methods announce about their media; the second half checks
// which failure a faulty answer from the store leads to.
TEST_F(GeminiAPIProviderTest, UploadsNameTheirMediaAndCheckTheStoresAnswers) {
    // The upload methods take different format types, so each is wrapped in a function of one
    // common signature to fit a single table.
    struct Kind {
        std::function<std::expected<URL, PipelineError>(const GeminiAPIProvider&, const Bytes&)> upload;
        std::string displayName;
        std::string mediaType;
    };
    // The upload methods get the key through this modifier, passed with each call. The functions
    // in the table capture it by reference, so it has to be declared before them and live as long.
    const RequestModifier auth = provider().withAuth();
    // File extension and media type are separate mappings and need not match: mkv goes with
    // "video/x-matroska" and mp3 with "audio/mpeg", while m4a keeps "audio/m4a".
    const std::vector<Kind> kinds = {
        {[&](const GeminiAPIProvider& p, const Bytes& b) { return p.uploadImage(b, ImageFormat::jpeg, auth, {}); },
         "image.jpeg", "image/jpeg"},
        {[&](const GeminiAPIProvider& p, const Bytes& b) { return p.uploadVideo(b, VideoFormat::mkv, auth, {}); },
         "video.mkv", "video/x-matroska"},
        {[&](const GeminiAPIProvider& p, const Bytes& b) { return p.uploadAudio(b, AudioFormat::m4a, auth, {}); },
         "audio.m4a", "audio/m4a"},
        {[&](const GeminiAPIProvider& p, const Bytes& b) { return p.uploadAudio(b, AudioFormat::mp3, auth, {}); },
         "audio.mp3", "audio/mpeg"},
    };
    const Bytes bytes(512, 'x');
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.displayName);
        server.clearRequests();
        scriptUpload("f");
        const auto uploaded = kind.upload(provider(), bytes);
        ASSERT_TRUE(uploaded.has_value()) << uploaded.error().message();
        // The result is the URI from the store's second answer, not the "/resumable/f" address the
        // bytes were sent to.
        EXPECT_EQ(uploaded->absoluteString(), base() + "/files/f");
        const auto opened = last("POST", "/upload/v1beta/files");
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->json()["file"]["display_name"], kind.displayName);
        EXPECT_EQ(opened->header("X-Goog-Upload-Header-Content-Type"), kind.mediaType);
        EXPECT_EQ(opened->header("X-Goog-Upload-Header-Content-Length"), "512");
        EXPECT_EQ(last("POST", "/resumable/f")->header("Content-Length"), "512");
    }

    // The request count tells how far the exchange got: 1 when the opening answer ends it, 2 when
    // the bytes were sent and the closing answer is at fault.
    struct Case {
        const char* label;
        Answer start;
        Answer finish;
        std::string failure;
        std::size_t requests;
    };
    // The two incomplete files fail differently. Without a URI the answer still decodes and is
    // rejected afterwards; without a name the decoding itself fails, even though the URI is there.
    const std::vector<Case> cases = {
        {"no upload address", Answer::empty(200), Answer::empty(200), "Upload failed: Failed to get upload URI", 1},
        {"start refused", Answer::text(403, "no"), Answer::empty(200), "Authentication failed", 1},
        {"file without a URI", Answer::empty(200).withHeader("X-Goog-Upload-URL", server.baseUrl() + "/resumable/g"),
         Answer::json(200, {{"file", {{"name", "files/g"}}}}), "Upload failed: Invalid file URI returned", 2},
        {"file without a name", Answer::empty(200).withHeader("X-Goog-Upload-URL", server.baseUrl() + "/resumable/g"),
         Answer::json(200, {{"file", {{"uri", base() + "/files/g"}}}}),
         "Output decoding failed: Failed to decode GeminiUploadResponse: ", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.clearRequests();
        server.answer("POST", "/upload/v1beta/files", c.start);
        // Scripted for each row, including those that must stop before it; there the count of 1
        // proves that the bytes were never sent.
        server.answer("POST", "/resumable/g", c.finish);
        const auto uploaded = provider().uploadImage("img", ImageFormat::png, auth, {});
        ASSERT_FALSE(uploaded.has_value());
        // Only the beginning is compared, because the last row's text stops where the decoder's
        // own detail starts.
        EXPECT_TRUE(uploaded.error().message().starts_with(c.failure)) << uploaded.error().message();
        EXPECT_EQ(server.requestCount(), c.requests);
    }
}

TEST_F(GeminiAPIProviderTest, ModelListFollowsItsPages) {
    const auto entry = [](const std::string& name) {
        return nlohmann::json{{"name", "models/" + name}, {"displayName", name}};
    };
    // The handler picks a page by its token, so the provider has to pass on the token from the
    // previous answer: none gives a and b, "p2" gives c, "p3" gives d.
    server.handle(Route::exact("GET", "/v1beta/models"), [&](const RecordedRequest& request) {
        const std::optional<std::string> token = request.queryValue("pageToken");
        if (!token) {
            return Answer::json(200, {{"models", {entry("a"), entry("b")}}, {"nextPageToken", "p2"}});
        }
        if (*token == "p2") {
            return Answer::json(200, {{"models", {entry("c")}}, {"nextPageToken", "p3"}});
        }
        // A service that keeps naming the same page does not keep the list going.
        return Answer::json(200, {{"models", {entry("d")}}, {"nextPageToken", "p3"}});
    });
    // The pages are gathered into one list before the call returns, in the order in which they
    // were served.
    const auto models = provider().listModels({});
    ASSERT_TRUE(models.has_value()) << models.error().message();
    std::vector<std::string> names;
    for (const ModelInfo& model : *models) {
        names.push_back(model.name);
    }
    // The last page names itself as the next one, yet its model "models/d" is kept: the repeated
    // token stops further requests but does not discard the page that carries it.
    EXPECT_EQ(names, (std::vector<std::string>{"models/a", "models/b", "models/c", "models/d"}));
    // One request each without a token, with "p2" and with "p3"; a fourth would mean that the
    // repeated "p3" was followed.
    EXPECT_EQ(server.requestCount(), 3u);
    for (const RecordedRequest& request : server.requests()) {
        EXPECT_EQ(request.header("x-goog-api-key"), "g-key");
    }
    // The key check reads the first page only.
    server.clearRequests();
    // The first answer offers a next page, so a check that walked the whole list would send three
    // requests instead of one.
    EXPECT_TRUE(provider().validateAPIKey({}).has_value());
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(GeminiContentRepliesTest, TextAnswers) {
    // A row without text expects a failure, and its usage is then not looked at.
    struct Case {
        const char* label;
        std::string json;
        std::optional<std::string> text;
        std::optional<PriceUsage> usage;
    };
    // Empty text is a success, unlike missing text. Only the first part is consulted, so the
    // "late" text after an image is not found. A total of 40 alone gives no usage, since it cannot
    // be split into input and output; 12 prompt tokens alone give input usage only.
    const std::vector<Case> cases = {
        {"the empty text counts", R"({"candidates": [{"content": {"parts": [{"text": ""}]}}]})", "", std::nullopt},
        {"the first part holds no text", R"({"candidates": [{"content": {"parts": [{"inlineData":
             {"mimeType": "image/png", "data": ""}}, {"text": "late"}]}}]})",
         std::nullopt, std::nullopt},
        {"no candidates", R"({"usageMetadata": {"promptTokenCount": 12}})", std::nullopt, std::nullopt},
        {"only a total", R"({"candidates": [{"content": {"parts": [{"text": "hi"}]}}],
             "usageMetadata": {"totalTokenCount": 40}})",
         "hi", std::nullopt},
        {"prompt tokens only", R"({"candidates": [{"content": {"parts": [{"text": "hi"}]}}],
             "usageMetadata": {"promptTokenCount": 12}})",
         "hi", PriceUsage{.inputTokens = 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts with an output already in place, so the checks can tell replacing from appending.
        const PipelineContext before =
            testing::makeContext().with(std::vector<PipelineOutput>{PipelineOutput::text("old")});
        // The decoded record is dereferenced at once, so a new row needs JSON that decodes; the
        // failures tested here come from applyTextResponse.
        const auto applied = applyTextResponse(*HTTP::decodeJSON<GeminiGenerateContentResponse>(c.json), before);
        // The context passed in must stay as it was; the new text appears only in the returned
        // one.
        EXPECT_EQ(before.outputs(), std::vector<PipelineOutput>{PipelineOutput::text("old")});
        if (!c.text) {
            ASSERT_FALSE(applied.has_value());
            EXPECT_EQ(applied.error().message(), "Output decoding failed: No text content in response");
            continue;
        }
        ASSERT_TRUE(applied.has_value()) << applied.error().message();
        EXPECT_EQ(applied->outputs(), std::vector<PipelineOutput>{PipelineOutput::text(*c.text)});
        // The usage travels in the context under its own key, and reading the key gives nullopt
        // when the answer had no usable counts.
        EXPECT_EQ(applied->intermediateResult<PriceUsage>(context_keys::priceUsage), c.usage);
    }
}

TEST(GeminiContentRepliesTest, ImageAnswers) {
    // Makes one candidate per pair, each with a text part ahead of its image, and sends the JSON
    // through the real decoder so that the records are built as they are in a run.
    const auto answer = [](std::vector<std::pair<std::string, std::string>> images) {
        nlohmann::json candidates = nlohmann::json::array();
        for (const auto& [mimeType, data] : images) {
            candidates.push_back(
                {{"content",
                  {{"parts", {{{"text", "x"}}, {{"inlineData", {{"mimeType", mimeType}, {"data", data}}}}}}}}});
        }
        return *HTTP::decodeJSON<GeminiImageGenerateResponse>(nlohmann::json{{"candidates", candidates}}.dump());
    };
    const PipelineContext context =
        testing::makeContext().with(std::vector<PipelineOutput>{PipelineOutput::text("old")});
    // One output per candidate's image, in order; a type of no image format is taken for PNG.
    const auto two = applyImageResponse(
        answer({{"image/jpeg", base64("one")}, {"application/octet-stream", base64("two")}}), context);
    ASSERT_TRUE(two.has_value()) << two.error().message();
    EXPECT_EQ(two->outputs(), (std::vector<PipelineOutput>{PipelineOutput::imageData("one", ImageFormat::jpeg),
                                                           PipelineOutput::imageData("two", ImageFormat::png)}));

    // Written into the output folder; a later broken image ends the conversion.
    TempDir folder;
    GenerationOptions options;
    options.outputDirectory = folder.path();
    const PipelineContext writing = testing::makeContext({}, nullptr, nullptr, options);
    // The first image is fine and the second is not: the call returns an error as a whole, not a
    // list holding just the first image.
    const auto broken = applyImageResponse(answer({{"image/png", base64("fine")}, {"image/png", "%%%"}}), writing);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message(), "Base64 decoding failed");
    // With an output folder set, the same function yields a file output, whose extension comes
    // from the media type.
    const auto written = applyImageResponse(answer({{"image/webp", base64("webp-bytes")}}), writing);
    ASSERT_TRUE(written.has_value()) << written.error().message();
    const auto* file = written->outputs().at(0).as<PipelineOutput::ImageFile>();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->file.extension(), ".webp");
    EXPECT_EQ(tamsel::platform::readFile(file->file).value_or(""), "webp-bytes");
}

TEST(GeminiContentRepliesTest, ImageAnswerWritesBackWhatItRead) {
    // The empty second candidate matters: it must be written back as an empty object, without null
    // fields for its missing parts.
    const std::string text =
        R"({"candidates":[{"content":{"parts":[{"text":"a"},{"inlineData":{"mimeType":"image/png","data":"QUJD"}}]}},)"
        R"({}],"usageMetadata":{"promptTokenCount":3,"totalTokenCount":9}})";
    const auto decoded = HTTP::decodeJSON<GeminiImageGenerateResponse>(text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().reason();
    // Both sides are parsed before the comparison, so key order and spacing do not count. If
    // encoding failed, parsing the empty string would throw and fail the test.
    EXPECT_EQ(nlohmann::json::parse(HTTP::encodeJSON(*decoded).value_or("")), nlohmann::json::parse(text));
}

// An answer read from its body keeps each image's base64 as a view of that body, alive as long as
// the record is, so megabytes of media are never copied; an escaped string is read as its text.
TEST(GeminiContentRepliesTest, InlineImagesAreViewsOfTheAnswerTheyWereReadFrom) {
    // The first image's data has no escapes and can be viewed in place. The second contains an
    // escaped slash, so its text differs from the bytes in the body.
    auto body = std::make_shared<const Bytes>(
        R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":"QUJD"}},)"
        R"({"inlineData":{"mimeType":"image/png","data":"Q\/==D"}}]}}]})");
    // The range is noted before the body is moved away. The pointers stay usable only because the
    // decoded record takes over ownership of the body.
    const char* const begin = body->data();
    const char* const end = begin + body->size();
    auto decoded = HTTP::decodeJSON<GeminiImageGenerateResponse>(std::move(body));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().reason();
    const auto images = decoded->inlineImages();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].data.text(), "QUJD");
    // Equal text would also hold for a copy; only the address inside the body's range proves that
    // nothing was copied.
    EXPECT_TRUE(images[0].data.text().data() >= begin && images[0].data.text().data() < end);
    EXPECT_EQ(images[0].data.decoded(), "ABC");
    // The body spells this value with six characters and the text has five, so it cannot be a view
    // of the body.
    EXPECT_EQ(images[1].data.text(), "Q/==D");

    // The same text read from a plain view copies, and reads alike.
    const std::string text =
        R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":"QUJD"}}]}}]})";
    const auto copied = HTTP::decodeJSON<GeminiImageGenerateResponse>(text);
    ASSERT_TRUE(copied.has_value());
    // Equality goes by content, so a copied image equals one that is a view of another body.
    EXPECT_EQ(copied->inlineImages().at(0), images[0]);
}

TEST(GeminiContentRepliesTest, InlineImagesReadUnderEitherSpelling) {
    struct Case {
        const char* name;
        std::string part;
        std::optional<std::string> text;
        std::optional<GeminiImageGenerateResponse::InlineData> image;
    };
    // Both spellings are accepted for the part and for its fields. If a media type comes in both,
    // snake case wins: "a/b" is kept over "c/d". A null text counts as absent, and a part may hold
    // text and an image together.
    const Case cases[] = {
        {"the service's camel case",
         R"({"inlineData":{"mimeType":"image/png","data":"QQ=="}})",
         std::nullopt,
         {{"image/png", "QQ=="}}},
        {"the request's snake case",
         R"({"inline_data":{"mime_type":"image/jpeg","data":"QQ=="}})",
         std::nullopt,
         {{"image/jpeg", "QQ=="}}},
        {"snake case wins over camel case",
         R"({"inline_data":{"mime_type":"a/b","mimeType":"c/d","data":"QQ=="}})",
         std::nullopt,
         {{"a/b", "QQ=="}}},
        {"a null text beside inline data",
         R"({"text":null,"inline_data":{"mime_type":"image/png","data":"QQ=="}})",
         std::nullopt,
         {{"image/png", "QQ=="}}},
        {"text beside an image keeps both",
         R"({"text":"t","inlineData":{"mimeType":"image/png","data":"QQ=="}})",
         "t",
         {{"image/png", "QQ=="}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto decoded = HTTP::decodeJSON<GeminiImageGenerateResponse::Part>(test.part);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().reason();
        EXPECT_EQ(decoded->text, test.text);
        EXPECT_EQ(decoded->inlineData, test.image);
    }
    // Inline data without its bytes is no image.
    EXPECT_FALSE(HTTP::decodeJSON<GeminiImageGenerateResponse::Part>(R"({"inline_data":{"mime_type":"image/png"}})"));

    // An answer with feedback only still decodes. Its candidates are absent, not an empty list,
    // and the reason for the block stays readable.
    const auto blocked = HTTP::decodeJSON<GeminiImageGenerateResponse>(
        R"({"promptFeedback":{"blockReason":"SAFETY","blockReasonMessage":"No."}})");
    ASSERT_TRUE(blocked.has_value());
    EXPECT_FALSE(blocked->candidates.has_value());
    EXPECT_EQ(blocked->promptFeedback, (GeminiImageGenerateResponse::PromptFeedback{"SAFETY", "No."}));
}

// The upload address is derived from the base: "/upload" goes in front of the base's path and
// "/files" after it, with scheme, host and port kept.
TEST(GeminiAPIUploadEndpointTest, FollowsTheBasesServer) {
    EXPECT_EQ(Tolms::gemini("k").uploadEndpoint().absoluteString(),
              "https://generativelanguage.googleapis.com/upload/v1beta/files");
    // A trailing slash on the base must not lead to a doubled slash before "files".
    for (const char* configured : {"http://127.0.0.1:8123/v1beta", "http://127.0.0.1:8123/v1beta/"}) {
        EXPECT_EQ(Tolms::gemini("k", url(configured)).uploadEndpoint().absoluteString(),
                  "http://127.0.0.1:8123/upload/v1beta/files");
    }
    // With a longer base path, "/upload" still goes to the very front: "/google/v1beta" becomes
    // "/upload/google/v1beta/files", not "/google/upload/v1beta/files".
    EXPECT_EQ(Tolms::gemini("k", url("https://gateway.example.com/google/v1beta")).uploadEndpoint().absoluteString(),
              "https://gateway.example.com/upload/google/v1beta/files");
}

// An error counts as a failure only once "done" is true, even if it is an empty object; before
// that its message can be read but the operation is still open. A null "done" reads as false.
// Progress arrives as a percentage and is read as a fraction, so 42 becomes 0.42 and 12.5 becomes
// 0.125.
TEST(GeminiOperationStatusTest, FiveAnswers) {
    testing::expectStatusReadings<GeminiOperationStatus>({
        {"{}", false, false, false, std::nullopt, std::nullopt},
        {R"({"done": true})", true, true, false, std::nullopt, std::nullopt},
        {R"({"done": false, "metadata": {"progress": 42}})", false, false, false, std::nullopt, 0.42},
        {R"({"done": true, "error": {"code": 3}})", true, false, true, std::nullopt, std::nullopt},
        {R"({"done": true, "error": {}})", true, false, true, std::nullopt, std::nullopt},
        {R"({"error": {"message": "late"}})", false, false, false, "late", std::nullopt},
        {R"({"done": null, "metadata": {"progress": 12.5}})", false, false, false, std::nullopt, 0.125},
    });
}

TEST(GeminiOperationStatusTest, VideosAndUsageOfAFinishedOperation) {
    struct Case {
        const char* label;
        std::string response;
        std::vector<ProviderResponse> expected;
    };
    // Samples come before the plain list, which is read only when there are none. A URI is used if
    // it parses as a URL, otherwise the bytes are. The byte fields rank differently: a sample
    // prefers "videoBytes" (WFla), an entry of the plain list "bytesBase64Encoded" (QUJD). An
    // empty URI without bytes gives an empty result.
    const std::vector<Case> cases = {
        {"a sample without video, one with a URI; videos ignored",
         R"({"generateVideoResponse": {"generatedSamples": [{}, {"video": {"uri": "https://x.test/v.mp4"}}]},
             "videos": [{"bytesBase64Encoded": "QUJD"}]})",
         {ProviderResponse::url(url("https://x.test/v.mp4"))}},
        {"no samples: the plain list",
         R"({"generateVideoResponse": {"generatedSamples": []},
             "videos": [{"bytesBase64Encoded": "QUJD", "videoBytes": "WFla"}]})",
         {ProviderResponse::base64("QUJD")}},
        {"a URI that is no URL: the sample's bytes",
         R"({"generateVideoResponse": {"generatedSamples": [{"video": {"uri": "not a url", "videoBytes": "WFla",
             "bytesBase64Encoded": "QUJD"}}]}})",
         {ProviderResponse::base64("WFla")}},
        {"nothing usable", R"({"videos": [{"uri": ""}]})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The row's fragment is set into a finished status, so it passes through the decoder and
        // the response dereferenced below is present.
        const GeminiOperationStatus s = status(R"({"done": true, "response": )" + c.response + "}");
        EXPECT_EQ(GeminiAPIProvider::videoResponses(*s.response), c.expected);
    }

    const GeminiAPIProvider adapter = Tolms::gemini("k");
    // The response has no usage of its own, so the counts are taken from the metadata: 10 in and
    // 20 out. The total of 30 is not carried over.
    EXPECT_EQ(adapter.priceUsage(status(
                  R"({"done": true, "response": {}, "metadata": {"usageMetadata": {"promptTokenCount": 10,
                      "candidatesTokenCount": 20, "totalTokenCount": 30}}})")),
              (PriceUsage{.inputTokens = 10, .outputTokens = 20}));
    // When both places report usage, the response wins: 1 input token, not 10 and not their sum.
    EXPECT_EQ(adapter.priceUsage(status(
                  R"({"done": true, "response": {"usageMetadata": {"promptTokenCount": 1}},
                      "metadata": {"usageMetadata": {"promptTokenCount": 10}}})")),
              (PriceUsage{.inputTokens = 1}));
    // Without counts in either place the usage is absent, not a usage of zero.
    EXPECT_EQ(adapter.priceUsage(status(R"({"done": true, "response": {}})")), std::nullopt);
}

}  // namespace
}  // namespace tolms
