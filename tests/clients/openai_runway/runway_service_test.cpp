/*
 * Drives the Runway client through a whole job against a local fake server: create a task, poll it
 * until it ends, download its output. The server plays scripted answers, a skipping clock records
 * the pauses between polls, and a temporary folder receives captures, dumps and downloads, so each
 * stage can be judged by its requests, waits, events and files. Submitting yields the task id that
 * polling needs, and polling yields the address that downloading needs. Other tests break one
 * stage at a time and check the error, what was left on disk and whether the API key stayed out of
 * it.
 */
#include "clients/openai_runway/runway_service.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "accounts/request_helpers.hpp"
#include "platform/atomic_file.hpp"
#include "platform/logger.hpp"
#include "support/fake_http_server.hpp"
#include "support/skipping_clock.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::clients {
namespace {

namespace fs = std::filesystem;
using records::GenerationEvent;
using records::GenerationStatusEvent;
using tamsel::testing::Answer;
using tamsel::testing::Drop;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::Route;
using tamsel::testing::SkippingClock;
using tamsel::testing::TempDir;

// The redaction tests search files, logs and errors for this exact text, so it must not occur
// there by chance.
constexpr std::string_view kKey = "rw-secret-key-0123456789";
// Downloads are judged by their content, so the sample images and clips need genuine opening
// bytes. This one starts with the PNG signature.
const std::string kPNG = "\x89PNG\r\n\x1a\nPNG bytes";
// The explicit length of 4 is needed because the text starts with zero bytes and would otherwise
// be taken as empty. It puts "ftyp" at offset 4, where an MP4 file has it.
const std::string kMP4 = std::string("\0\0\0\x18", 4) + "ftypmp42 clip";

// The extra text is pasted in as it is and must bring its own leading comma: RUNNING with
// ,"progress":0.4 gives {"id":"task-1","status":"RUNNING","progress":0.4}.
std::string taskJson(std::string_view status, std::string_view extra = "") {
    return R"({"id":"task-1","status":")" + std::string(status) + "\"" + std::string(extra) + "}";
}

// Gives each test its own server, folder, clock and event list. Services made here point at the
// fixture's clock and server, so they must not outlive it.
class RunwayServiceTest : public ::testing::Test {
protected:
    RunwayServiceTest() {
        subscription = events.subscribe([this](const GenerationStatusEvent& event) {
            const std::lock_guard lock(mutex);
            received.push_back(event);
        });
        context.interactionId = platform::Uuid::random();
        context.provider = records::Ruck::Provider::runway;
    }

    // `timeScale` shortens the transport's limits: 0.02 waits 1.2 s for a status check.
    RunwayService service(double timeScale = 1) {
        // Cache and support folders both lie under the temporary folder, which lets a test search
        // everything the service wrote by walking one tree.
        return RunwayService(std::string(kKey),
                             RunwayService::Options{std::make_shared<tolms::DefaultTransport>(
                                                        tolms::DefaultTransport::Options{.timeScale = timeScale}),
                                                    &clock, *tolms::URL::parse(server.baseUrl() + "/v1"),
                                                    temp / "Caches" / "Kivoden" / "Runway", temp / "Support"});
    }
    // Answers are given in order and the last one repeats, so a single RUNNING answer describes a
    // task that never ends. A new call replaces the earlier script.
    void scriptTask(std::vector<Answer> answers) {
        server.answerSequence(Route::exact("GET", "/v1/tasks/task-1"), std::move(answers));
    }
    // Each call uses a fresh service. The timeout is in seconds as counted by the skipping clock,
    // so waiting for 180 of them costs no such real time.
    std::expected<tolms::URL, RunwayServiceError> poll(double timeout = 180) {
        return service().pollTask("task-1", context, events, timeout);
    }
    // Takes the mutex itself. Calling it with the lock already held would deadlock, so tests call
    // it first and lock afterwards.
    std::vector<std::string> messages() {
        const std::lock_guard lock(mutex);
        std::vector<std::string> texts;
        for (const auto& event : received) texts.push_back(event.message);
        return texts;
    }
    // A file that cannot be read gives a marker text, so a comparison fails with a readable
    // message instead of a crash.
    std::string fileText(const fs::path& file) { return platform::readFile(file).value_or("<missing>"); }

