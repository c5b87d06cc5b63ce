/*
 * Runs the OpenAI provider against a fake HTTP server and checks both ends of the exchange: what
 * the server received, and the outputs, event lines or error message the caller gets. The tests
 * that use the server script its answers first, then run a model, then read the recorded requests
 * back, so that order matters. Recorded requests pile up on the server, which is why loops over
 * several models clear them on each turn. The remaining tests need no server and call the form
 * builders, the JSON decoding and the small mapping helpers directly.
 */
#include "tolms/providers/openai_provider.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/uuid.hpp"
#include "provider_run_support.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "tolms/facade/tolms.hpp"
#include "tolms/models/sora2.hpp"

namespace tolms {
namespace {

using namespace testing;

// name, file name, content type, content of each part, in order.
std::vector<std::vector<std::string>> formParts(const RecordedRequest& request) {
    std::vector<std::vector<std::string>> parts;
    for (const FormPart& part : request.parts) {
        // A part without a file name shows as "-", which keeps it apart from an empty name. The
        // content type has no such marker, so plain fields are expected with "" in that column.
        parts.push_back({part.name, part.filename.value_or("-"), part.contentType, part.content});
    }
    return parts;
}

// The boundary of a form body: a fresh UUID.
void expectFreshFormBoundary(const RecordedRequest& request) {
    // A missing header turns into an empty string, which then fails the prefix check with a
    // readable message.
    const std::string type = request.header("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    // The assertion returns from this helper on a mismatch, so substr is not reached with a string
    // shorter than the prefix, where it would throw. It leaves only the helper: the calling test
    // carries on.
    ASSERT_TRUE(type.starts_with(prefix)) << type;
    EXPECT_TRUE(tamsel::platform::Uuid::parse(type.substr(prefix.size()))) << type;
}

// Aims the provider at the fake server and scripts the video job that several tests share: one
// submission, then a series of status answers.
class OpenAIProviderTest : public testing::ProviderRunTest {
protected:
    // The version prefix belongs to the base URL, so the provider adds only the rest of the path,
    // while the routes scripted in the tests spell out "/v1/..." in full.
    std::string base() const { return server.baseUrl() + "/v1"; }
    OpenAIProvider provider() const { return Tolms::openai("sk-test", *URL::parse(base())); }

    // The id in the submission reply ties the two routes together: the provider has to poll for
    // video_1, the id it was given, to reach the scripted statuses. They are handed out in the
    // order listed.
    void scriptVideoJob(std::vector<Answer> statuses) {
        server.answer("POST", "/v1/videos", Answer::json(200, {{"id", "video_1"}, {"status", "queued"}}));
        server.answerSequence(Route::exact("GET", "/v1/videos/video_1"), std::move(statuses));
    }

    // The extra fields are taken by value and completed here. The status argument overrides a
    // status in extra, whereas an id in extra is kept.
    static Answer videoStatus(const std::string& status, nlohmann::json extra = nlohmann::json::object()) {
        // Only a missing id is filled in, so a test can pass an empty one, as the case of the
        // finished video without an id does.
        if (!extra.contains("id")) extra["id"] = "video_1";
        extra["object"] = "video";
        extra["status"] = status;
        return Answer::json(200, extra);
    }
};

TEST_F(OpenAIProviderTest, ChatModelsRunEndToEnd) {
    const std::vector<CatalogueRun> cases = {
        {"GPT-4o", generating(Tolms::Models::gpt4o()), "gpt-4o"},
        {"GPT-4o mini", generating(Tolms::Models::gpt4oMini()), "gpt-4o-mini"},
    };
    for (const CatalogueRun& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, a request left from the previous model could satisfy the lookup below when
        // the current model sent none.
        server.clearRequests();
        // The reply holds two choices, and the second carries the text "ignored". The single
        // expected output "Four." shows that only the first choice is used.
        server.answer("POST", "/v1/chat/completions",
                      Answer::json(200, {{"id", "chatcmpl-1"},
                                         {"choices",
                                          {{{"index", 0},
                                            {"message", {{"role", "assistant"}, {"content", "Four."}}},
                                            {"finish_reason", "stop"}},
                                           {{"index", 1}, {"message", {{"content", "ignored"}}}}}},
                                         {"usage", {{"prompt_tokens", 9}, {"completion_tokens", 2}}}}));
        const auto run = testing::record(c.run(provider(), InputBundle{.texts = {"2+2?"}}, options()));
        ASSERT_FALSE(run.failure) << run.failure->message();
        ASSERT_NE(run.completed(), nullptr);
        EXPECT_EQ(run.completed()->outputs, std::vector<PipelineOutput>{PipelineOutput::text("Four.")});
        EXPECT_EQ(eventLines(run), wholeRunLines({}));
        const auto asked = last("POST", "/v1/chat/completions");
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->header("Authorization"), "Bearer sk-test");
        EXPECT_EQ(asked->header("Content-Type"), "application/json; charset=utf-8");
        // Whole documents are compared, so an extra field in the request fails the test as much as
        // a missing one. The order of the keys does not matter.
        EXPECT_EQ(asked->json(),
                  (nlohmann::json{{"model", c.remoteId}, {"messages", {{{"role", "user"}, {"content", "2+2?"}}}}}));
    }
}

TEST_F(OpenAIProviderTest, ImageGenerationWritesEachImage) {
    // The three items cover both fields set, neither set, and a null b64_json beside a URL. Null
    // counts as absent, so the third item falls back to its link and two images come out of three
    // items.
    server.answer(
        "POST", "/v1/images/generations",
        Answer::json(200, {{"created", 1},
                           {"data",
                            {{{"b64_json", base64("first")}, {"url", server.baseUrl() + "/never"}},
                             nlohmann::json::object(),
                             {{"b64_json", nullptr}, {"url", server.baseUrl() + "/cdn/second.jpg"}}}},
                           {"usage", {{"input_tokens", 20}, {"output_tokens", 4000}, {"total_tokens", 4020}}}}));
    // These bytes are not valid UTF-8, so the download must be carried as raw bytes to compare
    // equal below.
    const Bytes second = "\xFF\xD8\xFF\xE0 second";
    server.answer("GET", "/cdn/second.jpg", Answer::text(200, second, "image/jpeg"));

    GPTImageParameters parameters;
    parameters.outputFormat = ImageFormat::jpeg;
    parameters.quality = GPTImageParameters::ImageQuality::high;
    const auto run = testing::record(
        Tolms::Models::gptImage1().generate(provider(), InputBundle{.texts = {"a red kite"}}, options(parameters)));
    ASSERT_FALSE(run.failure) << run.failure->message();
    ASSERT_NE(run.completed(), nullptr);
    std::vector<std::string> written;
    for (const PipelineOutput& output : run.completed()->outputs) {
        const auto* file = output.as<PipelineOutput::ImageFile>();
        ASSERT_NE(file, nullptr);
        // The extension follows the requested output format and not the link, which ends in
        // ".jpg".
        EXPECT_EQ(file->file.extension(), ".jpeg");
        EXPECT_EQ(file->file.parent_path(), outputs.path());
        // An unreadable file yields an empty string, which matches neither expected content and so
        // shows up in the comparison below.
        written.push_back(tamsel::platform::readFile(file->file).value_or(""));
    }
    // The base64 data wins over the URL; an item with neither is skipped.
    EXPECT_EQ(written, (std::vector<std::string>{"first", second}));
    EXPECT_TRUE(server.requestsTo("GET", "/never").empty());
    // An image the reply links to is fetched without the key.
    EXPECT_EQ(last("GET", "/cdn/second.jpg")->header("Authorization"), std::nullopt);
    const auto asked = last("POST", "/v1/images/generations");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->header("Authorization"), "Bearer sk-test");
    // The body states n as 1 though no count was set, while the unset size is left out. The edit
    // form differs here: with no count set it has no n part, as the byte-for-byte test shows.
    EXPECT_EQ(asked->json(), (nlohmann::json{{"model", "gpt-image-1"},
                                             {"prompt", "a red kite"},
                                             {"n", 1},
                                             {"quality", "high"},
                                             {"output_format", "jpeg"}}));
}

TEST_F(OpenAIProviderTest, InputImagesMakeAnEditForm) {
    // The server returns one image although the run asks for two. The number of outputs follows
    // the reply, so one output is expected.
    server.answer("POST", "/v1/images/edits",
                  Answer::json(200, {{"data", {{{"b64_json", base64("edited")}}}}, {"usage", {{"input_tokens", 7}}}}));
    // The two images differ in dimensions and therefore in bytes, so the form check below would
    // notice if they were swapped.
    const Bytes png = pngBytes(32, 32);
    const InputBundle valid{.texts = {"make it blue"},
                            .images = {PipelineInput::imageData(png, ImageFormat::png),
                                       PipelineInput::imageData(pngBytes(16, 24), ImageFormat::png)}};
    GPTImageParameters parameters;
    parameters.count = 2;
    parameters.size = "1024x1536";
    const auto edited = testing::record(GPTImage1_5().generate(provider(), valid, options(parameters)));
    ASSERT_FALSE(edited.failure) << edited.failure->message();
    ASSERT_EQ(edited.completed()->outputs.size(), 1u);
    const auto* file = edited.completed()->outputs[0].as<PipelineOutput::ImageFile>();
    ASSERT_NE(file, nullptr);
    // No output format was requested, and PNG is the fallback.
    EXPECT_EQ(file->file.extension(), ".png");
    EXPECT_EQ(tamsel::platform::readFile(file->file).value_or(""), "edited");

    // The presence of input images alone moves the run from the generations endpoint to the edits
    // endpoint; the model call looks the same.
    EXPECT_TRUE(server.requestsTo("POST", "/v1/images/generations").empty());
    const auto sent = last("POST", "/v1/images/edits");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->header("Authorization"), "Bearer sk-test");
    expectFreshFormBoundary(*sent);
    // Order is part of the check: the text fields come first, then the images in input order.
    // Images share the field name "image[]" and are told apart by a file name with an index
    // counted from 0.
    EXPECT_EQ(formParts(*sent),
              (std::vector<std::vector<std::string>>{
                  {"model", "-", "", "gpt-image-1.5"},
                  {"prompt", "-", "", "make it blue"},
                  {"size", "-", "", "1024x1536"},
                  {"n", "-", "", "2"},
                  {"image[]", "image0.png", "image/png", png},
                  {"image[]", "image1.png", "image/png", valid.images[1].as<PipelineInput::ImageData>()->data},
              }));
}

