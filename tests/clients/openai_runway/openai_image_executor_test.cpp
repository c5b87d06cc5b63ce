/*
 * Runs the image executor against a fake HTTP server and checks both what goes over the wire and
 * what stays in the pack folder. Inputs added to the pack decide the route: text alone is sent as
 * JSON to images/generations, a reference image as a multipart form to images/edits. The
 * credential decides the server path, direct for a provider key and through the proxy for a
 * coupon. After a run the tests compare the returned result or error with the request, response
 * and error files, so a change to one of these usually touches the others. The last tests cover
 * the output file name and the mapping of errors to a recorded status and body.
 */
#include "clients/openai_runway/openai_image_executor.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "clients/openai_runway/openai_job_test_support.hpp"
#include "jobs/image_parts.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "support/fake_http_server.hpp"

namespace tamsel::clients {
namespace {

namespace fs = std::filesystem;
using records::GenerationEvent;
using records::LLMError;
using records::RuckPack;
using tamsel::testing::Answer;

// Looked up in request_raw.txt later to prove that the key does not reach the disk, so it has to
// be a string that would not turn up there by chance.
constexpr std::string_view kKey = "sk-image-key-0123456789";
// The eight-byte PNG signature followed by filler. It is no decodable picture, so these tests pass
// only as long as the executor does not decode the pixels.
const std::string kPNG = "\x89PNG\r\n\x1a\nfake";

// Fixture with one image ruck whose id is fixed, since the output file name is derived from it:
// 3FA85F64-... gives the tag 3fa85f64. Tests fill pack through addInput, register an answer on
// server, then call run.
class OpenAIImageExecutorTest : public testing::OpenAIJobTest {
protected:
    OpenAIImageExecutorTest()
        : OpenAIJobTest("3FA85F64-5717-4562-B3FC-2C963F66AFA6", "RUCK_3FA85F64-5717-4562-B3FC-2C963F66AFA6",
                        records::Ruck::OutputKind::image) {}

    // Builds the services for one execution. The lambdas capture the fixture, so size is read when
    // the executor asks for it and a test may change it up to that moment.
    OpenAIImageJobServices services(std::optional<accounts::APIAuthenticator> credential) {
        OpenAIImageJobServices s;
        s.makeInteractor = interactorMaker(std::move(credential));
        s.outputSize = [this] { return size; };
        // Images arrive as the pack's files; the names test the multipart escaping.
        s.imageParts = [](const std::vector<records::Tolm>& items) {
            std::vector<records::ImagePart> parts;
            for (const auto& item : items) {
                // Items of another kind, without a local path or with an unreadable file are
                // skipped without an error, so a wrong path in a test shows up as a missing image
                // rather than as a failure here.
                if (item.kind != records::Tolm::Kind::image) continue;
                const auto file = jobs::localFilePath(item.dataRef);
                if (!file) continue;
                auto data = platform::readFile(*file);
                if (!data) continue;
                // The field name "img" does not reach the form, where the part is called
                // "image[]". The quotes in the file name do matter: they must be escaped inside
                // the quoted filename parameter.
                parts.push_back({"img", "photo \"1\".png", "image/png", std::move(*data)});
            }
            return parts;
        };
        // Stores just the index of the variant alternative, so tests compare the kind and order of
        // the events and not their contents. The lock keeps the vector intact should reports come
        // from more than one thread.
        s.report = [this](const GenerationEvent::Value& event) {
            const std::lock_guard lock(mutex);
            events.push_back(event.index());
        };
        return s;
    }
    // Uses the provider key unless a test passes another credential; std::nullopt stands for a job
    // without one.
    auto run(std::optional<accounts::APIAuthenticator> credential =
                 accounts::APIAuthenticator::providerKey(std::string(kKey))) {
        return OpenAIImageRuckExecutor{}.execute(pack, ruck, services(std::move(credential)));
    }
    // An absent file reads as "<missing>", which makes a failed comparison readable. Passed to the
    // JSON parser the same text throws, so the test fails there too.
    std::string file(std::string_view name) { return platform::readFile(pack.dir / name).value_or("<missing>"); }
    static std::size_t index(const GenerationEvent::Value& value) { return value.index(); }