    FakeHttpServer server;
    TempDir temp;
    // Built from the temporary folder, which must therefore stay declared above it. The folder
    // itself is not created here; tests that want captures create it.
    fs::path pack = temp / "RUCK_1";
    SkippingClock clock;
    records::GenerationContext context;
    platform::Broadcast<GenerationStatusEvent> events;
    std::mutex mutex;
    std::vector<GenerationStatusEvent> received;
    // Must stay below the mutex and the list: members are destroyed in reverse order, and the
    // callback uses both.
    platform::Subscription subscription;
};

TEST_F(RunwayServiceTest, ATaskIsCreatedFollowedAndItsOutputDownloaded) {
    fs::create_directories(pack);
    server.answer("POST", "/v1/text_to_image", Answer::rawJson(200, R"({"id":"task-1","extra":true})"));
    const std::string output = server.baseUrl() + "/outputs/abc/image.png?_jwt=token";
    // The four answers cover a waiting, a throttled, a running and a finished task. The second
    // output entry is no address and must not matter, since the first one is used.
    scriptTask({Answer::rawJson(200, taskJson("PENDING")), Answer::rawJson(200, taskJson("THROTTLED")),
                Answer::rawJson(200, taskJson("RUNNING", R"(,"progress":0.4)")),
                Answer::rawJson(200, taskJson("SUCCEEDED", R"(,"output":[")" + output + R"(","second"])"))});
    server.answer("GET", "/outputs/abc/image.png", Answer::text(200, kPNG, "image/png"));

    RunwayService runway = service();
    // The three empty members at the end must be left out of the body, as the comparison with the
    // sent JSON shows.
    const RunwayTextToImageRequest body{
        "a lighthouse at dusk", RunwayTextToImageRatio::r1360x768, "gen4_image", {}, {}, {}};
    const auto id = runway.submit("text_to_image", body, pack);
    ASSERT_TRUE(id.has_value()) << id.error().description;
    EXPECT_EQ(*id, "task-1");

    const auto created = server.requestsTo("POST", "/v1/text_to_image");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].header("Authorization"), "Bearer " + std::string(kKey));
    EXPECT_EQ(created[0].header("X-Runway-Version"), "2024-11-06");
    EXPECT_EQ(created[0].header("Content-Type"), "application/json");
    EXPECT_EQ(created[0].json(), nlohmann::json::parse(R"({"promptText":"a lighthouse at dusk","ratio":"1360:768",
                                                            "model":"gen4_image"})"));
    // The parsed comparison above cannot see layout, so the two-space indent and the spaces around
    // the colon are checked in the raw body.
    EXPECT_NE(created[0].body.find("\n  \"promptText\" : "), std::string::npos) << "pretty-printed";

    // The captures: the key never reaches the job folder.
    const std::string request = fileText(pack / "request_raw.txt");
    EXPECT_TRUE(request.starts_with("POST " + server.baseUrl() + "/v1/text_to_image HTTP/1.1\n")) << request;
    EXPECT_NE(request.find("Authorization: <redacted>\n"), std::string::npos);
    EXPECT_NE(request.find("X-Runway-Version: 2024-11-06\n"), std::string::npos);
    // The capture ends with the very bytes the server received, after the blank line that closes
    // the headers.
    EXPECT_TRUE(request.ends_with("\n\n" + created[0].body));
    EXPECT_EQ(request.find(kKey), std::string::npos);
    const std::string response = fileText(pack / "response_raw.txt");
    EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\n")) << response;
    EXPECT_TRUE(response.ends_with("\n\n{\"id\":\"task-1\",\"extra\":true}"));
    // The JSON capture is the reply laid out afresh with its member order kept, while the raw
    // capture keeps the body as it came.
    EXPECT_EQ(fileText(pack / "response_raw.json"), "{\n  \"id\" : \"task-1\",\n  \"extra\" : true\n}");

    const auto url = runway.pollTask(*id, context, events, 180);
    ASSERT_TRUE(url.has_value()) << url.error().description;
    EXPECT_EQ(url->absoluteString(), output);
    // Four checks have three pauses between them, each twice the one before. The successful check
    // is not followed by a pause.
    EXPECT_EQ(clock.pauses(), (std::vector<double>{2, 4, 8}));
    // The waiting states each announce a numbered check, and the running state announces the start
    // of generation. Success adds no event, so three messages stand for four polls.
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Checking Runway status (attempt 1)...",
                                        "Checking Runway status (attempt 2)...", "Generating content with Runway..."}));
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(received[1].event.get<GenerationEvent::CheckingGenerationStatus>()->attemptNumber, 2);
        EXPECT_TRUE(received[2].event.is<GenerationEvent::StartingGeneration>());
        EXPECT_EQ(received[2].interactionId, context.interactionId);
    }
    for (const auto& poll : server.requestsTo("GET", "/v1/tasks/task-1")) {
        EXPECT_EQ(poll.header("Authorization"), "Bearer " + std::string(kKey));
        EXPECT_EQ(poll.header("X-Runway-Version"), "2024-11-06");
    }

    const auto file = runway.download(*url, platform::MediaKind::image);
    ASSERT_TRUE(file.has_value()) << file.error().description;
    // The name comes from the last part of the path; the query with its token is not part of it.
    EXPECT_EQ(*file, temp / "Caches" / "Kivoden" / "Runway" / "image.png");
    EXPECT_EQ(fileText(*file), kPNG);
    const auto fetched = server.requestsTo("GET", "/outputs/abc/image.png");
    ASSERT_EQ(fetched.size(), 1u);
    // The output address carries its own token in the query, so the API key must not be sent along
    // with the download.
    EXPECT_FALSE(fetched[0].header("Authorization").has_value());
}