TEST(OpenAIFormsTest, EditAndVideoFormsByteForByte) {
    GPTImageParameters parameters;
    parameters.quality = GPTImageParameters::ImageQuality::high;
    parameters.outputFormat = ImageFormat::webp;
    // The text input among the images is dropped without an error, unlike the image URL further
    // down, which fails the whole form.
    const auto edit = OpenAIProvider::makeImageEditParts(
        "gpt-image-1", "p", {PipelineInput::imageData("J", ImageFormat::jpeg), PipelineInput::text("skipped")},
        parameters);
    ASSERT_TRUE(edit.has_value()) << edit.error().message();
    // A fixed boundary "B" replaces the random one of a real request, which makes the exact bytes
    // predictable. The file name takes its extension from the image's own format, jpeg, and not
    // from the webp asked for as output.
    EXPECT_EQ(HTTP::multipartBytes(*edit, "B"),
              "--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\ngpt-image-1\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\np\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"quality\"\r\n\r\nhigh\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"output_format\"\r\n\r\nwebp\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"image[]\"; filename=\"image0.jpeg\"\r\n"
              "Content-Type: image/jpeg\r\n\r\nJ\r\n"
              "--B--\r\n");

    // An image by URL cannot go into the form, wherever it stands.
    const auto byURL = OpenAIProvider::makeImageEditParts(
        "gpt-image-1", "p",
        {PipelineInput::imageData("P", ImageFormat::png), PipelineInput::imageURL(*URL::parse("https://x.test/a.png"))},
        {});
    ASSERT_FALSE(byURL.has_value());
    EXPECT_EQ(byURL.error().message(), "Invalid input format: expected image data, received image URL");

    // The reference is handed over by pointer, and a null pointer stands for no reference.
    const PipelineInput::ImageData heic{"H", ImageFormat::heic};
    // No size is passed, yet the form says 1280x720: a reference image brings in that default. The
    // later call with neither reference nor size has no size part. The single reference is named
    // "image.heic", without an index.
    EXPECT_EQ(HTTP::multipartBytes(OpenAIProvider::makeVideoParts("sora-2", "waves", std::nullopt, &heic, "8"), "B"),
              "--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nsora-2\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\nwaves\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"size\"\r\n\r\n1280x720\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"input_reference\"; filename=\"image.heic\"\r\n"
              "Content-Type: image/heic\r\n\r\nH\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"seconds\"\r\n\r\n8\r\n"
              "--B--\r\n");
    // Without a reference nor a size, only what was asked for.
    EXPECT_EQ(
        HTTP::multipartBytes(OpenAIProvider::makeVideoParts("sora-2", "", std::nullopt, nullptr, std::nullopt), "B"),
        "--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nsora-2\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\n\r\n"
        "--B--\r\n");
}

