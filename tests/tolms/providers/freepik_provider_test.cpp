#include "tolms/providers/freepik_provider.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/atomic_file.hpp"
#include "provider_run_support.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "tolms/facade/tolms.hpp"

namespace tolms {
namespace {

using namespace testing;

// A decoded status, from JSON text.
constexpr auto status = &testing::decodedStatus<FreepikStatusResponse>;

class FreepikProviderTest : public testing::ProviderRunTest {
protected:
    FreepikProvider provider(std::optional<std::string> key = "fp-key") const {
        return FreepikProvider(ProviderConfiguration{
            .apiKey = std::move(key), .baseURL = URL::parse(server.baseUrl()), .defaultTimeout = 300});
    }

    // The task is created at `submit` and answers its statuses, in turn, under `poll`/t-1.
    void scriptTask(const std::string& submit, const std::string& poll, std::vector<Answer> statuses) {
        server.answer("POST", submit, Answer::json(200, {{"data", {{"task_id", "t-1"}, {"status", "CREATED"}}}}));
        server.answerSequence(Route::exact("GET", poll + "/t-1"), std::move(statuses));
    }

    static Answer running() { return Answer::json(200, {{"data", {{"task_id", "t-1"}, {"status", "IN_PROGRESS"}}}}); }
    static Answer completed(std::vector<std::string> urls) {
        return Answer::json(200, {{"data", {{"task_id", "t-1"}, {"status", "COMPLETED"}, {"generated", urls}}}});
    }