TEST_F(RunwayServiceTest, ARefusedCreationCarriesTheProvidersWords) {
    // The last two fields differ on purpose: parsedError expects a JSON object in the error
    // record, while jsonCapture expects a capture file for any valid JSON. The array row has the
    // second without the first.
    struct Row {
        std::string_view name;
        Answer answer;
        std::int64_t code;
        std::string_view description;
        bool parsedError;
        bool jsonCapture;
    };
    const Row rows[] = {
        {"error text", Answer::rawJson(400, R"({"error":"Invalid ratio for model"})"), 400, "Invalid ratio for model",
         true, true},
        {"error object", Answer::rawJson(400, R"({"error":{"issue":"x"}})"), 400, "HTTP error submitting task", true,
         true},
        {"array", Answer::rawJson(422, "[1,2]"), 422, "HTTP error submitting task", false, true},
        {"not JSON", Answer::text(500, "upstream exploded"), 500, "HTTP error submitting task", false, false},
        {"201 is no success here", Answer::rawJson(201, R"({"id":"task-1"})"), 201, "HTTP error submitting task", true,
         true},
        {"not UTF-8", Answer::text(400, "\xFF\xFE"), 400, "HTTP error submitting task", false, false},
    };
    const RunwayGen4TurboRequest body{RunwayPromptImage::string("data:image/png;base64,AA"), "gen4_turbo",
                                      RunwayGen4TurboRatio::r1280x720};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The folder is emptied for each row. Otherwise the response_raw.json of the array row
        // would still be there when the next row expects none.
        fs::remove_all(pack);
        fs::create_directories(pack);
        server.answer("POST", "/v1/image_to_video", row.answer);
        const auto created = service().createTask("image_to_video", body, pack);
        ASSERT_FALSE(created.has_value());
        const RunwayServiceError& error = created.error();
        EXPECT_EQ(error.kind, RunwayServiceError::Kind::service);
        EXPECT_EQ(error.code, row.code);
        EXPECT_EQ(error.description, row.description);
        ASSERT_TRUE(error.runwayErrorResponse.has_value());
        const auto& record = *error.runwayErrorResponse;
        EXPECT_EQ(record["http_status"], row.code);
        // A body that is not UTF-8 cannot be held as JSON text, so the record carries a fixed
        // marker in its place.
        EXPECT_EQ(record["raw_response"], row.name == "not UTF-8" ? "(unreadable)" : row.answer.body);
        EXPECT_EQ(record.contains("parsed_error"), row.parsedError);
        EXPECT_EQ(fs::exists(pack / "response_raw.json"), row.jsonCapture);
        EXPECT_TRUE(fileText(pack / "response_raw.txt")
                        .starts_with("HTTP/1.1 " + std::to_string(row.code) + " " +
                                     std::string(httpReasonPhrase(static_cast<int>(row.code)))));
        // For the unreadable body the capture stops after the blank line that follows the headers.
        if (row.name == "not UTF-8") {
            EXPECT_TRUE(fileText(pack / "response_raw.txt").ends_with("\n\n"));
        }
    }
}