TEST_F(OpenAIProviderTest, SoraModelsRunEndToEnd) {
    struct Case {
        const char* label;
        Generate run;
        std::string remoteId;
        std::optional<Sora2Parameters> parameters;
        bool reference;
        // Read only for a case without a reference. With one, the parts are checked individually
        // and this stays empty.
        std::vector<std::vector<std::string>> form;
    };
    const Bytes reference = pngBytes(1280, 720);
    // The first case passes no parameters at all and still expects a size of 1280x720 in its form.
    // The second asks for a portrait size that differs from the shape of its reference image, and
    // the requested size is the one expected in the form.
    const std::vector<Case> cases = {
        {"Sora 2, text only",
         generating(Tolms::Models::sora2()),
         "sora-2",
         std::nullopt,
         false,
         {{"model", "-", "", "sora-2"}, {"prompt", "-", "", "waves at dusk"}, {"size", "-", "", "1280x720"}}},
        {"Sora 2 Pro, portrait, 8.9 s, with a reference",
         generating(Tolms::Models::sora2Pro()),
         "sora-2-pro",
         Sora2Parameters(Resolution{1024, 1792}, 8.9),
         true,
         {}},
    };
    // Used both for the served body and for the expected file content, so the two have to change
    // together.
    constexpr std::uint64_t kVideoSize = 200000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.clearRequests();
        // Two unfinished statuses and a finished one: the job needs exactly three status requests.
        // The usage in the last one accompanies the price step seen in the event lines.
        scriptVideoJob({videoStatus("queued"), videoStatus("in_progress", {{"progress", 40}}),
                        videoStatus("completed", {{"usage", {{"input_tokens", 3}, {"output_tokens", 5}}}})});
        server.answer("GET", "/v1/videos/video_1/content",
                      Answer::streamed(StreamedBody{.size = kVideoSize, .chunked = false, .contentType = "video/mp4"}));
        InputBundle input{.texts = {"waves at dusk"}};
        if (c.reference) {
            input.images = {PipelineInput::imageData(reference, ImageFormat::png)};
        }
        // The optional type is spelled out because the two branches of the conditional, a value
        // and nullopt, have no common type of their own.
        const auto run = testing::record(
            c.run(provider(), input, options(c.parameters ? std::optional<AnySendable>(*c.parameters) : std::nullopt)));
        const auto* file = onlyOutputFile<PipelineOutput::VideoFile>(run);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->file.extension(), ".mp4");
        EXPECT_EQ(tamsel::platform::readFile(file->file).value_or(""), tamsel::testing::generatedBytes(0, kVideoSize));
        const std::vector<std::string> lines = eventLines(run);
        // Three status requests give only two polling lines, as the answer that finishes the job
        // adds none. Only the end of the event list is compared, which leaves open what comes
        // before "start Generate".
        const std::vector<std::string> tail = {"start Generate",    "task video_1", "polling 1", "polling 2",
                                               "start ActualPrice", "actual",       "completed"};
        // Guards the iterator arithmetic below: with fewer than seven lines, stepping back from
        // the end would leave the vector.
        ASSERT_GE(lines.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(tail.size()), lines.end()), tail);

        const auto submitted = last("POST", "/v1/videos");
        ASSERT_TRUE(submitted);
        EXPECT_EQ(submitted->header("Authorization"), "Bearer sk-test");
        expectFreshFormBoundary(*submitted);
        if (c.reference) {
            const std::vector<std::vector<std::string>> parts = formParts(*submitted);
            // Stops the test before the fixed indices are used. The five parts are model, prompt,
            // size, input_reference and seconds, in that order.
            ASSERT_EQ(parts.size(), 5u);
            EXPECT_EQ(parts[0], (std::vector<std::string>{"model", "-", "", "sora-2-pro"}));
            EXPECT_EQ(parts[2], (std::vector<std::string>{"size", "-", "", "1024x1792"}));
            EXPECT_EQ(parts[3][0], "input_reference");
            EXPECT_EQ(parts[3][1], "image.png");
            EXPECT_EQ(parts[3][2], "image/png");
            // The requested 8.9 seconds are sent as "8"; rounding to the nearest whole number
            // would have given 9.
            EXPECT_EQ(parts[4], (std::vector<std::string>{"seconds", "-", "", "8"}));
        } else {
            EXPECT_EQ(formParts(*submitted), c.form);
        }
        EXPECT_EQ(server.requestsTo("GET", "/v1/videos/video_1").size(), 3u);
        EXPECT_EQ(last("GET", "/v1/videos/video_1")->header("Authorization"), "Bearer sk-test");
        // The content is the API's own: fetched with the key, as the video variant.
        const auto fetched = last("GET", "/v1/videos/video_1/content");
        ASSERT_TRUE(fetched);
        EXPECT_EQ(fetched->header("Authorization"), "Bearer sk-test");
        EXPECT_EQ(fetched->queryValue("variant"), "video");
    }
}