    OpenAIGPTImage1Size size = OpenAIGPTImage1Size::portrait1024x1536;
    std::mutex mutex;
    std::vector<std::size_t> events;
};

// Must stay below kPNG: both are initialised at run time, in the order they are defined in this
// source, and encoding an unconstructed string would be undefined.
const std::string kEncodedPNG = platform::base64Encode(std::string_view(kPNG));
// Two images although one is requested, so that the tests can tell which one is taken. The second,
// "QQ==", is valid base64 for the single byte "A" and would be accepted if it were picked.
const nlohmann::json kImageReply = {{"created", 1}, {"data", {{{"b64_json", kEncodedPNG}}, {{"b64_json", "QQ=="}}}}};

TEST_F(OpenAIImageExecutorTest, TextOnlyGeneratesWithTheKeyAndRecordsTheRequestRedacted) {
    addInput("text", "in_01.txt", "  a red fox  ");
    server.answer("POST", "/v1/images/generations", Answer::json(200, kImageReply));
    auto results = run();
    ASSERT_TRUE(results.has_value());

    const auto sent = server.requestsTo("POST", "/v1/images/generations");
    ASSERT_EQ(sent.size(), 1u);
    // The blanks around the prompt survive: text is sent as it was written and not trimmed. The
    // size comes from the fixture's portrait value.
    EXPECT_EQ(sent[0].json(), (nlohmann::json{{"prompt", "  a red fox  "},
                                              {"model", "gpt-image-1"},
                                              {"n", 1},
                                              {"quality", "medium"},
                                              {"size", "1024x1536"},
                                              {"output_format", "png"}}));
    // A request with the user's own key goes straight to the API and carries no model header for
    // the proxy.
    EXPECT_FALSE(sent[0].header("x-tamsel-model").has_value());

    const std::string raw = file("request_raw.txt");
    EXPECT_NE(raw.find("Authorization: <redacted>"), std::string::npos) << raw;
    EXPECT_EQ(raw.find(kKey), std::string::npos);
    EXPECT_NE(raw.find("\"output_format\":\"png\""), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(file("request.json"))["size"], "1024x1536");

    // The reply held two images, but the first alone becomes a result and is written to disk.
    ASSERT_EQ(results->size(), 1u);
    const records::RuckResult& result = results->front();
    EXPECT_EQ(result.file, pack.dir / "outputs" / "out_openai_3fa85f64.png");
    EXPECT_EQ(platform::readFile(result.file).value_or(""), kPNG);
    EXPECT_EQ(result.tolm.dataRef, "data:image/png;base64," + kEncodedPNG);
    EXPECT_EQ(result.tolm.createdBy, ruck.id);
    EXPECT_EQ(result.tolm.meta.at("filename"), "out_openai_3fa85f64.png");
    EXPECT_EQ(result.endpoint, "images/generations");
    // The recorded response keeps both data entries but drops "created", so it is rebuilt from the
    // decoded reply and is not a copy of the body.
    EXPECT_EQ(result.response, (nlohmann::json{{"data", {{{"b64_json", kEncodedPNG}}, {{"b64_json", "QQ=="}}}}}));
    EXPECT_EQ(result.extractedFrom, "data[0].b64_json");
    EXPECT_EQ(result.promptText, "  a red fox  ");
    using E = GenerationEvent::Value;
    // Comparing the whole vector fixes the order and also rules out extra events, such as a
    // cancellation on a successful run.
    EXPECT_EQ(events, (std::vector<std::size_t>{index(E(GenerationEvent::ValidatingGeneration{})),
                                                index(E(GenerationEvent::PreparingGeneration{})),
                                                index(E(GenerationEvent::StartingGeneration{})),
                                                index(E(GenerationEvent::ProcessingGenerationResult{}))}));
}

TEST_F(OpenAIImageExecutorTest, ReferenceImagesEditThroughTheProxyWithEscapedFileNames) {
    // With an image and no text the executor picks the edits endpoint and fills in a stock prompt,
    // checked below.
    addInput("image", "in_01.png", kPNG);
    server.answer("POST", "/proxy/openai/v1/images/edits", Answer::json(200, kImageReply));
    auto results = run(accounts::APIAuthenticator::tamselCoupon(platform::Uuid::random(), platform::Uuid::random()));
    ASSERT_TRUE(results.has_value());

    const auto sent = server.requestsTo("POST", "/proxy/openai/v1/images/edits");
    ASSERT_EQ(sent.size(), 1u);
    std::vector<std::string> names;
    for (const auto& part : sent[0].parts) names.push_back(part.name);
    // The order of the parts is compared as well, so moving a field in the form breaks this line
    // even if the server would not mind.
    EXPECT_EQ(names, (std::vector<std::string>{"model", "prompt", "image[]", "size", "quality", "input_fidelity"}));
    EXPECT_EQ(sent[0].part("prompt")->content, "Generate an image based on these references.");
    EXPECT_EQ(sent[0].part("image[]")->content, kPNG);
    // A bare quote would end the filename parameter early, so photo "1".png has to travel as photo
    // %221%22.png.
    EXPECT_NE(sent[0].body.find("filename=\"photo %221%22.png\""), std::string::npos);
    EXPECT_EQ(sent[0].header("x-tamsel-model"), "gpt-image-1");
    EXPECT_EQ(sent[0].header("x-tamsel-openai-output-image-size"), "1024x1536");
    EXPECT_EQ(sent[0].header("x-tamsel-openai-output-image-quality"), "medium");
    EXPECT_EQ(sent[0].header("x-tamsel-openai-input-image-fidelity"), "low");

    const std::string raw = file("request_raw.txt");
    EXPECT_NE(raw.find("Authorization: <redacted>"), std::string::npos) << raw;
    // Skips the seven characters of "Bearer " to search for the token itself. Without an
    // Authorization header the fallback "?" is shorter than that, and substr throws instead of
    // letting the check pass.
    EXPECT_EQ(raw.find(sent[0].header("Authorization").value_or("?").substr(7)), std::string::npos);
    EXPECT_NE(raw.find("[Request body was not JSON, so it was not included]"), std::string::npos);
    // The form cannot be recorded as JSON, so request.json holds a summary with the number of
    // images in place of their bytes.
    const auto summary = nlohmann::json::parse(file("request.json"));
    EXPECT_EQ(summary["image_count"], 1);
    EXPECT_EQ(summary["input_fidelity"], "low");
    EXPECT_EQ(results->front().endpoint, "images/edits");
}

TEST_F(OpenAIImageExecutorTest, RefusalsAreRecordedWithTheProvidersStatusAndMessage) {
    addInput("text", "in_01.txt", "a fox");
    struct Case {
        int status;
        bool retryable;
    };
    // Covers both retry outcomes: a rejected key stays rejected, while rate limiting and an
    // unavailable service may pass. The input stays in the pack across the rounds; the answer and
    // the recorded files change.
    for (const Case c : {Case{401, false}, Case{429, true}, Case{503, true}}) {
        SCOPED_TRACE(c.status);
        server.answer("POST", "/v1/images/generations",
                      Answer::json(c.status, {{"error", {{"message", "Incorrect API key provided"}, {"code", "x"}}}}));
        auto failed = run();
        ASSERT_FALSE(failed.has_value());
        const auto* error = std::get_if<jobs::APIExecutionError>(&failed.error());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->httpStatusCode, c.status);
        EXPECT_EQ(error->endpoint, "images/generations");
        EXPECT_EQ((*error->responsePayload)["error"]["message"], "Incorrect API key provided");

        const auto response = nlohmann::json::parse(file("response.json"));
        EXPECT_EQ(response["http_status"], c.status);
        EXPECT_EQ(response["body"]["error"]["message"], "Incorrect API key provided");
        // Two texts are kept apart: response.json records the fixed text for the status, while
        // error.txt and the placeholder take the message found in the body.
        EXPECT_EQ(response["error"], "HTTP error: Status code " + std::to_string(c.status) + ".");
        // The provider's own words beat the fixed text of the status.
        const std::string message = "Incorrect API key provided";
        EXPECT_EQ(file("outputs/error.txt"), message);
        EXPECT_EQ(nlohmann::json::parse(file("placeholder_error.json")),
                  (nlohmann::json{{"message", message}, {"is_retryable", c.retryable}}));
        // The request is recorded even when the provider refuses it, so a failed job still shows
        // what was asked.
        EXPECT_EQ(nlohmann::json::parse(file("request.json"))["prompt"], "a fox");
    }
}

TEST_F(OpenAIImageExecutorTest, AnswersWithoutAnImageFailWithTheirOwnReason) {
    struct Case {
        const char* name;
        bool editing;
        Answer answer;
        std::string message;
    };
    // Undecodable base64 is reported differently on the two routes: generating names the bad data,
    // editing says that no image came back. An empty data array and an entry without b64_json
    // share one message, whereas a reply without the data key counts as unparseable.
    const Case cases[] = {
        {"no data", false, Answer::json(200, {{"data", nlohmann::json::array()}}), "OpenAI did not return image data"},
        {"no b64", false, Answer::json(200, {{"data", {{{"url", "https://x"}}}}}), "OpenAI did not return image data"},
        {"bad b64 generating", false, Answer::json(200, {{"data", {{{"b64_json", "not base64!"}}}}}),
         "Invalid base64 data from OpenAI"},
        {"bad b64 editing", true, Answer::json(200, {{"data", {{{"b64_json", "not base64!"}}}}}),
         "OpenAI did not return image data"},
        {"missing data", false, Answer::json(200, {{"created", 1}}), "Could not parse response from OpenAI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The input kind selects the endpoint, so a text left from an earlier round would mix with
        // the image of the editing case.
        pack.inputs.clear();
        addInput(c.editing ? "image" : "text", c.editing ? "in_01.png" : "in_01.txt", c.editing ? kPNG : "fox");
        server.answer("POST", c.editing ? "/v1/images/edits" : "/v1/images/generations", c.answer);
        auto failed = run();
        ASSERT_FALSE(failed.has_value());
        const auto* error = std::get_if<jobs::APIExecutionError>(&failed.error());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->underlyingError.domain, "LLMError");
        EXPECT_NE(error->underlyingError.localizedDescription.find(c.message), std::string::npos);
        EXPECT_NE(file("outputs/error.txt").find(c.message), std::string::npos);
        // Nothing may be left under the output name, or a failed job could look like one that has
        // produced its image.
        EXPECT_FALSE(fs::exists(pack.dir / "outputs" / OpenAIImageRuckExecutor::outputFileName(ruck.id)));
    }
}

TEST_F(OpenAIImageExecutorTest, JobsThatCannotStartSendNothing) {
    // No credential.
    addInput("text", "in_01.txt", "fox");
    auto noKey = run(std::nullopt);
    ASSERT_FALSE(noKey.has_value());
    EXPECT_EQ(std::get<LLMError>(noKey.error()), LLMError::apiKeyMissing());
    // The last event of a job without a credential is a cancellation, which tells listeners that
    // no result will follow.
    EXPECT_EQ(events.back(), GenerationEvent::Value(GenerationEvent::CancelingGeneration{}).index());

    // Nothing to make a prompt of.
    pack.inputs.clear();
    // Neither input yields a prompt: a video is not used for an image ruck, and text made of
    // blanks and line breaks counts as empty.
    addInput("video", "in_01.mp4", "....");
    addInput("text", "in_02.txt", " \n ");
    auto noPrompt = run();
    ASSERT_FALSE(noPrompt.has_value());
    EXPECT_EQ(std::get<LLMError>(noPrompt.error()),
              LLMError::promptPreparationFailed("No valid prompt for image ruck"));

    // A generation prompt over the limit; 4000 characters (here each a two-code-point cluster) pass.
    pack.inputs.clear();
    std::string prompt;
    // Each round adds "e" and a combining acute accent, three bytes and two code points but one
    // visible character. The result is 4001 characters in 8002 code points and 12003 bytes, so
    // counting bytes or code points would give another number in the message.
    for (int i = 0; i < 4001; ++i) prompt += "e\xCC\x81";
    addInput("text", "in_01.txt", prompt);
    auto tooLong = run();
    ASSERT_FALSE(tooLong.has_value());
    EXPECT_EQ(std::get<OpenAIValidationError>(tooLong.error()).message(),
              "Prompt text is too long (4001 characters). Maximum allowed: 4000");
    // Covers the three runs above together. The limit is checked before the request is recorded,
    // hence no request_raw.txt either.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(fs::exists(pack.dir / "request_raw.txt"));

    pack.inputs.clear();
    // Dropping three bytes removes exactly one cluster and leaves 4000 characters, the longest
    // prompt that passes.
    addInput("text", "in_01.txt", prompt.substr(3));
    server.answer("POST", "/v1/images/generations", Answer::json(200, kImageReply));
    EXPECT_TRUE(run().has_value());

    // The prompt and key still work, as the run above has shown, so the missing id is the sole
    // cause of this failure.
    ruck.interactionId.reset();
    auto noInteraction = run();
    ASSERT_FALSE(noInteraction.has_value());
    EXPECT_EQ(std::get<LLMError>(noInteraction.error()), LLMError::unknown("Missing interaction ID"));
}

TEST(OpenAIImageOutputNameTest, TagIsTheIdsFirstEightDigitsInLowerCase) {
    EXPECT_EQ(OpenAIImageRuckExecutor::outputFileName(*platform::Uuid::parse("ABCDEF12-0000-4000-8000-000000000000")),
              "out_openai_abcdef12.png");
}

}  // namespace
}  // namespace tamsel::clients