TEST_F(RunwayServiceTest, AThrottledCreationIsQueuedAndOnlyAnIdIsATask) {
    const platform::LogCapture log;
    const RunwayGen4TurboRequest body{RunwayPromptImage::string("data:image/png;base64,AA"), "gen4_turbo",
                                      RunwayGen4TurboRatio::r1280x720};
    // A 429 that names a task counts as created, since the task is queued. The log must hold
    // exactly one line about it.
    server.answer("POST", "/v1/image_to_video", Answer::rawJson(429, R"({"id":"queued-task"})"));
    EXPECT_EQ(service().submit("image_to_video", body, std::nullopt), "queued-task");
    const auto lines = log.records("RunwayService");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "⏳ Runway task throttled (429): will be queued when capacity available");

    server.answer("POST", "/v1/image_to_video", Answer::rawJson(429, R"({"error":"Too many requests"})"));
    const auto refused = service().submit("image_to_video", body, std::nullopt);
    ASSERT_FALSE(refused.has_value());
    // The same status without an id has no task to follow, and is reported as a reply that could
    // not be decoded.
    EXPECT_EQ(refused.error().kind, RunwayServiceError::Kind::decoding);
    // Without a job folder nothing is written anywhere.
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST_F(RunwayServiceTest, ABodyThatIsNotTextIsRefusedBeforeAnythingIsWrittenOrSent) {
    fs::create_directories(pack);
    // The prompt ends with two bytes of a three-byte UTF-8 character, so it cannot be encoded as
    // JSON. The empty folder and the request count of zero show that encoding comes before both
    // capture and sending.
    const RunwayTextToImageRequest body{
        "half a character \xE2\x82", RunwayTextToImageRatio::r1920x1080, "gen4_image", {}, {}, {}};
    const auto refused = service().createTask("text_to_image", body, pack);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, RunwayServiceError::Kind::encoding);
    EXPECT_TRUE(fs::is_empty(pack));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(RunwayServiceTest, ATaskThatEndsBadlyEndsTheWaitWithItsOwnMessage) {
    // An empty event means the wait must end without publishing anything. The code is either the
    // service's own number or the HTTP status of a refused check.
    struct Row {
        std::string_view name;
        Answer answer;
        std::int64_t code;
        std::string_view description;
        std::optional<std::string_view> event;
    };
    // Code 3 is a task that ended in failure, 2 a success without a usable output, 4 a reply that
    // could not be parsed. The text comes from "failure" or "error"; without either, the error and
    // the event fall back to different wordings. A file address counts as no output.
    const Row rows[] = {
        {"failure text",
         Answer::rawJson(200, taskJson("FAILED", R"(,"failure":"Prompt was flagged","failureCode":"SAFETY")")), 3,
         "Prompt was flagged", "Task failed: Prompt was flagged"},
        {"error text", Answer::rawJson(200, taskJson("FAILED", R"(,"error":"Out of credits")")), 3, "Out of credits",
         "Task failed: Out of credits"},
        {"no text", Answer::rawJson(200, taskJson("FAILED")), 3, "Runway generation failed",
         "Task failed: Generation failed"},
        {"cancelled", Answer::rawJson(200, taskJson("CANCELLED")), 3, "Runway generation failed",
         "Task failed: Generation failed"},
        {"no output", Answer::rawJson(200, taskJson("SUCCEEDED", R"(,"output":[])")), 2,
         "Runway SUCCEEDED without output URL", std::nullopt},
        {"local output", Answer::rawJson(200, taskJson("SUCCEEDED", R"(,"output":["file:///etc/passwd"])")), 2,
         "Runway SUCCEEDED without output URL", std::nullopt},
        {"unreadable", Answer::text(200, "<html>busy</html>"), 4, "Runway task could not be parsed", std::nullopt},
        {"refused", Answer::rawJson(401, R"({"error":"Invalid API key"})"), 401, "Invalid API key", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // Clearing makes the expected messages those of this row alone. The lock must be
            // released before polling, because the event callback takes the same mutex.
            const std::lock_guard lock(mutex);
            received.clear();
        }
        scriptTask({row.answer});
        const auto result = poll();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, row.code);
        EXPECT_EQ(result.error().description, row.description);
        if (row.event) {
            EXPECT_EQ(messages(), std::vector<std::string>{std::string(*row.event)});
            const std::lock_guard lock(mutex);
            EXPECT_TRUE(received[0].event.is<GenerationEvent::GenerationFailed>());
        } else {
            EXPECT_TRUE(messages().empty());
        }
        // The task failed but the check itself went through, so the record shows status 200 beside
        // the reply's full body.
        if (row.code == 3) {
            const auto& record = *result.error().runwayErrorResponse;
            EXPECT_EQ(record["http_status"], 200);
            EXPECT_EQ(record["raw_response"], row.answer.body);
            EXPECT_TRUE(record["parsed_error"].is_object());
        }
    }
    // The unreadable reply was kept for inspection.
    bool dumped = false;
    // Only the start of the file name is checked, and the search goes through subfolders, so the
    // test does not depend on the exact place or the rest of the name.
    for (const auto& entry : fs::recursive_directory_iterator(temp / "Support")) {
        dumped = dumped || entry.path().filename().string().starts_with("runway_poll");
    }
    EXPECT_TRUE(dumped);
}

TEST_F(RunwayServiceTest, ATaskWithoutANameIsNeverAskedFor) {
    // The prefix route would answer a request without an id, so the test can pass only if the
    // client refuses before sending.
    server.answer(Route::prefix("GET", "/v1/tasks"), Answer::rawJson(200, taskJson("RUNNING")));
    const auto result = service().pollTask("", context, events, 180);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, RunwayServiceError::Kind::decoding);
    EXPECT_EQ(result.error().description, "Runway named no task");
    EXPECT_EQ(server.requestCount(), 0u) << "GET /v1/tasks would list every task";
}