TEST_F(OpenAIProviderTest, BadAnswersEndTheRunAndLeaveNoOutput) {
    const Generate imageRun = generating(Tolms::Models::gptImage1());
    const Generate chatRun = generating(Tolms::Models::gpt4o());
    const Generate videoRun = generating(Tolms::Models::sora2());
    const std::string images = "/v1/images/generations";
    const std::string chat = "/v1/chat/completions";
    // Each entry pairs a model run with a function that scripts the faulty answer and with the
    // expected error text. The functions capture the path strings and the fixture by reference, so
    // the list must not outlive this test body.
    const std::vector<BadAnswer> answers = {
        {"malformed JSON", imageRun, [&] { server.answer("POST", images, Answer::rawJson(200, "{\"data\": [")); },
         "Output decoding failed: Failed to decode OpenAIImageResponse: "},
        {"no data", imageRun,
         [&] {
             // A missing data field already fails in decoding, whereas the empty array in the next
             // case decodes and is rejected afterwards, hence the different messages.
             server.answer("POST", images, Answer::json(200, {{"created", 1}}));
         },
         "Output decoding failed: Failed to decode OpenAIImageResponse: "},
        {"empty data", imageRun,
         [&] {
             server.answer("POST", images, Answer::json(200, {{"data", nlohmann::json::array()}}));
         },
         "Output decoding failed: No images in response"},
        {"no usable item", imageRun,
         [&] {
             // Unusable items are skipped one by one, and the run fails only because nothing is
             // left after both are gone.
             server.answer("POST", images,
                           Answer::json(200, {{"data", {{{"url", "not a url"}}, {{"b64_json", nullptr}}}}}));
         },
         "Output decoding failed: Could not decode any images"},
        {"image that is no base64", imageRun,
         [&] {
             // Base64 text that is present but malformed ends the run; it is not skipped like an
             // item without data.
             server.answer("POST", images, Answer::json(200, {{"data", {{{"b64_json", "@@@"}}}}}));
         },
         "Base64 decoding failed"},
        {"linked image missing", imageRun,
         [&] {
             server.answer("POST", images, Answer::json(200, {{"data", {{{"url", server.baseUrl() + "/gone.png"}}}}}));
             server.answer("GET", "/gone.png", Answer::text(404, "gone"));
         },
         "Server error (404)"},
        {"error body", imageRun,
         [&] {
             server.answer(
                 "POST", images,
                 Answer::json(400, {{"error", {{"message", "bad size"}, {"type", "invalid_request_error"}}}}));
         },
         "Server error (400): "},
        {"key refused", chatRun, [&] { server.answer("POST", chat, Answer::text(401, "no")); },
         "Authentication failed"},
        {"no choices", chatRun,
         [&] {
             server.answer("POST", chat, Answer::json(200, {{"choices", nlohmann::json::array()}}));
         },
         "Output decoding failed: No content in response"},
        {"content without text", chatRun,
         [&] {
             // A message without content is valid JSON for the record, so this gets past decoding
             // and ends with the same text as an empty list of choices.
             server.answer("POST", chat, Answer::json(200, {{"choices", {{{"message", {{"role", "assistant"}}}}}}}));
         },
         "Output decoding failed: No content in response"},
        {"content as parts", chatRun,
         [&] {
             // Here content is an array where a string is expected, so the failure already comes
             // from decoding.
             server.answer("POST", chat,
                           Answer::json(200, {{"choices", {{{"message", {{"content", {{{"type", "text"}}}}}}}}}}));
         },
         "Output decoding failed: Failed to decode OpenAIChatResponse: "},
        {"job without id", videoRun,
         [&] {
             server.answer("POST", "/v1/videos", Answer::json(200, {{"status", "queued"}}));
         },
         "Output decoding failed: Failed to decode OpenAIVideoResponse: "},
        {"job failed", videoRun,
         [&] {
             scriptVideoJob({videoStatus("failed", {{"error", {{"code", "moderation"}, {"message", "blocked"}}}})});
         },
         "Task failed: blocked"},
        {"job cancelled without a text", videoRun,
         [&] {
             // With a null error there is no message to quote, and "Unknown error" takes its
             // place.
             scriptVideoJob({videoStatus("cancelled", {{"error", nullptr}})});
         },
         "Task failed: Unknown error"},
        {"status of another letter case keeps polling", videoRun, [&] { scriptVideoJob({videoStatus("Completed")}); },
         "Task timeout after 0.01s"},
        {"status without status", videoRun,
         [&] {
             // Built by hand because videoStatus puts a status into each answer it makes.
             scriptVideoJob({Answer::json(200, {{"id", "video_1"}})});
         },
         "Output decoding failed: Failed to decode OpenAIVideoStatus: "},
        {"finished status naming no video", videoRun,
         [&] {
             // An empty id satisfies the decoder, which asks only for its presence. It is caught
             // once the job has finished, when the id is needed to fetch the content.
             scriptVideoJob({videoStatus("completed", {{"id", ""}})});
         },
         "Output decoding failed: The finished video names no id"},
        {"content refused", videoRun,
         [&] {
             // The job itself succeeds here and in the next case; the failure comes from the
             // separate download of the content.
             scriptVideoJob({videoStatus("completed")});
             server.answer("GET", "/v1/videos/video_1/content", Answer::text(404, "expired"));
         },
         "Server error (404)"},
        {"truncated content", videoRun,
         [&] {
             scriptVideoJob({videoStatus("completed")});
             // The connection drops after 5000 of 200000 bytes. The run has to report this as a
             // network error and not accept the shortened file as a finished video.
             server.answer("GET", "/v1/videos/video_1/content",
                           Answer::streamed(StreamedBody{.size = 200000, .chunked = false, .dropAfter = 5000}));
         },
         "Network unavailable"},
    };
    GenerationOptions quick = options();
    // Ends the case with the status "Completed", which does not count as finished and would
    // otherwise be polled on. The value also appears in that case's expected text, "Task timeout
    // after 0.01s", so both must change together.
    quick.timeout = 0.01;
    expectBadAnswersEndTheRun(answers, provider(), quick);
}