    FakeHttpServer cdn;
};

TEST_F(FreepikProviderTest, EveryFreepikModelRunsEndToEnd) {
    struct Case {
        const char* label;
        Generate run;
        std::string submit;
        std::string poll;
        bool video;
    };
    const std::vector<Case> cases = {
        {"Flux 2 Pro", generating(Tolms::Models::flux2Pro()), "/v1/ai/text-to-image/flux-2-pro",
         "/v1/ai/text-to-image/flux-2-pro", false},
        {"Flux 2 Turbo", generating(Tolms::Models::flux2Turbo()), "/v1/ai/text-to-image/flux-2-turbo",
         "/v1/ai/text-to-image/flux-2-turbo", false},
        {"Flux 2 Klein", generating(Tolms::Models::flux2Klein()), "/v1/ai/text-to-image/flux-2-klein",
         "/v1/ai/text-to-image/flux-2-klein", false},
        {"Flux Kontext Pro", generating(Tolms::Models::fluxKontextPro()), "/v1/ai/text-to-image/flux-kontext-pro",
         "/v1/ai/text-to-image/flux-kontext-pro", false},
        {"Seedream", generating(Tolms::Models::seedream()), "/v1/ai/text-to-image/seedream-v4-5",
         "/v1/ai/text-to-image/seedream-v4-5", false},
        // Kling submits to its tier's route and is polled under one shared path.
        {"Kling 3.0", generating(Tolms::Models::kling3_0()), "/v1/ai/video/kling-v3-std", "/v1/ai/video/kling-v3",
         true},
        {"Kling 3.0 Pro", generating(Tolms::Models::kling3_0Pro()), "/v1/ai/video/kling-v3-pro",
         "/v1/ai/video/kling-v3", true},
        {"Wan 2.6", generating(Tolms::Models::wan2_6()), "/v1/ai/text-to-video/wan-v2-6-720p",
         "/v1/ai/text-to-video/wan-v2-6-720p", true},
        {"Seedance 1.5 Pro", generating(Tolms::Models::seedance1_5Pro()), "/v1/ai/video/seedance-1-5-pro-720p",
         "/v1/ai/video/seedance-1-5-pro-720p", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.clearRequests();
        cdn.clearRequests();
        const std::string file = c.video ? "/out/clip.mp4" : "/out/picture.png";
        const Bytes generated = c.video ? kMp4Bytes : kPngBytes;
        cdn.answer("GET", file, Answer::text(200, generated, c.video ? "video/mp4" : "image/png"));
        scriptTask(c.submit, c.poll, {running(), running(), completed({cdn.baseUrl() + file})});

        const auto run = testing::record(c.run(provider(), InputBundle{.texts = {"a lighthouse"}}, options()));
        ASSERT_FALSE(run.failure) << run.failure->message();
        ASSERT_NE(run.completed(), nullptr);
        ASSERT_EQ(run.completed()->outputs.size(), 1u);
        const PipelineOutput& output = run.completed()->outputs[0];
        const std::filesystem::path* written = nullptr;
        if (const auto* video = output.as<PipelineOutput::VideoFile>()) written = &video->file;
        if (const auto* image = output.as<PipelineOutput::ImageFile>()) written = &image->file;
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(written->parent_path(), outputs.path());
        EXPECT_EQ(tamsel::platform::readFile(*written).value_or(""), generated);
        EXPECT_EQ(testing::eventLines(run), wholeRunLines({"task t-1", "polling 1", "polling 2"}));

        const auto submitted = server.requestsTo("POST", c.submit);
        ASSERT_EQ(submitted.size(), 1u);
        EXPECT_EQ(submitted[0].header("x-freepik-api-key"), "fp-key");
        EXPECT_EQ(submitted[0].header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(submitted[0].json()["prompt"], "a lighthouse");
        const auto polled = server.requestsTo("GET", c.poll + "/t-1");
        ASSERT_EQ(polled.size(), 3u);
        EXPECT_EQ(polled[0].header("x-freepik-api-key"), "fp-key");
        // The file lies on another host than the API: the key stays home.
        const auto fetched = cdn.requestsTo("GET", file);
        ASSERT_EQ(fetched.size(), 1u);
        EXPECT_FALSE(fetched[0].header("x-freepik-api-key").has_value());
    }
}

TEST_F(FreepikProviderTest, BadAnswersEndTheRunWithTheirOwnText) {
    const std::string route = "/v1/ai/text-to-image/flux-2-pro";
    struct Case {
        const char* label;
        std::vector<Answer> statuses;
        std::optional<Answer> submitAnswer;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a failed task with a detail",
         {running(), Answer::json(200, {{"data", {{"task_id", "t-1"}, {"status", "FAILED"}, {"detail", "NSFW"}}}})},
         std::nullopt,
         "Step 'Generate' failed: Task failed: NSFW"},
        {"a failed task without text",
         {Answer::json(200, {{"data", {{"task_id", "t-1"}, {"status", "FAILED"}}}})},
         std::nullopt,
         "Step 'Generate' failed: Task failed: Unknown error"},
        {"a completed task without files",
         {completed({})},
         std::nullopt,
         "Step 'Generate' failed: Output decoding failed: No output URLs in Freepik response"},
        {"a completed task whose only file is no URL",
         {completed({"not a url"})},
         std::nullopt,
         "Step 'Generate' failed: Output decoding failed: No output URLs in Freepik response"},
        {"a status without its status", {Answer::json(200, {{"data", {{"task_id", "t-1"}}}})}, std::nullopt, ""},
        {"a submission answered without a task",
         {running()},
         Answer::json(200, {{"data", {{"status", "CREATED"}}}}),
         ""},
        {"a refused key", {running()}, Answer::json(401, {{"message", "Invalid API key"}}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.clearRequests();
        scriptTask(route, route, c.statuses);
        if (c.submitAnswer) server.answer("POST", route, *c.submitAnswer);
        const auto run = testing::record(Tolms::Models::flux2Pro().generate(provider(), {.texts = {"x"}}, options()));
        ASSERT_TRUE(run.failure.has_value());
        if (!c.expected.empty()) {
            EXPECT_EQ(run.failure->message(), c.expected);
        }
        EXPECT_TRUE(std::filesystem::is_empty(outputs.path()));
    }
    // The decoding failures name the record that could not be read.
    server.answer("POST", route, Answer::json(200, {{"data", {{"status", "CREATED"}}}}));
    const auto run = testing::record(Tolms::Models::flux2Pro().generate(provider(), {.texts = {"x"}}, options()));
    ASSERT_TRUE(run.failure.has_value());
    EXPECT_NE(run.failure->message().find("Failed to decode FreepikTaskResponse: "), std::string::npos)
        << run.failure->message();
}

TEST_F(FreepikProviderTest, AStatusOnlyEndsOnItsExactWords) {
    const std::string route = "/v1/ai/text-to-image/flux-2-pro";
    scriptTask(route, route,
               {Answer::json(200, {{"data", {{"task_id", "t-1"}, {"status", "completed"}, {"generated", {"x"}}}}})});
    GenerationOptions limited = options();
    limited.timeout = 0.003;
    const auto run = testing::record(Tolms::Models::flux2Pro().generate(provider(), {.texts = {"x"}}, limited));
    ASSERT_TRUE(run.failure.has_value());
    EXPECT_NE(run.failure->message().find("Task timeout after 0.003s"), std::string::npos) << run.failure->message();
}

TEST_F(FreepikProviderTest, ATaskIdCannotLeaveItsRoute) {
    const std::string route = "/v1/ai/text-to-image/flux-2-pro";
    server.answer("POST", route, Answer::json(200, {{"data", {{"task_id", "../../admin?x=1"}}}}));
    const auto run = testing::record(Tolms::Models::flux2Pro().generate(provider(), {.texts = {"x"}}, options()));
    ASSERT_TRUE(run.failure.has_value());
    // The id reaches the service as one escaped segment under the route, never as a step out of it.
    const auto polled = server.requestsTo("GET", route + "/../../admin?x=1");
    ASSERT_EQ(polled.size(), 1u);
    EXPECT_EQ(polled[0].target, route + "/..%2F..%2Fadmin%3Fx=1");
}

TEST(FreepikStatusResponseTest, ReadsItsAnswers) {
    testing::expectStatusReadings<FreepikStatusResponse>({
        {R"({"data":{"task_id":"a","status":"COMPLETED","generated":["https://x/y.png"]}})", true, true, false,
         std::nullopt},
        {R"({"data":{"task_id":"a","status":"FAILED","detail":"only detail"}})", true, false, true, "only detail"},
        // An empty error is still the error: only an absent text gives way.
        {R"({"data":{"task_id":"a","status":"FAILED","error":"","detail":"d"}})", true, false, true, ""},
        {R"({"data":{"task_id":"a","status":"FAILED","message":"m"}})", true, false, true, "m"},
        {R"({"data":{"task_id":"a","status":"CREATED","error":"e"}})", false, false, false, "e"},
        {R"({"data":{"task_id":"a","status":"completed"}})", false, false, false, std::nullopt},
    });
    const FreepikStatusResponse bare = status(R"({"data":{"task_id":"a","status":"COMPLETED"},"extra":1})");
    EXPECT_FALSE(bare.data.generated.has_value());
    EXPECT_FALSE(HTTP::decodeJSON<FreepikStatusResponse>(R"({"data":{"task_id":"a"}})").has_value());
    const auto submitted = HTTP::decodeJSON<FreepikTaskResponse>(R"({"data":{"task_id":"t"}})");
    ASSERT_TRUE(submitted.has_value());
    EXPECT_FALSE(submitted->data.status.has_value());
}

TEST_F(FreepikProviderTest, KeysModelsAndAccount) {
    // Without a key nothing is added, and the check goes out bare.
    const FreepikProvider keyless = provider(std::nullopt);
    const URLRequest plain = HTTP::forURL(*URL::parse(server.baseUrl() + "/v1/x"));
    EXPECT_EQ(keyless.withAuth()(plain), plain);
    EXPECT_FALSE(keyless.isAuthenticated(keyless.withAuth()(plain)));
    EXPECT_TRUE(provider().isAuthenticated(provider().withAuth()(plain)));

    server.answer("GET", "/v1/ai/text-to-image/flux-2-pro", Answer::json(200, {{"data", nlohmann::json::array()}}));
    EXPECT_TRUE(provider().validateAPIKey({}).has_value());
    EXPECT_TRUE(keyless.validateAPIKey({}).has_value());
    const auto checks = server.requestsTo("GET", "/v1/ai/text-to-image/flux-2-pro");
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].header("x-freepik-api-key"), "fp-key");
    EXPECT_FALSE(checks[1].header("x-freepik-api-key").has_value());
    server.answer("GET", "/v1/ai/text-to-image/flux-2-pro", Answer::json(403, {{"message", "no"}}));
    const auto refused = provider().validateAPIKey({});
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().as<PipelineError::AuthenticationFailed>(), nullptr) << refused.error().message();

    const auto models = provider().listModels({});
    ASSERT_TRUE(models.has_value());
    std::vector<std::string> names;
    for (const ModelInfo& model : *models) {
        names.push_back(model.name);
        EXPECT_FALSE(model.inputTokenLimit.has_value());
        EXPECT_FALSE(model.supportedMethods.empty()) << model.name;
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"kling-3.0", "kling-3.0-pro", "wan-2.6", "seedance-1.5-pro", "flux-2-pro",
                                        "flux-2-turbo", "flux-2-klein", "flux-kontext-pro", "seedream"}));
    EXPECT_EQ(provider().getAccountInfo({}).error().message(), "Operation not supported: getAccountInfo");
}

}  // namespace
}  // namespace tolms