namespace tamsel::clients {
namespace {

// Pins down which number and body openAIErrorResponseObject takes from the different kinds of
// failure. An HTTP refusal gives its status code, a failed transfer the code of the underlying
// error, such as -1001, and the remaining kinds the numeric value of their error case. Reordering
// those enums would therefore change what gets recorded.
TEST(OpenAIErrorResponseObjectTest, StatusAndBodyThatAFailureRecords) {
    using APIError = OpenAIService::APIError;
    const nlohmann::json body = {{"error", {{"message", "quota"}}}};
    struct Case {
        const char* name;
        OpenAIJobError error;
        std::int64_t status;
        std::optional<nlohmann::json> body;
    };
    // A body is returned just when it parses as JSON: the HTML page of the 502 is dropped, while a
    // reply that parsed but did not decode is kept.
    const std::vector<Case> cases = {
        {"refusal with a JSON body", APIError::httpError(429, body.dump()), 429, body},
        {"refusal with a text body", APIError::httpError(502, "<html>bad gateway</html>"), 502, std::nullopt},
        {"reply that did not decode",
         APIError::jsonDecodingError(records::ErrorValue{"bad", "Decoder", 1}, body.dump()),
         static_cast<std::int64_t>(APIError::Case::jsonDecodingError), body},
        {"timed out transfer", LLMError::networkError(records::ErrorValue::urlLoading("timed out", -1001)), -1001,
         std::nullopt},
        {"transfer the service reported", APIError::networkError(records::ErrorValue::urlLoading("offline", -1009)),
         -1009, std::nullopt},
        {"job error", LLMError::unknown("Failed to create valid OpenAI request"),
         static_cast<std::int64_t>(LLMError::Case::unknown), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto [status, recorded] = openAIErrorResponseObject(c.error);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(recorded, c.body) << c.name;
    }
}

}  // namespace
}  // namespace tamsel::clients