TEST_F(OpenAIProviderTest, WhatCannotBeSentIsRefusedBeforeAnyRequest) {
    // Two models carry a request body foreign to this provider, the second with text as its
    // output, and a sound model is of a kind the provider does not support. The server is passed
    // along so that the absence of requests can be checked.
    expectRefusedBeforeAnyRequest(
        std::make_shared<OpenAIProvider>(provider()),
        {{modelWithForeignBody(ProviderType::openai, "some-model"), kBodyNotBuilt},
         {modelWithForeignBody(ProviderType::openai, "some-chat", OutputElement::text()), kBodyNotBuilt},
         {soundModel(ProviderType::openai), "Model not supported: Sound Model"}},
        server);
}

TEST(OpenAIRecordsTest, VideoStatusAnswers) {
    // After the JSON, the columns say whether the job is over, whether it succeeded, whether it
    // failed, and the error text. Matching is exact: "cancelled" ends the job as a failure, while
    // "canceled" and "COMPLETED" count as still running. An error object without a message still
    // means failure, only without a text.
    testing::expectStatusReadings<OpenAIVideoStatus>({
        {R"({"id": "v", "status": "queued", "progress": 40})", false, false, false, std::nullopt},
        {R"({"id": "v", "status": "completed"})", true, true, false, std::nullopt},
        {R"({"id": "v", "status": "failed", "error": {"message": "no"}})", true, false, true, "no"},
        {R"({"id": "v", "status": "cancelled", "error": null})", true, false, true, std::nullopt},
        {R"({"id": "v", "status": "failed", "error": {"code": "x"}})", true, false, true, std::nullopt},
        {R"({"id": "v", "status": "COMPLETED"})", false, false, false, std::nullopt},
        {R"({"id": "v", "status": "canceled"})", false, false, false, std::nullopt},
    });
}