TEST_F(RunwayServiceTest, WhatRunwayQuotesOfTheKeyIsWrittenLoggedAndHandedOnRedacted) {
    const platform::LogCapture log;
    const std::string key(kKey);
    // Names the place that was searched, so a failure tells which output still holds the key.
    const auto expectNoKey = [&](std::string_view where, const std::string& text) {
        EXPECT_EQ(text.find(key), std::string::npos) << where << ": " << text;
    };
    // A creation refused with the key quoted back.
    fs::create_directories(pack);
    const RunwayGen4TurboRequest body{RunwayPromptImage::string("data:image/png;base64,AA"), "gen4_turbo",
                                      RunwayGen4TurboRatio::r1280x720};
    server.answer("POST", "/v1/image_to_video",
                  Answer::rawJson(401, R"({"error":"Incorrect API key provided: Bearer )" + key + R"("})"));
    const auto refused = service().createTask("image_to_video", body, pack);
    ASSERT_FALSE(refused.has_value());
    // Only the key is replaced; the words around it stay readable for the user.
    EXPECT_EQ(refused.error().description, "Incorrect API key provided: Bearer <redacted>");
    expectNoKey("record", refused.error().runwayErrorResponse->dump());

    // The wait: a failed task, a refused check and an answer that is no status at all.
    for (const Answer& answer : {Answer::rawJson(200, taskJson("FAILED", R"(,"failure":"key )" + key + R"( blocked")")),
                                 Answer::rawJson(403, R"({"error":"key )" + key + R"( revoked"})"),
                                 Answer::text(200, "<pre>Authorization: Bearer " + key + "</pre>")}) {
        scriptTask({answer});
        const auto result = poll();
        ASSERT_FALSE(result.has_value());
        expectNoKey("description", result.error().description);
        if (result.error().runwayErrorResponse) expectNoKey("record", result.error().runwayErrorResponse->dump());
    }
    // Walks everything written so far, request and response captures as well as the dump, so a new
    // kind of file in this tree is covered too.
    for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
        if (entry.is_regular_file()) expectNoKey(entry.path().string(), fileText(entry.path()));
    }
    for (const std::string& text : messages()) expectNoKey("status", text);
    for (const auto& line : log.records()) expectNoKey("log", line.message);
    // The search through the log would also pass on an empty log, so this makes sure there were
    // lines to search.
    EXPECT_FALSE(log.records("RunwayService").empty()) << "the replies were logged, redacted";
}