TEST(OpenAIRecordsTest, RepliesDecodeByTheirPresenceRules) {
    struct Case {
        // Hides the record type behind one signature, so that checks for different reply types fit
        // in a single table.
        std::function<bool(const std::string&)> decodes;
        std::string json;
        bool valid;
    };
    // The argument serves only to name the record type. The inner function uses it inside
    // decltype, which is not evaluated, so nothing needs to be captured.
    const auto as = [](auto tag) {
        return [](const std::string& json) { return HTTP::decodeJSON<decltype(tag)>(json).has_value(); };
    };
    // Unknown keys are tolerated, and a message may lack its content, but the message itself and
    // the choices list are required. Optional does not mean unchecked: a usage count given as text
    // makes the whole reply invalid, even with a well-formed data list.
    const std::vector<Case> cases = {
        {as(OpenAIChatResponse{}), R"({"choices": [{"message": {"content": "hi"}}], "extra": 1})", true},
        {as(OpenAIChatResponse{}), R"({"choices": [{"message": {}}]})", true},
        {as(OpenAIChatResponse{}), R"({"choices": [{}]})", false},
        {as(OpenAIChatResponse{}), R"({"id": "x"})", false},
        {as(OpenAIImageResponse{}), R"({"data": [{"b64_json": null, "url": "https://x.test/a.png"}]})", true},
        {as(OpenAIImageResponse{}), R"({"data": [], "usage": {"input_tokens": "many"}})", false},
        {as(OpenAIModelsResponse{}), R"({"data": [{"id": "m", "created": 1.5}]})", false},
        {as(OpenAIModelsResponse{}), R"({"data": [{"owned_by": "system"}]})", false},
        {as(OpenAIVideoResponse{}), R"({"id": 7})", false},
    };
    for (const Case& c : cases) {
        // Puts the JSON text into the failure output, since the rows have no label of their own.
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.decodes(c.json), c.valid);
    }
}

TEST(OpenAIRecordsTest, UsageAndOutputFormat) {
    struct UsageCase {
        std::optional<OpenAIUsage> usage;
        std::optional<PriceUsage> expected;
    };
    // The prompt and completion counts win over the input and output counts: with 1 and 2 beside
    // 10 and 20, the result is 1 and 2. The second pair is used when the first is absent. A total
    // alone yields a usage with no counts, which is distinct from having no usage at all.
    const std::vector<UsageCase> usages = {
        {std::nullopt, std::nullopt},
        {OpenAIUsage{.promptTokens = 1, .completionTokens = 2, .totalTokens = 3, .inputTokens = 10, .outputTokens = 20},
         PriceUsage{.inputTokens = 1, .outputTokens = 2}},
        {OpenAIUsage{.totalTokens = 30, .inputTokens = 10, .outputTokens = 20},
         PriceUsage{.inputTokens = 10, .outputTokens = 20}},
        {OpenAIUsage{.totalTokens = 30}, PriceUsage{}},
    };
    for (const UsageCase& c : usages) {
        EXPECT_EQ(OpenAIProvider::priceUsageOf(c.usage), c.expected);
    }
    // Letter case is ignored, so "JPG" gives jpeg. A format that is not recognised, such as "gif",
    // and a missing one both fall back to png without an error.
    for (const auto& [format, expected] :
         std::vector<std::pair<std::optional<std::string>, ImageFormat>>{{"JPG", ImageFormat::jpeg},
                                                                         {"jpeg", ImageFormat::jpeg},
                                                                         {"webp", ImageFormat::webp},
                                                                         {"gif", ImageFormat::png},
                                                                         {std::nullopt, ImageFormat::png}}) {
        OpenAIImageGenerationRequest body;
        body.outputFormat = format;
        EXPECT_EQ(OpenAIProvider::outputImageFormat(body), expected) << format.value_or("none");
    }
}

}  // namespace
}  // namespace tolms