TEST_F(RunwayServiceTest, AnOutputAddressIsShownWithoutItsSignature) {
    // The path ends in a slash and so names no file. The message shows the address without query
    // and fragment, and nothing is requested.
    const auto refused = service().download(*tolms::URL::parse(server.baseUrl() + "/outputs/?_jwt=signed.token#frag"),
                                            platform::MediaKind::video);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().description, "Runway output URL does not name a file: " + server.baseUrl() + "/outputs/");
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(RunwayServiceTest, AnUnknownStatusIsWaitedOnAndTheDeadlineEndsAnEndlessTask) {
    // "done" is not a status the client knows. It waits and asks again without publishing an
    // event, rather than treating the task as finished or failed.
    scriptTask({Answer::rawJson(200, taskJson("done")),
                Answer::rawJson(200, taskJson("SUCCEEDED", R"(,"output":["https://cdn.example.com/v.mp4"])"))});
    EXPECT_EQ(poll()->absoluteString(), "https://cdn.example.com/v.mp4");
    EXPECT_TRUE(messages().empty());

    clock.clearPauses();
    scriptTask({Answer::rawJson(200, taskJson("RUNNING"))});
    const auto timedOut = poll(30);
    ASSERT_FALSE(timedOut.has_value());
    EXPECT_EQ(timedOut.error().code, RunwayServiceError::kTimedOut);
    EXPECT_EQ(timedOut.error().description, "Runway task timed out");
    // Requests at 0, 2, 6, 14 and 24 s; the pause that ends at 34 s crosses the deadline.
    EXPECT_EQ(clock.pauses(), (std::vector<double>{2, 4, 8, 10, 10}));
    const auto texts = messages();
    // Five running checks publish one message each, and the timeout adds the sixth.
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts.back(), "Runway request timed out");
    const std::lock_guard lock(mutex);
    const auto* failed = received.back().event.get<GenerationEvent::GenerationFailed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error, records::GenerationError::timeout("Runway"));
}

// The task runs on at Runway, paid for, whatever happens to one check of it.
TEST_F(RunwayServiceTest, AStatusCheckWithoutAnAnswerIsAskedAgainUntilTheTaskEnds) {
    using namespace std::chrono_literals;
    // The first answer comes after 10 real seconds, well past the shortened limit of 1.2, so the
    // check ends without a reply. The reset connection, the 503 and the 429 must also be asked
    // again, unlike a 401.
    scriptTask({Answer::rawJson(200, taskJson("RUNNING")).after(10s), Answer::dropped(Drop::Reset),
                Answer::rawJson(503, R"({"error":"busy"})"), Answer::rawJson(429, R"({"error":"slow down"})"),
                Answer::rawJson(200, taskJson("SUCCEEDED", R"(,"output":["https://cdn.example.com/v.mp4"])"))});
    const auto url = service(0.02).pollTask("task-1", context, events, 180);
    ASSERT_TRUE(url.has_value()) << url.error().description;
    EXPECT_EQ(url->absoluteString(), "https://cdn.example.com/v.mp4");
    EXPECT_EQ(server.requestCount(), 5u);
    // Failed checks use the same growing pauses as a running task: five requests, four pauses.
    EXPECT_EQ(clock.pauses(), (std::vector<double>{2, 4, 8, 10}));

    // Checks that never get an answer end with the job's own limit, as a task that never ends does.
    clock.clearPauses();
    // The single reset repeats for each further check, so no answer ever arrives.
    scriptTask({Answer::dropped(Drop::Reset)});
    const auto timedOut = service(0.02).pollTask("task-1", context, events, 30);
    ASSERT_FALSE(timedOut.has_value());
    EXPECT_EQ(timedOut.error().code, RunwayServiceError::kTimedOut);
    EXPECT_EQ(clock.pauses(), (std::vector<double>{2, 4, 8, 10, 10}));

    // A refusal of the check itself still ends the wait with Runway's words.
    scriptTask({Answer::rawJson(401, R"({"error":"Invalid API key"})")});
    const auto refused = service(0.02).pollTask("task-1", context, events, 180);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, 401);
    EXPECT_EQ(refused.error().description, "Invalid API key");
}

TEST(RunwayServiceDefaults, NoTransferOutlastsTheLimitEveryProviderClientHas) {
    // The cast gives null if the default transport is of another type, and its options could not
    // be read then.
    const auto transport =
        std::dynamic_pointer_cast<tolms::DefaultTransport>(RunwayService::defaultOptions().transport);
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->options().resourceTimeout, accounts::kResourceTimeout);
    EXPECT_EQ(transport->options().timeScale, accounts::timeoutScale());
}

TEST_F(RunwayServiceTest, ACancelledWaitStopsAtOnce) {
    scriptTask({Answer::rawJson(200, taskJson("RUNNING"))});
    std::stop_source stop;
    // The stop is requested before polling starts. With a task that keeps running, a wait that
    // ignored the token would end as a timeout instead, which isCancelled() tells apart.
    stop.request_stop();
    const auto result = service().pollTask("task-1", context, events, 180, stop.get_token());
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancelled());
}

TEST_F(RunwayServiceTest, DownloadsKeepOnlyAGoodAnswerUnderAPlainNameInTheCache) {
    const fs::path cache = temp / "Caches" / "Kivoden" / "Runway";
    // Two addresses share the file name clip.mp4 but differ in content, which shows that a later
    // download replaces the earlier file.
    server.answer("GET", "/a/clip.mp4", Answer::text(200, kMP4 + " first", "video/mp4"));
    server.answer("GET", "/b/clip.mp4", Answer::text(200, kMP4 + " second", "video/mp4"));
    server.answer("GET", "/expired/clip.mp4", Answer::text(403, "<Error>AccessDenied</Error>", "application/xml"));
    // A captive portal answers 200 with its sign-in page, whatever was asked for.
    server.answer("GET", "/portal/clip.mp4", Answer::text(200, "<html><body>Sign in</body></html>", "video/mp4"));
    const auto video = platform::MediaKind::video;
    RunwayService runway = service();
    ASSERT_TRUE(runway.download(*tolms::URL::parse(server.baseUrl() + "/a/clip.mp4"), video));
    ASSERT_TRUE(runway.download(*tolms::URL::parse(server.baseUrl() + "/b/clip.mp4"), video));
    EXPECT_EQ(fileText(cache / "clip.mp4"), kMP4 + " second");

    const auto refused = runway.download(*tolms::URL::parse(server.baseUrl() + "/expired/clip.mp4"), video);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, 403);
    // The error page must not overwrite the good clip that has the same name.
    EXPECT_EQ(fileText(cache / "clip.mp4"), kMP4 + " second");

    // The first pair is a page labelled as video, the second a real clip requested as an image.
    // Both must fail, so the bytes have to fit the requested kind whatever the content type says.
    for (const auto& [path, kind] :
         {std::pair{"/portal/clip.mp4", video}, {"/a/clip.mp4", platform::MediaKind::image}}) {
        SCOPED_TRACE(path);
        const auto notMedia = runway.download(*tolms::URL::parse(server.baseUrl() + path), kind);
        ASSERT_FALSE(notMedia.has_value());
        EXPECT_EQ(notMedia.error().code, RunwayServiceError::kNoOutput);
        EXPECT_EQ(notMedia.error().description,
                  kind == video ? "Runway output is not a video" : "Runway output is not an image");
    }
    EXPECT_EQ(fileText(cache / "clip.mp4"), kMP4 + " second");

    // Percent signs hide the trouble here: the names decode to "..", to "../escaped.mp4" and to
    // one with a backslash, while "/" has no name at all. Each must be refused, or a file could
    // land outside the cache.
    for (const std::string path : {"/x/%2E%2E", "/x/..%2Fescaped.mp4", "/", "/x/a%5Cb.mp4"}) {
        SCOPED_TRACE(path);
        const auto bad = runway.download(*tolms::URL::parse(server.baseUrl() + path), video);
        ASSERT_FALSE(bad.has_value());
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cache)) names.push_back(entry.path().filename().string());
    // The exact listing also shows that refused downloads left no partial or temporary file
    // behind.
    EXPECT_EQ(names, std::vector<std::string>{"clip.mp4"});
    // This is where "../escaped.mp4" would end up if it were joined to the cache folder: one level
    // above it.
    EXPECT_FALSE(fs::exists(temp / "Caches" / "Kivoden" / "escaped.mp4"));
}

}  // namespace
}  // namespace tamsel::clients
